/*
 * Serves scripted HTTP or HTTPS answers on the loopback for tests. serve takes each accepted
 * connection, or, under TLS, each one whose handshake is done, and hands it to answer. answer
 * waits for the full request header, then chooses a Route by path and by how many times that path
 * has been asked for. The route decides the answer's shape: raw bytes, a length-framed or chunked
 * body, a cut, a reset, endless zeros or timed pieces. HttpServerThread owns a TestHttpServer on
 * its own thread and runs every call there, blocking until that call is done.
 */
#include "support/httpserver.h"

#include "support/waitlimits.h"

#include <QPointer>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <sys/socket.h>

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent) {}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::start()
{
    // A second start replaces the earlier listener, closing its port.
    delete server;
    server = new QTcpServer(this);
    tls = false;
    connect(server, &QTcpServer::newConnection, this, &TestHttpServer::serve);
    return server->listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::startTls(const QSslConfiguration& serverConfig, quint16 port)
{
    delete server;
    auto* ssl = new QSslServer(this);
    ssl->setSslConfiguration(serverConfig);
    server = ssl;
    tls = true;
    // Connections become pending only once their handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::serve);
    return server->listen(QHostAddress::LocalHost, port);
}

quint16 TestHttpServer::port() const
{
    return server ? server->serverPort() : 0;
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port()));
}

void TestHttpServer::setRoute(const QString& path, const QByteArray& body, int status)
{
    Route r;
    r.status = status;
    r.body = body;
    setRoute(path, r);
}

void TestHttpServer::setRoute(const QString& path, const Route& route)
{
    routes.insert(path, {route});
}

void TestHttpServer::setScript(const QString& path, const QList<Route>& script)
{
    routes.insert(path, script);
}

QByteArray TestHttpServer::gzip(const QByteArray& data)
{
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    p.write(data);
    p.closeWriteChannel();
    // Empty when gzip does not finish within WaitLimitMs.
    return p.waitForFinished(TestSupport::WaitLimitMs) ? p.readAllStandardOutput() : QByteArray();
}

void TestHttpServer::serve()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* s = server->nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
        // Bytes that arrived before readyRead was connected would otherwise go unanswered.
        if (s->bytesAvailable() > 0)
            answer(s);
    }
}

void TestHttpServer::answer(QTcpSocket* s)
{
    // Peeking leaves the bytes buffered, so a header split over several reads is seen whole on a
    // later readyRead.
    const QByteArray request = s->peek(s->bytesAvailable());
    if (!request.contains("\r\n\r\n"))
        return; // wait for the whole header
    s->readAll();
    // Each connection is answered once; anything sent later is ignored.
    disconnect(s, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
    // The count is taken before the increment, so the first request gets route 0.
    const int n = hits[path]++;
    Route fallback;
    fallback.status = 404;
    fallback.body = "not found";
    const QList<Route> script = routes.value(path, {fallback});
    // Past the script's end the last route repeats: with two routes, the third request (n = 2)
    // takes index 1. An empty script gives index -1, which yields the 404 fallback.
    const Route r = script.value(qMin(n, script.size() - 1), fallback);
    if (r.bare) {
        s->write(r.body);
        if (!r.stall)
            s->disconnectFromHost();
        return;
    }
    // Chunked coding needs HTTP/1.1; every other answer is HTTP/1.0.
    QByteArray header = (r.chunked ? "HTTP/1.1 " : "HTTP/1.0 ") + QByteArray::number(r.status) + " X\r\n";
    header += "Content-Type: application/octet-stream\r\n";
    if (r.chunked)
        header += "Transfer-Encoding: chunked\r\n";
    else if (r.announced != -2)
        header += "Content-Length: " + QByteArray::number(r.announced == -1 ? r.body.size() : r.announced) + "\r\n";
    header += r.headers;
    header += "Connection: close\r\n\r\n";
    s->write(header);
    // The cut is made before chunk coding, so cutAfter counts body bytes, not coded bytes.
    QByteArray body = r.cutAfter >= 0 ? r.body.left(r.cutAfter) : r.body;
    if (r.chunked) {
        QByteArray coded;
        // With 40 KiB, the pieces are 16, 16 and 8 KiB, each carrying its size in hex.
        for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
            const QByteArray piece = body.mid(at, 16 * 1024);
            coded += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        // A cut or endless body never gets the closing empty chunk.
        if (r.cutAfter < 0 && !r.endless)
            coded += "0\r\n\r\n";
        body = coded;
    }
    if (r.endless) {
        s->write(body);
        sendEndlessly(s, r.chunked);
        return;
    }
    if (r.chunk <= 0) {
        s->write(body);
        if (r.reset)
            resetOnceSent(s);
        else if (!r.stall)
            s->disconnectFromHost();
        return;
    }
    // The timer is a child of the socket, so it dies with it; the guard covers ticks after the
    // socket is gone.
    auto* timer = new QTimer(s);
    // Shared because the lambda is copied and its own captures cannot be changed.
    auto sent = std::make_shared<qsizetype>(0);
    QPointer<QTcpSocket> guard(s);
    connect(timer, &QTimer::timeout, s, [guard, timer, body, sent, chunk = r.chunk] {
        if (!guard)
            return;
        guard->write(body.mid(*sent, chunk));
        *sent += chunk;
        // A body of 10 bytes with chunk 4 goes as 4, 4 and 2, and then the connection closes,
        // whatever stall or reset say.
        if (*sent >= body.size()) {
            timer->stop();
            guard->disconnectFromHost();
        }
    });
    timer->start(r.pauseMs);
}

void TestHttpServer::resetOnceSent(QTcpSocket* s)
{
    // Once the bytes are with the system (on loopback, with the client), a
    // close that lingers for no time at all resets the connection.
    auto* poll = new QTimer(s);
    connect(poll, &QTimer::timeout, s, [s, poll] {
        auto* tls = qobject_cast<QSslSocket*>(s);
        // Both the plain and the encrypted buffer must be empty before the reset.
        if (s->bytesToWrite() > 0 || (tls && tls->encryptedBytesToWrite() > 0))
            return;
        poll->stop();
        const linger now{1, 0};
        // A linger of zero makes the abort send a RST instead of a FIN.
        setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        s->abort();
    });
    poll->start(10);
}

void TestHttpServer::sendEndlessly(QTcpSocket* s, bool chunked)
{
    // Topped up as the client reads, so that the server's own buffer stays
    // small, yet with enough in flight that the client is never kept waiting.
    const QByteArray zeros(256 * 1024, '\0');
    const QByteArray block = chunked ? QByteArray::number(zeros.size(), 16) + "\r\n" + zeros + "\r\n" : zeros;
    auto topUp = [s, block] {
        auto* tls = qobject_cast<QSslSocket*>(s);
        auto pending = [s, tls] { return s->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
        // Keeps less than four blocks (1 MiB) queued, refilled as the client drains them.
        while (s->state() == QAbstractSocket::ConnectedState && pending() < 4 * block.size())
            s->write(block);
    };
    // Queued: a write may report its bytes written at once.
    connect(s, &QTcpSocket::bytesWritten, s, topUp, Qt::QueuedConnection);
    if (auto* tls = qobject_cast<QSslSocket*>(s))
        connect(tls, &QSslSocket::encryptedBytesWritten, s, topUp, Qt::QueuedConnection);
    topUp();
}

HttpServerThread::HttpServerThread(const QSslConfiguration& serverConfig, quint16 port)
{
    // The server has no parent, which moveToThread requires.
    server->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        server,
        [this, serverConfig, port] {
            // Blocking, so ok() and baseUrl() hold their values once the constructor returns.
            started = server->startTls(serverConfig, port);
            base = server->baseUrl();
        },
        Qt::BlockingQueuedConnection);
}

HttpServerThread::~HttpServerThread()
{
    // The server is deleted on its own thread before that thread stops.
    QMetaObject::invokeMethod(
        server, [this] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void HttpServerThread::setRoute(const QString& path, const TestHttpServer::Route& route)
{
    // Blocking, so the route is in place before the caller sends its request.
    QMetaObject::invokeMethod(
        server, [this, path, route] { server->setRoute(path, route); }, Qt::BlockingQueuedConnection);
}
