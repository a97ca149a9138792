// The real program receives a file from irssi: the offer is asked about in the
// program's own question dialog, accepted with the keyboard on a private X
// display, and the saved file matches the sent one by SHA-256. Scripted peers
// flood it with failing offers under "Accept all" (one failure alert at a
// time, no empty files left) and offer a name that is taken (the save dialog
// opens in the save folder with the safe name filled in).
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/freeport.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/privatenetwork.h"
#include "support/tempdir.h"
#include "support/xvfbdisplay.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using TestSupport::ClientProcess;
using TestSupport::IrcBot;
using TestSupport::XvfbDisplay;

using TestSupport::fileSha256;

namespace {

// The visible windows whose title is exactly the program's name: its alerts
// and questions (the connection window is named after its server).
QStringList alertWindows(XvfbDisplay& x)
{
    return x.visibleWindows("^KAVO IRC$");
}

// The settings of a client that joins #dcc on the test server as "kavo".
void configure(quint16 port, qint64 permission, const QString& saveTo)
{
    auto net = std::make_shared<IRCNetwork>("Test Net", "127.0.0.1", port, false);
    net->autoConnect = true;
    net->joinchannels = "#dcc";
    Preferences::Networks = {net};
    Preferences::IRCNick = "kavo";
    Preferences::loadChannelsOnConnect = false;
    Preferences::fileTransferPermission = permission;
    Preferences::SaveFilesTo = saveTo;
}

QByteArray ctcp(const QString& nick, const QString& body)
{
    return ("PRIVMSG " + nick + " :\x01" + body + "\x01").toUtf8();
}

} // namespace

class TestClientDCC : public QObject
{
    Q_OBJECT
private slots:
    void fileFromIrssiThroughTheQuestion()
    {
        if (!IrssiPeer::available() || !XvfbDisplay::available())
            QSKIP("irssi, tmux, Xvfb, openbox or xdotool is not installed");
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        IrcBot bot("watcher", irc.plainPort());
        QVERIFY(bot.connectAndRegister());
        QVERIFY(bot.join("#dcc"));
        IrssiPeer irssi("irpeer");
        QVERIFY2(irssi.start(irc.plainPort()), qPrintable(irssi.output()));

        TestSupport::TempDir folders;
        const QString saveTo = folders.makeFolder("saved");
        QByteArray data(400000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 13 + i / 509);
        const QString sent = folders.writeFile("holiday photos.bin", data);

        ClientProcess client;
        client.useDisplay(x.display());
        client.writeSettings([&] {
            auto net = std::make_shared<IRCNetwork>("Test Net", "127.0.0.1", irc.plainPort(), false);
            net->autoConnect = true;
            net->joinchannels = "#dcc";
            Preferences::Networks = {net};
            Preferences::IRCNick = "kavo";
            Preferences::loadChannelsOnConnect = false;
            Preferences::fileTransferPermission = 0;
            Preferences::SaveFilesTo = saveTo;
        });
        QVERIFY2(client.start(), qPrintable(client.log()));
        QVERIFY2(bot.waitForLine(":kavo!~kavo@127.0.0.1 JOIN :#dcc", TestSupport::WaitLimitMs),
                 qPrintable(bot.transcript()));

        irssi.type(QStringLiteral("/dcc send kavo \"%1\"").arg(sent));
        // The question comes up modal and in front; Return takes its default
        // button, "Accept". Until it is up, Return lands in an empty input
        // line, which sends nothing.
        const QString saved = saveTo + "/holiday photos.bin";
        const bool received = QTest::qWaitFor(
            [&] {
                if (fileSha256(saved) == fileSha256(sent))
                    return true;
                x.xdotool({"key", "Return"});
                QTest::qWait(TestSupport::ReadTheBoxMs);
                return false;
            },
            40000 + 4 * TestSupport::ReadTheBoxMs);
        QVERIFY2(received, qPrintable(client.log() + irssi.output()));
        QVERIFY2(client.quit(), qPrintable(client.log()));
    }

    // 50 offers from a routable address (on a loopback of the test's own)
    // under "Accept all": all taken unasked, all failing before a byte came,
    // half refused and half closed by the peer. Never more than one failure
    // alert is up, the failures that come meanwhile are told together, and
    // no empty file is left in the save folder.
    void floodOfFailingOffersUnderAcceptAll()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox or xdotool is not installed");
        TestSupport::PrivateNetwork net;
        if (!net.enter({"5.5.5.5"}))
            QSKIP(qPrintable(net.error()));
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        IrcBot bot("flooder", irc.plainPort());
        QVERIFY(bot.connectAndRegister());
        QVERIFY(bot.join("#dcc"));

        // The peer for the even offers takes the connection and closes it at once.
        QTcpServer closer;
        QVERIFY(closer.listen(QHostAddress("5.5.5.5"), 0));
        int taken = 0;
        QObject::connect(&closer, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = closer.nextPendingConnection()) {
                ++taken;
                s->close();
                s->deleteLater();
            }
        });

        TestSupport::TempDir folders;
        const QString saveTo = folders.makeFolder("saved");
        ClientProcess client;
        client.useDisplay(x.display());
        client.writeSettings([&] { configure(irc.plainPort(), 1, saveTo); });
        QVERIFY2(client.start(), qPrintable(client.log()));
        QVERIFY2(bot.waitForLine(":kavo!~kavo@127.0.0.1 JOIN :#dcc", TestSupport::WaitLimitMs),
                 qPrintable(bot.transcript()));

        // Two waves of offers: the second while the first wave's alert is up.
        constexpr int Offers = 50;
        const quint16 refusing = TestSupport::freeLoopbackPort(); // nothing listens on 5.5.5.5 there
        const auto offer = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const int port = i % 2 ? refusing : closer.serverPort();
                bot.send(
                    QString::fromUtf8(ctcp("kavo", QString("DCC SEND flood%1.bin 84215045 %2 1000").arg(i).arg(port))));
            }
        };
        offer(0, Offers / 2);

        // Each alert is looked at a while, then dismissed; until no more come.
        int alerts = 0, mostUp = 0;
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer overall;
        overall.start();
        while (quiet.elapsed() < 4000 && overall.elapsed() < 90000) {
            const QStringList up = alertWindows(x);
            mostUp = qMax(mostUp, int(up.size()));
            if (up.isEmpty()) {
                QTest::qWait(200);
                continue;
            }
            if (alerts == 0)
                offer(Offers / 2, Offers);
            // Failures go on arriving while it is up.
            for (int i = 0; i < 10; ++i) {
                QTest::qWait(150);
                mostUp = qMax(mostUp, int(alertWindows(x).size()));
            }
            ++alerts;
            x.xdotool({"windowactivate", "--sync", up.last(), "key", "Return"});
            QTest::qWait(300);
            quiet.restart();
        }
        QCOMPARE(taken, Offers / 2); // every offer was taken without a question
        QCOMPARE(mostUp, 1);
        QVERIFY2(alerts >= 2 && alerts <= 4, qPrintable(QString::number(alerts)));
        QCOMPARE(QDir(saveTo).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY2(client.quit(), qPrintable(client.log()));
    }

    // An offered name that is taken in the save folder: the save dialog opens
    // in that folder with the safe name filled in, so adding to the name
    // with the keyboard saves the file next to the one it would have replaced.
    void takenNameAskedInTheSaveFolder()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox or xdotool is not installed");
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        IrcBot bot("sender", irc.plainPort());
        QVERIFY(bot.connectAndRegister());
        QVERIFY(bot.join("#dcc"));

        const QByteArray data = QByteArray("the peer's file, ").repeated(100);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&peer, &QTcpServer::newConnection, [&] {
            QTcpSocket* s = peer.nextPendingConnection();
            s->write(data);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        });

        TestSupport::TempDir folders;
        const QString saveTo = folders.makeFolder("saved");
        const QString taken = folders.writeFile("saved/notes.txt", "mine");
        ClientProcess client;
        client.useDisplay(x.display());
        client.writeSettings([&] { configure(irc.plainPort(), 0, saveTo); });
        // Where the dialog opened before: the client's working folder.
        const QString elsewhere = folders.makeFolder("working");
        client.process().setWorkingDirectory(elsewhere);
        QVERIFY2(client.start(), qPrintable(client.log()));
        QVERIFY2(bot.waitForLine(":kavo!~kavo@127.0.0.1 JOIN :#dcc", TestSupport::WaitLimitMs),
                 qPrintable(bot.transcript()));

        bot.send(QString::fromUtf8(ctcp(
            "kavo", QString("DCC SEND ../../notes.txt 2130706433 %1 %2").arg(peer.serverPort()).arg(data.size()))));
        // The question (loopback offers are asked about); Return accepts, once
        // the question has been up and the keyboard quiet long enough.
        QVERIFY(QTest::qWaitFor([&] { return !alertWindows(x).isEmpty(); }, TestSupport::WaitLimitMs));
        QString dialog;
        QVERIFY(QTest::qWaitFor(
            [&] {
                x.xdotool({"search", "--onlyvisible", "--name", "^File already exists"}, &dialog, 3000);
                if (!dialog.isEmpty())
                    return true;
                if (const QStringList asked = alertWindows(x); !asked.isEmpty())
                    x.xdotool({"windowactivate", "--sync", asked.last(), "key", "Return"});
                QTest::qWait(TestSupport::ReadTheBoxMs);
                return false;
            },
            TestSupport::WaitLimitMs));
        QTest::qWait(500);
        x.xdotool({"windowactivate", "--sync", dialog.split('\n').last()});
        x.xdotool({"key", "End"});
        x.xdotool({"type", "--delay", "30", ".new"});
        x.xdotool({"key", "Return"});

        const QString saved = saveTo + "/notes.txt.new";
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return fileSha256(saved) == QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); },
                TestSupport::WaitLimitMs),
            qPrintable(QDir(elsewhere).entryList().join(' ') + client.log()));
        QCOMPARE(QFile(taken).size(), 4);
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList());
        QVERIFY2(client.quit(), qPrintable(client.log()));
    }
};

QTEST_GUILESS_MAIN(TestClientDCC)
#include "tst_client_dcc.moc"
