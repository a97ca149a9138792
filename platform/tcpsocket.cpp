#include "platform/tcpsocket.h"

#include "platform/clock.h"
#include "platform/debuglog.h"
#include "platform/guard.h"
#include "platform/waiting.h"

#include <QAbstractSocket>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>

namespace {

// How long a closed connection may take to hand its last written bytes to the
// peer before it is cut off.
constexpr int LingerMs = 10000;

QList<QSslCertificate>& extraCas()
{
    static QList<QSslCertificate> certs;
    return certs;
}

// A listener whose connections are QSslSockets, so an accepted connection is the
// same kind of object as one we made ourselves.
class OneShotServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        addPendingConnection(s);
    }
};

// Frees a Qt socket (or listener) we are done with, never synchronously (the
// caller may be running inside one of its signals) and never inside a box's
// wait: Qt runs a posted deletion in any nested loop that starts later, and a
// handler further down the stack may still be inside the socket's readyRead.
// The waiting rule holds it until the last wait has returned.
void release(QObject* o)
{
    if (!o)
        return;
    // A seam for the tests that drive the real client: a socket freed while a
    // box waits is the fault the rule is there to prevent.
    QObject::connect(o, &QObject::destroyed, [] {
        if (Waiting::active())
            DebugLog(QStringLiteral("A socket was freed while a box waited"));
    });
    Waiting::deleteLater(o);
}

// Lets go of a Qt socket without ever deleting it synchronously. A standing
// connection first gets to send what was written to it (and the TLS close
// notice); the rest is cut off. It is closed at once either way; only its
// memory waits (see release()).
void retire(QSslSocket* s, QObject* owner)
{
    QObject::disconnect(s, nullptr, owner, nullptr);
    s->setParent(nullptr);
    if (s->state() != QAbstractSocket::ConnectedState) {
        s->abort();
        release(s);
        return;
    }
    QObject::connect(s, &QAbstractSocket::disconnected, s, [s] { release(s); });
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, [s] { release(s); });
    // The timer is the socket's own, so it goes with the socket however that
    // ends (a pending single shot would outlive it by up to LingerMs).
    auto* linger = new QTimer(s);
    linger->setSingleShot(true);
    QObject::connect(linger, &QTimer::timeout, s, [s] {
        s->abort();
        release(s);
    });
    linger->start(LingerMs);
    s->disconnectFromHost();
}

QString plainAddress(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

} // namespace

TCPSocket::TCPSocket(QObject* parent) : QObject(parent) {}

TCPSocket::~TCPSocket()
{
    teardown();
}

void TCPSocket::setExtraCaCertificates(const QList<QSslCertificate>& certs)
{
    extraCas() = certs;
}

QList<QSslCertificate> TCPSocket::extraCaCertificates()
{
    return extraCas();
}

QSslConfiguration TCPSocket::verifyingTlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCas().isEmpty()) {
        // Setting a CA list replaces the system's on-demand roots, so name them too.
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas += extraCas();
        conf.setCaCertificates(cas);
    }
    return conf;
}

int TCPSocket::errorCodeFor(int qtSocketError)
{
    switch (static_cast<QAbstractSocket::SocketError>(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return SocketError::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return SocketError::PeerClosed;
    case QAbstractSocket::HostNotFoundError:
        return SocketError::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return SocketError::TimedOut;
    case QAbstractSocket::AddressInUseError:
        return SocketError::AddressInUse;
    case QAbstractSocket::OperationError:
    case QAbstractSocket::UnfinishedSocketOperationError:
        return SocketError::InvalidState;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return SocketError::TLSFailure;
    default:
        return SocketError::Other;
    }
}

// ---- connecting and listening

void TCPSocket::Connect()
{
    if (server || (sock && sock->state() != QAbstractSocket::UnconnectedState)) {
        failLater(SocketError::InvalidState);
        return;
    }
    if (Port < 1 || Port > 65535) {
        failLater(SocketError::InvalidPort);
        return;
    }
    if (Address.trimmed().isEmpty()) {
        failLater(SocketError::HostNotFound);
        return;
    }
    teardown();
    lastError = 0;
    errorRaised = false;

    auto* s = new QSslSocket(this);
    adopt(s);
    if (!SSLEnabled) {
        s->connectToHost(Address, quint16(Port));
        return;
    }
    s->setSslConfiguration(verifyingTlsConfiguration());
    s->connectToHostEncrypted(Address, quint16(Port), TLSPeerName.isEmpty() ? Address : TLSPeerName);
}

void TCPSocket::Listen()
{
    if (const int code = startListening())
        failLater(code);
}

int TCPSocket::ListenOnFirstFree(const QList<int>& ports)
{
    int code = SocketError::InvalidPort;
    for (const int port : ports) {
        Port = port;
        code = startListening();
        if (code == 0)
            return 0;
    }
    lastError = code;
    return code;
}

QList<int> TCPSocket::RandomPorts(int first, int last, int count)
{
    QList<int> ports;
    for (int i = 0; i < count; ++i)
        ports << first + int(RandomFraction() * (last - first + 1));
    return ports;
}

int TCPSocket::startListening()
{
    if (server || (sock && sock->state() != QAbstractSocket::UnconnectedState) || SSLEnabled)
        return lastError = SocketError::InvalidState;
    if (Port < 0 || Port > 65535)
        return lastError = SocketError::InvalidPort;
    const QHostAddress bindTo(ListenAddress);
    if (bindTo.isNull())
        return lastError = SocketError::Other;
    teardown();
    lastError = 0;
    errorRaised = false;

    auto* srv = new OneShotServer(this);
    srv->setMaxPendingConnections(1);
    if (!srv->listen(bindTo, quint16(Port))) {
        lastError = errorCodeFor(srv->serverError());
        delete srv; // not inside any of its signals yet
        return lastError;
    }
    server = srv;
    Port = server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &TCPSocket::acceptPending);
    return 0;
}

void TCPSocket::acceptPending()
{
    if (!server)
        return;
    while (auto* s = qobject_cast<QSslSocket*>(server->nextPendingConnection())) {
        // Held to the limit while the filter decides: a peer that is never
        // accepted must not fill the memory in the meantime either.
        s->setReadBufferSize(readLimit);
        if (candidates.isEmpty())
            candidatesSince.start();
        candidates.append(s);
    }
    decideCandidates();
}

void TCPSocket::decideCandidates()
{
    if (!server)
        return;
    const bool late = candidatesSince.hasExpired(AcceptDecisionMs);
    QSslSocket* chosen = nullptr;
    for (qsizetype i = 0; i < candidates.size() && !chosen;) {
        QSslSocket* s = candidates[i];
        AcceptVerdict verdict = AcceptVerdict::Accept;
        if (AcceptFilter)
            verdict = AcceptFilter(plainAddress(s->peerAddress()), s->peerPort());
        if (verdict == AcceptVerdict::NotYet && late)
            verdict = AcceptVerdict::Refuse;
        if (verdict == AcceptVerdict::Accept) {
            chosen = s;
            candidates.removeAt(i);
        } else if (verdict == AcceptVerdict::Refuse) {
            // Not the connection this listener waits for: turned away, and the
            // listener stays open for the right one.
            candidates.removeAt(i);
            s->abort();
            release(s);
        } else {
            ++i;
        }
    }
    if (!chosen) {
        if (!candidates.isEmpty())
            QTimer::singleShot(20, this, &TCPSocket::decideCandidates);
        return;
    }
    dropCandidates();

    // Stop listening before anything else runs: only this one connection counts.
    QTcpServer* srv = server;
    server = nullptr;
    chosen->setParent(nullptr);
    QObject::disconnect(srv, nullptr, this, nullptr);
    srv->close();
    srv->setParent(nullptr);
    release(srv);

    adopt(chosen);
    tcpUp = true;
    raiseConnected();
}

void TCPSocket::dropCandidates()
{
    for (QSslSocket* s : std::as_const(candidates)) {
        s->abort();
        release(s);
    }
    candidates.clear();
}

void TCPSocket::adopt(QSslSocket* s)
{
    sock = s;
    s->setParent(this);
    s->setReadBufferSize(readLimit);
    tcpUp = false;
    connectedUp = false;
    sendPending = false;
    pendingError = 0;
    connect(s, &QAbstractSocket::connected, this, [this] {
        tcpUp = true;
        if (sock && sock->mode() == QSslSocket::UnencryptedMode)
            raiseConnected();
    });
    connect(s, &QSslSocket::encrypted, this, &TCPSocket::raiseConnected);
    connect(s, &QIODevice::readyRead, this, &TCPSocket::dataArrived);
    // Over TLS, bytesWritten counts plaintext taken by the encryption layer,
    // possibly before its records reach the TCP socket; only the encrypted
    // count says the bytes are with the kernel.
    connect(s, &QIODevice::bytesWritten, this, [this] {
        if (sock && sock->mode() == QSslSocket::UnencryptedMode)
            checkSendComplete();
    });
    connect(s, &QSslSocket::encryptedBytesWritten, this, &TCPSocket::checkSendComplete);
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onQtError(int(e)); });
    // Certificate problems are never ignored: Qt then fails the handshake, which
    // arrives through errorOccurred as a TLS failure.
}

void TCPSocket::Close()
{
    teardown();
}

void TCPSocket::Disconnect()
{
    teardown();
}

void TCPSocket::teardown()
{
    connectedUp = false;
    tcpUp = false;
    sendPending = false;
    pendingError = 0;
    dropCandidates();
    if (server) {
        QObject::disconnect(server, nullptr, this, nullptr);
        server->close();
        server->setParent(nullptr);
        release(server);
        server = nullptr;
    }
    if (sock) {
        retire(sock, this);
        sock = nullptr;
    }
}

// ---- events

void TCPSocket::raiseConnected()
{
    if (!sock || connectedUp)
        return;
    connectedUp = true;
    QPointer<TCPSocket> self(this);
    Guard::runGuarded([this] { Event_Connected(); });
    // Bytes that came with the TLS handshake were announced before anyone listened.
    if (self && sock && sock->bytesAvailable() > 0)
        scheduleRedeliver();
}

void TCPSocket::dataArrived()
{
    if (inDataHandler) {
        arrivedDuringHandler = true;
        Guard::runGuarded([this] { Event_DataArrivedDuringHandler(); });
        return;
    }
    deliverData();
}

bool TCPSocket::deliverData()
{
    if (!sock || sock->bytesAvailable() <= 0)
        return false;
    // Nothing before Connected: raiseConnected offers what came early.
    if (!connectedUp && !errorRaised)
        return false;
    QPointer<TCPSocket> self(this);
    inDataHandler = true;
    bytesTaken = 0;
    arrivedDuringHandler = false;
    if (watchDataDuringHandler) {
        // The timer can only fire while the handler waits in a nested event loop.
        if (!nestedPoll) {
            nestedPoll = new QTimer(this);
            nestedPoll->setInterval(NestedPollMs);
            connect(nestedPoll, &QTimer::timeout, this, &TCPSocket::pollWhileHandlerWaits);
        }
        nestedPoll->start(NestedPollMs);
    }
    Guard::runGuarded([this] { Event_DataAvailable(); });
    if (!self)
        return false;
    inDataHandler = false;
    if (nestedPoll)
        nestedPoll->stop();
    const bool progress = bytesTaken > 0 || arrivedDuringHandler;
    if (pendingError) {
        const int code = pendingError;
        pendingError = 0;
        raiseError(code);
        return false;
    }
    if (progress && !errorRaised && sock && sock->bytesAvailable() > 0)
        scheduleRedeliver();
    return progress;
}

void TCPSocket::pollWhileHandlerWaits()
{
    const qint64 takenBefore = bytesTaken;
    const QPointer<TCPSocket> self(this);
    if (inDataHandler && sock && sock->bytesAvailable() > 0) {
        arrivedDuringHandler = true;
        Guard::runGuarded([this] { Event_DataArrivedDuringHandler(); });
    }
    if (self && nestedPoll && nestedPoll->isActive()) {
        const int interval = bytesTaken > takenBefore ? BusyNestedPollMs : NestedPollMs;
        if (nestedPoll->interval() != interval)
            nestedPoll->setInterval(interval);
    }
}

void TCPSocket::scheduleRedeliver()
{
    if (redeliverQueued)
        return;
    redeliverQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            redeliverQueued = false;
            dataArrived();
        },
        Qt::QueuedConnection);
}

void TCPSocket::checkSendComplete()
{
    if (!sendPending || !sock || BytesLeftToSend() > 0)
        return;
    sendPending = false;
    Guard::runGuarded([this] { Event_SendComplete(false); });
}

void TCPSocket::onQtError(int qtError)
{
    if (errorRaised || !sock)
        return;
    int code = errorCodeFor(qtError);
    // The kernel's connect timeout reaches Qt as a generic network error.
    if (qtError == QAbstractSocket::NetworkError && sock->errorString().contains(QLatin1String("timed out")))
        code = SocketError::TimedOut;
    // Whatever ends a connection between TCP and the finished handshake is a TLS failure.
    if (sock->mode() != QSslSocket::UnencryptedMode && tcpUp && !connectedUp)
        code = SocketError::TLSFailure;
    if (inDataHandler) {
        if (!pendingError)
            pendingError = code;
        return;
    }
    raiseError(code);
}

void TCPSocket::raiseError(int code)
{
    if (errorRaised)
        return;
    errorRaised = true;
    connectedUp = false;
    tcpUp = false;
    lastError = code;
    QPointer<TCPSocket> self(this);
    // The peer's last words come before the news that it has gone.
    if (code == SocketError::PeerClosed) {
        while (sock && sock->bytesAvailable() > 0) {
            const bool progress = deliverData();
            if (!self)
                return;
            if (!progress)
                break;
        }
    }
    Guard::runGuarded([this, code] { Event_Error(code); });
}

void TCPSocket::failLater(int code)
{
    lastError = code;
    QTimer::singleShot(0, this, [this, code] { Guard::runGuarded([this, code] { Event_Error(code); }); });
}

void TCPSocket::Event_Connected()
{
    if (auto h = handlers.Connected) // a copy: the handler may delete this socket
        h(*this);
}

void TCPSocket::Event_DataAvailable()
{
    if (auto h = handlers.DataAvailable)
        h(*this);
}

void TCPSocket::Event_SendComplete(bool userAborted)
{
    if (auto h = handlers.SendComplete)
        h(*this, userAborted);
}

void TCPSocket::Event_Error(int code)
{
    if (auto h = handlers.Error)
        h(*this, code);
}

// ---- data

void TCPSocket::Poll()
{
    if (!sock)
        return;
    QPointer<TCPSocket> self(this);
    sock->flush();
    if (!self || !sock)
        return;
    checkSendComplete();
    if (self && sock && !inDataHandler && sock->bytesAvailable() > 0)
        scheduleRedeliver();
}

QByteArray TCPSocket::Lookahead() const
{
    if (!sock)
        return {};
    // Peeked straight into the answer: the QByteArray form of peek copies the
    // bytes twice, through a buffer of its own, and a server's burst (a channel
    // list) can leave megabytes to look at.
    const qint64 n = sock->bytesAvailable();
    QByteArray out(n, Qt::Uninitialized);
    out.resize(std::max<qint64>(0, sock->peek(out.data(), n)));
    return out;
}

QByteArray TCPSocket::Read(qint64 n)
{
    if (!sock || n <= 0)
        return {};
    QByteArray d = sock->read(n);
    bytesTaken += d.size();
    return d;
}

QByteArray TCPSocket::ReadAll()
{
    if (!sock)
        return {};
    QByteArray d = sock->readAll();
    bytesTaken += d.size();
    return d;
}

qint64 TCPSocket::ReadAllInto(QByteArray& into)
{
    return ReadInto(into, BytesAvailable());
}

qint64 TCPSocket::ReadInto(QByteArray& into, qint64 max)
{
    const qint64 buffered = sock ? sock->bytesAvailable() : 0;
    const qint64 available = qMin(buffered, max);
    if (available <= 0)
        return 0;
    // Asking for a byte more than is buffered makes Qt look at the network
    // again, which it stopped doing when a read limit was reached.
    const qint64 asked = available == buffered ? available + 1 : available;
    const qsizetype before = into.size();
    into.resize(before + asked);
    const qint64 got = qMax<qint64>(0, sock->read(into.data() + before, asked));
    into.resize(before + got);
    bytesTaken += got;
    return got;
}

void TCPSocket::SetReadLimit(qint64 bytes)
{
    readLimit = qMax<qint64>(0, bytes);
    if (sock)
        sock->setReadBufferSize(readLimit);
    for (QSslSocket* s : std::as_const(candidates))
        s->setReadBufferSize(readLimit);
}

qint64 TCPSocket::BytesAvailable() const
{
    return sock ? sock->bytesAvailable() : 0;
}

qint64 TCPSocket::BytesLeftToSend() const
{
    return sock ? sock->bytesToWrite() + sock->encryptedBytesToWrite() : 0;
}

void TCPSocket::Write(const QByteArray& data)
{
    if (!sock || data.isEmpty() || errorRaised || sock->state() == QAbstractSocket::UnconnectedState)
        return;
    if (sock->write(data) > 0)
        sendPending = true;
}

// ---- state

bool TCPSocket::IsConnected() const
{
    return connectedUp && sock && sock->state() == QAbstractSocket::ConnectedState;
}

bool TCPSocket::IsListening() const
{
    return server && server->isListening();
}

QString TCPSocket::LocalAddress() const
{
    if (sock)
        return plainAddress(sock->localAddress());
    if (server)
        return plainAddress(server->serverAddress());
    return {};
}

QString TCPSocket::RemoteAddress() const
{
    return sock ? plainAddress(sock->peerAddress()) : QString();
}

int TCPSocket::LocalPort() const
{
    if (sock)
        return sock->localPort();
    if (server)
        return server->serverPort();
    return 0;
}
