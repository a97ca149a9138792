// The real program, run as a user runs it: a fresh home whose settings hold a
// network marked for automatic connection on a real ngircd, watched from the
// server's side by a bot; an irc URL given to a second start; SIGTERM.
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"

#include <QProcess>
#include <QtTest>

using TestSupport::ClientProcess;
using TestSupport::IrcBot;

class TestClientConnecting : public QObject
{
    Q_OBJECT
private slots:
    void autoConnectURLAndQuit()
    {
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        IrcBot bot("watcher", irc.plainPort());
        QVERIFY(bot.connectAndRegister());
        for (const char* channel : {"#kavo-a", "#kavo-b", "#kavo-url"})
            QVERIFY(bot.join(channel));

        ClientProcess client;
        client.writeSettings([&] {
            // The channels as another writer stores them: CR LF between.
            Preferences::Networks = {
                TestSupport::autoConnectNetwork(irc.plainPort(), "kavoauto", "Auto Connect", "#kavo-a\r\n#kavo-b")};
            Preferences::IRCNick = "kavourl";
            Preferences::quitmsg = "see you";
            Preferences::loadChannelsOnConnect = false;
        });
        QVERIFY2(client.start(), qPrintable(client.log()));

        QVERIFY2(bot.waitForLine(":kavoauto!~kavoauto@127.0.0.1 JOIN :#kavo-a", TestSupport::WaitLimitMs),
                 qPrintable(bot.transcript()));
        int at = 0;
        QVERIFY(bot.waitForLine("JOIN :#kavo-a", 1000, 0, &at));
        QVERIFY2(bot.waitForLine(":kavoauto!~kavoauto@127.0.0.1 JOIN :#kavo-b", TestSupport::WaitLimitMs, at),
                 qPrintable(bot.transcript()));

        bot.ctcp("kavoauto", "VERSION");
        QVERIFY2(
            bot.waitForLine(
                ":kavoauto!~kavoauto@127.0.0.1 NOTICE watcher :\x01VERSION KAVO IRC v0.6.2 for Mac OS X\x01", 60000),
            qPrintable(bot.transcript()));

        // A second start hands its URL to the running client and ends.
        QProcess second;
        second.setProcessEnvironment(client.process().processEnvironment());
        second.start(ClientProcess::executable(), {QString("irc://127.0.0.1:%1/kavo-url").arg(irc.plainPort())});
        QVERIFY(second.waitForFinished(TestSupport::WaitLimitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(bot.waitForLine(":kavourl!~kavourl@127.0.0.1 JOIN :#kavo-url", TestSupport::WaitLimitMs),
                 qPrintable(bot.transcript()));

        // SIGTERM: the orderly quit, QUIT from every connection.
        const int before = bot.lineCount();
        QVERIFY2(client.quit(), qPrintable(client.log()));
        QVERIFY2(
            bot.waitForMatch(QRegularExpression("^:kavoauto!\\S+ QUIT :.*see you"), TestSupport::WaitLimitMs, before),
            qPrintable(bot.transcript()));
        QVERIFY2(
            bot.waitForMatch(QRegularExpression("^:kavourl!\\S+ QUIT :.*see you"), TestSupport::WaitLimitMs, before),
            qPrintable(bot.transcript()));
    }
};

QTEST_GUILESS_MAIN(TestClientConnecting)
#include "tst_client_connecting.moc"
