// DCC against a real irssi through a real ngircd: files both ways, active and
// passive, compared by SHA-256 (names with blanks included), and chats offered
// by either side with lines both ways.
#include "dcc/dccsockets.h"
#include "irc/irctestsocket.h"
#include "support/freeport.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>

namespace {
using TestSupport::fileSha256;

// Fills the buffer 32 bits at a time, so the 1500000-byte files used here take 375000 random
// words; writes it as name in dir and returns the path writeFile gives.
QString writeRandom(TestSupport::TempDir& dir, const QString& name, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return dir.writeFile(name, data);
}
} // namespace

// One ngircd, one irssi named irpeer and kavo, a live TestIRCSocket, are shared by every test;
// files holds what is sent and saved receives what kavo accepts.
class TestDCCIrssi : public QObject
{
    Q_OBJECT

    std::unique_ptr<NgircdFixture> server;
    std::unique_ptr<IrssiPeer> irssi;
    std::unique_ptr<TestIRCSocket> kavo;
    TestSupport::TempDir files;
    TestSupport::TempDir saved;

    // What both sides said and showed, for a failure note (QtTest shortens its own).
    bool explain(bool ok)
    {
        // Prints only on failure and returns ok unchanged, so it can wrap a QVERIFY condition;
        // with 25 console lines, mid starts at 15 and shows the last ten.
        if (!ok)
            qWarning().noquote() << kavo->events.join(u'\n') << '\n'
                                 << kavo->consoleLines.mid(qMax(0, kavo->consoleLines.size() - 10)).join(u'\n') << '\n'
                                 << irssi->output();
        return ok;
    }

    // Accepts every file offer into the saved folder under its safe name.
    void acceptFiles()
    {
        // The event text nick|uid|offered name is what filesFromIrssi matches with hasEvent.
        kavo->on.DCCfileInviteReceived = [this](IRCSocket& s, const QString& nick, const QString&, const QString&,
                                                qint64 uid, DCCFileLink* t) {
            kavo->events << QStringLiteral("DCCfileInviteReceived|%1|%2|%3").arg(nick).arg(uid).arg(t->offeredName());
            s.sndDCCFileAccept(uid, saved.filePath(DCCSockets::safeFileName(t->offeredName())), true);
        };
    }

private slots:
    void initTestCase()
    {
        if (!IrssiPeer::available())
            QSKIP("irssi or tmux is not installed");
        server = std::make_unique<NgircdFixture>();
        QVERIFY2(server->start(), qPrintable(server->output()));
        irssi = std::make_unique<IrssiPeer>("irpeer");
        QVERIFY2(irssi->start(server->plainPort()), qPrintable(irssi->output()));

        kavo = std::make_unique<TestIRCSocket>();
        kavo->live = true;
        kavo->dccMaker = &DCCSockets::maker();
        kavo->ircNick = "kavo";
        kavo->ircUser = "kavo";
        kavo->ircName = "KAVO test";
        kavo->Address = "127.0.0.1";
        kavo->Port = server->plainPort();
        // Asked for the address kavo is reachable at, it answers loopback, where the server and
        // irssi run too.
        kavo->on.getExternalIP = [](IRCSocket&) { return QStringLiteral("127.0.0.1"); };
        kavo->Connect();
        // File offers are accepted only once kavo is registered.
        QVERIFY(QTest::qWaitFor([&] { return kavo->weAreGood; }, TestSupport::WaitLimitMs));
        acceptFiles();
    }
    void cleanupTestCase()
    {
        // Torn down in the reverse order of creation: kavo before irssi, irssi before the server.
        kavo.reset();
        irssi.reset();
        server.reset();
    }
    void init()
    {
        // kavo is null when initTestCase skipped before making it.
        if (kavo)
            kavo->take();
    }

    void filesFromIrssi_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passive");
        QTest::newRow("active") << "from irssi.bin" << false;
        QTest::newRow("passive") << "passive-from-irssi.bin" << true;
    }
    void filesFromIrssi()
    {
        QFETCH(QString, name);
        QFETCH(bool, passive);
        const QString path = writeRandom(files, name, 1500000);
        // The path is quoted because the names contain blanks.
        irssi->type(QStringLiteral("/dcc send %1%2 \"%3\"").arg(passive ? "-passive " : "", "kavo", path));
        QVERIFY(explain(kavo->waitEvent("DCCFileComplete", TestSupport::WaitLimitMs)));
        QVERIFY(kavo->hasEvent("DCCfileInviteReceived|irpeer|"));
        QVERIFY(kavo->hasEvent(QStringLiteral("DCCfileInviteReceived|irpeer|%1|%2").arg(kavo->LowestUID).arg(name)));
        // Compared under the plain name, so safeFileName must keep these names, blank and hyphens
        // included, as they are.
        QCOMPARE(fileSha256(saved.filePath(name)), fileSha256(path));
        QVERIFY(!kavo->hasEvent("DCCFileSocketError"));
    }

    void filesToIrssi_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passive");
        QTest::newRow("active") << "to irssi.bin" << false;
        QTest::newRow("passive") << "passive-to-irssi.bin" << true;
    }
    void filesToIrssi()
    {
        QFETCH(QString, name);
        QFETCH(bool, passive);
        const QString path = writeRandom(files, name, 1500000);
        // Port 0 asks for a passive offer; an active one listens on a free loopback port.
        DCCFileLink* t =
            kavo->sndDCCFileInvite("irpeer", "127.0.0.1", passive ? 0 : TestSupport::freeLoopbackPort(), path);
        QVERIFY(t);
        const qint64 uid = t->transferUID();
        QVERIFY(explain(kavo->waitEvent(QStringLiteral("DCCFileComplete|%1").arg(uid), TestSupport::WaitLimitMs)));
        const QString got = QDir(irssi->downloadFolder()).filePath(name);
        // Polled, since the file on irssi's side may still be growing when kavo reports its send
        // complete.
        QVERIFY(QTest::qWaitFor([&] { return fileSha256(got) == fileSha256(path); }, TestSupport::WaitLimitMs));
    }

    void chatOfferedByIrssi()
    {
        // Checks that the offer came from loopback, then accepts it.
        kavo->on.DCCchatInviteReceived = [](IRCSocket& s, const QString& nick, const QString&, const QString&,
                                            DCCChatLink* chat) {
            QCOMPARE(chat->peerAddress(), QString("127.0.0.1"));
            s.sndDCCChatAccept(chat, true);
            Q_UNUSED(nick);
        };
        irssi->type("/dcc chat kavo");
        QVERIFY(explain(kavo->waitEvent("DCCchatConnected|irpeer", TestSupport::WaitLimitMs)));
        // We may be connected before irssi has taken the connection in; a
        // line typed before that goes nowhere, so it is typed again.
        QVERIFY(explain(QTest::qWaitFor(
            [&] {
                // Each try waits up to 3 s for the line, within 20 s overall.
                irssi->type("/msg =kavo first line from irssi");
                return kavo->waitEvent("DCCchatMsgReceived|irpeer|first line from irssi", 3000);
            },
            20000)));
        kavo->sndDCCChatMsg("irpeer", "answer from kavo");
        // Brings the chat window onto irssi's screen, where waitForScreen looks.
        irssi->type("/window goto =kavo");
        QVERIFY(explain(irssi->waitForScreen("answer from kavo")));
        irssi->type("/dcc close chat kavo");
        QVERIFY(kavo->waitEvent("DCCchatDisconnected|irpeer"));
        QVERIFY(kavo->DCCchatSockets.isEmpty());
        // Cleared, so later chat offers are not accepted by this handler.
        kavo->on.DCCchatInviteReceived = nullptr;
    }

    void chatOfferedToIrssi()
    {
        DCCChatLink* chat =
            kavo->sndDCCChatInvite("irpeer", "127.0.0.1", TestSupport::freeLoopbackPort(), "DEDIDEZ-0-0");
        QVERIFY(chat);
        QVERIFY(explain(kavo->waitEvent("DCCchatConnected|irpeer", TestSupport::WaitLimitMs)));
        kavo->sndDCCChatMsg(chat, "hello irssi\nsecond line");
        irssi->type("/window goto =kavo");
        // The two lines sent with one call both show up on irssi's screen.
        QVERIFY(explain(irssi->waitForScreen("second line")));
        QVERIFY(irssi->screen().contains("hello irssi"));
        irssi->type("/msg =kavo reply from irssi");
        QVERIFY(kavo->waitEvent("DCCchatMsgReceived|irpeer|reply from irssi"));
        kavo->sndDCCChatDisconnect(chat);
        // Checked without waiting: the disconnect takes the chat out of DCCchatSockets at once.
        QVERIFY(kavo->DCCchatSockets.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDCCIrssi)
#include "tst_dcc_irssi.moc"
