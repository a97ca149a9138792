#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;

// A small HTTP/1.0 server on 127.0.0.1 for tests: each path answers with a fixed
// status and body; unknown paths give 404. It runs on the test's event loop.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool start(); // listens on a free loopback port
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>

    void setRoute(const QString& path, const QByteArray& body, int status = 200);
    int requestCount(const QString& path) const { return hits.value(path); }

private:
    struct Route
    {
        int status = 200;
        QByteArray body;
    };
    void serve();

    QTcpServer* server;
    QHash<QString, Route> routes;
    QHash<QString, int> hits;
};
