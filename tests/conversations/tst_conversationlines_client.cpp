// The real client on an X display with a window manager, talking with a bot
// through a real ngircd in a conversation window, typed at with the keyboard
// and read back by copying the transcript as a user does (Ctrl+A, Ctrl+C):
// the bot's "/me" opens her window without taking the keyboard and shows as
// an action; "/msg" typed there reaches the nick named and not her; a "/"
// line that is no command reaches nobody; "/me" reaches her as an action; a
// line in ISO Latin 1 reads right; and a long line arrives in pieces that
// neither begin nor end with a blank.

#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QTest>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavoconv");
const QString kCTCP = QStringLiteral("\x01");

} // namespace

class TestConversationLinesClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> x;
    std::unique_ptr<NgircdFixture> irc;
    std::unique_ptr<IrcBot> alice;
    std::unique_ptr<IrcBot> nickServ; // a bot under the services' name
    std::unique_ptr<ClientProcess> client;
    QString connectionWindow; // X window ids
    QString aliceWindow;

    QString why() const
    {
        return x->error() + QLatin1Char('\n') + client->log().right(1500) + QLatin1Char('\n') +
               alice->transcript().right(2000) + QLatin1Char('\n') + nickServ->transcript().right(1000);
    }
    // Types a line into alice's window and sends it.
    bool say(const QString& line)
    {
        return x->activate(aliceWindow) && x->type(line) && x->key(QStringLiteral("Return"));
    }
    // alice's transcript as a user copies it: a click into it, Select All and
    // Copy, read from the clipboard.
    QString aliceTranscript() { return x->copyAll(aliceWindow, 200, 120); }
    // The texts of the PRIVMSGs the client sent to bot, from line from on.
    static QStringList textsFromClient(const IrcBot& bot, int from) { return bot.textsFrom(kNick, bot.nick(), from); }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        x = std::make_unique<XvfbDisplay>();
        QVERIFY2(x->start(), qPrintable(x->error()));
        irc = std::make_unique<NgircdFixture>();
        QVERIFY2(irc->start(), qPrintable(irc->output()));
        alice = std::make_unique<IrcBot>(QStringLiteral("alice"), irc->plainPort());
        QVERIFY2(alice->connectAndRegister(), qPrintable(alice->transcript()));
        nickServ = std::make_unique<IrcBot>(QStringLiteral("NickServ"), irc->plainPort());
        QVERIFY2(nickServ->connectAndRegister(), qPrintable(nickServ->transcript()));

        client = std::make_unique<ClientProcess>();
        client->writeSettings([&] {
            Preferences::Networks = {autoConnectNetwork(irc->plainPort(), kNick, QStringLiteral("Kavo Conversation"))};
            Preferences::loadChannelsOnConnect = false;
        });
        client->useDisplay(x->display());
        QVERIFY2(client->start(), qPrintable(client->log()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const int from = alice->lineCount();
                         alice->send(QStringLiteral("ISON ") + kNick);
                         return alice->waitForLine(QStringLiteral(" 303 alice :") + kNick, 1000, from);
                     },
                     30000),
                 qPrintable(why()));
        connectionWindow = x->waitForWindow(QStringLiteral("^Test Net$"));
        QVERIFY2(!connectionWindow.isEmpty(), qPrintable(why()));
    }

    void cleanupTestCase()
    {
        if (client && client->isRunning())
            QVERIFY2(client->quit(), qPrintable(client->log()));
        if (alice)
            alice->quit();
        if (nickServ)
            nickServ->quit();
    }

    void herActionOpensHerWindowAsAnAction()
    {
        QVERIFY2(x->activate(connectionWindow), qPrintable(why()));
        alice->ctcp(kNick, QStringLiteral("ACTION hugs you"));
        aliceWindow = x->waitForWindow(QStringLiteral("^Message: alice on Test Net$"));
        QVERIFY2(!aliceWindow.isEmpty(), qPrintable(why()));
        QTest::qWait(500); // what the window manager does with a new window, it has done
        QCOMPARE(x->activeWindow(), connectionWindow);
        QString shown;
        QVERIFY2(QTest::qWaitFor([&] { return (shown = aliceTranscript()) == QStringLiteral("alice hugs you"); },
                                 TestSupport::WaitLimitMs),
                 qPrintable(shown + QLatin1Char('\n') + why()));
    }

    void commandsTypedToHerReachWhomTheyName()
    {
        QVERIFY(!aliceWindow.isEmpty());
        const int aliceFrom = alice->lineCount();
        const int servicesFrom = nickServ->lineCount();
        QVERIFY2(say(QStringLiteral("/msg NickServ identify x")), qPrintable(why()));
        QVERIFY2(nickServ->waitForLine(QStringLiteral(" PRIVMSG NickServ :identify x"), TestSupport::WaitLimitMs,
                                       servicesFrom),
                 qPrintable(why()));

        // Mistyped: nobody gets it, and it stays in the field to be mended.
        QVERIFY2(say(QStringLiteral("/ns identify x")), qPrintable(why()));
        QTest::qWait(1000);
        QVERIFY2(x->key(QStringLiteral("ctrl+a")) && x->key(QStringLiteral("Delete")), qPrintable(why()));

        QVERIFY2(say(QStringLiteral("/me waves")), qPrintable(why()));
        QVERIFY2(alice->waitForLine(QStringLiteral(" PRIVMSG alice :") + kCTCP + QStringLiteral("ACTION waves") + kCTCP,
                                    60000, aliceFrom),
                 qPrintable(why()));
        QCOMPARE(textsFromClient(*alice, aliceFrom), QStringList{kCTCP + QStringLiteral("ACTION waves") + kCTCP});
        QCOMPARE(textsFromClient(*nickServ, servicesFrom), QStringList{QStringLiteral("identify x")});

        const QStringList expected{QStringLiteral("Unknown command: /ns"), kNick + QStringLiteral(" waves")};
        QStringList shown;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         shown = aliceTranscript().split(QLatin1Char('\n'));
                         return shown.mid(1) == expected;
                     },
                     30000),
                 qPrintable(shown.join(QLatin1Char('\n')) + QLatin1Char('\n') + why()));
    }

    void herLatin1LineReadsRight()
    {
        QVERIFY(!aliceWindow.isEmpty());
        alice->sendBytes(QByteArrayLiteral("PRIVMSG ") + kNick.toLatin1() +
                         QByteArrayLiteral(" :caf\xe9 na\xefve \xfc"
                                           "ber"));
        QString shown;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         shown = aliceTranscript();
                         return shown.contains(QStringLiteral("alice: "));
                     },
                     30000),
                 qPrintable(why()));
        QCOMPARE(shown.split(QLatin1Char('\n')).last(), QStringLiteral("alice: café naïve über"));
        x->saveScreenIfAsked();
    }

    void aLongLineArrivesInPiecesWithoutStrayBlanks()
    {
        QVERIFY(!aliceWindow.isEmpty());
        QString text;
        for (int i = 0; text.size() < 1400; ++i)
            text += QStringLiteral("word%1 ").arg(i, 4, 10, QLatin1Char('0'));
        text = text.trimmed();
        const int from = alice->lineCount();
        QVERIFY2(say(text), qPrintable(why()));
        QVERIFY2(
            QTest::qWaitFor([&] { return textsFromClient(*alice, from).join(QLatin1Char(' ')).size() >= text.size(); },
                            TestSupport::WaitLimitMs),
            qPrintable(why()));
        const QStringList pieces = textsFromClient(*alice, from);
        QVERIFY(pieces.size() >= 3);
        for (const QString& piece : pieces)
            QVERIFY2(!piece.startsWith(QLatin1Char(' ')) && !piece.endsWith(QLatin1Char(' ')), qPrintable(piece));
        QCOMPARE(pieces.join(QLatin1Char(' ')), text);
    }
};

QTEST_GUILESS_MAIN(TestConversationLinesClient)
#include "tst_conversationlines_client.moc"
