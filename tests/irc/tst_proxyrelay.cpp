// The loopback relay of a proxied connection, with a real SOCKS 5 proxy
// (microsocks) in front of a scripted server and of a real ngircd over TLS.
#include "irc/proxyrelay.h"
#include "irc/proxysock.h"
#include "irctestsocket.h"
#include "support/freeport.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/socksfixture.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// The three sockets of a connection window with the relay between them, bound
// the way the window binds them.
struct Rig
{
    TestIRCSocket irc;
    ProxySock socks;
    TCPSocket middle;
    ProxyRelay relay{irc, socks, middle};
    bool relayFailed = false;
    QStringList socksEvents;

    Rig(quint16 proxyPort, const QString& target, quint16 targetPort, bool tls)
    {
        irc.live = true;
        irc.ircNick = irc.ircUser = QStringLiteral("relayed");
        irc.ircName = QStringLiteral("Relay Test");
        irc.SSLEnabled = tls;
        socks.Address = QStringLiteral("127.0.0.1");
        socks.Port = proxyPort;
        socks.useProxy = true;
        socks.socksVersion = 5;
        socks.targetAddress = target;
        socks.targetPort = targetPort;
        socks.on.Connected = [this](ProxySock&) { relayFailed = !relay.SOCKS_Connected(); };
        socks.on.DataAvailable = [this](ProxySock&) { relay.SOCKS_DataAvailable(); };
        socks.handlers.Error = [this](TCPSocket&, int code) {
            socksEvents << QStringLiteral("Error %1").arg(code);
            relay.SOCKS_Error();
        };
        middle.handlers.DataAvailable = [this](TCPSocket&) { relay.MiddleSocket_DataAvailable(); };
    }
    void start() { socks.Connect(); }
};

// Whether a connection to the port is turned away (refused, or closed at once),
// waiting on the event loop so that the relay goes on working meanwhile.
bool refusesConnections(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return QTest::qWaitFor([&] { return probe.state() == QAbstractSocket::UnconnectedState; },
                           TestSupport::WaitLimitMs);
}

} // namespace

class TestProxyRelay : public QObject
{
    Q_OBJECT
private slots:

    // Registration through the tunnel: the server's greeting, sent before the
    // client reached the relay, is held and delivered first; a burst of lines
    // in one piece arrives whole; what the client writes reaches the server.
    void carriesAConnectionBothWays()
    {
        SocksFixture proxy;
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));
        ScriptedServer srv;
        srv.onConnected = [&](int conn) { srv.send(":irc NOTICE * :*** greeting\r\n", conn); };
        Rig rig(proxy.port(), QStringLiteral("127.0.0.1"), srv.port(), false);
        rig.start();
        QVERIFY(srv.waitForReceived("NICK relayed\r\nUSER relayed . . :Relay Test\r\n"));
        QVERIFY(rig.irc.waitEvent("noticeReceived"));
        QCOMPARE(rig.irc.take(), (QStringList{"Connected", "noticeReceived||||*** greeting||*"}));

        QVERIFY(rig.middle.Port >= ProxyRelay::FirstPort && rig.middle.Port <= ProxyRelay::LastPort);
        QCOMPARE(rig.irc.Address, QString("127.0.0.1"));
        QCOMPARE(rig.irc.Port, rig.middle.Port);
        QCOMPARE(rig.irc.RemoteAddress(), QString("127.0.0.1"));

        srv.send(":irc 001 relayed :Welcome\r\n:irc 422 relayed :No MOTD\r\nPING :x1\r\n");
        QVERIFY(srv.waitForReceived("PONG :x1\r\n"));
        QCOMPARE(rig.irc.take(), (QStringList{"welcomeMsgReceived|Welcome", "motdMissing"}));

        // The relay took its one connection and listens no more.
        QVERIFY(!rig.middle.IsListening());
        QVERIFY(refusesConnections(quint16(rig.middle.Port)));
        QVERIFY(!rig.relayFailed);

        // The server ends the connection: the client hears it as its own end.
        srv.close();
        QVERIFY(rig.irc.waitEvent("Error"));
        QCOMPARE(rig.irc.LastErrorCode(), int(SocketError::PeerClosed));
    }

    // TLS runs end to end and is verified against the server's name: with a
    // certificate that names "localhost" only, the connection to 127.0.0.1
    // succeeds for the target "localhost" and fails with 110 for "127.0.0.1".
    void tlsIsVerifiedAgainstTheTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("registers");
        QTest::newRow("named target") << "localhost" << true;
        QTest::newRow("address the certificate does not name") << "127.0.0.1" << false;
    }
    void tlsIsVerifiedAgainstTheTarget()
    {
        QFETCH(QString, target);
        QFETCH(bool, registers);
        NgircdFixture::Options options;
        options.tls = true;
        options.tlsNameOnly = true;
        NgircdFixture irc(options);
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        TCPSocket::setExtraCaCertificates(irc.caCertificates());
        SocksFixture proxy;
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));
        Rig rig(proxy.port(), target, irc.tlsPort(), true);
        rig.start();
        if (registers) {
            QVERIFY(rig.irc.waitEvent("motdEndReceived", TestSupport::WaitLimitMs));
            QVERIFY(rig.irc.hasEvent("welcomeMsgReceived"));
            QCOMPARE(rig.irc.TLSPeerName, QString("localhost"));
        } else {
            QVERIFY(rig.irc.waitEvent("Error", TestSupport::WaitLimitMs));
            QCOMPARE(rig.irc.LastErrorCode(), int(SocketError::TLSFailure));
            QVERIFY(!rig.irc.hasEvent("Connected"));
        }
        TCPSocket::setExtraCaCertificates({});
    }

    // A proxy that cannot be reached: the relay never listens and the client is
    // never started, so the owner reports the failure.
    void deadProxyStartsNothing()
    {
        const quint16 deadPort = TestSupport::freeLoopbackPort();
        Rig rig(deadPort, QStringLiteral("127.0.0.1"), 6667, false);
        rig.start();
        QTRY_VERIFY(!rig.socksEvents.isEmpty());
        QCOMPARE(rig.socksEvents, QStringList{QStringLiteral("Error %1").arg(int(SocketError::ConnectionRefused))});
        QVERIFY(!rig.relay.ircStarted());
        QVERIFY(!rig.middle.IsListening());
        QVERIFY(!rig.irc.HasConnection());
    }
};

QTEST_GUILESS_MAIN(TestProxyRelay)
#include "tst_proxyrelay.moc"
