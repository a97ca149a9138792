// The socket shell over a real TCP connection, against a scripted loopback
// server that sends exact bytes: registration, line cutting across reads,
// charsets both ways, CTCP answers, DCC offers and answers, QUIT and errors.
#include "irctestsocket.h"
#include "support/fakeclock.h"
#include "support/scriptedserver.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <ctime>

class TestIRCSocketScripted : public QObject
{
    Q_OBJECT

    // Resident memory now, with the peak started over from it.
    static qint64 startMemoryWatch()
    {
        if (!TestSupport::resetMemoryPeak())
            qWarning("the memory peak cannot be reset: the figure is the peak of the whole run");
        return TestSupport::memoryBytes("VmRSS");
    }

    // A live client connected to srv and registered as "me".
    static void open(TestIRCSocket& s, ScriptedServer& srv)
    {
        s.live = true;
        s.ircNick = "me";
        s.ircUser = "kavo";
        s.ircName = "Kavo Test";
        s.Address = "127.0.0.1";
        s.Port = srv.port();
        s.Connect();
    }

private slots:
    void registrationAndLineCutting()
    {
        ScriptedServer srv;
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("NICK me\r\nUSER kavo . . :Kavo Test\r\n"));
        QVERIFY(s.waitEvent("Connected"));
        QVERIFY(s.Connected);

        // A line split across reads, a bare LF inside CR LF, and a PING cut in two.
        srv.sendPieces({":irc 001 me :Wel", "come\r", "\n:irc 375 me :motd\n:irc 376 me :end\r\nPING :ab", "c\r\n"});
        QVERIFY(srv.waitForReceived("PONG :abc\r\n"));
        QVERIFY(s.weAreGood);
        QCOMPARE(s.take(), (QStringList{"Connected", "welcomeMsgReceived|Welcome", "motdReceived", "motdEndReceived"}));
        QCOMPARE(s.serverLineEnding, QString("\r\n"));

        // ISO-8859-1 announced in 005: bytes decoded and encoded in it.
        srv.send(":irc 005 me NICKLEN=30 CHARSET=ISO-8859-1 :are supported\r\n:a!b@c PRIVMSG me :caf\xe9\r\n");
        QVERIFY(s.waitEvent("privChatReceived"));
        QCOMPARE(s.take(), QStringList{"privChatReceived|a|b|c|caf\u00e9"});
        s.sndPrivMsg("a", "d\u00e9j\u00e0");
        QVERIFY(srv.waitForReceived("PRIVMSG a :d\xe9j\xe0\r\n"));

        // Channel list rows and load errors; a prefix without "!".
        srv.send(":irc 321 me Channel :Users Name\r\n:irc 322 me #k 3 :[+nt] hello\r\n:irc 323 me :End\r\n"
                 ":irc 263 me LIST :busy\r\n:irc 421 me LIST :Unknown command\r\n:bob@h.example NOTICE me :x\r\n");
        QVERIFY(s.waitEvent("noticeReceived"));
        QCOMPARE(s.take(), (QStringList{"channelsListStart", "channelsListDataReceived|#k|3|hello|nt",
                                        "channelsListEndReceived", "channelsListLoadError|1000",
                                        "channelsListLoadError|1001", "noticeReceived|bob||h.example|x||"}));
        QVERIFY(!s.consoleLines.contains(":irc 322 me #k 3 :[+nt] hello"));

        // QUIT reaches the server before the connection is closed.
        s.sndQuit("see you");
        QVERIFY(srv.waitForReceived("QUIT :see you\r\n"));
        QVERIFY(srv.waitForDisconnected());
        QVERIFY(!s.Connected);
    }

    void lfOnlyServer()
    {
        ScriptedServer srv;
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.sendPieces({":irc 001 me :hi\n:irc 422 me :no motd\n", ":a!b@c PRIVMSG #r :x\r\n"});
        QVERIFY(s.waitEvent("chatReceived"));
        QCOMPARE(s.serverLineEnding, QString("\n"));
        QVERIFY(s.weAreGood);
        QCOMPARE(s.take(),
                 (QStringList{"Connected", "welcomeMsgReceived|hi", "motdMissing", "chatReceived|#r|a|b|c|x\r"}));
    }

    // The answers' exact bytes, with the process's zone pinned five and a half
    // hours east of UTC for TIME.
    void ctcpAnswers()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "IST-5:30");
        tzset();
        const auto restoreTz = qScopeGuard([&] {
            if (oldTz.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", oldTz);
            tzset();
        });
        ScriptedServer srv;
        TestIRCSocket s;
        s.versionReply = "KAVO IRC v0.6.2 for Mac OS X";
        // Automatic answers are spaced out; here every line comes 2 s after the
        // one before, so each request is answered.
        FakeClock clock;
        s.on.Console_Write = [&](IRCSocket&, const QString&) { clock.advanceMs(2000); };
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.clearReceived();
        srv.send(":p!u@h PRIVMSG me :\x01PING 1234 5678\x01\r\n:p!u@h PRIVMSG me :\x01VERSION\x01\r\n"
                 ":p!u@h PRIVMSG #c :\x01VERSION\x01\r\n:p!u@h PRIVMSG me :\x01TIME\x01\r\n");
        QVERIFY(srv.waitForReceived(" 0530\x01\r\n"));
        const QByteArray got = srv.received();
        static const QRegularExpression expected(
            QStringLiteral("^NOTICE p :\x01PING 1234 5678\x01\r\n"
                           "NOTICE p :\x01VERSION KAVO IRC v0.6.2 for Mac OS X\x01\r\n"
                           "NOTICE p :\x01TIME \\d{4}-\\d\\d-\\d\\d "
                           "\\d\\d:\\d\\d:\\d\\d 0530\x01\r\n$"));
        QVERIFY2(expected.match(QString::fromLatin1(got)).hasMatch(), got.constData());
        QCOMPARE(s.take(),
                 (QStringList{"Connected", "versionRequestReceived|p", "chatReceived|#c|p|u|h|\x01VERSION\x01"}));
    }

    void dccOffersAndAnswers()
    {
        ScriptedServer srv;
        ScriptedServer peer; // where the answer to our passive offer points
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));

        // Our own passive offer to bob, still waiting (UID 1).
        auto* ours = FakeDCCMaker::file(s.dcc.makeFile(s, "bob", "file.bin", true, 3000, s.getUID()));
        s.DCCFileSockets.prepend(ours);

        const QByteArray port = QByteArray::number(peer.port());
        srv.send(":bob!b@h PRIVMSG me :\x01"
                 "DCC CHAT chat 2130706433 17000\x01\r\n"
                 ":bob!b@h PRIVMSG me :\x01"
                 "DCC SEND \"quoted.bin\" 2130706433 17001 1500000\x01\r\n"
                 ":bob!b@h PRIVMSG me :\x01"
                 "DCC SEND payload.bin 16843009 0 3000000 43\x01\r\n"
                 // forged answer from another nick: ignored
                 ":eve!e@h PRIVMSG me :\x01"
                 "DCC SEND file.bin 2130706433 " +
                 port +
                 " 3000 1\x01\r\n"
                 // the real answer: connects our transfer
                 ":bob!b@h PRIVMSG me :\x01"
                 "DCC SEND file.bin 2130706433 " +
                 port +
                 " 3000 1\x01\r\n"
                 ":bob!b@h PRIVMSG me :marker\r\n");
        QVERIFY(s.waitEvent("privChatReceived"));
        QCOMPARE(s.take(), (QStringList{"Connected", "DCCchatInviteReceived|bob|b|h|chat:bob",
                                        "DCCfileInviteReceived|bob|b|h|2|file:2",
                                        "DCCfileInviteReceived|bob|b|h|3|file:3", "privChatReceived|bob|b|h|marker"}));
        QCOMPARE(s.DCCchatSockets.size(), 1);
        QCOMPARE(s.DCCFileSockets.size(), 3);
        QCOMPARE(s.DCCFileSockets[0]->transferUID(), qint64(3));
        QCOMPARE(s.DCCFileSockets[0]->passiveToken(), QString("43"));
        QCOMPARE(s.DCCFileSockets[0]->peerPort(), 0);
        QCOMPARE(s.DCCFileSockets[1]->offeredName(), QString("quoted.bin"));
        QCOMPARE(s.DCCFileSockets[1]->peerPort(), 17001);
        QCOMPARE(s.DCCFileSockets[1]->offeredSize(), qint64(1500000));
        QCOMPARE(s.DCCFileSockets[2], ours);
        // The genuine answer connected our transfer, once.
        QCOMPARE(ours->calls, QStringList{"connect"});
        QCOMPARE(ours->port, int(peer.port()));
    }

    void serverCloseIsAnError()
    {
        ScriptedServer srv;
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.send(":irc 001 me :hi\r\n:irc 376 me :end\r\n");
        QTRY_VERIFY(s.weAreGood);
        srv.close();
        QVERIFY(s.waitEvent("Error"));
        QCOMPARE(s.LastErrorCode(), int(SocketError::PeerClosed));
        QVERIFY(!s.Connected);
        QVERIFY(!s.weAreGood);
    }

    // A handler that waits in a prompt (a nested event loop, as a modal dialog
    // runs one) must not cost the connection: the server's PINGs are answered
    // while it waits, and every other line waits, in order, until it returns. A
    // PING cut across reads and a second prompt queued behind the first work
    // alike.
    void pingsAnsweredWhileAHandlerWaits()
    {
        ScriptedServer srv;
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        QVERIFY(s.waitEvent("Connected"));
        s.take();
        srv.clearReceived();
        int prompts = 0;
        bool answeredInPrompt = true;
        s.on.nickNameInUseError = [&](IRCSocket&) {
            const QString n = QString::number(++prompts);
            s.events.append("prompt " + n + " open");
            if (prompts == 1) {
                srv.send("PING :one\r\n:a!b@c PRIVMSG me :first\r\nPING :two\r\n:irc 433 * me :in use\r\nPI");
                answeredInPrompt &= srv.waitForReceived("PONG :two\r\n");
                srv.send("NG :three\r\n:a!b@c PRIVMSG me :second\r\n");
                answeredInPrompt &= srv.waitForReceived("PONG :three\r\n");
            } else {
                srv.send("PING :four\r\n");
                answeredInPrompt &= srv.waitForReceived("PONG :four\r\n");
            }
            s.events.append("prompt " + n + " closed");
        };
        srv.send(":irc 001 me :hi\r\n:irc 433 * me :in use\r\nPING :zero\r\n");
        QVERIFY(s.waitEvent("privChatReceived|a|b|c|second"));
        QVERIFY(answeredInPrompt);
        QCOMPARE(s.take(), (QStringList{"welcomeMsgReceived|hi", "prompt 1 open", "prompt 1 closed",
                                        "privChatReceived|a|b|c|first", "prompt 2 open", "prompt 2 closed",
                                        "privChatReceived|a|b|c|second"}));
        QCOMPARE(srv.received(), QByteArray("PONG :zero\r\nPONG :one\r\nPONG :two\r\nPONG :three\r\nPONG :four\r\n"));
        // Nothing was kept back twice: later lines flow as before.
        srv.send("PING :five\r\n:a!b@c PRIVMSG me :third\r\n");
        QVERIFY(s.waitEvent("privChatReceived|a|b|c|third"));
        QVERIFY(srv.waitForReceived("PONG :five\r\n"));
        QCOMPARE(srv.received().count("PONG"), 6);
    }

    // Every way a PING can already sit behind the line that opens a prompt, or
    // arrive while one is up: it is answered while the prompt is still up, the
    // lines around it wait in order, and it is not answered twice.
    void pingAnsweredDuringEveryPrompt_data()
    {
        QTest::addColumn<QByteArray>("terminator"); // of the server's first lines
        QTest::addColumn<QByteArray>("opening");    // one write: the prompt's line and what follows
        QTest::addColumn<QByteArray>("during");     // sent while the prompt is up
        const QByteArray after = ":a!b@c PRIVMSG me :after\r\n";
        QTest::newRow("474 and PING in one read")
            << QByteArray("\r\n") << ":irc 474 me #c :Cannot join channel (+b)\r\nPING :x\r\n" + after << QByteArray();
        QTest::newRow("433 and PING in one read")
            << QByteArray("\r\n") << ":irc 433 * me :Nickname already in use\r\nPING :x\r\n" + after << QByteArray();
        QTest::newRow("our KICK and PING in one read")
            << QByteArray("\r\n") << ":op!u@h KICK #c me :out\r\nPING :x\r\n" + after << QByteArray();
        QTest::newRow("the prompt's line ends in a bare LF")
            << QByteArray("\r\n") << ":irc 474 me #c :Cannot join channel (+b)\nPING :x\r\n" + after << QByteArray();
        QTest::newRow("a line with a bare LF before the PING, in one read")
            << QByteArray("\r\n") << ":irc 433 * me :in use\r\n:a!b@c PRIVMSG me :lf\nPING :x\r\n" + after
            << QByteArray();
        QTest::newRow("after a bare LF, during the prompt")
            << QByteArray("\r\n") << QByteArray(":op!u@h KICK #c me :out\r\n")
            << ":a!b@c PRIVMSG me :lf\nPING :x\r\n" + after;
        QTest::newRow("LF server, PING in one read")
            << QByteArray("\n") << QByteArray(":irc 433 * me :in use\nPING :x\n:a!b@c PRIVMSG me :after\n")
            << QByteArray();
    }
    void pingAnsweredDuringEveryPrompt()
    {
        QFETCH(QByteArray, terminator);
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, during);
        ScriptedServer srv;
        TestIRCSocket s;
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.send(":irc 001 me :hi" + terminator);
        QVERIFY(s.waitEvent("welcomeMsgReceived"));
        s.take();
        srv.clearReceived();
        bool answered = false;
        const auto prompt = [&] {
            s.events.append("prompt open");
            if (!during.isEmpty())
                srv.send(during);
            answered = srv.waitForReceived("PONG :x\r\n", 0, TestSupport::WaitLimitMs);
            s.events.append("prompt closed");
        };
        s.on.nickNameInUseError = [&](IRCSocket&) { prompt(); };
        s.on.areBannedFromChanReceived = [&](IRCSocket&, const QString&) { prompt(); };
        s.on.haveBeenKickedReceived = [&](IRCSocket&, const QString&) { prompt(); };
        srv.send(opening);
        QVERIFY(s.waitEvent("privChatReceived|a|b|c|after"));
        QVERIFY(answered);
        QStringList events = s.take();
        events.removeAll("privChatReceived|a|b|c|lf");
        QCOMPARE(events, (QStringList{"prompt open", "prompt closed", "privChatReceived|a|b|c|after"}));
        srv.send("PING :sync" + terminator);
        QVERIFY(srv.waitForReceived("PONG :sync\r\n"));
        QCOMPARE(srv.received(), QByteArray("PONG :x\r\nPONG :sync\r\n"));
    }

    // A server that keeps sending while a prompt is up: the client holds at
    // most MaxHeldBytes and then stops reading, so the server is held back;
    // once the prompt closes every line comes, in order. The first held line
    // opens a second prompt, while the rest are still held: nothing is held
    // twice, and what the client gains in memory over both stays close to the
    // bound, well below what the server sent.
    void heldLinesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("terminator");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }
    void heldLinesAreBounded()
    {
        QFETCH(QByteArray, terminator);
        ScriptedServer srv;
        TestIRCSocket s(false);
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.send(":irc 001 me :hi" + terminator);
        QTRY_VERIFY(s.Connected && !s.serverLineEnding.isEmpty());
        const QByteArray padding(200, 'x');
        qint64 sentLines = 0;
        qint64 gotLines = 0;
        bool inOrder = true;
        qsizetype mostHeld = 0;
        qint64 mostUnread = 0;
        qint64 sent = 0;
        int prompts = 0;
        qint64 stuck = 0; // bytes the server could not hand to the kernel at the end
        qint64 before = -1;
        qint64 growth = -1;
        s.on.privChatReceived = [&](IRCSocket&, const QString&, const QString&, const QString&, const QString& text) {
            inOrder = inOrder && QStringView(text).first(text.indexOf(u' ')) == QString::number(gotLines++);
        };
        s.on.nickNameInUseError = [&](IRCSocket&) {
            if (++prompts == 1) {
                before = startMemoryWatch();
                srv.send(":irc 433 * me :still in use" + terminator);
            }
            // Send until the server's own buffer stays full, or far past the bound.
            QElapsedTimer idle;
            idle.start();
            qint64 lastLeft = -1;
            while (sent < IRCSocket::MaxHeldBytes + (48 << 20) && idle.elapsed() < 1500) {
                const qint64 left = srv.bytesToWrite();
                if (left < (1 << 20)) {
                    QByteArray batch;
                    while (batch.size() < (1 << 20))
                        batch += ":a!b@c PRIVMSG me :" + QByteArray::number(sentLines++) + ' ' + padding + terminator;
                    srv.send(batch);
                    sent += batch.size();
                }
                if (left != lastLeft || left == 0)
                    idle.restart();
                lastLeft = left;
                QTest::qWait(5);
                mostHeld = qMax(mostHeld, s.heldBytes());
                mostUnread = qMax(mostUnread, s.BytesAvailable());
            }
            stuck = srv.bytesToWrite();
            growth = TestSupport::memoryBytes("VmHWM") - before;
        };
        srv.send(":irc 433 * me :in use" + terminator);
        QTRY_VERIFY_WITH_TIMEOUT(prompts == 2 && stuck > 0 && gotLines == sentLines, TestSupport::WaitLimitMs);
        QVERIFY(inOrder);
        QVERIFY2(mostHeld <= IRCSocket::MaxHeldBytes, qPrintable(QString::number(mostHeld)));
        QVERIFY2(mostHeld > IRCSocket::MaxHeldBytes / 2, qPrintable(QString::number(mostHeld)));
        // The socket keeps its read limit, and a read that asks a byte more than
        // is buffered (to make Qt look at the network again) may leave one read
        // ahead of Qt's own device buffer (16 KiB) beside it.
        QVERIFY2(mostUnread <= IRCSocket::WaitingReadLimit + 16 * 1024, qPrintable(QString::number(mostUnread)));
        qInfo("two prompts up while the server sent %.1f MB: at most %.1f MB held, memory grew by %.1f MB", sent / 1e6,
              mostHeld / 1e6, growth / 1e6);
        QVERIFY2(growth >= 0 && growth < 150'000'000, qPrintable(QString::number(growth)));
        QVERIFY2(growth < IRCSocket::MaxHeldBytes + 24'000'000, qPrintable(QString::number(growth)));
        // The connection is read as usual again.
        srv.send("PING :after" + terminator);
        QVERIFY(srv.waitForReceived("PONG :after\r\n"));
    }

    // The channel list of the largest networks (200,000 rows, some 19 MB)
    // behind a "Cannot join" alert: it is held whole, so the PING behind it is
    // answered while the alert is up, and every row comes, in order, once the
    // alert closes.
    void aHugeChannelListBehindAnAlert()
    {
        constexpr int rows = 200'000;
        const auto row = [](int i) {
            return QByteArray(":irc.example.net 322 me #channel-") + QByteArray::number(i) + ' ' +
                   QByteArray::number(3 + i % 500) + " :[+nt] a topic of the usual length for channel " +
                   QByteArray::number(i) + "\r\n";
        };
        ScriptedServer srv;
        TestIRCSocket s(false);
        open(s, srv);
        QVERIFY(srv.waitForConnection());
        QVERIFY(srv.waitForReceived("USER"));
        srv.send(":irc 001 me :hi\r\n");
        QTRY_VERIFY(s.Connected && !s.serverLineEnding.isEmpty());
        srv.clearReceived();

        int gotRows = 0;
        int rowsWhileUp = -1;
        bool inOrder = true;
        bool ended = false;
        bool answered = false;
        qint64 sent = 0;
        qint64 growth = -1;
        s.on.channelsListDataReceived = [&](IRCSocket&, const QString& channel, qint64, const QString&,
                                            const QString&) {
            inOrder = inOrder && QStringView(channel).sliced(9) == QString::number(gotRows++);
        };
        s.on.channelsListEndReceived = [&](IRCSocket&) { ended = true; };
        s.on.areBannedFromChanReceived = [&](IRCSocket&, const QString&) {
            const qint64 before = startMemoryWatch();
            srv.send(":irc.example.net 321 me Channel :Users  Name\r\n");
            QElapsedTimer sending;
            sending.start();
            for (int i = 0; i < rows && sending.elapsed() < 30000;) {
                // In batches, so that the server's side of the test holds little.
                if (srv.bytesToWrite() > (1 << 20)) {
                    QTest::qWait(1);
                    continue;
                }
                QByteArray batch;
                for (const int last = qMin(rows, i + 5000); i < last; ++i)
                    batch += row(i);
                srv.send(batch);
                sent += batch.size();
            }
            srv.send(":irc.example.net 323 me :End of /LIST\r\nPING :behind\r\n");
            answered = srv.waitForReceived("PONG :behind\r\n", 0, TestSupport::WaitLimitMs);
            growth = TestSupport::memoryBytes("VmHWM") - before;
            rowsWhileUp = gotRows;
        };
        srv.send(":irc.example.net 474 me #c :Cannot join channel (+b)\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(ended, TestSupport::WaitLimitMs);
        QVERIFY2(answered, qPrintable(QStringLiteral("%1 bytes sent").arg(sent)));
        QCOMPARE(rowsWhileUp, 0);
        QCOMPARE(gotRows, rows);
        QVERIFY(inOrder);
        QVERIFY2(sent > 18'000'000, qPrintable(QString::number(sent)));
        qInfo("%d LIST rows (%.1f MB) behind an alert: memory grew by %.1f MB while it was up", rows, sent / 1e6,
              growth / 1e6);
        QVERIFY2(growth >= 0 && growth < 150'000'000, qPrintable(QString::number(growth)));
        QCOMPARE(srv.received(), QByteArray("PONG :behind\r\n"));
    }

    void refusedConnection()
    {
        TestIRCSocket s;
        ScriptedServer srv;
        const quint16 port = srv.port();
        srv.stopListening();
        s.live = true;
        s.Address = "127.0.0.1";
        s.Port = port;
        s.Connect();
        QVERIFY(s.waitEvent("Error"));
        QCOMPARE(s.LastErrorCode(), int(SocketError::ConnectionRefused));
        QVERIFY(!s.hasEvent("Connected"));
        QVERIFY(s.wire.isEmpty());
    }
};

QTEST_MAIN(TestIRCSocketScripted)
#include "tst_ircsocket_scripted.moc"
