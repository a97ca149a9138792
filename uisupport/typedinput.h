#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

class ExtendedField;

// The one reading of what the user typed into an input line, for every window
// that has one: a room's input line, the console line, and the conversation
// and direct-chat windows.
//
// A line that begins with "/" is a command, never chat. "/me text" is an
// action to whoever the window talks to; "/quote", "/raw", "/msg" and "/join"
// (any letter case) are the typed commands, which the connection window
// carries out wherever they were typed; any other "/" line is refused. A
// mistyped "/ns identify secret" must not reach a room or a person: the
// password would be out.
namespace TypedInput {

// The lines of a typed text (a paste holds several), split at every line break
// of the one rule (platform/linebreaks.h), blank ones left out.
QStringList lines(const QString& text);
// The first word of a line, its "/" included ("/ns" of "/ns identify x").
QStringView commandWord(const QString& line);
// What follows the command word and its one blank, unchanged.
QString commandRest(const QString& line);
// Whether the line's first word is one of the typed commands.
bool isTypedCommand(const QString& line);
// Whether the line's first word is "/me".
bool isAction(const QString& line);
// A "/" line that is none of the commands.
bool isUnknownCommand(const QString& line);
// Beeps and writes "Unknown command: /x" in red into the window's transcript
// (only the beep without one).
void refuse(const QString& line, ExtendedField* transcript);

struct Handlers
{
    // Carries out one of the typed commands (the connection window's).
    std::function<void(const QString& line)> command;
    // Says a line to the window's room or nick: for "/me text" the text as an
    // action, otherwise the line as typed.
    std::function<void(const QString& text, bool action)> say;
    // False where "/me" is no command but text (the room line's Alt key makes
    // every line an action, "/me" and all).
    bool meIsCommand = true;
};

// Carries out a finished text. When one of its lines is an unknown command,
// nothing of the text goes out: the line is refused in transcript and false
// comes back, for the text to stay in the field. Otherwise every line, in
// order, is a typed command, an action (one without text is left out) or a
// line said, and true comes back.
bool carryOut(const QString& text, ExtendedField* transcript, const Handlers& handlers);

} // namespace TypedInput
