#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.0 server on 127.0.0.1 for tests: each path answers with a fixed
// status and body; unknown paths give 404. It runs on the test's event loop.
// With startTls it speaks HTTPS with the given certificate and key. Routes can
// also misbehave the ways a broken or hostile server does: cut the body short,
// announce a wrong length, send chunks that never end, send forever, stall.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool start(); // listens on a free loopback port
    // port 0: a free one; another only in a network of the test's own
    // (PrivateNetwork), where the real server's port is free.
    bool startTls(const QSslConfiguration& serverConfig, quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const; // http(s)://127.0.0.1:<port>

    struct Route
    {
        int status = 200;
        QByteArray body;
        // Closes the connection after this many bytes of the body, although
        // the header announced all of it (-1: the whole body).
        qsizetype cutAfter = -1;
        // With cutAfter (or bare): the connection stays open after the cut,
        // and nothing more comes (a stalled server).
        bool stall = false;
        // With cutAfter: the connection is reset (a TCP RST) once what was
        // sent has left, instead of closed.
        bool reset = false;
        // Sends the body in pieces of this size with a pause between them
        // (0: all at once).
        qsizetype chunk = 0;
        int pauseMs = 0;
        // More header lines, each ending in "\r\n" (a Location, a Content-Encoding).
        QByteArray headers;
        // The Content-Length sent: -1 the body's own size, -2 none (the body
        // then ends with the connection).
        qint64 announced = -1;
        // HTTP/1.1 chunked transfer coding; when cut short (cutAfter), the
        // closing empty chunk is never sent.
        bool chunked = false;
        // After the body, zeros follow until the client goes away.
        bool endless = false;
        // The body is the whole answer as sent, with no status line or header
        // of the server's own: part of a header, or nothing at all. With
        // stall the connection then stays open, else it is closed.
        bool bare = false;
    };
    void setRoute(const QString& path, const QByteArray& body, int status = 200);
    void setRoute(const QString& path, const Route& route);
    // The n-th request of path is answered by the n-th route of script, each
    // on its own connection (the server closes after every answer), and every
    // request past the end by the last: a server that closes the first
    // connection unanswered ({bare}) and cuts the next answer short.
    void setScript(const QString& path, const QList<Route>& script);
    int requestCount(const QString& path) const { return hits.value(path); }

    // data compressed by gzip, for a route with "Content-Encoding: gzip".
    static QByteArray gzip(const QByteArray& data);

private:
    void serve();
    void answer(QTcpSocket* s);
    static void sendEndlessly(QTcpSocket* s, bool chunked);
    static void resetOnceSent(QTcpSocket* s);

    QTcpServer* server = nullptr;
    bool tls = false;
    QHash<QString, QList<Route>> routes;
    QHash<QString, int> hits;
};

// An HTTPS server on a thread of its own, for a test whose own thread waits
// (for a download it runs itself, or for a program it drives), or that must
// be sent to as fast as the network takes.
class HttpServerThread
{
public:
    explicit HttpServerThread(const QSslConfiguration& serverConfig, quint16 port = 0);
    ~HttpServerThread();
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

    bool ok() const { return started; }
    QUrl baseUrl() const { return base; }
    void setRoute(const QString& path, const TestHttpServer::Route& route);

private:
    QThread thread;
    TestHttpServer* server = new TestHttpServer;
    bool started = false;
    QUrl base;
};
