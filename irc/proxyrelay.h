#pragma once

#include <QByteArray>

class IRCSocket;
class ProxySock;
class TCPSocket;

// The loopback relay of a connection that runs through a SOCKS proxy.
//
// The IRC connection always connects to an address and a port and never speaks
// SOCKS itself. Once the proxy socket's tunnel to the server is up, the relay
// socket listens on a port from 60000 to 65535 of 127.0.0.1, the IRC
// connection connects to it, and every byte one side receives is written to the
// other, unchanged. TLS, when chosen, runs end to end through the tunnel and is
// verified against the server's own name, not against the relay's address.
//
// The relay socket takes exactly one connection: the IRC connection's own,
// recognised by its address and port. A connection from anything else on the
// machine is turned away, and once the right one is in the relay listens no
// more. Bytes that come through the tunnel before the IRC connection is in are
// held and handed over, in order, as soon as it speaks (it writes its
// registration, or its TLS greeting, the moment it connects).
//
// The owner binds its sockets' events to the methods named after them.
class ProxyRelay
{
public:
    ProxyRelay(IRCSocket& irc, ProxySock& socks, TCPSocket& middle);

    // The tunnel is up: listen, then connect the IRC connection to the relay.
    // A port of the range that is taken is given up for another. Returns false
    // when no port could be had (the relay's LastErrorCode says why); nothing
    // was connected then.
    bool SOCKS_Connected();
    void SOCKS_DataAvailable();
    // The proxy connection failed or ended: the relay ends too, so the IRC
    // connection, when it was connected, reports the end as its own error.
    void SOCKS_Error();
    void MiddleSocket_DataAvailable();

    // Whether the IRC connection has been started; from then on it reports
    // every failure itself.
    bool ircStarted() const { return started; }

    static constexpr int FirstPort = 60000;
    static constexpr int LastPort = 65535;
    // Ports tried before the relay gives up.
    static constexpr int PortAttempts = 50;

private:
    IRCSocket& irc;
    ProxySock& socks;
    TCPSocket& middle;
    QByteArray toClient; // from the tunnel, before the IRC connection was in
    bool started = false;
};
