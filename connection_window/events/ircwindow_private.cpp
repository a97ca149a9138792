#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"

// Notices, NickServ identification, CTCP replies, private messages, away
// replies, channel refusals and WHOIS replies.

void IRCWindow::IRC_noticeReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&,
                                   const QString&, const QString&)
{
    // Notices come with the private side.
}

void IRCWindow::IRC_privChatReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Private messages come with the private side.
}

void IRCWindow::IRC_privChatAwayReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Away replies come with the private side.
}

void IRCWindow::IRC_noSuckNickOrChannelError(IRCSocket&, const QString&)
{
    // Refusals come with the private side.
}

void IRCWindow::IRC_notChannelOperatorReceived(IRCSocket&, const QString&)
{
    // Refusals come with the private side.
}

void IRCWindow::IRC_inviteOnlyChannelReceived(IRCSocket&, const QString&)
{
    // Refusals come with the private side.
}

void IRCWindow::IRC_areBannedFromChanReceived(IRCSocket&, const QString&)
{
    // Refusals come with the private side.
}

void IRCWindow::IRC_channelBadKeyReceived(IRCSocket&, const QString&)
{
    // Refusals come with the private side.
}

void IRCWindow::IRC_whoisUserReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // WHOIS replies come with the private side.
}

void IRCWindow::IRC_whoisTimesReceived(IRCSocket&, const QString&, qint64, qint64)
{
    // WHOIS replies come with the private side.
}

void IRCWindow::IRC_whoisChannelReceived(IRCSocket&, const QString&, const QString&)
{
    // WHOIS replies come with the private side.
}
