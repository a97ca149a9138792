#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "irc/proxysock.h"

// Registration, the message of the day, server errors and the window's own
// open, close, move and resize events, with the proxy relay.

// --- Proxy relay ---

void IRCWindow::SOCKS_Connected(ProxySock&)
{
    // The relay to the proxy tunnel comes with connecting.
}

void IRCWindow::SOCKS_DataAvailable(ProxySock&)
{
    // The relay to the proxy tunnel comes with connecting.
}

void IRCWindow::SOCKS_Error(TCPSocket&, int)
{
    // The relay to the proxy tunnel comes with connecting.
}

void IRCWindow::SOCKS_ProxyConnected(ProxySock&)
{
    // Nothing to do: the tunnel is not up yet.
}

void IRCWindow::SOCKS_ProxyBadPassword(ProxySock&)
{
    // The proxy's refusal is reported with connecting.
}

void IRCWindow::SOCKS_ProxyIncompatibleVersion(ProxySock&)
{
    // The proxy's refusal is reported with connecting.
}

void IRCWindow::MiddleSocket_DataAvailable(TCPSocket&)
{
    // The relay to the proxy tunnel comes with connecting.
}

// --- Registration and server events ---

void IRCWindow::IRC_Connected(IRCSocket&)
{
    // Showing the window when the connection is up comes with connecting.
}

void IRCWindow::IRC_Error(IRCSocket&)
{
    // Reporting a lost connection comes with connecting.
}

void IRCWindow::IRC_welcomeMsgReceived(IRCSocket&, const QString&)
{
    // The welcome comes with registration.
}

void IRCWindow::IRC_motdDataReceived(IRCSocket&, const QString&)
{
    // The message of the day on the console comes with registration.
}

void IRCWindow::IRC_motdEndReceived(IRCSocket&)
{
    // Completing registration comes with registration.
}

void IRCWindow::IRC_motdMissing(IRCSocket&)
{
    // Completing registration comes with registration.
}

void IRCWindow::IRC_nickNameInUseError(IRCSocket&)
{
    // The nick-in-use prompt comes with registration.
}

void IRCWindow::IRC_bannedFromServer(IRCSocket&)
{
    // The ban report comes with registration.
}

void IRCWindow::IRC_networkInfoReceived(IRCSocket&, qint64, qint64, const QString&)
{
    // The user statistics line comes with registration.
}

void IRCWindow::IRC_errorReceived(IRCSocket&, const QString&, const QVariant&)
{
    // Server error replies are reported with registration.
}

void IRCWindow::IRC_Console_Write(IRCSocket&, const QString&)
{
    // The console transcript comes with registration.
}

bool IRCWindow::IRC_versionRequestReceived(IRCSocket&, const QString&, QString&)
{
    // The CTCP VERSION answer comes with registration.
    return false;
}

void IRCWindow::FullyConnected()
{
    // Joining saved channels after registration comes with registration.
}

// --- The window's own events ---

void IRCWindow::Event_Open()
{
    KWindow::Event_Open();
}

bool IRCWindow::Event_MouseDown(int, int)
{
    return false;
}

void IRCWindow::Event_Moved()
{
    // Saving the frame in the network comes with connecting.
    KWindow::Event_Moved();
}

void IRCWindow::Event_Resizing()
{
    FixListBox();
    KWindow::Event_Resizing();
}

void IRCWindow::Event_Resized()
{
    FixListBox();
    KWindow::Event_Resized();
}

void IRCWindow::Event_Close()
{
    // The QUIT on closing and the connect window come with connecting.
    KillAllChildren();
    KWindow::Event_Close();
}
