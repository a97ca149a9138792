/*
 * Splits typed text into non-blank lines and sorts each by its first word into typed command, /me
 * action, unknown command or chat, passing it to the caller's Handlers. carryOut checks every line
 * before any handler runs, so one refused line keeps the whole text back.
 */
#include "uisupport/typedinput.h"

#include "chat/extendedfield.h"
#include "irc/textcompare.h"
#include "platform/dialogs.h"
#include "platform/linebreaks.h"

#include <QColor>

namespace {

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

} // namespace

QStringList TypedInput::lines(const QString& text)
{
    QStringList result = LineBreaks::split(text);
    result.removeIf([](const QString& line) { return isBlank(line); });
    return result;
}

// Only a space ends the word; with none the whole line is the word.
QStringView TypedInput::commandWord(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QStringView(line) : QStringView(line).first(blank);
}

// "/me  hi" gives " hi": only the first space is dropped.
QString TypedInput::commandRest(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.mid(blank + 1);
}

bool TypedInput::isTypedCommand(const QString& line)
{
    const QStringView word = commandWord(line);
    for (const char16_t* command : {u"/quote", u"/raw", u"/msg", u"/join"}) {
        if (TextCompare::equals(word, command))
            return true;
    }
    return false;
}

bool TypedInput::isAction(const QString& line)
{
    return TextCompare::equals(commandWord(line), u"/me");
}

// "/" alone counts as unknown; a line not starting with "/" never does.
bool TypedInput::isUnknownCommand(const QString& line)
{
    return line.startsWith(QLatin1Char('/')) && !isTypedCommand(line) && !isAction(line);
}

void TypedInput::refuse(const QString& line, ExtendedField* transcript)
{
    // The line stays in the field for the user to mend; nothing of it is sent.
    Dialogs::instance().beep();
    if (transcript)
        transcript->SmartAppendStyled(QStringLiteral("Unknown command: ") + commandWord(line).toString(),
                                      QColor(0xFF0000), true, true, false, false, true, true);
}

// The first pass returns at the first unknown command, so "hi\n/ns x" says nothing.
bool TypedInput::carryOut(const QString& text, ExtendedField* transcript, const Handlers& handlers)
{
    const QStringList typed = lines(text);
    for (const QString& line : typed) {
        if (isUnknownCommand(line)) {
            refuse(line, transcript);
            return false;
        }
    }
    for (const QString& line : typed) {
        if (isTypedCommand(line)) {
            handlers.command(line);
        } else if (handlers.meIsCommand && isAction(line)) {
            const QString action = commandRest(line);
            // "/me" alone has an empty rest and makes no call.
            if (!isBlank(action))
                handlers.say(action, true);
        } else {
            handlers.say(line, false);
        }
    }
    return true;
}
