#pragma once

#include "platform/socketerrors.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <functional>

class QSslSocket;
class QTcpServer;
class QTimer;

// Event-driven TCP socket, as client or as one-shot listener, with optional TLS.
//
// It adapts QSslSocket to the model the rest of the program is written against:
//  - events are raised through virtual Event_* methods; their default forwards
//    to the matching member of `handlers` (unbound members are skipped);
//  - DataAvailable is raised again (queued) while unread bytes remain after a
//    handler returned, which Qt's readyRead does not do. It is raised again only
//    when the handler took bytes (or more arrived meanwhile): a handler that
//    leaves a partial message waits for the next bytes or for Poll() instead of
//    spinning the loop. DataAvailable handlers never nest;
//  - Connected comes once per connection; over TLS only after the handshake
//    and the certificate checks have passed;
//  - SendComplete is raised once every written byte has been handed to the
//    kernel (userAborted is always false);
//  - errors arrive as Error(code) with the codes of socketerrors.h, once per
//    connection. After an error the connection is down, but bytes that arrived
//    before it stay readable until Close(). When the peer closes, the bytes it
//    sent last are offered through DataAvailable before the Error; an error
//    seen while a DataAvailable handler runs is raised after it returned;
//  - argument and state errors of Connect/Listen are raised from the event loop,
//    never from inside the call (LastErrorCode is set at once);
//  - TLS always verifies the certificate chain and the host name (TLSPeerName,
//    or Address when empty); a failure is error TLSFailure. Listen is plain TCP.
// Everything a handler throws is reported through Guard and never crosses Qt's
// event loop. A handler may close or delete the socket inside any event: Qt
// objects are only ever released with Waiting::deleteLater(), so none is freed
// while a box waits (platform/waiting.h).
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
    // When set, a listener takes only a connection the filter accepts, given the
    // peer's address and port; a refused one is closed at once and the listener
    // goes on waiting. A filter that cannot tell yet (the peer it expects has
    // not learnt its own port) answers NotYet and is asked again shortly, for
    // up to AcceptDecisionMs; then the connection is refused.
    enum class AcceptVerdict
    {
        Accept,
        Refuse,
        NotYet
    };
    std::function<AcceptVerdict(const QString& peerAddress, int peerPort)> AcceptFilter;
    static constexpr int AcceptDecisionMs = 5000;
    bool SSLEnabled = false;
    // The name the server certificate must carry; Address when empty (set it when
    // connecting through a relay on 127.0.0.1 to a named server).
    QString TLSPeerName;

    void Connect();
    // Listens on ListenAddress:Port for exactly one connection; when it arrives
    // the listener stops and this socket becomes that connection (Connected is
    // raised). Plain TCP only: with SSLEnabled set it fails with InvalidState.
    void Listen();
    // Listens as Listen does, on the first of ports that can be had (0 lets the
    // system pick one). The caller is answered at once and no Error is raised,
    // for a port given up nor at the end: 0 once it listens (Port holds the
    // port), else the code of the last port's failure (LastErrorCode too).
    int ListenOnFirstFree(const QList<int>& ports);
    // count ports picked at random from first to last, for ListenOnFirstFree.
    static QList<int> RandomPorts(int first, int last, int count);
    // Ends the connection (or stops listening) at once: no further events, unread
    // bytes are dropped. Bytes already written still go out before the FIN.
    void Close();
    void Disconnect(); // like Close, kept as its own name for callers
    // Hands pending written bytes to the kernel now (SendComplete may be raised
    // from inside the call) and offers unread bytes again through DataAvailable.
    void Poll();

    QByteArray Lookahead() const; // unread bytes, left in place
    QByteArray Read(qint64 n);    // at most n unread bytes
    QByteArray ReadAll();
    // Appends every unread byte to into, in the room it already has where it
    // can (a buffer kept across reads costs no fresh memory); answers how many.
    qint64 ReadAllInto(QByteArray& into);
    // The same for at most max bytes.
    qint64 ReadInto(QByteArray& into, qint64 max);
    // Unread bytes kept at most (0: no limit, the default). At the limit the
    // socket stops reading from the network, so the peer is held back by TCP,
    // until bytes are read or the limit is lifted. The limit holds for the
    // connection that stands and for every later one of this socket, a
    // listener's included from the moment the kernel hands it over (before
    // AcceptFilter has decided). Read with ReadInto or ReadAllInto: they
    // make Qt look at the network again once its buffer has been emptied. A
    // read of less than 16 KiB makes Qt take that much in hand, so unread
    // bytes may pass the limit by up to 16 KiB.
    void SetReadLimit(qint64 bytes);
    qint64 ReadLimit() const { return readLimit; }
    qint64 BytesAvailable() const;
    qint64 BytesLeftToSend() const;
    // Dropped silently when there is no connection (nor one being made).
    void Write(const QByteArray& data);

    bool IsConnected() const;
    bool IsListening() const;
    // A connection is being made or stands, or has failed with unread bytes
    // still held; false after Close and before Connect.
    bool HasConnection() const { return sock != nullptr; }
    int LastErrorCode() const { return lastError; }
    QString LocalAddress() const;
    QString RemoteAddress() const;
    // The port of this end once the connection stands; a listener's port.
    int LocalPort() const;

    // Certificates the next TLS connections trust in addition to the system's.
    // Tests use it to trust their own CA; production never calls it.
    static void setExtraCaCertificates(const QList<QSslCertificate>& certs);
    static QList<QSslCertificate> extraCaCertificates();
    // The TLS settings every connection of the program uses, sockets and HTTP
    // alike: the peer's chain and name are always verified, against the system
    // roots plus the extra certificates above.
    static QSslConfiguration verifyingTlsConfiguration();

    static int errorCodeFor(int qtSocketError);

protected:
    virtual void Event_Connected();
    virtual void Event_DataAvailable();
    virtual void Event_SendComplete(bool userAborted);
    virtual void Event_Error(int code);
    // Bytes arrived while a DataAvailable handler of this socket is still running,
    // which means it waits in a nested event loop (a modal prompt, say). They
    // will be offered through DataAvailable once it returns; a subclass may look
    // at them now. The default does nothing. Qt raises no readyRead while its
    // slot runs, so a subclass that sets watchDataDuringHandler is asked every
    // NestedPollMs while a handler waits and unread bytes are there, and every
    // BusyNestedPollMs while it keeps taking them (a read limit makes Qt buffer
    // only a little at a time, and a big burst would otherwise trickle in).
    virtual void Event_DataArrivedDuringHandler() {}
    bool watchDataDuringHandler = false;
    static constexpr int NestedPollMs = 200;
    static constexpr int BusyNestedPollMs = 5;

private:
    int startListening(); // 0, or the code of the failure (nothing raised)
    void adopt(QSslSocket* s);
    void acceptPending();
    void decideCandidates();
    void pollWhileHandlerWaits();
    void dropCandidates();
    void onQtError(int qtError);
    void raiseError(int code);
    void failLater(int code);
    void raiseConnected();
    void dataArrived();
    bool deliverData(); // true when the handler took bytes or more arrived
    void scheduleRedeliver();
    void checkSendComplete();
    void teardown();

    QSslSocket* sock = nullptr;
    QTcpServer* server = nullptr;
    QTimer* nestedPoll = nullptr;  // runs only while a DataAvailable handler waits
    QList<QSslSocket*> candidates; // accepted by the kernel, waiting for AcceptFilter
    QElapsedTimer candidatesSince; // since the first of them came
    int lastError = 0;
    qint64 readLimit = 0;  // SetReadLimit's, for every connection
    int pendingError = 0;  // an error that came while a DataAvailable handler ran
    qint64 bytesTaken = 0; // bytes read during the running DataAvailable handler
    bool arrivedDuringHandler = false;
    bool redeliverQueued = false;
    bool inDataHandler = false;
    bool sendPending = false; // bytes written since the last SendComplete
    bool errorRaised = false; // one Error per connection
    bool connectedUp = false; // Connected was raised and no error or Close since
    bool tcpUp = false;       // the TCP connection stands (TLS may still be negotiating)
};
