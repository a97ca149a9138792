#pragma once

#include "support/waitlimits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A scripted TCP server on 127.0.0.1 for tests that need exact bytes a real peer
// will not produce on demand.
//
// It listens on a free port from construction on and accepts every connection.
// Connections are numbered 0, 1, 2... in the order they were accepted; every
// call that takes `conn` defaults to the first one. Everything a connection
// receives is recorded; nothing is ever answered unless the test sends it (or
// binds onReceived). All waits run the event loop and are bounded: they return
// false when the time is up, so use them inside QVERIFY.
//
//   ScriptedServer srv;
//   sock.Port = srv.port(); sock.Connect();
//   QVERIFY(srv.waitForConnection());
//   QVERIFY(srv.waitForReceived("NICK me\r\n"));
//   srv.send(":irc 001 me :Welcome\r\n");
class ScriptedServer : public QObject
{
public:
    explicit ScriptedServer(QObject* parent = nullptr);
    ~ScriptedServer() override;

    bool isListening() const;
    quint16 port() const;
    void stopListening(); // connections already accepted stay

    int connectionCount() const; // accepted so far, closed ones included
    bool waitForConnection(int count = 1, int timeoutMs = TestSupport::WaitLimitMs);

    QByteArray received(int conn = 0) const; // every byte received on conn
    void clearReceived(int conn = 0);
    bool waitForReceived(const QByteArray& text, int conn = 0, int timeoutMs = TestSupport::WaitLimitMs);
    bool waitForReceivedSize(qint64 bytes, int conn = 0, int timeoutMs = TestSupport::WaitLimitMs);

    void send(const QByteArray& bytes, int conn = 0);
    // Bytes sent that the kernel has not taken yet (a peer that stopped reading
    // leaves them here once the kernel's buffers are full).
    qint64 bytesToWrite(int conn = 0) const;
    // Sends the pieces one at a time, each handed to the kernel and followed by
    // gapMs of event loop, so the peer gets them in separate reads.
    void sendPieces(const QList<QByteArray>& pieces, int conn = 0, int gapMs = 50);

    void close(int conn = 0); // bytes already sent go out, then the connection ends
    void abort(int conn = 0); // ends the connection at once (reset)
    bool isConnected(int conn = 0) const;
    // Until the peer (or close/abort) has ended the connection.
    bool waitForDisconnected(int conn = 0, int timeoutMs = TestSupport::WaitLimitMs);

    // Optional script hooks, run as things happen.
    std::function<void(int conn)> onConnected;
    std::function<void(int conn, const QByteArray& chunk)> onReceived;

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool open = true;
    };
    void accept();
    Connection* at(int conn) const;

    QTcpServer* server = nullptr;
    std::vector<std::unique_ptr<Connection>> connections;
};
