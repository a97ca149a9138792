#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "conversations/privatemessagewindow.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "irc/typedtextsender.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/keyboard.h"
#include "uisupport/typedinput.h"

// The chat input line, the console command line, the chat views' keys and links,
// and the typed commands.

namespace {

bool finishesLine(const QString& key)
{
    return key == QLatin1String("\r") || key == QString(QChar(3));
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

bool IRCWindow::EditField1_KeyDown(TextArea& field, const QString& key)
{
    if (!finishesLine(key))
        return false;
    // Return never leaves a line break behind: it is always taken here.
    const QString text = field.Text();
    if (TypedInput::lines(text).isEmpty()) {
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
    // Alt makes every line that is no command an action, "/me" as it stands.
    const bool optionHeld = Keyboard::OptionKey();
    TypedInput::Handlers handlers;
    handlers.meIsCommand = !optionHeld;
    handlers.command = [this](const QString& line) { HandleGlobalCommand(line); };
    handlers.say = [this, target, optionHeld](const QString& line, bool action) {
        action = action || optionHeld;
        typedText()->sendLine(
            this, target, line, action ? TypedTextSender::Kind::Action : TypedTextSender::Kind::Message,
            [this, target, action](const QString& piece) { echoTypedLine(target, piece, action); },
            [this, target] { return FindChatRoom(target) != nullptr; });
    };
    if (TypedInput::carryOut(text, dynamic_cast<ExtendedField*>(room->baseField), handlers))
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
    else if (TypedInput::isUnknownCommand(text))
        TypedInput::refuse(text, EditField3());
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
    if (!TypedInput::isTypedCommand(line))
        return false;
    const QStringView word = TypedInput::commandWord(line);
    const QString rest = TypedInput::commandRest(line);
    TypedTextSender* sender = typedText();
    if (TextCompare::equals(word, u"/quote") || TextCompare::equals(word, u"/raw")) {
        // The raw line is taken unchanged, blanks and all.
        if (!rest.trimmed().isEmpty())
            sender->sendCommand(this, [this, rest] { irc->sndRaw(rest); });
        return true;
    }
    if (TextCompare::equals(word, u"/msg")) {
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
