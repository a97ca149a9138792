// The real client on an X display, connected to a real ngircd: a bot's private
// message opens a conversation window (found by its title), and the reply the
// user types into that window with the keyboard reaches the bot.

#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QTest>

using namespace TestSupport;

class TestConversationsClient : public QObject
{
    Q_OBJECT

private slots:
    void privateMessageOpensAConversationThatAnswers();
};

void TestConversationsClient::privateMessageOpensAConversationThatAnswers()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    NgircdFixture irc;
    QVERIFY2(irc.start(), qPrintable(irc.output()));
    IrcBot bob(QStringLiteral("bob"), irc.plainPort());
    QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));

    ClientProcess client;
    client.writeSettings([&] {
        Preferences::Networks = {
            autoConnectNetwork(irc.plainPort(), QStringLiteral("kavopm"), QStringLiteral("Kavo Private"))};
        Preferences::loadChannelsOnConnect = false;
    });
    client.useDisplay(x.display());
    QVERIFY2(client.start(), qPrintable(client.log()));
    const auto why = [&] {
        return x.error() + QLatin1Char('\n') + client.log() + QLatin1Char('\n') + bob.transcript();
    };

    // Once the client is on the server, bob writes to it.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const int from = bob.lineCount();
                     bob.send(QStringLiteral("ISON kavopm"));
                     return bob.waitForMatch(QRegularExpression(QStringLiteral(" 303 bob :kavopm")), 1000, from);
                 },
                 60000),
             qPrintable(why()));
    bob.privmsg(QStringLiteral("kavopm"), QStringLiteral("hello from bob"));

    const QString id = x.waitForWindow(QStringLiteral("^Message: bob on Test Net$"));
    QVERIFY2(!id.isEmpty(), qPrintable(why()));
    // The window's input line has the focus: the reply is typed there.
    const int from = bob.lineCount();
    QVERIFY2(x.activate(id), qPrintable(why()));
    QVERIFY2(x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                        QStringLiteral("hi bob, got it")}),
             qPrintable(why()));
    QVERIFY2(x.key(QStringLiteral("Return")), qPrintable(why()));
    QVERIFY2(bob.waitForLine(QStringLiteral(":kavopm!~kavopm@127.0.0.1 PRIVMSG bob :hi bob, got it"),
                             TestSupport::WaitLimitMs, from),
             qPrintable(why()));

    QVERIFY2(client.quit(), qPrintable(client.log()));
    bob.quit();
}

QTEST_GUILESS_MAIN(TestConversationsClient)
#include "tst_conversations_client.moc"
