// The SOCKS client: exact handshake bytes and the proxy's replies split over
// reads against a scripted proxy, and IRC registrations carried through real
// proxies (microsocks for SOCKS 5 with and without credentials, dante for
// SOCKS 4 and 5) to a real ngircd.
#include "irc/proxysock.h"
#include "support/freeport.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/socksfixture.h"

#include <QPointer>
#include <QtTest>

namespace {

// QByteArray::fromHex turns a hex literal into raw bytes, so each expected protocol message can be
// written compactly in one literal.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// One turn of a scripted proxy: the bytes it waits for (in addition to what it
// already received), then the pieces it answers with, each in its own read.
struct Exchange
{
    // Appended to the running total of everything the proxy has received; the turn waits until
    // that total has arrived. An empty value awaits nothing new.
    QByteArray expect;
    // sendPieces sends each element on its own, so the client has to reassemble replies that are
    // split across reads. An empty list means the proxy answers nothing in this turn.
    QList<QByteArray> reply;
};
using Script = QList<Exchange>;

// SOCKS 5 CONNECT to host:port as a domain name.
QByteArray connect5(const QByteArray& host, quint16 port)
{
    // Version 5, command CONNECT, a reserved zero, address type 3 (domain name), a length byte,
    // the name, then the port high byte first. For "irc.test":6667 the tail is 08, the eight name
    // bytes, then 1a 0b, because 6667 = 0x1a0b. The length is one char, so this only models names
    // up to 255 bytes.
    return hex("05010003") + char(host.size()) + host + char(port >> 8) + char(port & 0xff);
}

// User name and password sub-negotiation.
QByteArray auth(const QByteArray& user, const QByteArray& pass)
{
    // Version 1, then the user and the password, each behind one length byte: "alice"/"s3cret"
    // gives 01 05 alice 06 s3cret.
    return hex("01") + char(user.size()) + user + char(pass.size()) + pass;
}

// Version 5 offering a single method, "no authentication".
const QByteArray Greeting = hex("050100");
// Version 5 offering two methods: user/password (02) and none (00).
const QByteArray GreetingWithAuth = hex("05020200");
// A success reply with an IPv4 bound address and port 6667, ten bytes in all. The handshake rows
// also send it cut into pieces.
const QByteArray Success5 = hex("050000017f0000011a0b");
// With no user name the user id is empty, so only its terminating NUL follows the address.
const QByteArray Request4 = hex("04011a0b7f000001") + QByteArray(1, '\0'); // 127.0.0.1:6667, empty user id

// Binds every event of a socket and records what was raised, in order.
struct Recorder
{
    // Handler names in the order they were raised, with errors recorded as "Error:<code>". Tests
    // compare the whole list, so any extra or missing event fails them.
    QStringList events;
    QByteArray data; // everything taken inside DataAvailable
    // The value of proxyLinked seen inside Connected. The handshake test expects false here and
    // true afterwards, so the flag is only set once Connected has returned.
    bool linkedInConnected = false;
    QByteArray onConnectedWrite; // written at Connected (an IRC registration)

    // Replaces the socket's handlers and captures this, so the Recorder must outlive every event
    // the socket raises.
    explicit Recorder(ProxySock& s)
    {
        auto note = [this](const QString& e) { events << e; };
        s.on.ProxyConnected = [note](ProxySock&) { note("ProxyConnected"); };
        s.on.ProxyIncompatibleVersion = [note](ProxySock&) { note("ProxyIncompatibleVersion"); };
        s.on.ProxyBadPassword = [note](ProxySock&) { note("ProxyBadPassword"); };
        s.on.Connected = [this, note](ProxySock& p) {
            note("Connected");
            // Taken before the write so that the flag reflects the moment Connected was raised.
            linkedInConnected = p.proxyLinked;
            if (!onConnectedWrite.isEmpty())
                p.Write(onConnectedWrite);
        };
        s.on.DataAvailable = [this, note](ProxySock& p) {
            // Several arrivals of one burst count as one entry.
            if (events.isEmpty() || events.last() != "DataAvailable")
                note("DataAvailable");
            // ReadAll drains the socket's buffer each time, so bytes from a later read are never
            // appended twice.
            data += p.ReadAll();
        };
        // Errors are bound through handlers on the TCPSocket base, not through on, so the base
        // socket's numeric code reaches the list unchanged.
        s.handlers.Error = [note](TCPSocket&, int code) { note(QStringLiteral("Error:%1").arg(code)); };
    }
};

// The socket dials the proxy on loopback and asks it for host:port. The port is a qint64, so an
// out-of-range value such as 70000 reaches the socket as it is.
void aimAt(ProxySock& s, quint16 proxyPort, int version, const QString& host, qint64 port)
{
    s.Address = "127.0.0.1";
    s.Port = proxyPort;
    s.useProxy = true;
    s.socksVersion = version;
    s.targetAddress = host;
    s.targetPort = port;
}

// The server's 001 reply names the nick, and the real-proxy tests wait for exactly that reply.
QByteArray registration(const QByteArray& nick)
{
    return "NICK " + nick + "\r\nUSER kavo 0 * :KAVO test\r\n";
}

} // namespace

// Lets Script be used as a QTest data column.
Q_DECLARE_METATYPE(Script)

class TestProxySock : public QObject
{
    Q_OBJECT

private slots:
    // With useProxy unset, Connected is raised alone, without ProxyConnected; data passes through
    // untouched, and the phase stays Plain.
    void plainSocketPassesEverythingThrough()
    {
        ScriptedServer srv;
        ProxySock s;
        Recorder r(s);
        s.Address = "127.0.0.1";
        s.Port = srv.port();
        s.Connect();
        QVERIFY(srv.waitForConnection());
        QTRY_COMPARE(r.events, QStringList{"Connected"});

        srv.send("first\r\n");
        QTRY_COMPARE(r.data, QByteArray("first\r\n"));
        // Cleared so the later comparison sees only the events of the second burst.
        r.events.clear();
        srv.send("second\r\n");
        QTRY_COMPARE(r.data, QByteArray("first\r\nsecond\r\n"));
        QCOMPARE(r.events, QStringList{"DataAvailable"});

        // The socket itself wrote nothing: the owner's bytes are all there is.
        s.Write("mine");
        QVERIFY(srv.waitForReceived("mine"));
        QCOMPARE(srv.received(), QByteArray("mine"));
        QCOMPARE(s.phase(), ProxySock::Phase::Plain);
    }

    // Each row gives the target settings, the proxy's turns, the expected events in order, and the
    // bytes the owner reads behind the final reply.
    void handshake_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("data"); // what the owner reads behind the reply

        struct Target
        {
            int version = 5;
            QString user;
            QString pass;
            QString host = "irc.test";
            qint64 port = 6667;
        };
        // data defaults to empty because most rows have nothing behind the reply.
        auto row = [](const char* name, const Target& t, const Script& script, const QStringList& events,
                      const QByteArray& data = {}) {
            QTest::newRow(name) << t.version << t.user << t.pass << t.host << t.port << script << events << data;
        };
        // plain5 has no credentials; alice5 has credentials; loop4 uses a literal IPv4 address,
        // because a SOCKS 4 request carries an address, not a name (see "4 host name").
        const Target plain5;
        const Target alice5{5, "alice", "s3cret"};
        const Target loop4{4, {}, {}, "127.0.0.1"};
        const QStringList linked{"ProxyConnected", "Connected"};
        const QStringList linkedWithData{"ProxyConnected", "Connected", "DataAvailable"};
        const QStringList incompat{"ProxyConnected", "ProxyIncompatibleVersion"};
        const QStringList badpw{"ProxyConnected", "ProxyBadPassword"};
        const QByteArray req = connect5("irc.test", 6667);
        const QByteArray alice = auth("alice", "s3cret");
        // The proxy chooses method 00, so no sub-negotiation follows.
        const Exchange noAuth{Greeting, {hex("0500")}};
        // The proxy chooses method 02, so the client must send the sub-negotiation next.
        const Exchange authWanted{GreetingWithAuth, {hex("0502")}};

        // SOCKS 5 successes, however the replies are cut.
        row("5 no auth", plain5, {noAuth, {req, {Success5}}}, linked);
        // The first two bytes of the reply look like the method choice 05 00.
        row("5 reply split after two bytes", plain5, {noAuth, {req, {hex("0500"), hex("00017f0000011a0b")}}}, linked);
        // Success5 cut into ten one-byte reads.
        QList<QByteArray> bytewise;
        for (char c : Success5)
            bytewise << QByteArray(1, c);
        // The method choice is also cut, into 05 and then 00.
        row("5 every byte apart", plain5, {{Greeting, {hex("05"), hex("00")}}, {req, bytewise}}, linked);
        // Address type 3 with length 09 and "bnd.local", cut mid-name. The client must use the
        // length byte to find the end: 5 + 9 + 2 = 16 bytes.
        row("5 bound address is a name", plain5, {noAuth, {req, {hex("0500000309") + "bnd.lo", "cal" + hex("1a0b")}}},
            linked);
        // Type 4 carries 16 address bytes: 10 in the first piece and 6 in the second, then the
        // port, 22 bytes in total.
        row("5 bound address is IPv6", plain5,
            {noAuth, {req, {hex("05000004") + QByteArray(10, '\0'), QByteArray(6, '\0') + hex("1a0b")}}}, linked);
        // IRC bytes in the same read as the reply must not be swallowed by the handshake. They
        // arrive through DataAvailable after Connected.
        row("5 server bytes behind the reply", plain5, {noAuth, {req, {Success5 + ":irc 001 me :hi\r\n"}}},
            linkedWithData, ":irc 001 me :hi\r\n");
        // The sub-negotiation answer is cut into 01 and 00.
        row("5 user and password", alice5, {authWanted, {alice, {hex("01"), hex("00")}}, {req, {Success5}}}, linked);
        // Some proxies answer the sub-negotiation with their own version byte.
        row("5 password accepted as 05 00", alice5, {authWanted, {alice, {hex("0500")}}, {req, {Success5}}}, linked);
        // The client offered credentials, but the proxy chose none, so the CONNECT request follows
        // the greeting directly and sentPass stays false.
        row("5 credentials offered, none wanted", alice5, {{GreetingWithAuth, {hex("0500")}}, {req, {Success5}}},
            linked);
        // The name goes out UTF-8 encoded: "büro.test" is 10 bytes, and 65535 becomes ff ff.
        row("5 UTF-8 host, top port", {5, {}, {}, QString::fromUtf8("b\u00fcro.test"), 65535},
            {noAuth, {connect5("b\xc3\xbcro.test", 65535), {Success5}}}, linked);
        // 256 encodes as 01 00, which catches a dropped high byte.
        row("5 port 256", {5, {}, {}, "irc.test", 256}, {noAuth, {connect5("irc.test", 256), {Success5}}}, linked);

        // SOCKS 4, also chosen by any version but 5.
        const QByteArray granted = hex("005a1a0b7f000001");
        // Status 0x5a (90) means granted. The reply is eight bytes, and its port and address are
        // ignored.
        row("4 granted", loop4, {{Request4, {granted}}}, linked);
        // Both odd versions send Request4, and socksVersion ends up as 4, which the handshake test
        // checks.
        row("0 means 4", {0, {}, {}, "127.0.0.1"}, {{Request4, {granted}}}, linked);
        row("6 means 4", {6, {}, {}, "127.0.0.1"}, {{Request4, {granted}}}, linked);
        // The eighth byte arrives together with "hello", which must go to the owner only after
        // Connected.
        row("4 seven bytes, then the eighth with data", loop4,
            {{Request4, {granted.left(7), granted.right(1) + "hello"}}}, linkedWithData, "hello");
        row("4 user id is the user name", {4, "bob", "pw", "10.0.0.200"},
            {{hex("04011a0b0a0000c8") + "bob" + QByteArray(1, '\0'), {granted}}}, linked);

        // Refusals by the proxy: the socket closes and writes nothing more.
        const QByteArray failure = hex("05010001000000000000");
        // Without credentials, a method reply of 05 01 is reported as ProxyIncompatibleVersion.
        // After a password, the same bytes become ProxyBadPassword.
        row("5 05 01 before any password", plain5, {{Greeting, {hex("0501")}}}, incompat);
        row("5 no acceptable method", plain5, {{Greeting, {hex("05ff")}}}, incompat);
        row("5 wrong password", alice5, {authWanted, {alice, {hex("0101")}}}, badpw);
        row("5 05 01 after the password", alice5, {authWanted, {alice, {hex("0501")}}}, badpw);
        // Once a password has gone out, a failed CONNECT is reported as ProxyBadPassword. The same
        // failure without credentials ("5 general failure") is ProxyIncompatibleVersion.
        row("5 general failure after the password", alice5, {authWanted, {alice, {hex("0100")}}, {req, {failure}}},
            badpw);
        row("5 general failure", plain5, {noAuth, {req, {failure}}}, incompat);
        row("5 connection refused", plain5, {noAuth, {req, {hex("05050001000000000000")}}}, incompat);
        // The proxy picks user/password although the client offered only "none".
        row("5 asks for credentials not offered", plain5, {{Greeting, {hex("0502")}}}, badpw);
        row("5 not a SOCKS 5 proxy", plain5, {{Greeting, {"HTTP/1.0 400 Bad\r\n"}}}, incompat);
        // Address type 09 is neither 1, 3 nor 4, so the reply's length cannot be known.
        row("5 unknown bound address type", plain5, {noAuth, {req, {hex("05000009000000000000")}}}, incompat);
        row("4 rejected (91)", loop4, {{Request4, {hex("005b000000000000")}}}, incompat);
        row("4 user id refused (93)", loop4, {{Request4, {hex("005d000000000000")}}}, badpw);
        // Status 92 closes the socket without raising either refusal event, yet the phase still
        // ends as Refused.
        row("4 no identd (92): no event", loop4, {{Request4, {hex("005c000000000000")}}}, {"ProxyConnected"});

        // Requests that cannot be expressed are refused here, before they go out.
        row("4 host name", {4, {}, {}, "irc.example.net"}, {{"", {}}}, incompat);
        // 256 does not fit an address byte.
        row("4 field above 255", {4, {}, {}, "10.0.0.256"}, {{"", {}}}, incompat);
        // A NUL would end the user id early, so it is refused as a bad password before anything is
        // sent.
        row("4 NUL in the user id", {4, QString("a") + QChar(0) + "b", {}, "127.0.0.1"}, {{"", {}}}, badpw);
        // Only the greeting goes out and is answered; the CONNECT request is refused locally, so
        // the proxy receives nothing more.
        row("5 empty host", {5, {}, {}, ""}, {noAuth}, incompat);
        // 256 bytes do not fit the length byte, which tops out at 255.
        row("5 host of 256 bytes", {5, {}, {}, QString(256, 'h')}, {noAuth}, incompat);
        // 70000 does not fit 16 bits.
        row("5 port out of range", {5, {}, {}, "irc.test", 70000}, {noAuth}, incompat);
        // The proxy asks for credentials, but a 256-byte name does not fit the sub-negotiation's
        // length byte, so nothing further is sent.
        row("5 user name of 256 bytes", {5, QString(256, 'u'), "pw"}, {authWanted}, badpw);
    }

    // Plays each row's script against the scripted proxy, then checks either the linked state or
    // the refusal.
    void handshake()
    {
        QFETCH(int, version);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(Script, script);
        QFETCH(QStringList, events);
        QFETCH(QByteArray, data);

        ScriptedServer srv;
        ProxySock s;
        Recorder r(s);
        aimAt(s, srv.port(), version, host, port);
        s.proxyUsername = user;
        s.proxyPassword = pass;
        s.Connect();
        QVERIFY(srv.waitForConnection());

        // Accumulates every turn's expected bytes. Comparing spaced hex gives a readable diff when
        // a single byte differs.
        QByteArray expected;
        for (const Exchange& turn : script) {
            expected += turn.expect;
            QVERIFY(srv.waitForReceivedSize(expected.size()));
            QCOMPARE(srv.received().toHex(' '), expected.toHex(' '));
            srv.sendPieces(turn.reply);
        }
        // Any version other than 5 is normalised to 4 by the time the handshake has run.
        QCOMPARE(s.socksVersion, version == 5 ? 5 : 4);

        if (events.contains("Connected")) {
            QTRY_COMPARE(r.events, events);
            QCOMPARE(r.data, data);
            QVERIFY(!r.linkedInConnected);
            QVERIFY(s.proxyLinked);
            QCOMPARE(s.phase(), ProxySock::Phase::Linked);
            // sentPass is true only when the proxy's first reply was exactly 05 02, which chose
            // user/password.
            QCOMPARE(s.sentPass, script.first().reply == QList<QByteArray>{hex("0502")});
            // The tunnel carries the owner's bytes, and nothing else was written.
            s.Write("PING :x\r\n");
            QVERIFY(srv.waitForReceived("PING :x\r\n"));
            // The proxy saw exactly the handshake bytes and then the owner's line, with nothing in
            // between.
            QCOMPARE(srv.received(), expected + "PING :x\r\n");
        } else {
            // Refusal rows, including status 92: the socket closes, and received still equals the
            // handshake, so nothing was written after the refusal.
            QVERIFY(srv.waitForDisconnected());
            QCOMPARE(r.events, events);
            QCOMPARE(srv.received().toHex(' '), expected.toHex(' '));
            QVERIFY(!s.proxyLinked);
            QCOMPARE(s.phase(), ProxySock::Phase::Refused);
        }
    }

    // What a ProxyConnected handler changes is in effect for the first request;
    // a version other than 5 it leaves behind still means SOCKS 4.
    void proxyConnectedHandlerShapesTheRequest_data()
    {
        QTest::addColumn<int>("version"); // set by the handler
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("credentials make the greeting offer them") << 5 << "bob" << GreetingWithAuth;
        QTest::newRow("to SOCKS 5 without credentials") << 5 << "" << Greeting;
        // Version 7 falls back to SOCKS 4, and the user id "bob" set by the handler appears in the
        // request.
        QTest::newRow("unknown version means 4") << 7 << "bob" << hex("04011a0b7f000001") + "bob" + QByteArray(1, '\0');
    }

    void proxyConnectedHandlerShapesTheRequest()
    {
        QFETCH(int, version);
        QFETCH(QString, user);
        QFETCH(QByteArray, request);

        ScriptedServer srv;
        ProxySock s;
        // Version 0 is set here, so that the value seen inside the handler proves it was already
        // normalised.
        aimAt(s, srv.port(), 0, "127.0.0.1", 6667);
        int raised = 0;
        s.on.ProxyConnected = [&](ProxySock& p) {
            ++raised;
            QCOMPARE(p.socksVersion, 4); // already settled before the handler
            p.socksVersion = version;
            p.proxyUsername = user;
        };
        s.Connect();
        QVERIFY(srv.waitForReceivedSize(request.size()));
        QCOMPARE(srv.received().toHex(' '), request.toHex(' '));
        QCOMPARE(raised, 1);
        // A version the handler leaves other than 5 is still normalised to 4.
        QCOMPARE(s.socksVersion, version == 5 ? 5 : 4);
    }

    // A handler that closes the socket stops the handshake, and the flags of the
    // earlier tunnel are cleared all the same.
    void proxyConnectedHandlerMayClose()
    {
        ScriptedServer srv;
        ProxySock s;
        Recorder r(s);
        aimAt(s, srv.port(), 5, "irc.test", 6667);
        s.Connect();
        QVERIFY(srv.waitForReceived(Greeting));
        srv.send(hex("0500"));
        QVERIFY(srv.waitForReceivedSize(Greeting.size() + connect5("irc.test", 6667).size()));
        srv.send(Success5);
        // Links first so that proxyLinked is set and has to be cleared by the next attempt.
        QTRY_VERIFY(s.proxyLinked);
        srv.close();
        // Waits for the base error so that the socket is idle before Connect is called again.
        QTRY_VERIFY(r.events.contains("Error:102"));

        // Closing from inside ProxyConnected must stop the handshake before the greeting is
        // written.
        s.on.ProxyConnected = [](ProxySock& p) { p.Close(); };
        s.Connect();
        QVERIFY(srv.waitForConnection(2));
        QVERIFY(srv.waitForDisconnected(1));
        // The second connection carries no byte at all.
        QCOMPARE(srv.received(1), QByteArray());
        QVERIFY(!s.proxyLinked);
        QVERIFY(!s.sentPass);
    }

    void baseErrorsReachTheOwner_data()
    {
        QTest::addColumn<bool>("proxyListens");
        QTest::addColumn<bool>("linkFirst");
        QTest::addColumn<QStringList>("events");
        // Nothing listens on a free loopback port, so only the base error is seen, with no
        // ProxyConnected.
        QTest::newRow("nothing listens") << false << false << QStringList{"Error:61"};
        QTest::newRow("proxy hangs up in the handshake") << true << false << QStringList{"ProxyConnected", "Error:102"};
        QTest::newRow("tunnel lost") << true << true << QStringList{"ProxyConnected", "Connected", "Error:102"};
    }

    void baseErrorsReachTheOwner()
    {
        QFETCH(bool, proxyListens);
        QFETCH(bool, linkFirst);
        QFETCH(QStringList, events);

        ScriptedServer srv;
        ProxySock s;
        Recorder r(s);
        // Uses the scripted proxy's port only in the rows where something listens.
        aimAt(s, proxyListens ? srv.port() : TestSupport::freeLoopbackPort(), 5, "irc.test", 6667);
        s.Connect();
        if (proxyListens) {
            QVERIFY(srv.waitForReceived(Greeting));
            if (linkFirst) {
                srv.send(hex("0500"));
                QVERIFY(srv.waitForReceivedSize(Greeting.size() + connect5("irc.test", 6667).size()));
                srv.send(Success5);
                QTRY_VERIFY(s.proxyLinked);
            }
            srv.close();
        }
        // The base error is passed through as it is, without being turned into a proxy event.
        QTRY_COMPARE(r.events, events);
        // An error leaves the flags as they were.
        QCOMPARE(s.proxyLinked, linkFirst);
    }

    void handlerMayDeleteTheSocket_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("reply"); // after the first request
        QTest::newRow("in ProxyConnected") << 5 << "ProxyConnected" << QByteArray();
        QTest::newRow("in Connected, data behind") << 4 << "Connected" << hex("005a1a0b7f000001") + "data";
        QTest::newRow("in ProxyBadPassword") << 4 << "ProxyBadPassword" << hex("005d000000000000");
    }

    void handlerMayDeleteTheSocket()
    {
        QFETCH(int, version);
        QFETCH(QString, event);
        QFETCH(QByteArray, reply);

        ScriptedServer srv;
        // The QPointer becomes null when the socket deletes itself from a handler, which lets the
        // test see the deletion.
        QPointer<ProxySock> s = new ProxySock;
        aimAt(*s, srv.port(), version, "127.0.0.1", 6667);
        // Deletes the socket inside its own callback, so the socket must not touch itself after
        // raising that event.
        auto kill = [](ProxySock& p) { delete &p; };
        if (event == "ProxyConnected")
            s->on.ProxyConnected = kill;
        else if (event == "Connected")
            s->on.Connected = kill;
        else
            s->on.ProxyBadPassword = kill;
        // Fails the test if the "data" that follows the SOCKS 4 grant is offered after Connected
        // deleted the socket.
        s->on.DataAvailable = [](ProxySock&) { QFAIL("data offered to a deleted socket"); };
        s->Connect();
        QVERIFY(srv.waitForConnection());
        if (!reply.isEmpty()) {
            // Both version 4 rows send a request the size of Request4, because their user name is
            // empty.
            QVERIFY(srv.waitForReceivedSize(Request4.size()));
            srv.send(reply);
        }
        QTRY_VERIFY(s.isNull());
        // Deleting the socket also drops its connection to the proxy.
        QVERIFY(srv.waitForDisconnected());
    }

    // ---- real proxies carrying a registration to ngircd

    void microsocks_data()
    {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPass");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("outcome"); // the last event
        // Columns are the credentials the proxy requires, the credentials the client offers, and
        // the event expected last.
        QTest::newRow("no auth") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "Connected";
        QTest::newRow("user and password") << "alice"
                                           << "s3cret"
                                           << "alice"
                                           << "s3cret"
                                           << "Connected";
        QTest::newRow("wrong password") << "alice"
                                        << "s3cret"
                                        << "alice"
                                        << "nope"
                                        << "ProxyBadPassword";
        QTest::newRow("credentials needed, none offered") << "alice"
                                                          << "s3cret"
                                                          << ""
                                                          << ""
                                                          << "ProxyIncompatibleVersion";
    }

    void microsocks()
    {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPass);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, outcome);

        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        // Any failure message includes the fixture's output.
        SocksFixture proxy({.kind = SocksFixture::Kind::Microsocks, .user = proxyUser, .password = proxyPass});
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));

        ProxySock s;
        Recorder r(s);
        // The registration is written from Connected, and the 001 reply proves that bytes crossed
        // the tunnel in both directions.
        r.onConnectedWrite = registration("viasocks");
        aimAt(s, proxy.port(), 5, "127.0.0.1", irc.plainPort());
        s.proxyUsername = user;
        s.proxyPassword = pass;
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(r.events.contains(outcome), TestSupport::WaitLimitMs);
        if (outcome == "Connected") {
            QTRY_VERIFY2_WITH_TIMEOUT(r.data.contains(" 001 viasocks "), qPrintable(r.data), TestSupport::WaitLimitMs);
            QCOMPARE(r.events, (QStringList{"ProxyConnected", "Connected", "DataAvailable"}));
        } else {
            QCOMPARE(r.events, (QStringList{"ProxyConnected", outcome}));
            // After a refusal the socket is no longer connected.
            QVERIFY(!s.IsConnected());
        }
    }

    void sameSocketRetriesAfterWrongPassword()
    {
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        SocksFixture proxy({.kind = SocksFixture::Kind::Microsocks, .user = "alice", .password = "s3cret"});
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));

        ProxySock s;
        Recorder r(s);
        r.onConnectedWrite = registration("retry");
        aimAt(s, proxy.port(), 5, "127.0.0.1", irc.plainPort());
        s.proxyUsername = "alice";
        s.proxyPassword = "wrong";
        s.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(r.events.contains("ProxyBadPassword"), TestSupport::WaitLimitMs);
        // The failed attempt leaves sentPass set, so the next attempt starts from stale flags.
        QVERIFY(s.sentPass);

        // The flags of the failed attempt are cleared when the proxy answers again.
        bool staleFlagsSeen = false;
        // Replacing the handler also stops the Recorder from noting ProxyConnected, which is why
        // the final event list starts at Connected.
        s.on.ProxyConnected = [&](ProxySock& p) { staleFlagsSeen = p.sentPass; };
        r.events.clear();
        // The same socket object retries with the right password.
        s.proxyPassword = "s3cret";
        s.Connect();
        QTRY_VERIFY2_WITH_TIMEOUT(r.data.contains(" 001 retry "), qPrintable(r.data), TestSupport::WaitLimitMs);
        QVERIFY(staleFlagsSeen); // the handler runs before the reset
        QVERIFY(s.proxyLinked);
        QCOMPARE(r.events, (QStringList{"Connected", "DataAvailable"}));
    }

    void dante_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("SOCKS 4") << 4;
        QTest::newRow("SOCKS 5") << 5;
    }

    void dante()
    {
        QFETCH(int, version);
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        // The proxy requires no credentials.
        SocksFixture proxy({.kind = SocksFixture::Kind::Dante, .user = {}, .password = {}});
        QVERIFY2(proxy.start(), qPrintable(proxy.output()));

        // Registration through the tunnel.
        ProxySock s;
        Recorder r(s);
        r.onConnectedWrite = registration("viadante");
        aimAt(s, proxy.port(), version, "127.0.0.1", irc.plainPort());
        // The user name goes out as the SOCKS 4 user id. For SOCKS 5 it makes the greeting offer
        // user/password as well, which the proxy may decline.
        s.proxyUsername = "kavo";
        s.Connect();
        QTRY_VERIFY2_WITH_TIMEOUT(r.data.contains(" 001 viadante "), qPrintable(r.data + proxy.output()),
                                  TestSupport::WaitLimitMs);
        QCOMPARE(r.events, (QStringList{"ProxyConnected", "Connected", "DataAvailable"}));

        // A destination nobody listens on: the proxy refuses the request.
        ProxySock refused;
        Recorder rr(refused);
        // The proxy is asked for a loopback port where nothing listens.
        aimAt(refused, proxy.port(), version, "127.0.0.1", TestSupport::freeLoopbackPort());
        refused.Connect();
        QTRY_VERIFY2_WITH_TIMEOUT(rr.events.size() >= 2, qPrintable(proxy.output()), TestSupport::WaitLimitMs);
        // For both versions the proxy's refusal surfaces as ProxyIncompatibleVersion.
        QCOMPARE(rr.events, (QStringList{"ProxyConnected", "ProxyIncompatibleVersion"}));
    }
};

QTEST_MAIN(TestProxySock)
#include "tst_proxysock.moc"
