#pragma once

#include "platform/socketerrors.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QSslSocket;
class QTcpServer;

// Event-driven TCP socket, as client or as one-shot listener, with optional TLS.
//
// It adapts QSslSocket to the model the rest of the program is written against:
//  - events are raised through virtual Event_* methods; their default forwards
//    to the matching member of `handlers` (unbound members are skipped);
//  - DataAvailable is raised again (queued) while unread bytes remain after a
//    handler returned, which Qt's readyRead does not do;
//  - SendComplete is raised once every written byte has been handed to the kernel;
//  - errors arrive as Error(code) with the codes of socketerrors.h; after an
//    error the socket is closed;
//  - TLS always verifies the certificate chain and the host name (TLSPeerName,
//    or Address when empty); a failure is error TLSFailure.
// Everything a handler throws is reported through Guard and never crosses Qt's
// event loop.
class TCPSocket : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void(TCPSocket&)> Connected;
        std::function<void(TCPSocket&)> DataAvailable;
        std::function<void(TCPSocket&, bool userAborted)> SendComplete;
        std::function<void(TCPSocket&, int code)> Error;
    };
    Handlers handlers;

    explicit TCPSocket(QObject* parent = nullptr);
    ~TCPSocket() override;

    // Where to connect, or (for Listen) the port to listen on; 0 picks a free one.
    // After a successful Listen, Port holds the port actually bound.
    QString Address;
    int Port = 0;
    // Address a listener binds; loopback unless the caller asks for more.
    QString ListenAddress = QStringLiteral("127.0.0.1");
    bool SSLEnabled = false;
    // The name the server certificate must carry; Address when empty (set it when
    // connecting through a relay on 127.0.0.1 to a named server).
    QString TLSPeerName;

    void Connect();
    // Listens for exactly one connection; when it arrives the listener stops and
    // this socket becomes that connection (Connected is raised).
    void Listen();
    void Close();      // drops the connection at once, no events
    void Disconnect(); // like Close, kept as its own name for callers
    // Gives the socket a chance to move pending bytes without waiting for the loop.
    void Poll();

    QByteArray Lookahead() const; // unread bytes, left in place
    QByteArray Read(qint64 n);    // at most n unread bytes
    QByteArray ReadAll();
    qint64 BytesAvailable() const;
    qint64 BytesLeftToSend() const;
    void Write(const QByteArray& data);

    bool IsConnected() const;
    bool IsListening() const;
    int LastErrorCode() const { return lastError; }
    QString LocalAddress() const;
    QString RemoteAddress() const;
    int LocalPort() const;

    // Certificates the next TLS connections trust in addition to the system's.
    // Tests use it to trust their own CA; production never calls it.
    static void setExtraCaCertificates(const QList<QSslCertificate>& certs);
    static QList<QSslCertificate> extraCaCertificates();

    static int errorCodeFor(int qtSocketError);

protected:
    virtual void Event_Connected();
    virtual void Event_DataAvailable();
    virtual void Event_SendComplete(bool userAborted);
    virtual void Event_Error(int code);

private:
    void adopt(QSslSocket* s);
    void raiseError(int code);
    void dataArrived();
    void scheduleRedeliver();
    void teardown();

    QSslSocket* sock = nullptr;
    QTcpServer* server = nullptr;
    int lastError = 0;
    bool redeliverQueued = false;
    bool inDataHandler = false;
    bool tlsFailed = false;
};
