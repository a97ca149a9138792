#pragma once

#include "platform/tcpsocket.h"

#include <QByteArray>
#include <QString>
#include <functional>

class ProxySock;

// The events of a ProxySock: one handler slot per event, each taking the socket.
// At most one handler per event; an unbound event is skipped. Handlers run
// synchronously inside the socket's reports and may close or delete the socket.
// The base socket's Error report is not part of this table: it reaches the
// owner unchanged through TCPSocket::handlers.Error.
struct ProxySockEvents
{
    using Handler = std::function<void(ProxySock&)>;

    // The tunnel is up (the proxy reported success); without a proxy: the socket
    // has connected. proxyLinked still reads false inside the handler.
    Handler Connected;
    // Bytes from the destination are buffered; the handler takes them (ReadAll).
    Handler DataAvailable;
    // The proxy refused the version, the method or the request, or the request
    // could not be expressed in the chosen version. The socket closes itself
    // after the handler returns.
    Handler ProxyIncompatibleVersion;
    // The proxy refused the user name and password (or asked for credentials
    // that are not there). The socket closes itself after the handler returns.
    Handler ProxyBadPassword;
    // The TCP connection to the proxy is up; nothing has been written yet, so
    // the handler may still change the version and the credentials.
    Handler ProxyConnected;
};

// A TCP client socket that can first open a tunnel through a SOCKS 4 or SOCKS 5
// proxy (RFC 1928, with RFC 1929 user name and password) and from then on
// behaves like a connection to the destination.
//
// The owner sets Address/Port (the proxy's, or the destination's without a
// proxy), useProxy, socksVersion, targetAddress, targetPort and the credentials,
// then calls Connect. With useProxy clear the socket is a plain TCP socket.
//
// The handshake is an explicit state machine: each state waits for exactly the
// reply it expects, however the reply is split over reads, and takes exactly
// that reply's bytes. Bytes from the destination that arrive behind the
// success reply stay buffered and are offered through DataAvailable right after
// Connected (from the event loop). Any reply the machine does not accept as
// success ends the handshake with a refusal event and Close, so the socket
// never waits for ever and never answers a reply it did not expect.
//
// SOCKS 4 sends proxyUsername as its user id (never the password) and needs a
// dotted IPv4 destination; SOCKS 5 sends targetAddress as a domain name.
class ProxySock : public TCPSocket
{
    Q_OBJECT
public:
    explicit ProxySock(QObject* parent = nullptr);
    ~ProxySock() override;

    ProxySockEvents on;

    qint64 targetPort = 0;    // destination port
    QString targetAddress;    // destination host
    bool useProxy = false;    // handshake with a proxy first
    QString proxyPassword;    // SOCKS 5 password
    bool proxyLinked = false; // the tunnel is up; set by the socket
    qint64 socksVersion = 0;  // 5 selects SOCKS 5; anything else becomes 4 when the proxy answers
    QString proxyUsername;    // SOCKS 5 user name (offered only when not empty), SOCKS 4 user id
    bool sentPass = false;    // the credentials went to the proxy; set by the socket

    // Where the socket stands; for the owner's diagnostics and for tests.
    enum class Phase
    {
        Idle,         // never connected
        Plain,        // connected without a proxy
        Socks4Reply,  // SOCKS 4 request sent, waiting for the 8-byte reply
        MethodChoice, // SOCKS 5 greeting sent, waiting for the method choice
        AuthReply,    // user name and password sent, waiting for the verdict
        ConnectReply, // SOCKS 5 CONNECT sent, waiting for the reply
        Linked,       // the tunnel is up
        Refused,      // the handshake failed and the socket closed itself
    };
    Phase phase() const { return state; }

protected:
    void Event_Connected() override;
    void Event_DataAvailable() override;

private:
    enum class Step
    {
        NeedMore, // the expected reply is not complete yet
        Again,    // a reply was handled and the next may already be buffered
        Done,     // linked or refused
    };
    using EventSlot = ProxySockEvents::Handler ProxySockEvents::*;

    Step handleSocks4Reply();
    Step handleMethodChoice();
    Step handleAuthReply();
    Step handleConnectReply();
    Step sendConnectRequest();
    Step linkUp(qint64 replyLength);
    Step refuse(EventSlot event);
    // Raises an event when bound; false when a handler deleted the socket.
    bool raise(EventSlot event);

    Phase state = Phase::Idle;
};
