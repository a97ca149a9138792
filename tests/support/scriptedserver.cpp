#include "support/scriptedserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &ScriptedServer::accept);
    server->listen(QHostAddress::LocalHost, 0);
}

ScriptedServer::~ScriptedServer()
{
    for (auto& c : connections)
        if (c->socket)
            c->socket->abort();
}

bool ScriptedServer::isListening() const
{
    return server->isListening();
}

quint16 ScriptedServer::port() const
{
    return server->serverPort();
}

void ScriptedServer::stopListening()
{
    server->close();
}

void ScriptedServer::accept()
{
    while (QTcpSocket* s = server->nextPendingConnection()) {
        const int index = int(connections.size());
        auto c = std::make_unique<Connection>();
        c->socket = s;
        Connection* raw = c.get();
        connections.push_back(std::move(c));
        auto take = [this, raw, s, index] {
            const QByteArray chunk = s->readAll();
            if (chunk.isEmpty())
                return;
            raw->received += chunk;
            if (onReceived)
                onReceived(index, chunk);
        };
        connect(s, &QIODevice::readyRead, this, take);
        connect(s, &QAbstractSocket::disconnected, this, [raw] { raw->open = false; });
        if (onConnected)
            onConnected(index);
        take(); // bytes that came with the connection
    }
}

ScriptedServer::Connection* ScriptedServer::at(int conn) const
{
    if (conn < 0 || conn >= int(connections.size()))
        return nullptr;
    return connections[size_t(conn)].get();
}

int ScriptedServer::connectionCount() const
{
    return int(connections.size());
}

bool ScriptedServer::waitForConnection(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

QByteArray ScriptedServer::received(int conn) const
{
    const Connection* c = at(conn);
    return c ? c->received : QByteArray();
}

void ScriptedServer::clearReceived(int conn)
{
    if (Connection* c = at(conn))
        c->received.clear();
}

bool ScriptedServer::waitForReceived(const QByteArray& text, int conn, int timeoutMs)
{
    return QTest::qWaitFor([&] { return received(conn).contains(text); }, timeoutMs);
}

bool ScriptedServer::waitForReceivedSize(qint64 bytes, int conn, int timeoutMs)
{
    return QTest::qWaitFor([&] { return received(conn).size() >= bytes; }, timeoutMs);
}

void ScriptedServer::send(const QByteArray& bytes, int conn)
{
    Connection* c = at(conn);
    if (c && c->socket) {
        c->socket->write(bytes);
        c->socket->flush();
    }
}

qint64 ScriptedServer::bytesToWrite(int conn) const
{
    const Connection* c = at(conn);
    return c && c->socket ? c->socket->bytesToWrite() : 0;
}

void ScriptedServer::sendPieces(const QList<QByteArray>& pieces, int conn, int gapMs)
{
    for (const QByteArray& piece : pieces) {
        send(piece, conn);
        QTest::qWait(gapMs);
    }
}

void ScriptedServer::close(int conn)
{
    Connection* c = at(conn);
    if (c && c->socket)
        c->socket->disconnectFromHost();
}

void ScriptedServer::abort(int conn)
{
    Connection* c = at(conn);
    if (c && c->socket) {
        c->socket->abort();
        c->open = false;
    }
}

bool ScriptedServer::isConnected(int conn) const
{
    const Connection* c = at(conn);
    return c && c->open && c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedServer::waitForDisconnected(int conn, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !isConnected(conn); }, timeoutMs);
}
