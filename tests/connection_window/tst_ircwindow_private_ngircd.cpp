// The private side of the connection window against a real ngircd: a bot's
// private message and notice open a conversation whose reply reaches the bot,
// an away reply, a WHOIS of a bot on several channels, and CTCP replies sent
// by a bot in answer to the user information window's buttons.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"

#include <QPointer>
#include <QTest>

using TestSupport::IrcBot;

// Every slot runs against one ngircd started once for the whole case, while init builds a fresh
// window registered as kavo and cleanup tears it down, so no test sees another's window or
// dialogs.
class TestIRCWindowPrivateNgircd : public QObject
{
    Q_OBJECT

    std::unique_ptr<NgircdFixture> server;
    // Replaced in each init, so the dialog calls and beeps a test reads start empty.
    std::unique_ptr<FakeDialogs> dialogs;
    // A QPointer, so cleanup can tell whether the window still exists before deleting it.
    QPointer<IRCWindow> window;

    // Valid only between init and cleanup, while the window exists.
    IRCSocket& irc() { return *window->IRC(); }

private slots:
    void initTestCase()
    {
        Preferences::SoundsEnabled = false;
        NgircdFixture::Options o;
        // The server starts with #locked, keyed with sesame, and #invite, invite-only; the 475 and
        // 473 cases of refusalsFromTheServer rely on them.
        o.channels = {{"#locked", "", "k", "sesame"}, {"#invite", "", "i", ""}};
        server = std::make_unique<NgircdFixture>(o);
        // On failure the server's own output is printed.
        QVERIFY2(server->start(), qPrintable(server->output()));
    }
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        window = new IRCWindow;
        IRCSocket& s = irc();
        s.ircNick = QStringLiteral("kavo");
        s.ircUser = QStringLiteral("kavo");
        s.ircName = QStringLiteral("Kavo Tester");
        s.ircServer = server->serverName();
        s.Address = QStringLiteral("127.0.0.1");
        s.Port = server->plainPort();
        // Connecting is asynchronous, so the wait below holds each test back until the socket
        // reports weAreGood.
        s.Connect();
        QVERIFY(QTest::qWaitFor([&] { return irc().weAreGood; }, TestSupport::WaitLimitMs));
    }
    void cleanup()
    {
        if (window) {
            // The window's children are closed first, then the window itself.
            window->KillAllChildren();
            delete window.data();
        }
        dialogs.reset();
    }
    void cleanupTestCase() { server.reset(); }

    void conversationWithABot()
    {
        IrcBot bob(QStringLiteral("bob"), server->plainPort());
        QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));
        bob.privmsg(QStringLiteral("kavo"), QStringLiteral("hello kavo"));
        // The conversation opens only once the bot's line arrives, so the test waits for it
        // instead of looking at once.
        QVERIFY(QTest::qWaitFor([&] { return window->FindPMsg(QStringLiteral("bob")); }, TestSupport::WaitLimitMs));
        PrivateMessageWindow* w = window->FindPMsg(QStringLiteral("bob"));
        // For a server named irc.test the title would read "Message: bob on irc.test".
        QCOMPARE(w->Title(), QString("Message: bob on ") + server->serverName());
        QCOMPARE(w->chat()->Text(), QString("bob: hello kavo"));

        // The user's answer, typed into the conversation, reaches the bot.
        w->EditField1()->setFocus();
        w->EditField1()->insertText(QStringLiteral("hi bob"));
        // Return sends what was typed; the bot then sees it as a PRIVMSG addressed to bob.
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QVERIFY2(bob.waitForLine(QStringLiteral("PRIVMSG bob :hi bob")), qPrintable(bob.transcript()));
        // The user's own line is echoed below the bot's, prefixed with the user's nick.
        QCOMPARE(w->chat()->Text(), QString("bob: hello kavo\nkavo: hi bob"));

        // A private notice with no room in common goes to the same window.
        bob.notice(QStringLiteral("kavo"), QStringLiteral("a notice"));
        QVERIFY(QTest::qWaitFor([&] { return w->chat()->Text().endsWith("bob: a notice"); }, TestSupport::WaitLimitMs));
        // Still one conversation: the notice went to bob's window and did not open a second.
        QCOMPARE(window->PMsgs.size(), 1);

        // Away: the server's 301 answer to our message lands in the window.
        bob.send(QStringLiteral("AWAY :at lunch"));
        // 306 confirms bob is marked away, so the server answers the next message with 301.
        QVERIFY(bob.waitForLine(QStringLiteral(" 306 ")));
        w->SendMessage(QStringLiteral("still there?"));
        QVERIFY(QTest::qWaitFor([&] { return w->chat()->Text().endsWith("bob is away: at lunch"); },
                                TestSupport::WaitLimitMs));
        bob.quit();
    }

    void whoisAndCtcpReplies()
    {
        IrcBot carol(QStringLiteral("carol"), server->plainPort());
        QVERIFY2(carol.connectAndRegister(), qPrintable(carol.transcript()));
        for (const char* c : {"#one", "#two", "#three"})
            QVERIFY(carol.join(QString::fromLatin1(c)));

        // The WHOIS replies fill a user information window for carol.
        irc().sndWhois(QStringLiteral("carol"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                UserinfoWindow* i = window->FindUserInfo(QStringLiteral("carol"));
                // The idle time is the field this test waits on; the limit here is a fixed ten
                // seconds.
                return i && i->idletime()->Text().endsWith(" seconds");
            },
            10000));
        UserinfoWindow* info = window->FindUserInfo(QStringLiteral("carol"));
        QCOMPARE(info->nickname()->Text(), QString("carol"));
        QVERIFY(!info->domain()->Text().trimmed().isEmpty());
        QVERIFY(!info->signontime()->Text().trimmed().isEmpty());
        // Carol made the channels, so she is their operator in each.
        QStringList rooms = info->inrooms()->Text().split(QStringLiteral(", "));
        rooms.sort();
        // The "*" after each room marks carol as its operator; the list is sorted because its
        // order is not fixed.
        QCOMPARE(rooms, (QStringList{"#one*", "#three*", "#two*"}));

        // The buttons ask; the bot answers each request with its reply.
        const struct
        {
            BevelButton* button;
            const char* request;
            const char* reply;
        } asks[] = {{info->BevelButton2(), "VERSION", "VERSION BotClient 2.1"},
                    {info->BevelButton1(), "TIME", "TIME Sat Dec 12 12:00:00 2026"},
                    {info->BevelButton3(), "PING", "PING"}};
        for (const auto& a : asks) {
            // Only lines after this count, so the earlier button's request cannot satisfy this
            // wait.
            const int from = carol.lineCount();
            a.button->click();
            // Each button sends its request as a CTCP, framed by \x01 bytes.
            QVERIFY2(carol.waitForLine(QStringLiteral("PRIVMSG carol :\x01") + a.request + '\x01',
                                       TestSupport::WaitLimitMs, from),
                     qPrintable(carol.transcript()));
            // The bot answers with a CTCP NOTICE carrying the reply.
            carol.notice(QStringLiteral("kavo"), QStringLiteral("\x01") + a.reply + '\x01');
        }
        QVERIFY(QTest::qWaitFor([&] { return info->ping()->Text().endsWith(" ms"); }, TestSupport::WaitLimitMs));
        QCOMPARE(info->version()->Text(), QString("BotClient 2.1"));
        QCOMPARE(info->localtime()->Text(), QString("Sat Dec 12 12:00:00 2026"));
        bool ok = false;
        // chopped(3) drops " ms", so "12 ms" becomes "12", which parses to 12.
        QVERIFY(info->ping()->Text().chopped(3).toLongLong(&ok) >= 0 && ok);
        // None of the replies went to a conversation.
        QVERIFY(!window->FindPMsg(QStringLiteral("carol")));
        carol.quit();
    }

    void refusalsFromTheServer()
    {
        IrcBot dan(QStringLiteral("dan"), server->plainPort());
        QVERIFY2(dan.connectAndRegister(), qPrintable(dan.transcript()));
        dan.send(QStringLiteral("JOIN #locked sesame"));
        // 366 ends the names list, confirming dan is in #locked.
        QVERIFY(dan.waitForLine(QStringLiteral(" 366 ")));
        QVERIFY(dan.join(QStringLiteral("#banned")));
        // The mask matches kavo from any user and host.
        dan.send(QStringLiteral("MODE #banned +b kavo!*@*"));
        QVERIFY(dan.waitForLine(QStringLiteral("MODE #banned +b")));
        QVERIFY(dan.join(QStringLiteral("#ops")));

        // True once at least n dialog calls were recorded since the last clear.
        const auto waitDialogs = [&](int n) {
            return QTest::qWaitFor([&] { return dialogs->calls().size() >= n; }, TestSupport::WaitLimitMs);
        };

        // 475: the key is asked for and the join retried with it.
        dialogs->answerPrompt(true, QStringLiteral("sesame"));
        irc().sndJoin(QStringLiteral("#locked"), QString());
        // dan sees kavo's JOIN only if the retry with the key succeeded.
        QVERIFY2(dan.waitForLine(QStringLiteral(":kavo!")), qPrintable(dan.transcript()));
        QCOMPARE(dialogs->last().title, QString("Key Required"));

        // 473 and 474: a sheet each.
        dialogs->clear();
        irc().sndJoin(QStringLiteral("#invite"), QString());
        // Two dialog calls are expected; only the last one's message is checked.
        QVERIFY(waitDialogs(2));
        QCOMPARE(dialogs->last().message, QString("An invitation is required to join #invite."));
        dialogs->clear();
        irc().sndJoin(QStringLiteral("#banned"), QString());
        QVERIFY(waitDialogs(2));
        QCOMPARE(dialogs->last().message, QString("You are banned from joining #banned."));

        // 482: an alert without a beep.
        dialogs->clear();
        irc().sndJoin(QStringLiteral("#ops"), QString());
        // kavo joins #ops, where dan and not kavo is operator, so this MODE draws 482.
        irc().sndRaw(QStringLiteral("MODE #ops +m"));
        QVERIFY(waitDialogs(1));
        QCOMPARE(dialogs->last().kind, FakeDialogs::Alert);
        QVERIFY(dialogs->last().message.startsWith("Channel operator privledges for #ops"));
        QCOMPARE(dialogs->beeps(), 0);
        dan.quit();
    }

    void noSuchNickFromTheServer()
    {
        // The conversation is opened for a nick no one uses, so the server answers the message
        // with 401.
        PrivateMessageWindow* w = window->GetPMsg(QStringLiteral("nobody"));
        w->SendMessage(QStringLiteral("anyone?"));
        QVERIFY(QTest::qWaitFor([&] { return w->chat()->Text().endsWith("nobody is not online."); },
                                TestSupport::WaitLimitMs));
        // The 401 shows in the conversation and raises no sheet.
        QCOMPARE(dialogs->count(FakeDialogs::Sheet), 0);
    }
};

QTEST_MAIN(TestIRCWindowPrivateNgircd)
#include "tst_ircwindow_private_ngircd.moc"
