#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "conversations/privatemessagewindow.h"
#include "irc/ircmessagesplit.h"
#include "irc/ircsocket.h"
#include "irc/sendpacer.h"
#include "irc/textcompare.h"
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

} // namespace

SendPacer* IRCWindow::typedLinePacer()
{
    // One per window, made when first needed; it goes with the window, and the
    // lines still waiting in it with it.
    auto* pacer = findChild<SendPacer*>(QString(), Qt::FindDirectChildrenOnly);
    return pacer ? pacer : new SendPacer(this);
}

bool IRCWindow::sendTypedPiece(const QString& target, const QString& piece, bool action)
{
    // A line is echoed only when it really goes out: not after the connection
    // dropped, and not into a room that was left meanwhile (the rest waiting is
    // then dropped too).
    if (!irc->Connected || !FindChatRoom(target))
        return false;
    if (action)
        irc->sndAction(target, piece);
    else
        irc->sndChat(target, piece);
    ChatRoomClass* room = FindChatRoom(target);
    if (!room)
        return false;
    const QString me = irc->ircNick;
    if (action)
        room->AddEmote(me, piece, true);
    else
        room->AddChat(me, piece, true);
    if (ChatRoomUserClass* own = FindUserClass(room, me))
        own->GotMsg();
    return true;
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
    if (!irc->Connected || !FindChatRoom(target)) {
        // Nothing can go out: the text stays for the user, nothing is echoed.
        Dialogs::instance().beep();
        return true;
    }
    const bool optionHeld = Keyboard::OptionKey();
    SendPacer* pacer = typedLinePacer();
    // A text of several lines (a paste) is one message per line, blank lines
    // left out; each line is what a line typed alone would be. A line too long
    // for the server goes as several messages.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(lineBreak)) {
        if (isBlank(line))
            continue;
        if (isGlobalCommand(line)) {
            pacer->enqueue([this, line] {
                HandleGlobalCommand(line);
                return true;
            });
            continue;
        }
        bool action = optionHeld;
        QString body = line;
        if (!optionHeld && line.startsWith(QLatin1String("/me "))) {
            action = true;
            body = line.mid(4);
        }
        const int budget = IRCMessageSplit::textBudget(irc->ServerEncoding, irc->ircNick, irc->ircUser, target, action);
        for (const QString& piece : IRCMessageSplit::split(body, budget, irc->ServerEncoding))
            pacer->enqueue([this, target, piece, action] { return sendTypedPiece(target, piece, action); });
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

bool IRCWindow::isGlobalCommand(const QString& line)
{
    for (const char16_t* prefix : {u"/quote ", u"/raw ", u"/msg ", u"/join "}) {
        if (TextCompare::startsWith(line, prefix))
            return true;
    }
    return false;
}

bool IRCWindow::HandleGlobalCommand(const QString& line)
{
    if (TextCompare::startsWith(line, u"/quote ")) {
        irc->sndRaw(line.mid(7));
        return true;
    }
    if (TextCompare::startsWith(line, u"/raw ")) {
        irc->sndRaw(line.mid(5));
        return true;
    }
    if (TextCompare::startsWith(line, u"/msg ")) {
        // "/msg nick text": the text is whatever follows the nick and its one
        // blank, even when it holds the nick again.
        const QString rest = line.mid(5);
        const QString nick = rest.trimmed().section(QLatin1Char(' '), 0, 0);
        if (nick.isEmpty())
            return true;
        const QString message = rest.mid(rest.indexOf(nick) + nick.size() + 1).trimmed();
        PrivateMessageWindow* window = GetPMsg(nick);
        if (window && !message.isEmpty())
            window->SendMessage(message);
        return true;
    }
    if (TextCompare::startsWith(line, u"/join ")) {
        QString name = line.mid(6).trimmed();
        if (name.isEmpty())
            return true;
        // Channel prefixes ("#", "&", "+", "!") sit below code 44.
        if (name.at(0).unicode() >= 44)
            name.prepend(QLatin1Char('#'));
        if (FindChatRoom(name))
            ShowChannel(name);
        else
            irc->sndJoin(name, QString());
        return true;
    }
    return false;
}
