#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "connection_window/view/heldperson.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/unasked.h"
#include "platform/yield.h"
#include "settings/ircnetwork.h"
#include "uisupport/methods.h"
#include "uisupport/prompter.h"

#include <QApplication>
#include <QPalette>
#include <cmath>

// Notices, NickServ identification, CTCP replies, private messages, away
// replies, channel refusals and WHOIS replies: everything that concerns one
// other user or a channel the user could not use. Texts from peers reach labels
// and transcripts as plain text only.

namespace {

constexpr QChar kCTCP(1);

const QString& rawRequestPhrase()
{
    static const QString s = QStringLiteral("you must type /QUOTE ");
    return s;
}

bool isNickServPrompt(const QString& message)
{
    // NickServ's bold-code prompt arrives with its bold codes already removed
    // by the connection; the form with them is taken too.
    static const QString plain = QStringLiteral("If this is your nickname, type /msg NickServ IDENTIFY <password>");
    static const QString bold =
        QStringLiteral("If this is your nickname, type /msg NickServ \x02IDENTIFY\x02 <password>");
    return TextCompare::contains(message, u"Please choose a different nickname, or identify") ||
           TextCompare::equals(message, plain) || TextCompare::equals(message, bold);
}

bool isNickServAcceptance(const QString& message)
{
    return TextCompare::equals(message, u"Password accepted - you are now recognized") ||
           TextCompare::contains(message, u"You are now identified for");
}

bool isNickServRefusal(const QString& message)
{
    return TextCompare::equals(message, u"Password Incorrect") ||
           TextCompare::contains(message, u"Invalid password for");
}

// The text of a CTCP reply after its word: from `skip` characters on, up to the
// closing delimiter (or the end when the peer left it out).
QString ctcpReplyText(const QString& message, qsizetype skip)
{
    QString text = message.mid(skip);
    if (const qsizetype end = text.indexOf(kCTCP); end >= 0)
        text.truncate(end);
    return text;
}

} // namespace

// --- Notices ---

void IRCWindow::IRC_noticeReceived(IRCSocket& irc, const QString& nick, const QString&, const QString&,
                                   const QString& message, const QString& channel, const QString& serverTarget)
{

    // A server's notice. A request for a raw line is answered only in the narrow
    // case the connection allows (a single PONG before registration); any other
    // such request is shown like every server notice.
    if (nick.isEmpty()) {
        if (TextCompare::contains(message, rawRequestPhrase()) && irc.answerServerRawRequest(nick, message))
            return;
        EditField3()->SmartAppend(QStringLiteral("NOTICE ") + serverTarget + QStringLiteral(": ") + message,
                                  QApplication::palette().color(QPalette::Text), true);
        return;
    }

    // NickServ, on a saved network set to identify. Only a private notice from
    // NickServ drives the identification; a channel notice is an ordinary one.
    if (myNetwork && myNetwork->identWithNickServ && channel.isEmpty() && TextCompare::equals(nick, u"NickServ")) {
        if (isNickServPrompt(message)) {
            identComingUp = true;
            irc.sndPrivMsg(QStringLiteral("NickServ"), QStringLiteral("IDENTIFY ") + myNetwork->nickServPass);
        } else if (identComingUp && isNickServAcceptance(message)) {
            identComingUp = false;
        } else if (identComingUp && isNickServRefusal(message)) {
            QString password;
            QPointer<IRCWindow> self(this);
            QPointer<IRCSocket> socket(&irc);
            // The NickServ that refused is followed while the prompt is up, like
            // any person: once it has quit, or somebody else has taken its nick,
            // the password goes nowhere. It goes only under the nick NickServ
            // (the one the console masks), so a NickServ renamed meanwhile
            // gets nothing either.
            const auto nickServ = std::make_shared<HeldPerson>(*this, nick);
            const Unasked::Box unasked;
            const bool confirmed =
                Methods::Prompt(QStringLiteral("Your identification password was invalid. Please enter it again."),
                                QString(), QString(), 128, password, true, this);
            // The window or its connection may have gone while the prompt was up.
            if (!confirmed || !self || self->isClosed() || !socket)
                return;
            // The lines that came while the prompt was up wait behind this
            // one: the QUIT or NICK that says NickServ has gone is among them,
            // and the server has acted on it already. So the password waits
            // for them too.
            socket->afterTakenLines([self, socket, nickServ, password] {
                if (self && !self->isClosed() && socket && TextCompare::equals(nickServ->nick(), u"NickServ"))
                    socket->sndPrivMsg(QStringLiteral("NickServ"), QStringLiteral("IDENTIFY ") + password);
            });
        }
        return;
    }

    // CTCP replies fill the sender's user information window.
    if (message.startsWith(kCTCP)) {
        if (TextCompare::startsWith(message, QString(kCTCP) + QStringLiteral("VERSION "))) {
            GetUserInfo(nick, OpenedBy::IncomingLine)->version()->setText(ctcpReplyText(message, 9));
            return;
        }
        if (TextCompare::startsWith(message, QString(kCTCP) + QStringLiteral("TIME "))) {
            GetUserInfo(nick, OpenedBy::IncomingLine)->localtime()->setText(ctcpReplyText(message, 6));
            return;
        }
        if (TextCompare::startsWith(message, QString(kCTCP) + QStringLiteral("PING"))) {
            // Only the answer to our own PING is measured; a reply nobody asked
            // for (or a second one) would show a meaningless round trip.
            UserinfoWindow* info = FindUserInfo(nick);
            if (!info || info->pingms <= 0)
                return;
            const double elapsedMs = (double(Clock::Microseconds()) - info->pingms) / 1000.0;
            info->pingms = 0;
            info->ping()->setText(QString::number(std::llround(elapsedMs)) + QStringLiteral(" ms"));
            info->showWithoutActivating();
            return;
        }
    }

    // Any other notice: a chat line in the rooms the sender is listed in (only
    // the addressed channel's room for a channel notice), and in the sender's
    // conversation window, opened for it when no room took the line.
    bool found = false;
    for (const auto& room : Rooms) {
        if (channel.isEmpty() || TextCompare::equals(room->channel, channel)) {
            if (room->findMember(nick)) {
                room->AddChat(nick, message, false);
                found = true;
            }
        }
        YieldToNextThread();
    }
    PrivateMessageWindow* conversation = FindPMsg(nick);
    if (!conversation && !found)
        conversation = GetPMsg(nick, OpenedBy::IncomingLine);
    if (conversation)
        conversation->AddChat(nick, message, false);
}

// --- Private messages and away replies ---

void IRCWindow::IRC_privChatReceived(IRCSocket&, const QString& nick, const QString&, const QString&,
                                     const QString& text)
{
    // A message without a sender has no conversation to go to.
    if (nick.isEmpty())
        return;
    GetPMsg(nick, OpenedBy::IncomingLine)->AddChat(nick, text, false);
}

void IRCWindow::IRC_privActionReceived(IRCSocket&, const QString& nick, const QString&, const QString&,
                                       const QString& text)
{
    if (nick.isEmpty())
        return;
    GetPMsg(nick, OpenedBy::IncomingLine)->AddEmote(nick, text, false);
}

void IRCWindow::IRC_privChatAwayReceived(IRCSocket&, const QString& nick, const QString&, const QString&,
                                         const QString& message)
{
    if (nick.isEmpty())
        return;
    PrivateMessageWindow* conversation = GetPMsg(nick, OpenedBy::IncomingLine);
    conversation->chat()->SmartAppendStyled(nick + QStringLiteral(" is away: ") + message, QColor(0x008000), true,
                                            false, false, false, false, false);
}

// Renames the windows of a nick that changed: its conversation, its direct chat
// and its user information window.
void IRCWindow::RenameNickWindows(const QString& oldNick, const QString& newNick)
{
    if (oldNick.isEmpty() || newNick.isEmpty())
        return;
    if (PrivateMessageWindow* w = FindPMsg(oldNick))
        w->RenameNick(newNick);
    if (PrivateMessageWindow* w = FindDCCchat(oldNick))
        w->RenameNick(newNick);
    if (UserinfoWindow* w = FindUserInfo(oldNick))
        w->RenameNick(newNick);
}

// --- Refusals ---

void IRCWindow::IRC_noSuckNickOrChannelError(IRCSocket&, const QString& name)
{
    const QString notOnline = name + QStringLiteral(" is not online.");
    PrivateMessageWindow* conversation = FindPMsg(name);
    if (conversation && !conversation->isDCC) {
        Dialogs::instance().beep();
        conversation->chat()->SmartAppendStyled(notOnline, QColor(0xFF0000), true, true, false, false, true, false);
        return;
    }
    Methods::QuickSheet(notOnline, QStringLiteral("Try your request again later."), this);
}

void IRCWindow::IRC_notChannelOperatorReceived(IRCSocket&, const QString& channel)
{
    Dialogs::instance().alert(QStringLiteral("Channel operator privledges for ") + channel +
                                  QStringLiteral(" are required to perform that action.\n\n"
                                                 "Please contact the channel operator for more details."),
                              this);
}

void IRCWindow::IRC_inviteOnlyChannelReceived(IRCSocket&, const QString& channel)
{
    Methods::QuickSheet(QStringLiteral("An invitation is required to join ") + channel + QStringLiteral("."),
                        QStringLiteral("Please contact the channel operator for more details."), this);
}

void IRCWindow::IRC_areBannedFromChanReceived(IRCSocket&, const QString& channel)
{
    if (!channel.isEmpty() && FindChatRoom(channel)) {
        ClearOffChannel(channel);
        repaint();
    }
    Methods::QuickSheet(QStringLiteral("You are banned from joining ") + channel + QStringLiteral("."),
                        QStringLiteral("Please contact the channel operator for more details."), this);
}

void IRCWindow::IRC_channelBadKeyReceived(IRCSocket& irc, const QString& channel)
{
    if (channel.isEmpty())
        return;
    QString key;
    QPointer<IRCWindow> self(this);
    QPointer<IRCSocket> socket(&irc);
    // Raised by the server's answer, which may come while the user types.
    const Unasked::Box unasked;
    if (!Methods::Prompt(QStringLiteral("A key is required to join the channel \"") + channel + QStringLiteral("\"."),
                         QString(), QStringLiteral("Key Required"), 32, key, false, this, Dialogs::Answer::Word))
        return;
    // The window or its connection may have gone while the prompt was up.
    if (self && !self->isClosed() && socket)
        socket->sndJoin(channel, key);
}

// --- WHOIS replies ---

void IRCWindow::IRC_whoisUserReceived(IRCSocket&, const QString& nick, const QString& user, const QString& host,
                                      const QString& fullName)
{
    if (nick.isEmpty())
        return;
    UserinfoWindow* info = GetUserInfo(nick);
    info->domain()->setText(host);
    info->nickname()->setText(nick);
    info->UserName()->setText(user);
    info->realname()->setText(fullName);
    // A new answer begins here; its channels (319 lines) are gathered afresh.
    info->inrooms()->setText(QString());
}

void IRCWindow::IRC_whoisTimesReceived(IRCSocket&, const QString& nick, qint64 idle, qint64 signon)
{
    if (nick.isEmpty())
        return;
    UserinfoWindow* info = GetUserInfo(nick);
    info->idletime()->setText(QString::number(idle) + QStringLiteral(" seconds"));
    info->signontime()->setText(Methods::Seconds1970DateToString(double(signon)));
}

void IRCWindow::IRC_whoisChannelReceived(IRCSocket&, const QString& nick, const QString& channels)
{
    if (nick.isEmpty())
        return;
    UserinfoWindow* info = GetUserInfo(nick);
    QStringList fields;
    for (const QString& field : channels.split(u' ', Qt::SkipEmptyParts)) {
        // The operator mark goes after the name, where the footer explains it.
        fields.append(field.startsWith(u'@') ? field.mid(1) + u'*' : field);
        YieldToNextThread();
    }
    // A long channel list comes in several 319 lines: all of them are shown.
    const QString earlier = info->inrooms()->Text();
    QString shown = fields.join(QStringLiteral(", "));
    if (!earlier.isEmpty() && !shown.isEmpty())
        shown = earlier + QStringLiteral(", ") + shown;
    else if (shown.isEmpty())
        shown = earlier;
    info->inrooms()->setText(shown);
}
