// The server connection against a real ngircd on loopback: registration,
// PING/PONG, two clients seeing each other's commands, and the error replies.
#include "irctestsocket.h"
#include "support/ngircdfixture.h"

#include <QtTest>
#include <memory>

class TestIRCSocketNgircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<NgircdFixture> server;

    std::unique_ptr<TestIRCSocket> client(const QString& nick, quint16 port = 0, bool tls = false)
    {
        auto s = std::make_unique<TestIRCSocket>();
        s->options.stripChannelMsgs = s->options.stripPrivMsgs = true;
        s->live = true;
        s->ircNick = nick;
        s->ircUser = nick.left(8);
        s->ircName = "Real " + nick;
        s->Address = "127.0.0.1";
        s->Port = port ? port : server->plainPort();
        s->SSLEnabled = tls;
        s->Connect();
        return s;
    }
    // Forget what was seen so far, so the next wait sees only new events.
    static void fresh(TestIRCSocket& a, TestIRCSocket& b)
    {
        a.take();
        b.take();
    }
    static bool registered(TestIRCSocket& s)
    {
        return QTest::qWaitFor([&] { return s.weAreGood; }, TestSupport::WaitLimitMs);
    }

private slots:
    void initTestCase()
    {
        NgircdFixture::Options o;
        o.channels = {{"#locked", "", "k", "sesame"}, {"#invite", "", "i", ""}};
        o.extraLimits = {"PingTimeout = 2", "PongTimeout = 20"};
        server = std::make_unique<NgircdFixture>(o);
        QVERIFY2(server->start(), qPrintable(server->output()));
    }
    void cleanupTestCase() { server.reset(); }

    void registrationOnMotdEnd()
    {
        auto a = client("kavoreg");
        QVERIFY(registered(*a));
        QVERIFY(a->hasEvent("Connected"));
        QVERIFY(a->hasEvent("welcomeMsgReceived|"));
        QVERIFY(a->hasEvent("motdReceived"));
        QVERIFY(a->hasEvent("motdEndReceived"));
        QCOMPARE(a->ircNick, QString("kavoreg"));
        QCOMPARE(a->serverLineEnding, QString("\r\n"));
        QCOMPARE(a->consoleLines.value(0), QString("NICK kavoreg"));
        // The server's idle PING is answered and the connection stays up.
        QVERIFY(QTest::qWaitFor(
            [&] { return a->consoleLines.contains("PONG :" + server->serverName()) || a->wire.contains("PONG "); },
            15000));
        QTest::qWait(500);
        QVERIFY(a->Connected);
        QVERIFY(!a->hasEvent("Error"));
        a->sndQuit("done");
    }

    void registrationWithoutMotd()
    {
        NgircdFixture::Options o;
        o.motd = false;
        NgircdFixture bare(o);
        QVERIFY2(bare.start(), qPrintable(bare.output()));
        auto a = client("kavonomotd", bare.plainPort());
        QVERIFY(registered(*a));
        QVERIFY(a->hasEvent("motdMissing"));
        QVERIFY(!a->hasEvent("motdEndReceived"));
        a->sndQuit("done");
    }

    void registrationOverTLS()
    {
        NgircdFixture::Options o;
        o.tls = true;
        NgircdFixture secure(o);
        QVERIFY2(secure.start(), qPrintable(secure.output()));

        // Not trusted yet: the handshake fails, reported as a socket error, and
        // nothing was sent in the clear.
        auto untrusted = client("kavountrusted", secure.tlsPort(), true);
        QVERIFY(untrusted->waitEvent("Error"));
        QCOMPARE(untrusted->LastErrorCode(), int(SocketError::TLSFailure));
        QVERIFY(!untrusted->hasEvent("Connected"));
        QVERIFY(untrusted->wire.isEmpty());

        TCPSocket::setExtraCaCertificates(secure.caCertificates());
        auto a = client("kavotls", secure.tlsPort(), true);
        QVERIFY(registered(*a));
        QVERIFY(a->hasEvent("motdEndReceived"));
        a->sndQuit("done");
        TCPSocket::setExtraCaCertificates({});
    }

    void twoClientsSeeEachOther()
    {
        auto a = client("alice");
        auto b = client("bobby");
        QVERIFY(registered(*a));
        QVERIFY(registered(*b));
        fresh(*a, *b);
        a->sndJoin("#kavo", "");
        QVERIFY(a->waitEvent("usersListReceived|#kavo|@alice"));
        fresh(*a, *b);
        b->sndJoin("#kavo", "");
        QVERIFY(a->waitEvent("newUserReceived|#kavo|bobby|~bobby|127.0.0.1"));
        QVERIFY(b->waitEvent("usersListReceived|#kavo|"));
        fresh(*a, *b);
        a->sndTopic("#kavo", "a new topic");
        QVERIFY(b->waitEvent("topicReceived|#kavo|a new topic"));
        fresh(*a, *b);
        a->sndChat("#kavo", "hello \x02"
                            "bobby");
        QVERIFY(b->waitEvent("chatReceived|#kavo|alice|~alice|127.0.0.1|hello bobby"));
        fresh(*a, *b);
        a->sndAction("#kavo", "waves");
        QVERIFY(b->waitEvent("actionReceived|#kavo|alice|~alice|127.0.0.1|waves"));
        fresh(*a, *b);
        b->sndPrivMsg("alice", "psst");
        QVERIFY(a->waitEvent("privChatReceived|bobby|~bobby|127.0.0.1|psst"));
        fresh(*a, *b);
        a->sndOp("#kavo", "bobby");
        QVERIFY(b->waitEvent("modeChangeReceived|#kavo|+o|bobby"));
        fresh(*a, *b);
        b->sndNick("robert");
        QVERIFY(a->waitEvent("userChangedNickReceived|bobby|robert|~bobby|127.0.0.1"));
        QVERIFY(b->waitEvent("userChangedNickReceived|bobby|robert"));
        QCOMPARE(b->ircNick, QString("robert"));
        fresh(*a, *b);
        b->sndPart("#kavo");
        QVERIFY(a->waitEvent("userLeftReceived|#kavo|robert|~bobby|127.0.0.1"));
        fresh(*a, *b);
        b->sndJoin("#kavo", "");
        QVERIFY(b->waitEvent("newUserReceived|#kavo|robert"));
        fresh(*a, *b);
        a->sndKick("#kavo", "robert");
        QVERIFY(b->waitEvent("haveBeenKickedReceived|#kavo"));
        QVERIFY(a->waitEvent("kickReceived|#kavo|robert|~alice|127.0.0.1"));
        fresh(*a, *b);
        b->sndJoin("#kavo", "");
        QVERIFY(a->waitEvent("newUserReceived|#kavo|robert"));
        // QUIT reaches the server before the close: the other member sees its text.
        fresh(*a, *b);
        b->sndQuit("gone for lunch");
        QVERIFY(!b->Connected);
        // (ngircd puts the quit text in quotes)
        QVERIFY(a->waitEvent("userQuitReceived|robert|~bobby|127.0.0.1|\"gone for lunch\""));
        a->sndQuit("done");
    }

    void errorReplies()
    {
        auto a = client("errfirst");
        QVERIFY(registered(*a));
        auto b = client("errfirst"); // the same nick again
        QVERIFY(b->waitEvent("nickNameInUseError"));
        QVERIFY(!b->weAreGood);
        b->sndNick("errsecond");
        QVERIFY(registered(*b));

        a->sndWhois("nobody-here");
        QVERIFY(a->waitEvent("noSuckNickOrChannelError|nobody-here"));
        a->sndJoin("#locked", "");
        QVERIFY(a->waitEvent("channelBadKeyReceived|#locked"));
        a->sndJoin("#locked", "sesame");
        QVERIFY(a->waitEvent("newUserReceived|#locked|errfirst"));
        a->sndJoin("#invite", "");
        QVERIFY(a->waitEvent("inviteOnlyChannelReceived|#invite"));

        // An operator bans b from a channel, then b is refused; b cannot set a topic
        // where it is no operator (+t).
        a->sndJoin("#banned", "");
        QVERIFY(a->waitEvent("usersListReceived|#banned|@errfirst"));
        a->sndModeTopic("#banned", true);
        b->sndJoin("#banned", "");
        QVERIFY(a->waitEvent("newUserReceived|#banned|errsecond"));
        b->sndTopic("#banned", "mine");
        QVERIFY(b->waitEvent("notChannelOperatorReceived|#banned"));
        b->sndPart("#banned");
        QVERIFY(a->waitEvent("userLeftReceived|#banned|errsecond"));
        a->sndBan("#banned", "127.0.0.1");
        QVERIFY(a->waitEvent("modeChangeReceived|#banned|+b|*!*@127.0.0.1"));
        b->sndJoin("#banned", "");
        QVERIFY(b->waitEvent("areBannedFromChanReceived|#banned"));

        a->sndQuit("done");
        b->sndQuit("done");
    }
};

QTEST_MAIN(TestIRCSocketNgircd)
#include "tst_ircsocket_ngircd.moc"
