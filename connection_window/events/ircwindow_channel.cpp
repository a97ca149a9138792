#include "chat/models/chatroomclass.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"

// Channel messages, joins, parts, kicks and quits; names, topics, modes and nick
// changes.

void IRCWindow::IRC_chatReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&,
                                 const QString&)
{
    // Channel messages come with the channel events.
}

void IRCWindow::IRC_actionReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&,
                                   const QString&)
{
    // Channel actions come with the channel events.
}

void IRCWindow::IRC_newUserReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Joins come with the channel events.
}

void IRCWindow::IRC_userLeftReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Parts come with the channel events.
}

void IRCWindow::IRC_kickReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Kicks come with the channel events.
}

void IRCWindow::IRC_haveBeenKickedReceived(IRCSocket&, const QString&)
{
    // The user's own kick comes with the channel events.
}

void IRCWindow::IRC_userQuitReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Quits come with the channel events.
}

void IRCWindow::IRC_usersListReceived(IRCSocket&, const QString&, const QString&)
{
    // Names lists come with the channel events.
}

void IRCWindow::IRC_topicReceived(IRCSocket&, const QString&, const QString&)
{
    // Topics come with the channel events.
}

void IRCWindow::IRC_modeChangeReceived(IRCSocket&, const QString&, const QString&, const QString&)
{
    // Mode changes come with the channel events.
}

void IRCWindow::IRC_userChangedNickReceived(IRCSocket&, const QString&, const QString&, const QString&, const QString&)
{
    // Nick changes come with the channel events.
}
