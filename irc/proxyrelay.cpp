#include "irc/proxyrelay.h"

#include "irc/ircsocket.h"
#include "irc/proxysock.h"

ProxyRelay::ProxyRelay(IRCSocket& ircSocket, ProxySock& socksSocket, TCPSocket& middleSocket)
    : irc(ircSocket), socks(socksSocket), middle(middleSocket)
{
}

bool ProxyRelay::SOCKS_Connected()
{
    if (started)
        return true;
    middle.ListenAddress = QStringLiteral("127.0.0.1");
    // Only the IRC connection may come in: the one from 127.0.0.1 whose port is
    // the IRC socket's own. That port is known once the IRC socket has seen
    // its connection stand, which on loopback is at about the time the
    // listener sees it arrive; until then the listener waits.
    middle.AcceptFilter = [this](const QString& peerAddress, int peerPort) {
        if (!started || peerAddress != QLatin1String("127.0.0.1"))
            return TCPSocket::AcceptVerdict::Refuse;
        const int own = irc.LocalPort();
        if (own == 0)
            return TCPSocket::AcceptVerdict::NotYet;
        return own == peerPort ? TCPSocket::AcceptVerdict::Accept : TCPSocket::AcceptVerdict::Refuse;
    };
    if (middle.ListenOnFirstFree(TCPSocket::RandomPorts(FirstPort, LastPort, PortAttempts)) != 0)
        return false;
    started = true;
    irc.Address = QStringLiteral("127.0.0.1");
    irc.Port = middle.Port;
    // The certificate must be the server's, whatever address the socket reaches.
    irc.TLSPeerName = socks.targetAddress;
    irc.Connect();
    return true;
}

void ProxyRelay::SOCKS_DataAvailable()
{
    const QByteArray bytes = socks.ReadAll();
    if (middle.IsConnected() && toClient.isEmpty())
        middle.Write(bytes);
    else
        toClient += bytes;
}

void ProxyRelay::SOCKS_Error()
{
    middle.Disconnect();
}

void ProxyRelay::MiddleSocket_DataAvailable()
{
    if (!toClient.isEmpty() && middle.IsConnected()) {
        middle.Write(toClient);
        toClient.clear();
    }
    socks.Write(middle.ReadAll());
}
