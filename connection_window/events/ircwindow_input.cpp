#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "conversations/privatemessagewindow.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "irc/typedtextsender.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/keyboard.h"

#include <QRegularExpression>

// The chat input line, the console command line, the chat views' keys and links,
// and the typed commands.

namespace {

bool finishesLine(const QString& key)
{
    return key == QLatin1String("\r") || key == QString(QChar(3));
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// The first word of a typed line, its "/" included ("/ns" of "/ns identify x").
QStringView commandWord(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QStringView(line) : QStringView(line).first(blank);
}

// What follows the command word and its one blank, unchanged.
QString commandRest(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.mid(blank + 1);
}

bool isWord(QStringView word, QStringView command)
{
    return TextCompare::equals(word, command);
}

// The typed commands of both input lines; "/me" is the chat input line's own.
bool isGlobalCommandWord(QStringView word)
{
    for (const char16_t* command : {u"/quote", u"/raw", u"/msg", u"/join"}) {
        if (isWord(word, command))
            return true;
    }
    return false;
}

bool isUnknownCommand(const QString& line)
{
    if (!line.startsWith(QLatin1Char('/')))
        return false;
    const QStringView word = commandWord(line);
    return !isGlobalCommandWord(word) && !isWord(word, u"/me");
}

} // namespace

TypedTextSender* IRCWindow::typedText()
{
    // One per connection, made when first needed; it goes with the window,
    // and the lines still waiting in it with it.
    auto* sender = findChild<TypedTextSender*>(QString(), Qt::FindDirectChildrenOnly);
    return sender ? sender : new TypedTextSender(*irc, this);
}

void IRCWindow::echoTypedLine(const QString& target, const QString& piece, bool action)
{
    // The room may have been left after the piece went out.
    ChatRoomClass* room = FindChatRoom(target);
    if (!room)
        return;
    const QString me = irc->ircNick;
    if (action)
        room->AddEmote(me, piece, true);
    else
        room->AddChat(me, piece, true);
    if (ChatRoomUserClass* own = FindUserClass(room, me))
        own->GotMsg();
}

void IRCWindow::refuseUnknownCommand(const QString& line, ExtendedField& transcript)
{
    // The line stays in the field for the user to mend; nothing of it is sent.
    Dialogs::instance().beep();
    transcript.SmartAppendStyled(QStringLiteral("Unknown command: ") + commandWord(line).toString(), QColor(0xFF0000),
                                 true, true, false, false, true, true);
}

bool IRCWindow::EditField1_KeyDown(TextArea& field, const QString& key)
{
    if (!finishesLine(key))
        return false;
    // Return never leaves a line break behind: it is always taken here.
    const QString text = field.Text();
    if (isBlank(text)) {
        field.setText(QString());
        return true;
    }
    const QString target = Visibleroom;
    ChatRoomClass* room = FindChatRoom(target);
    if (!irc->Connected || !room) {
        // Nothing can go out: the text stays for the user, nothing is echoed.
        Dialogs::instance().beep();
        return true;
    }
    // A text of several lines (a paste) is one message per line, blank lines
    // left out; each line is what a line typed alone would be.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    // A line that looks like a command but is none is never sent as chat: it
    // may be meant for a service and hold a password ("/ns identify secret").
    // Nothing of its text goes out.
    for (const QString& line : lines) {
        if (!isUnknownCommand(line))
            continue;
        if (auto* view = dynamic_cast<ExtendedField*>(room->baseField))
            refuseUnknownCommand(line, *view);
        else
            Dialogs::instance().beep();
        return true;
    }
    const bool optionHeld = Keyboard::OptionKey();
    TypedTextSender* sender = typedText();
    for (const QString& line : lines) {
        if (isBlank(line) || HandleGlobalCommand(line))
            continue;
        bool action = optionHeld;
        QString body = line;
        if (!optionHeld && isWord(commandWord(line), u"/me")) {
            action = true;
            body = commandRest(line);
            if (isBlank(body))
                continue;
        }
        sender->sendLine(
            this, target, body, action ? TypedTextSender::Kind::Action : TypedTextSender::Kind::Message,
            [this, target, action](const QString& piece) { echoTypedLine(target, piece, action); },
            [this, target] { return FindChatRoom(target) != nullptr; });
    }
    field.setText(QString());
    return true;
}

bool IRCWindow::TextField1_KeyDown(TextField& field, const QString& key)
{
    if (!finishesLine(key))
        return false;
    const QString text = field.Text();
    if (text.isEmpty())
        return false;
    if (HandleGlobalCommand(text))
        field.setText(QString());
    else if (isUnknownCommand(text))
        refuseUnknownCommand(text, *EditField3());
    else
        Dialogs::instance().beep(); // the console takes only the typed commands
    return false;
}

void IRCWindow::ChannelField_ClickedLink(ExtendedField&, const QString& link)
{
    if (!link.startsWith(QLatin1Char('!')))
        return;
    const QString target = Visibleroom;
    if (!irc->Connected || !FindChatRoom(target))
        return;
    irc->sndChat(target, link);
    if (ChatRoomClass* room = FindChatRoom(target))
        room->AddChat(irc->ircNick, link, true);
}

void IRCWindow::ChannelField_MouseMove(ExtendedField&, int, int) {}

bool IRCWindow::ChannelField_KeyDown(ExtendedField&, const QString& key)
{
    if (key.isEmpty())
        return false;
    const char16_t code = key.at(0).unicode();
    if (code < 32 && code != 13)
        return false; // arrows, Tab, page keys: they stay with the transcript
    ExtendedField* input = EditField1();
    input->setFocus();
    // A Return moved over becomes a line break in the input line; it does not send.
    input->insertText(code == 13 ? QStringLiteral("\n") : key);
    return true;
}

bool IRCWindow::HandleGlobalCommand(const QString& line)
{
    // The command word is matched whole and without regard to case; what it
    // sends goes through the typed text's one pacing, behind the lines typed
    // before it. A command without what it needs sends nothing.
    const QStringView word = commandWord(line);
    if (!isGlobalCommandWord(word))
        return false;
    const QString rest = commandRest(line);
    TypedTextSender* sender = typedText();
    if (isWord(word, u"/quote") || isWord(word, u"/raw")) {
        // The raw line is taken unchanged, blanks and all.
        if (!isBlank(rest))
            sender->sendCommand(this, [this, rest] { irc->sndRaw(rest); });
        return true;
    }
    if (isWord(word, u"/msg")) {
        // "/msg nick text": the text is whatever follows the nick and its one
        // blank, even when it holds the nick again.
        const QString nick = rest.trimmed().section(QLatin1Char(' '), 0, 0);
        if (nick.isEmpty())
            return true;
        const QString message = rest.mid(rest.indexOf(nick) + nick.size() + 1).trimmed();
        PrivateMessageWindow* window = GetPMsg(nick);
        if (window && !message.isEmpty())
            window->SendMessage(message);
        return true;
    }
    // "/join"
    QString name = rest.trimmed();
    if (name.isEmpty())
        return true;
    // Channel prefixes ("#", "&", "+", "!") sit below code 44.
    if (name.at(0).unicode() >= 44)
        name.prepend(QLatin1Char('#'));
    if (FindChatRoom(name))
        ShowChannel(name);
    else
        sender->sendCommand(this, [this, name] { irc->sndJoin(name, QString()); });
    return true;
}
