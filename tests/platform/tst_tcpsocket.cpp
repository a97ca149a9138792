/*
 * Tests TCPSocket against a real IRC server that NgircdFixture starts once for the whole run with
 * plain and TLS ports, against ScriptedServer, and against bare Qt sockets. Before each test, init
 * hands the fixture's CA certificates to TCPSocket and clears the messages collected by Guard's
 * unhandled-exception handler. Recorder installs all four handlers and logs counts, received bytes
 * and event order. A test replaces single handlers where it needs its own reading. Every wait is a
 * QTest::qWaitFor bounded by Limit, so a hung case fails instead of blocking.
 */
#include "platform/guard.h"
#include "platform/tcpsocket.h"
#include "platform/waiting.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/testsupport.h"

#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Limit = TestSupport::WaitLimitMs; // upper bound of every wait; a passing run takes a fraction

// Binds every event of a socket and records what arrives. Received bytes are
// taken with ReadAll unless the test binds its own DataAvailable.
struct Recorder
{
    // Calls seen per handler. A test that replaces one of Recorder's handlers must update these
    // counters itself if it still checks them.
    int connected = 0;
    int dataEvents = 0;
    int sendCompletes = 0;
    QList<int> errors;
    QByteArray data;
    QStringList order; // "connected", "data", "send", "error"

    // The handlers capture this, so the Recorder has to stay alive for as long as the socket can
    // raise events.
    explicit Recorder(TCPSocket& s)
    {
        s.handlers.Connected = [this](TCPSocket&) {
            ++connected;
            order << "connected";
        };
        // ReadAll empties the socket's buffer on every event, so the same bytes are not offered
        // again.
        s.handlers.DataAvailable = [this](TCPSocket& sock) {
            ++dataEvents;
            data += sock.ReadAll();
            order << "data";
        };
        s.handlers.SendComplete = [this](TCPSocket&, bool) {
            ++sendCompletes;
            order << "send";
        };
        s.handlers.Error = [this](TCPSocket&, int code) {
            errors << code;
            order << "error";
        };
    }
};

// Builds the NICK and USER lines that register a client. A successful registration is answered
// with the 001 reply that the tests wait for.
QByteArray registration(const QByteArray& nick)
{
    return "NICK " + nick + "\r\nUSER " + nick + " . . :KAVO test\r\n";
}

} // namespace

// irc is shared by every test case. unhandled gathers the messages Guard reports for exceptions
// that escape a handler.
class TestTCPSocket : public QObject
{
    Q_OBJECT
    std::unique_ptr<NgircdFixture> irc;
    QStringList unhandled;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void registersWithRealServer_data();
    void registersWithRealServer();
    void tlsFailures_data();
    void tlsFailures();
    void connectErrors_data();
    void connectErrors();
    void secondConnectIsInvalidState();
    void peerCloseComesAfterItsLastBytes();
    void serverQuitGivesPeerClosed();
    void unreadBytesAreOfferedAgain();
    void handlerThatTakesNothingWaitsForMoreBytes();
    void readLimitHoldsForEveryConnection_data();
    void readLimitHoldsForEveryConnection();
    void listenAcceptsExactlyOneConnection();
    void listenTakesOnlyTheExpectedPeer();
    void listenOnTakenPortFails();
    void listenOnFirstFreePort_data();
    void listenOnFirstFreePort();
    void sendCompleteAfterEverythingLeft_data();
    void sendCompleteAfterEverythingLeft();
    void closeAfterPollStillSendsWrittenBytes();
    void throwingHandlerIsReportedAndLoopGoesOn();
    void handlerMayDeleteSocket_data();
    void handlerMayDeleteSocket();
    void endedDuringAWaitIsFreedAfterIt_data();
    void endedDuringAWaitIsFreedAfterIt();
    void ngircdFixtureAppliesItsOptions();
};

// Starts the shared server with TLS enabled. If it fails to start, the whole case stops and the
// server's output is shown.
void TestTCPSocket::initTestCase()
{
    NgircdFixture::Options o;
    o.tls = true;
    irc = std::make_unique<NgircdFixture>(o);
    QVERIFY2(irc->start(), qPrintable(irc->output()));
    Guard::setUnhandledExceptionHandler([this](const QString& what) { unhandled << what; });
}

void TestTCPSocket::init()
{
    unhandled.clear();
    // Restored before every test because the "unknown CA" row of tlsFailures clears the extra
    // certificates.
    TCPSocket::setExtraCaCertificates(irc->caCertificates());
}

void TestTCPSocket::cleanupTestCase()
{
    // Undoes both global settings before the server goes away, so nothing outside the test case
    // keeps pointing at this object or that CA.
    Guard::setUnhandledExceptionHandler({});
    TCPSocket::setExtraCaCertificates({});
    irc.reset();
}

void TestTCPSocket::registersWithRealServer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << false << "127.0.0.1";
    QTest::newRow("tls by name") << true << "localhost";
    QTest::newRow("tls by address") << true << "127.0.0.1";
}

void TestTCPSocket::registersWithRealServer()
{
    QFETCH(bool, tls);
    QFETCH(QString, address);
    TCPSocket s;
    Recorder r(s);
    s.Address = address;
    s.Port = tls ? irc->tlsPort() : irc->plainPort();
    s.SSLEnabled = tls;
    // This replaces Recorder's Connected handler, so it counts the connection itself and registers
    // as soon as the link stands.
    s.handlers.Connected = [&](TCPSocket& sock) {
        ++r.connected;
        QVERIFY(sock.IsConnected());
        sock.Write(registration(tls ? "kavotls" : "kavoplain"));
    };
    s.Connect();
    // The wait ends on success (a 001 reply) or on any error. The received bytes are printed if
    // neither comes in time.
    QVERIFY2(QTest::qWaitFor([&] { return r.data.contains(" 001 ") || !r.errors.isEmpty(); }, Limit),
             r.data.constData());
    QCOMPARE(r.errors, QList<int>());
    QCOMPARE(r.connected, 1);
    // The welcome reply starts with the server's own name and the 001 code addressed to the nick;
    // both nicks begin with "kavo".
    QVERIFY(r.data.startsWith(":" + irc->serverName().toUtf8() + " 001 kavo"));
    // A name may resolve to ::1 as well as 127.0.0.1; the server listens on both.
    if (QHostAddress(address).isNull())
        QVERIFY2(QHostAddress(s.RemoteAddress()).isLoopback(), qPrintable(s.RemoteAddress()));
    else
        QCOMPARE(s.RemoteAddress(), address);
}

void TestTCPSocket::tlsFailures_data()
{
    QTest::addColumn<QString>("peerName");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<bool>("plainServer");
    QTest::newRow("name not in certificate") << "wrong.example" << true << false;
    QTest::newRow("unknown CA") << "" << false << false;
    QTest::newRow("server answers without TLS") << "" << true << true;
}

// TLS can fail in three ways: a certificate for another name, an unknown issuer, or a peer that
// answers in plain text. Each is reported only as TLSFailure, and Connected is never raised.
void TestTCPSocket::tlsFailures()
{
    QFETCH(QString, peerName);
    QFETCH(bool, trustCa);
    QFETCH(bool, plainServer);
    // Only this row loses the CA; init puts it back for the next test.
    if (!trustCa)
        TCPSocket::setExtraCaCertificates({});
    ScriptedServer plain;
    plain.onConnected = [&](int conn) {
        plain.send(":irc.kavo.test NOTICE * :*** Looking up your hostname\r\n", conn);
    };
    TCPSocket s;
    Recorder r(s);
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = plainServer ? plain.port() : irc->tlsPort();
    s.SSLEnabled = true;
    // TLSPeerName is the name checked against the certificate in place of Address. An empty value
    // leaves Address to be checked.
    s.TLSPeerName = peerName;
    s.Connect();
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>{SocketError::TLSFailure});
    QCOMPARE(s.LastErrorCode(), int(SocketError::TLSFailure));
    QCOMPARE(r.connected, 0);
    QVERIFY(!s.IsConnected());
}

void TestTCPSocket::connectErrors_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("code");
    quint16 closed = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    // Nothing listens there any more because the probe server was destroyed when its block ended.
    QTest::newRow("nothing listens") << "127.0.0.1" << int(closed) << int(SocketError::ConnectionRefused);
    QTest::newRow("port 0") << "127.0.0.1" << 0 << int(SocketError::InvalidPort);
    QTest::newRow("port above 65535") << "127.0.0.1" << 65536 << int(SocketError::InvalidPort);
    QTest::newRow("negative port") << "127.0.0.1" << -1 << int(SocketError::InvalidPort);
    QTest::newRow("no address") << "" << 6667 << int(SocketError::HostNotFound);
    QTest::newRow("unknown host") << "no-such-host.invalid" << 6667 << int(SocketError::HostNotFound);
}

void TestTCPSocket::connectErrors()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, code);
    TCPSocket s;
    Recorder r(s);
    s.Address = address;
    s.Port = port;
    s.Connect();
    // Never raised from inside the call, so a handler cannot pull the socket
    // away under the caller's feet.
    QCOMPARE(r.errors.size(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>{code});
    QCOMPARE(s.LastErrorCode(), code);
    // The short pause shows the error is raised exactly once and not again later.
    QTest::qWait(20);
    QCOMPARE(r.errors.size(), 1);
}

// Once a connection stands, both a second Connect and a Listen are refused with InvalidState, each
// raised as an event of its own.
void TestTCPSocket::secondConnectIsInvalidState()
{
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
    s.Connect();
    s.Listen();
    QVERIFY(QTest::qWaitFor([&] { return r.errors.size() == 2; }, Limit));
    QCOMPARE(r.errors, (QList<int>{SocketError::InvalidState, SocketError::InvalidState}));
    // The standing connection is untouched by the refused calls.
    QVERIFY(s.IsConnected());
    s.Write("still here\n");
    QVERIFY(srv.waitForReceived("still here\n"));
}

// Recorder's order list lets the test confirm that the error is the very last event, after every
// data event.
void TestTCPSocket::peerCloseComesAfterItsLastBytes()
{
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    // One byte per event: the bytes still buffered when the peer's close is seen
    // must all be offered before the error.
    s.handlers.DataAvailable = [&](TCPSocket& sock) {
        ++r.dataEvents;
        r.data += sock.Read(1);
        r.order << "data";
    };
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(srv.waitForConnection());
    srv.send("last words");
    srv.close();
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.data, QByteArray("last words"));
    QCOMPARE(r.errors, QList<int>{SocketError::PeerClosed});
    QCOMPARE(r.order.last(), QStringLiteral("error"));
    QVERIFY(!s.IsConnected());
}

// After QUIT the server sends an ERROR line and closes. The socket reports that as PeerClosed, and
// the ERROR line still reaches the data handler.
void TestTCPSocket::serverQuitGivesPeerClosed()
{
    TCPSocket s;
    Recorder r(s);
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = irc->plainPort();
    s.handlers.Connected = [&](TCPSocket& sock) { sock.Write(registration("kavoquit")); };
    s.Connect();
    QVERIFY(QTest::qWaitFor([&] { return r.data.contains(" 001 ") || !r.errors.isEmpty(); }, Limit));
    s.Write("QUIT :done here\r\n");
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>{SocketError::PeerClosed});
    QVERIFY2(r.data.contains("ERROR :"), r.data.right(200).constData());
}

// Each event takes 2 of the 6 bytes. The rest is offered again, which gives 6 / 2 = 3 events.
// Lookahead shows what is still buffered without taking it, so after k reads it equals "abcdef"
// from index 2k.
void TestTCPSocket::unreadBytesAreOfferedAgain()
{
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    s.handlers.DataAvailable = [&](TCPSocket& sock) {
        ++r.dataEvents;
        QCOMPARE(sock.Lookahead(), QByteArray("abcdef").mid(r.data.size()));
        r.data += sock.Read(2);
    };
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(srv.waitForConnection());
    srv.send("abcdef");
    QVERIFY(QTest::qWaitFor([&] { return r.data.size() == 6; }, Limit));
    QCOMPARE(r.data, QByteArray("abcdef"));
    QCOMPARE(r.dataEvents, 3);
    QCOMPARE(s.BytesAvailable(), 0);
}

void TestTCPSocket::handlerThatTakesNothingWaitsForMoreBytes()
{
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    // Like a line reader: takes nothing until the line is complete.
    s.handlers.DataAvailable = [&](TCPSocket& sock) {
        ++r.dataEvents;
        if (sock.Lookahead().contains('\n'))
            r.data += sock.ReadAll();
    };
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(srv.waitForConnection());
    srv.send("PING :hal");
    QVERIFY(QTest::qWaitFor([&] { return r.dataEvents == 1; }, Limit));
    QTest::qWait(100); // would be thousands of events if it spun
    QCOMPARE(r.dataEvents, 1);
    // Lookahead left the partial line in the buffer untouched.
    QCOMPARE(s.Lookahead(), QByteArray("PING :hal"));
    srv.send("f\r\n");
    QVERIFY(QTest::qWaitFor([&] { return !r.data.isEmpty(); }, Limit));
    QCOMPARE(r.data, QByteArray("PING :half\r\n"));
    // Poll offers what is buffered once more.
    srv.send("x");
    // The event for "x" has already run and taken nothing because there is no line feed. Only the
    // Poll below raises another event.
    QVERIFY(QTest::qWaitFor([&] { return s.BytesAvailable() == 1; }, Limit));
    const int before = r.dataEvents;
    s.Poll();
    QVERIFY(QTest::qWaitFor([&] { return r.dataEvents == before + 1; }, Limit));
}

// A read limit set before there is a connection holds for the one that is
// made, and for the one a listener accepts: a peer that writes megabytes at
// once never has more than the limit buffered unread, however little each
// handler takes, and every byte still arrives (reading the last unread byte
// lets Qt look at the network again).
void TestTCPSocket::readLimitHoldsForEveryConnection_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("connecting") << false;
    QTest::newRow("listening") << true;
}

// A 2 MiB burst against a 64 KiB read limit, with the handler taking at most 4096 bytes per event.
void TestTCPSocket::readLimitHoldsForEveryConnection()
{
    QFETCH(bool, listening);
    constexpr qint64 ReadLimit = 64 * 1024;
    // A read smaller than Qt's device chunk makes Qt take a whole chunk in hand.
    constexpr qint64 QtChunk = 16 * 1024;
    QByteArray burst(2 * 1024 * 1024, Qt::Uninitialized);
    // Byte i is 'a' + i % 26, so a lost, repeated or reordered chunk shows up in the comparison
    // below.
    for (qsizetype i = 0; i < burst.size(); ++i)
        burst[i] = char('a' + i % 26);

    TCPSocket s;
    Recorder r(s);
    qint64 mostUnread = 0;
    // Records the most bytes ever buffered unread at the moment an event is raised.
    s.handlers.DataAvailable = [&](TCPSocket& sock) {
        mostUnread = qMax(mostUnread, sock.BytesAvailable());
        sock.ReadInto(r.data, 4096);
    };
    // Set before either Listen or Connect, so the test shows that the limit carries over to
    // whichever connection comes later.
    s.SetReadLimit(ReadLimit);
    ScriptedServer srv;
    QTcpSocket peer;
    if (listening) {
        // With Port 0 the system picks a free port, and Listen writes the chosen port back into
        // Port, which the peer then connects to.
        s.Port = 0;
        s.Listen();
        QVERIFY(s.IsListening());
        peer.connectToHost(QHostAddress::LocalHost, quint16(s.Port));
        QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
        peer.write(burst);
    } else {
        s.Address = QStringLiteral("127.0.0.1");
        s.Port = srv.port();
        s.Connect();
        QVERIFY(srv.waitForConnection());
        QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
        srv.send(burst);
    }
    // spinUntil allows WorkLimitMs rather than Limit, because 2 MiB passes through many small
    // reads; the count reached is printed on failure.
    QVERIFY2(TestSupport::spinUntil([&] { return r.data.size() == burst.size(); }, TestSupport::WorkLimitMs),
             qPrintable(QString::number(r.data.size())));
    QVERIFY(r.data == burst);
    // One Qt chunk of slack over the limit: 64 KiB + 16 KiB = 81920 bytes at most.
    QVERIFY2(mostUnread <= ReadLimit + QtChunk, qPrintable(QString::number(mostUnread)));
    QCOMPARE(s.ReadLimit(), ReadLimit);
}

void TestTCPSocket::listenAcceptsExactlyOneConnection()
{
    TCPSocket s;
    Recorder r(s);
    s.Port = 0;
    s.Listen();
    QVERIFY(s.IsListening());
    QVERIFY(s.Port > 0);
    QCOMPARE(s.LocalAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(s.LocalPort(), s.Port);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, quint16(s.Port));
    QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
    QVERIFY(!s.IsListening());
    QVERIFY(s.IsConnected());

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(s.Port));
    // The refused peer falls back to Unconnected with ConnectionRefusedError.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }, Limit));
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);

    first.write("hello");
    QVERIFY(QTest::qWaitFor([&] { return r.data == "hello"; }, Limit));
    s.Write("back");
    QVERIFY(QTest::qWaitFor([&] { return first.bytesAvailable() == 4; }, Limit));
    QCOMPARE(first.readAll(), QByteArray("back"));
    QCOMPARE(r.connected, 1);
    QCOMPARE(r.errors, QList<int>());
}

// With an accept filter, a stranger that comes first is turned away once the
// filter can tell, and the listener waits on for the peer it expects: here the
// client whose own port the filter learns only once its connection stands.
void TestTCPSocket::listenTakesOnlyTheExpectedPeer()
{
    TCPSocket s;
    Recorder r(s);
    TCPSocket client;
    bool clientStarted = false;
    s.AcceptFilter = [&](const QString& address, int port) {
        if (!clientStarted || client.LocalPort() == 0)
            return TCPSocket::AcceptVerdict::NotYet;
        return address == "127.0.0.1" && port == client.LocalPort() ? TCPSocket::AcceptVerdict::Accept
                                                                    : TCPSocket::AcceptVerdict::Refuse;
    };
    s.Listen();
    QVERIFY(s.IsListening());

    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, quint16(s.Port));
    QVERIFY(QTest::qWaitFor([&] { return stranger.state() == QAbstractSocket::ConnectedState; }, Limit));
    QTest::qWait(100);
    QCOMPARE(r.connected, 0); // undecided: neither taken nor turned away yet

    client.Address = QStringLiteral("127.0.0.1");
    client.Port = s.Port;
    client.Connect();
    // Set only after Connect has been called. Until then the filter never asks for the client's
    // local port.
    clientStarted = true;
    QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
    // The stranger that was left waiting is turned away once the filter can decide.
    QVERIFY(QTest::qWaitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }, Limit));
    QVERIFY(!s.IsListening());
    client.Write("mine");
    QVERIFY(QTest::qWaitFor([&] { return r.data == "mine"; }, Limit));
}

// LastErrorCode is already set when Listen returns, while the Error handler runs only later from
// the event loop, hence the wait.
void TestTCPSocket::listenOnTakenPortFails()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    TCPSocket s;
    Recorder r(s);
    s.Port = taken.serverPort();
    s.Listen();
    QVERIFY(!s.IsListening());
    QCOMPARE(s.LastErrorCode(), int(SocketError::AddressInUse));
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>{SocketError::AddressInUse});

    TCPSocket tls;
    Recorder rt(tls);
    // Listening is refused on a TLS-enabled socket with InvalidState.
    tls.SSLEnabled = true;
    tls.Listen();
    QVERIFY(QTest::qWaitFor([&] { return !rt.errors.isEmpty(); }, Limit));
    QCOMPARE(rt.errors, QList<int>{SocketError::InvalidState});
}

// Ports that cannot be had are passed over without a word: a stale Error from
// one of them would end the listener that came after it.
void TestTCPSocket::listenOnFirstFreePort_data()
{
    QTest::addColumn<QStringList>("ports"); // "taken", "free", "system", "invalid"
    QTest::addColumn<int>("listensOn");     // index into ports; -1 none
    QTest::newRow("taken, then free") << QStringList{"taken", "taken", "free"} << 2;
    QTest::newRow("taken, then the system's") << QStringList{"taken", "system"} << 1;
    QTest::newRow("invalid, then free") << QStringList{"invalid", "free"} << 1;
    QTest::newRow("every one taken") << QStringList{"taken", "taken"} << -1;
}

void TestTCPSocket::listenOnFirstFreePort()
{
    QFETCH(QStringList, ports);
    QFETCH(int, listensOn);
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<int> numbers;
    for (const QString& kind : ports) {
        if (kind == "system" || kind == "invalid") {
            // 0 lets the system pick a port. 70000 lies above 65535 and stands for an invalid
            // port.
            numbers << (kind == "system" ? 0 : 70000);
            continue;
        }
        held.push_back(std::make_unique<QTcpServer>());
        QVERIFY(held.back()->listen(QHostAddress::LocalHost, 0));
        numbers << held.back()->serverPort();
        // A "free" port is one that was just listened on and then closed, so nothing holds it when
        // ListenOnFirstFree tries it.
        if (kind == "free")
            held.back()->close();
    }
    TCPSocket s;
    Recorder r(s);
    // Returns 0 once a port is listened on. If every port fails, it returns the error code of the
    // failure, here AddressInUse.
    const int code = s.ListenOnFirstFree(numbers);
    // Gives any queued Error time to arrive, so the empty error list below really means nothing
    // was raised.
    QTest::qWait(50);
    QCOMPARE(r.errors, QList<int>());
    if (listensOn < 0) {
        QCOMPARE(code, int(SocketError::AddressInUse));
        QCOMPARE(s.LastErrorCode(), int(SocketError::AddressInUse));
        QVERIFY(!s.IsListening());
        return;
    }
    QCOMPARE(code, 0);
    QVERIFY(s.IsListening());
    // A system-chosen port is not known in advance, so the only check is that it differs from the
    // earlier entries.
    if (numbers[listensOn] != 0)
        QCOMPARE(s.Port, numbers[listensOn]);
    QVERIFY(!numbers.mid(0, listensOn).contains(s.Port));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(s.Port));
    QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
    QCOMPARE(r.errors, QList<int>());
}

void TestTCPSocket::sendCompleteAfterEverythingLeft_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain, 16 MiB") << false;
    QTest::newRow("tls") << true;
}

// 16 MiB is more than the kernel accepts at once, so bytes are still pending after Write. The TLS
// row checks that completion waits for encrypted bytes as well.
void TestTCPSocket::sendCompleteAfterEverythingLeft()
{
    QFETCH(bool, tls);
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    QByteArray payload;
    s.Address = QStringLiteral("127.0.0.1");
    if (tls) {
        payload = registration("kavosend");
        s.Port = irc->tlsPort();
        s.SSLEnabled = true;
    } else {
        payload = QByteArray(16 * 1024 * 1024, 'k');
        s.Port = srv.port();
    }
    s.handlers.Connected = [&](TCPSocket& sock) {
        sock.Write(payload);
        // r.order is used here to carry the pending byte count, which is read back as its first
        // entry.
        r.order << QString::number(sock.BytesLeftToSend());
    };
    s.Connect();
    QVERIFY(QTest::qWaitFor([&] { return r.sendCompletes > 0 || !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>());
    QCOMPARE(s.BytesLeftToSend(), 0);
    if (tls) {
        QVERIFY(QTest::qWaitFor([&] { return r.data.contains(" 001 "); }, Limit));
    } else {
        QVERIFY(r.order.at(0).toLongLong() > 0); // it really had to wait for the kernel
        QVERIFY(srv.waitForReceivedSize(payload.size()));
        QCOMPARE(srv.received(), payload);
    }
    // All the bytes from a single Write lead to exactly one SendComplete.
    QCOMPARE(r.sendCompletes, 1);
}

// Close right after Poll must still deliver every queued byte and then end the connection, without
// raising any event afterwards.
void TestTCPSocket::closeAfterPollStillSendsWrittenBytes()
{
    ScriptedServer srv;
    TCPSocket s;
    Recorder r(s);
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(QTest::qWaitFor([&] { return r.connected == 1; }, Limit));
    const QByteArray big(4 * 1024 * 1024, 'q');
    s.Write(big);
    s.Write("QUIT :bye\r\n");
    s.Poll();
    s.Close();
    QVERIFY(!s.IsConnected());
    // 11 is the length of "QUIT :bye\r\n".
    QVERIFY(srv.waitForReceivedSize(big.size() + 11));
    QVERIFY(srv.received().endsWith("QUIT :bye\r\n"));
    QVERIFY(srv.waitForDisconnected());
    srv.send("too late");
    QTest::qWait(50);
    QCOMPARE(r.errors, QList<int>()); // Close raises nothing, now or later
    QCOMPARE(r.dataEvents, 0);
}

// "badok!" is read three bytes at a time. "bad" makes the handler throw, and Guard passes the
// message to unhandled. "ok!" is then offered in a second call.
void TestTCPSocket::throwingHandlerIsReportedAndLoopGoesOn()
{
    ScriptedServer srv;
    TCPSocket s;
    int calls = 0;
    s.handlers.DataAvailable = [&](TCPSocket& sock) {
        ++calls;
        const QByteArray d = sock.Read(3);
        if (d == "bad")
            throw std::runtime_error("handler failed on purpose");
    };
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = srv.port();
    s.Connect();
    QVERIFY(srv.waitForConnection());
    srv.send("badok!");
    QVERIFY(QTest::qWaitFor([&] { return s.BytesAvailable() == 0 && calls >= 2; }, Limit));
    QCOMPARE(unhandled, QStringList{"handler failed on purpose"});
    // The socket and the loop go on: the bytes after the throw were offered again.
    QCOMPARE(calls, 2);
    // The socket still raises events for new bytes after the throw.
    srv.send("more");
    QVERIFY(QTest::qWaitFor([&] { return calls >= 3; }, Limit));
}

void TestTCPSocket::handlerMayDeleteSocket_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("Connected") << "connected";
    QTest::newRow("DataAvailable") << "data";
    QTest::newRow("SendComplete") << "send";
    QTest::newRow("Error") << "error";
    QTest::newRow("Close inside DataAvailable") << "close";
}

void TestTCPSocket::handlerMayDeleteSocket()
{
    QFETCH(QString, event);
    ScriptedServer srv;
    // The QPointer turns null once the socket is deleted, which tells apart the rows that delete
    // from the one that only closes.
    QPointer<TCPSocket> s = new TCPSocket;
    bool reached = false;
    auto end = [&](TCPSocket& sock) {
        reached = true;
        if (event == "close")
            sock.Close();
        else
            delete &sock;
    };
    s->handlers.Connected = [&](TCPSocket& sock) {
        if (event == "connected")
            return end(sock);
        // This write is what later gives the SendComplete event, and for the error row it also
        // tells the server side that Connected has run.
        sock.Write("hello");
    };
    s->handlers.DataAvailable = [&](TCPSocket& sock) {
        if (event == "data" || event == "close")
            end(sock);
    };
    s->handlers.SendComplete = [&](TCPSocket& sock, bool) {
        if (event == "send")
            end(sock);
    };
    s->handlers.Error = [&](TCPSocket& sock, int) {
        if (event == "error")
            end(sock);
    };
    s->Address = QStringLiteral("127.0.0.1");
    s->Port = srv.port();
    s->Connect();
    QVERIFY(srv.waitForConnection());
    // The server aborts only after it has the "hello", so the socket is fully connected when its
    // Error is raised.
    if (event == "error") {
        QVERIFY(srv.waitForReceived("hello"));
        srv.abort();
    } else {
        srv.send("data data data");
    }
    QVERIFY(QTest::qWaitFor([&] { return reached; }, Limit));
    QTest::qWait(50); // let the deferred deletions and queued events run
    QCOMPARE(s.isNull(), event != "close");
    // Frees the socket in the "close" row; in the other rows the pointer is null and nothing is
    // deleted.
    delete s.data();
}

// A connection ended while a box waits (closed, or its owner deleted) is
// closed at once, so the peer sees it end, but its Qt socket is freed only
// once the wait has returned: code further down the stack may still be inside
// one of its signals.
void TestTCPSocket::endedDuringAWaitIsFreedAfterIt_data()
{
    QTest::addColumn<bool>("deleteOwner");
    QTest::newRow("closed") << false;
    QTest::newRow("owner deleted") << true;
}

void TestTCPSocket::endedDuringAWaitIsFreedAfterIt()
{
    QFETCH(bool, deleteOwner);
    ScriptedServer srv;
    QPointer<TCPSocket> s = new TCPSocket;
    // Frees the socket on any early return. After the "owner deleted" row the pointer is null and
    // this does nothing.
    const auto cleanUp = qScopeGuard([&] { delete s.data(); });
    bool up = false;
    s->handlers.Connected = [&](TCPSocket&) { up = true; };
    s->Address = QStringLiteral("127.0.0.1");
    s->Port = srv.port();
    s->Connect();
    QVERIFY(srv.waitForConnection());
    QVERIFY(QTest::qWaitFor([&] { return up; }, Limit));
    // The Qt socket inside TCPSocket, watched through a QPointer so the test can see when it is
    // actually freed.
    const QPointer<QSslSocket> qt = s->findChild<QSslSocket*>();
    QVERIFY(qt);
    {
        // While this scope lives, a wait is in progress, and the ended connection's Qt socket must
        // outlive it.
        const Waiting::Scope waiting;
        if (deleteOwner)
            delete s.data();
        else
            s->Close();
        QVERIFY(srv.waitForDisconnected(0, Limit));
        QVERIFY(QTest::qWaitFor([&] { return !qt || qt->state() == QAbstractSocket::UnconnectedState; }, Limit));
        // What a nested loop would run of the deletions posted so far.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Still alive although the posted deletions have run, because the wait has not returned
        // yet.
        QVERIFY(qt);
    }
    // Once the scope has ended, the Qt socket is freed while QTRY_VERIFY processes events.
    QTRY_VERIFY(qt.isNull());
}

// Other tests lean on these fixture options; check the server really gets them.
void TestTCPSocket::ngircdFixtureAppliesItsOptions()
{
    // With the MOTD off the server sends reply 422, and joining the channel gives its topic as
    // 332. No TLS means a TLS port of 0 and no CA certificates.
    NgircdFixture::Options o;
    o.motd = false;
    o.serverName = QStringLiteral("other.kavo.test");
    o.channels = {{QStringLiteral("#kavo"), QStringLiteral("fixture topic"), QStringLiteral("nt"), QString()}};
    NgircdFixture other(o);
    QVERIFY2(other.start(), qPrintable(other.output()));
    QCOMPARE(other.tlsPort(), 0);
    QVERIFY(other.caCertificates().isEmpty());
    TCPSocket s;
    Recorder r(s);
    s.Address = QStringLiteral("127.0.0.1");
    s.Port = other.plainPort();
    s.handlers.Connected = [&](TCPSocket& sock) { sock.Write(registration("kavofix") + "JOIN #kavo\r\n"); };
    s.Connect();
    // 366 ends the reply to JOIN, so by then the 422 and 332 replies have been received.
    QVERIFY2(QTest::qWaitFor([&] { return r.data.contains(" 366 ") || !r.errors.isEmpty(); }, Limit),
             r.data.constData());
    QVERIFY(r.data.contains(":other.kavo.test 422 kavofix "));
    QVERIFY(r.data.contains(" 332 kavofix #kavo :fixture topic\r\n"));
    // Stopping the server ends the open connection, and the socket reports it as PeerClosed.
    other.stop();
    QVERIFY(!other.isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !r.errors.isEmpty(); }, Limit));
    QCOMPARE(r.errors, QList<int>{SocketError::PeerClosed});
}

QTEST_MAIN(TestTCPSocket)
#include "tst_tcpsocket.moc"
