// The real client in a channel: the executable auto-connects to ngircd and
// joins a channel where a bot talks, acts, changes the client's modes, sets
// the topic and changes its nick, and others come and go. The client stays
// up, keeps answering the server's PINGs and quits in order.

#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"

#include <QtTest>
#include <algorithm>

using TestSupport::ClientProcess;
using TestSupport::IrcBot;

class TestChannelClient : public QObject
{
    Q_OBJECT
private slots:
    void survivesABusyChannel()
    {
        NgircdFixture::Options options;
        // The server pings an idle client after 2 s and drops it 3 s later
        // without an answer.
        options.extraLimits = {"PingTimeout = 2", "PongTimeout = 3"};
        NgircdFixture server(options);
        QVERIFY2(server.start(), qPrintable(server.output()));

        IrcBot bob(QStringLiteral("bob"), server.plainPort());
        QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));
        QVERIFY(bob.join(QStringLiteral("#live"))); // bob's channel: bob is its operator

        ClientProcess client;
        client.writeSettings([&] {
            Preferences::IRCNick = QStringLiteral("kavoexe");
            Preferences::switchToChans = true;
            Preferences::loadChannelsOnConnect = false;
            auto network = std::make_shared<IRCNetwork>(QStringLiteral("Test"), QStringLiteral("127.0.0.1"),
                                                        server.plainPort(), false);
            network->autoConnect = true;
            network->joinchannels = QStringLiteral("#live");
            Preferences::Networks = {network};
        });
        QVERIFY2(client.start(), qPrintable(client.log()));
        QVERIFY2(bob.waitForLine(QStringLiteral("kavoexe!"), TestSupport::WaitLimitMs), qPrintable(client.log()));
        QVERIFY2(bob.waitForLine(QStringLiteral("JOIN :#live"), TestSupport::WaitLimitMs),
                 qPrintable(bob.transcript()));

        bob.privmsg(QStringLiteral("#live"), QStringLiteral("hello \x03"
                                                            "4in red\x0f and a link http://example.com/"));
        bob.ctcp(QStringLiteral("#live"), QStringLiteral("ACTION waves"));
        for (const char* line :
             {"MODE #live +o kavoexe", "MODE #live +v kavoexe", "MODE #live -o+b kavoexe *!*@nowhere",
              "TOPIC #live :A \x02"
              "bold\x02 topic",
              "MODE #live +ov-v kavoexe bob kavoexe"})
            bob.send(QString::fromLatin1(line));
        IrcBot carol(QStringLiteral("carol"), server.plainPort());
        QVERIFY(carol.connectAndRegister());
        QVERIFY(carol.join(QStringLiteral("#live")));
        carol.privmsg(QStringLiteral("#live"), QStringLiteral("hi all"));
        carol.send(QStringLiteral("NICK caroline"));
        carol.quit(QStringLiteral("bye"));
        bob.send(QStringLiteral("NICK robert"));
        QVERIFY(bob.waitForLine(QStringLiteral("NICK :robert"), TestSupport::WaitLimitMs));

        // Idle past the server's ping and pong time-outs: bob, idle since after
        // the client, has been pinged four times meanwhile, so the client has
        // been pinged too, and an unanswered PING would have cost it the
        // connection by now.
        const int idleFrom = bob.lineCount();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList since = bob.lines().mid(idleFrom);
                         return std::count_if(since.begin(), since.end(), [](const QString& l) {
                                    return l.startsWith(QStringLiteral("PING "));
                                }) >= 4;
                     },
                     90000),
                 qPrintable(bob.transcript()));
        QVERIFY2(client.isRunning(), qPrintable(client.log()));
        const int from = bob.lineCount();
        bob.send(QStringLiteral("WHOIS kavoexe"));
        QVERIFY2(bob.waitForLine(QStringLiteral(" 311 robert kavoexe "), TestSupport::WaitLimitMs, from),
                 qPrintable(bob.transcript()));
        for (const QString& line : bob.lines())
            QVERIFY2(!(line.startsWith(QStringLiteral(":kavoexe!")) && line.contains(QStringLiteral(" QUIT "))),
                     qPrintable(line));

        QVERIFY2(client.quit(), qPrintable(client.log()));
    }
};

QTEST_MAIN(TestChannelClient)
#include "tst_channel_client.moc"
