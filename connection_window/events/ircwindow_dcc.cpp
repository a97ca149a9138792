#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"

// The DCC chat and file events of the connection.

QString IRCWindow::IRC_getExternalIP(IRCSocket&)
{
    // The outside address comes with the DCC handlers.
    return QString();
}

void IRCWindow::IRC_DCCchatInviteReceived(IRCSocket&, const QString&, const QString&, const QString&, DCCChatSocket*)
{
    // Chat offers come with the DCC handlers.
}

void IRCWindow::IRC_DCCchatMsgReceived(IRCSocket&, const QString&, const QString&)
{
    // Direct chat lines come with the DCC handlers.
}

void IRCWindow::IRC_DCCchatConnected(IRCSocket&, const QString&)
{
    // Direct chat state comes with the DCC handlers.
}

void IRCWindow::IRC_DCCchatDisconnected(IRCSocket&, const QString&)
{
    // Direct chat state comes with the DCC handlers.
}

void IRCWindow::IRC_DCCchatSocketError(IRCSocket&, const QString&, qint64)
{
    // Direct chat state comes with the DCC handlers.
}

void IRCWindow::IRC_DCCfileInviteReceived(IRCSocket&, const QString&, const QString&, const QString&, qint64,
                                          DCCFileTransferSocket*)
{
    // File offers come with the DCC handlers.
}

void IRCWindow::IRC_DCCFileConnected(IRCSocket&, qint64)
{
    // Nothing to show when a transfer connects.
}

void IRCWindow::IRC_DCCFileSentRcvdUpdate(IRCSocket&, qint64, DCCFileTransferSocket*)
{
    // Transfer progress comes with the DCC handlers.
}

void IRCWindow::IRC_DCCFileComplete(IRCSocket&, qint64)
{
    // Finished transfers come with the DCC handlers.
}

void IRCWindow::IRC_DCCFileSocketError(IRCSocket&, qint64, qint64)
{
    // Failed transfers come with the DCC handlers.
}
