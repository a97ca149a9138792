#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/heldperson.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/listbox.h"
#include "uisupport/methods.h"
#include "uisupport/prompter.h"

#include <QPainter>

// The member list, its buttons and pop-up, and the prompted user commands.

namespace {

// Entries of the member pop-up (BevelButton2), by index.
enum MemberMenu
{
    DirectMessage = 0,
    SendFile = 1,
    SendCTCP = 2,
    MakeOperator = 4,
    GiveVoice = 5,
    Kick = 7,
    Ban = 8
};

constexpr QRgb kOperatorColor = 0xFF0000;
constexpr QRgb kVoicedColor = 0x0000FF;
constexpr int kNickLimit = 128;

} // namespace

// --- Member list ---

void IRCWindow::ListBox1_Change(ListBox& list)
{
    const int row = list.ListIndex();
    BevelButton* menu = BevelButton2();
    if (row >= 0) {
        menu->setList(MakeOperator,
                      list.CellBold(row, 0) ? QStringLiteral("Demote operator") : QStringLiteral("Make operator"));
        menu->setList(GiveVoice,
                      list.CellItalic(row, 0) ? QStringLiteral("Remove voice") : QStringLiteral("Give voice"));
    }
    const bool any = row >= 0;
    BevelButton2()->setEnabled(any);
    BevelButton3()->setEnabled(any);
    BevelButton6()->setEnabled(any);
}

void IRCWindow::ListBox1_DoubleClick(ListBox& list)
{
    PMsgUser(list.Text());
}

bool IRCWindow::ListBox1_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y)
{
    // The marks that order the list are shown as colours, in the plain font.
    const bool bold = list.CellBold(row, column);
    if (!bold && !list.CellItalic(row, column))
        return false;
    QFont font = g.font();
    if (bold)
        font.setBold(false);
    else
        font.setItalic(false);
    g.setFont(font);
    if (!list.Selected(row))
        g.setPen(QColor(bold ? kOperatorColor : kVoicedColor));
    Fonts::drawLine(g, QPointF(x, y), LineBreaks::asOneLine(list.Cell(row, column)));
    return true;
}

void IRCWindow::ListBox1_MouseMove(ListBox& list, int, int y)
{
    const int height = list.DefaultRowHeight();
    if (height <= 0)
        return;
    const int row = list.ScrollPosition() + (y + 1) / height;
    if (row < 0 || row >= list.ListCount())
        return;
    // No room shown or no such member (the list and the room disagree for a
    // moment): the help tag keeps what it showed.
    const QString nick = list.List(row);
    const ChatRoomUserClass* member = FindUserClass(shownRoom(), nick);
    if (!member)
        return;
    list.setHelpTag(QStringLiteral("Nick: ") + nick + QLatin1Char('\n') + QStringLiteral("Last Msg: ") +
                    member->lastmsg);
}

void IRCWindow::BevelButton2_Open(BevelButton& button)
{
    button.DeleteAllRows();
    for (const QString& entry : {QStringLiteral("Direct message"), QStringLiteral("Send file\u2026"),
                                 QStringLiteral("Send CTCP command\u2026"), QStringLiteral("-"),
                                 QStringLiteral("Make operator"), QStringLiteral("Give voice"), QStringLiteral("-"),
                                 QStringLiteral("Kick from channel"), QStringLiteral("Ban from channel")})
        button.AddRow(entry);
}

void IRCWindow::BevelButton2_Action(BevelButton& button)
{
    StripedListbox* list = ListBox1();
    const int row = list->ListIndex();
    const QString nick = list->Text();
    const int chosen = button.MenuValue;
    // The choice is read once; the entry is cleared before acting, so a modal
    // prompt below cannot see it again.
    button.MenuValue = -1;
    switch (chosen) {
    case DirectMessage:
        DCCMsgUser(nick, this);
        break;
    case SendFile:
        SendDCCFileToNick(nick, this);
        break;
    case SendCTCP: {
        if (nick.isEmpty())
            break;
        // The member is followed while the prompt waits: the command goes to
        // their nick then, and nowhere once they have left the room.
        const HeldPerson member(*this, nick, Visibleroom);
        QString text;
        if (!Methods::Prompt(QStringLiteral("/ctcp ") + nick + QStringLiteral(" <text>"), QString(), QString(), 0,
                             text, false, this) ||
            isClosed())
            break;
        if (const QString now = member.nick(); !now.isEmpty())
            irc->sndCTCPRaw(now, text);
        break;
    }
    case MakeOperator:
        OpUser(nick, row >= 0 && list->CellBold(row, 0));
        break;
    case GiveVoice:
        VoiceUser(nick, row >= 0 && list->CellItalic(row, 0));
        break;
    case Kick:
        KickUser(nick);
        break;
    case Ban:
        BanUser(nick);
        break;
    default:
        break;
    }
}

void IRCWindow::BevelButton3_Action(BevelButton&)
{
    PMsgUser(ListBox1()->Text());
}

void IRCWindow::BevelButton6_Action(BevelButton&)
{
    const QString nick = ListBox1()->Text();
    if (!nick.isEmpty())
        irc->sndWhois(nick);
}

// --- Prompted user commands ---

bool IRCWindow::askForNick(const QString& message, const QString& title, QString& nick)
{
    if (!nick.isEmpty())
        return true;
    QString entered;
    // The window may have closed while the prompt was up (its connection lost).
    if (!Methods::Prompt(message, QString(), title, kNickLimit, entered, false, this) || isClosed())
        return false;
    nick = entered.trimmed();
    // An empty entry sends nothing and opens nothing.
    return !nick.isEmpty();
}

bool IRCWindow::isOwnNick(const QString& nick) const
{
    return TextCompare::equals(nick, irc->ircNick);
}

bool IRCWindow::confirmOwnNick(const QString& nick, const QString& message)
{
    if (!isOwnNick(nick))
        return true;
    return Dialogs::instance().confirm(this, message, QStringLiteral("This operation cannot be undone."),
                                       QStringLiteral("Yes")) &&
           !isClosed();
}

void IRCWindow::PMsgUser(const QString& nick)
{
    QString target = nick;
    if (askForNick(QStringLiteral("Enter the user you wish to message:"), QStringLiteral("Message User"), target))
        GetPMsg(target);
}

void IRCWindow::WhoisUser(const QString& nick)
{
    QString target = nick;
    if (askForNick(QStringLiteral("Enter the user you wish to retrieve whois information on:"),
                   QStringLiteral("Whois User"), target))
        irc->sndWhois(target);
}

bool IRCWindow::CheckForOp(const QString& action)
{
    // The find form: checking never makes a room.
    if (const ChatRoomClass* room = shownRoom(); room && room->selfOperator)
        return true;
    Methods::QuickSheet(action + QStringLiteral(" requires you to have operator status."),
                        QStringLiteral("Please obtain operator status and try again."), this);
    return false;
}

ChatRoomClass* IRCWindow::roomAfterWait(const QString& channel) const
{
    return isClosed() || channel.isEmpty() ? nullptr : FindChatRoom(channel);
}

void IRCWindow::operatorCommand(const QString& action, const QString& message, const QString& title,
                                const QString& ownQuestion, void (IRCSocket::*send)(const QString&, const QString&),
                                const QString& nick)
{
    // The room is the one shown when the command was chosen, held by its name:
    // while a box below waits, that room may go (a KICK, a PART) and another
    // may be shown (the answer to an earlier JOIN).
    const QString channel = Visibleroom;
    // The check comes first: somebody who is not an operator is never asked
    // for a nick.
    if (!CheckForOp(action))
        return;
    QString target = nick;
    if (!askForNick(message, title, target))
        return;
    // A nick from the member list is that member, followed while the question
    // below waits; a typed one is followed as well.
    const HeldPerson person(*this, target, nick.isEmpty() ? QString() : channel);
    // Taking something away from one's own nick asks first; giving never does.
    if (!ownQuestion.isEmpty() && !confirmOwnNick(target, ownQuestion))
        return;
    const ChatRoomClass* room = roomAfterWait(channel);
    const QString now = person.nick();
    if (room && !now.isEmpty())
        (irc->*send)(room->channel, now);
}

void IRCWindow::KickUser(const QString& nick)
{
    operatorCommand(QStringLiteral("Kick"), QStringLiteral("Enter the user you wish to kick from this channel:"),
                    QStringLiteral("Kick User"), QStringLiteral("Are you sure you want to kick yourself?"),
                    &IRCSocket::sndKick, nick);
}

void IRCWindow::OpUser(const QString& nick, bool demote)
{
    const QString action = QStringLiteral("Promote/Demote Operator");
    if (demote)
        operatorCommand(action, QStringLiteral("Enter the operator you wish to demote:"), QStringLiteral("Deop User"),
                        QStringLiteral("Are you sure you want to remove operator privledges from yourself?"),
                        &IRCSocket::sndDeop, nick);
    else
        operatorCommand(action, QStringLiteral("Enter the user you wish to promote to operator:"),
                        QStringLiteral("Op User"), QString(), &IRCSocket::sndOp, nick);
}

void IRCWindow::VoiceUser(const QString& nick, bool remove)
{
    const QString action = QStringLiteral("Give/Remove Voice");
    if (remove)
        operatorCommand(action, QStringLiteral("Enter the user you wish to remove voice from:"),
                        QStringLiteral("Devoice User"),
                        QStringLiteral("Are you sure you want to remove voice privledges from yourself?"),
                        &IRCSocket::sndDevoice, nick);
    else
        operatorCommand(action, QStringLiteral("Enter the user you wish to give voice to:"),
                        QStringLiteral("Voice User"), QString(), &IRCSocket::sndVoice, nick);
}

void IRCWindow::BanUser(const QString& nick)
{
    // The member list knows nicks, not hosts: the ban is on the nick
    // (nick!*@*), the one mask this window can name correctly.
    // The room and the member are held by name across the question, as in
    // operatorCommand.
    const QString channel = Visibleroom;
    if (nick.isEmpty() || !CheckForOp(QStringLiteral("Ban")))
        return;
    const HeldPerson member(*this, nick, channel);
    if (!confirmOwnNick(nick, QStringLiteral("Are you sure you want to ban yourself?")))
        return;
    const ChatRoomClass* room = roomAfterWait(channel);
    const QString now = member.nick();
    if (room && !now.isEmpty())
        irc->sndRaw(QStringLiteral("MODE ") + room->channel + QStringLiteral(" +b ") + now + QStringLiteral("!*@*"));
}

void IRCWindow::DCCMsgUser(const QString& nick, QWidget* window)
{
    QString target = nick;
    if (!askForNick(QStringLiteral("Enter the user you wish to message directly:"), QStringLiteral("DCC Chat"), target))
        return;
    if (isOwnNick(target)) {
        Dialogs::instance().alert(QStringLiteral("You may not message yourself."), this);
        return;
    }
    const HeldPerson person(*this, target, rowRoom(nick, window), nick.isEmpty() ? nullptr : window);
    offerDCCChat(person);
}

void IRCWindow::SendDCCFileToNick(const QString& nick, QWidget* window)
{
    SendDCCFileToNick(nick, window, QString());
}

void IRCWindow::SendDCCFileToNick(const QString& nick, QWidget* window, const QString& file)
{
    QString target = nick;
    for (;;) {
        if (isOwnNick(target)) {
            Dialogs::instance().alert(QStringLiteral("You may not send a file to yourself."), this);
            return;
        }
        if (!target.isEmpty())
            break;
        // An empty entry asks again; Cancel ends it.
        QString entered;
        if (!Methods::Prompt(QStringLiteral("Enter the user you wish to send a file to:"), QString(),
                             QStringLiteral("DCC File"), kNickLimit, entered, false, this) ||
            isClosed())
            return;
        target = entered.trimmed();
    }
    // The person is followed while the chooser and the outside-address
    // look-up wait: the one the window or the member row names then.
    const HeldPerson person(*this, target, rowRoom(nick, window), nick.isEmpty() ? nullptr : window);
    QString path = file;
    if (path.isEmpty())
        path = Dialogs::instance().chooseOpenFile(window, QStringLiteral("Select a file to send"));
    if (path.isEmpty() || isClosed())
        return;
    offerDCCFile(person, path);
}
