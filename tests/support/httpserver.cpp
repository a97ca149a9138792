#include "support/httpserver.h"

#include <QTcpServer>
#include <QTcpSocket>

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &TestHttpServer::serve);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::start()
{
    return server->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpServer::port() const
{
    return server->serverPort();
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void TestHttpServer::setRoute(const QString& path, const QByteArray& body, int status)
{
    routes.insert(path, Route{status, body});
}

void TestHttpServer::serve()
{
    while (QTcpSocket* s = server->nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            const QByteArray request = s->peek(s->bytesAvailable());
            if (!request.contains("\r\n\r\n"))
                return; // wait for the whole header
            s->readAll();
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            const QString path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
            hits[path] += 1;
            const Route r = routes.value(path, Route{404, QByteArray("not found")});
            QByteArray reply = "HTTP/1.0 " + QByteArray::number(r.status) + " X\r\n";
            reply += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            reply += "Connection: close\r\n\r\n" + r.body;
            s->write(reply);
            s->disconnectFromHost();
        });
    }
}
