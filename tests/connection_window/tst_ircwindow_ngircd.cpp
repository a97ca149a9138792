// The connection window against a real ngircd: Disconnect ends the connection
// with exactly one QUIT, seen by another user of the channel; an operator's
// KILL and the server's shutdown each give one alert that says why. With
// KAVO_SHOT_DIR set (and a real display), the window with two joined rooms is
// also captured at 620 x 400 and 800 x 500, and with five at the smallest
// width, for looking at.

#include "chat/models/chatroomclass.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using TestSupport::IrcBot;

// One ngircd fixture, started once in initTestCase, is shared by every slot. Only the shutdown row
// of serverEndsTheConnection starts its own, so stopping that one leaves the shared server running
// for the later slots.
class TestIRCWindowNgircd : public QObject
{
    Q_OBJECT

private slots:
    // If the server fails to start, the fixture's output is printed so the cause can be seen; no
    // slot can run without it.
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.output())); }

    void disconnectSendsOneQuit()
    {
        FakeDialogs dialogs;
        // The QUIT that bob sees must carry this text. This slot does not restore the setting
        // afterwards.
        Preferences::quitmsg = QStringLiteral("off to bed");
        IrcBot bob(QStringLiteral("bob"), server.plainPort());
        QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));
        // Bob joins first because a QUIT only reaches users who share a channel with the quitting
        // user.
        QVERIFY(bob.join(QStringLiteral("#kavo")));

        QPointer<IRCWindow> window = connectedWindow(QStringLiteral("kavo"));
        QVERIFY(window);
        window->IRC()->sndJoin(QStringLiteral("#kavo"), QString());
        // Bob seeing kavo's JOIN echo proves that kavo is in #kavo before Disconnect runs.
        // Otherwise the QUIT could leave before the join and never reach bob.
        QVERIFY2(bob.waitForLine(QStringLiteral(":kavo!")), qPrintable(bob.transcript()));

        // The spy is made before Disconnect, so the signal is recorded even though the window is
        // deleted afterwards.
        QSignalSpy connectWindowWanted(window.data(), &IRCWindow::connectWindowWanted);
        window->Disconnect();
        QVERIFY2(bob.waitForMatch(QRegularExpression(QStringLiteral("^:kavo!\\S+ QUIT :.*off to bed"))),
                 qPrintable(bob.transcript()));
        // The QPointer turns null once the window is deleted. QTRY_VERIFY keeps the event loop
        // running, so a deferred deletion still counts.
        QTRY_VERIFY(!window);
        QVERIFY(!connectWindowWanted.isEmpty());
        // Give a second QUIT the chance to show up.
        bob.send(QStringLiteral("PING :sync"));
        QVERIFY(bob.waitForLine(QStringLiteral("PONG")));
        int quits = 0;
        for (const QString& line : bob.lines())
            quits += line.startsWith(QStringLiteral(":kavo!")) && line.contains(QStringLiteral(" QUIT "));
        QCOMPARE(quits, 1);
    }

    // The server ends the connection with an ERROR and closes it: an operator's
    // KILL, and the server shutting down. One alert (and one beep) names the
    // server and the reason; the ERROR gets no alert of its own.
    void serverEndsTheConnection_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<QString>("reason");
        QTest::newRow("KILL by an operator") << false << "KILLed by botty: you are killed";
        QTest::newRow("server shutdown") << true << "Server going down";
    }
    void serverEndsTheConnection()
    {
        QFETCH(bool, shutdown);
        QFETCH(QString, reason);
        FakeDialogs dialogs;
        // For the KILL row this fixture is never started, and the shared server is used instead,
        // because only it has the botty operator.
        NgircdFixture own;
        if (shutdown)
            QVERIFY2(own.start(), qPrintable(own.output()));
        NgircdFixture& irc = shutdown ? own : server;
        QPointer<IRCWindow> window = connectedWindow(QStringLiteral("kavo"), irc);
        QVERIFY(window);
        if (shutdown) {
            // Stopping the fixture's own server is the shutdown case; the window must notice the
            // closed link by itself.
            irc.stop();
        } else {
            IrcBot botty(QStringLiteral("botty"), irc.plainPort());
            QVERIFY2(botty.connectAndRegister(), qPrintable(botty.transcript()));
            botty.send(QStringLiteral("OPER botty secret"));
            // 381 is the server's reply to a successful OPER. KILL is sent only after it, because
            // a KILL from a non-operator would be refused.
            QVERIFY2(botty.waitForLine(QStringLiteral(" 381 botty ")), qPrintable(botty.transcript()));
            botty.send(QStringLiteral("KILL kavo :you are killed"));
            QTRY_VERIFY(!window);
        }
        // This wait also covers the shutdown row, whose branch waits for nothing.
        QTRY_VERIFY(!window);
        // Long enough for an alert of the ERROR's own to have come.
        QTest::qWait(IRCWindow::ServerErrorWaitMs + 500);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.beeps(), 1);
        // Both fixtures report the server name irc.kavo.test. For example, the shutdown row
        // expects "The connection to irc.kavo.test was lost.\n\nServer going down".
        QCOMPARE(dialogs.last().message, QStringLiteral("The connection to irc.kavo.test was lost.\n\n") + reason);
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KAVO_SHOT_DIR");
        // xwd captures the X root window, so nothing useful can be taken on the offscreen
        // platform.
        if (dir.isEmpty() || qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("offscreen"))
            QSKIP("set KAVO_SHOT_DIR and run on a display to capture the window");
        FakeDialogs dialogs;
        IrcBot bob(QStringLiteral("bob"), server.plainPort());
        IrcBot carol(QStringLiteral("carol"), server.plainPort());
        QVERIFY(bob.connectAndRegister() && carol.connectAndRegister());
        QVERIFY(bob.join(QStringLiteral("#lobby")) && carol.join(QStringLiteral("#lobby")));
        QVERIFY(bob.join(QStringLiteral("#quiet")));
        // The topic, with its \x02 bold codes and a link, is set before kavo joins, so it reaches
        // kavo among the join replies through topicReceived.
        bob.send(QStringLiteral("TOPIC #lobby :Welcome to the lobby \x02of the test network\x02 http://kavo.test/"));

        QPointer<IRCWindow> window = connectedWindow(QStringLiteral("kavo"));
        QVERIFY(window);
        IRCSocket& irc = *window->IRC();
        // The rooms are filled from the server's replies through the room model.
        irc.on.usersListReceived = [&](IRCSocket&, const QString& channel, const QString& names) {
            window->GetChatRoom(channel)->applyNames(names);
        };
        irc.on.topicReceived = [&](IRCSocket&, const QString& channel, const QString& topic) {
            window->GetChatRoom(channel)->chatTopic = topic;
        };
        irc.on.chatReceived = [&](IRCSocket&, const QString& target, const QString& nick, const QString&,
                                  const QString&,
                                  const QString& text) { window->GetChatRoom(target)->AddChat(nick, text, false); };
        irc.sndJoin(QStringLiteral("#lobby"), QString());
        irc.sndJoin(QStringLiteral("#quiet"), QString());
        // FindChatRoom creates nothing, so this waits until the join replies have made both rooms.
        QTRY_VERIFY(window->FindChatRoom(QStringLiteral("#lobby")) && window->FindChatRoom(QStringLiteral("#quiet")));
        bob.privmsg(QStringLiteral("#lobby"), QStringLiteral("hello kavo, see http://kavo.test/docs for the notes"));
        carol.privmsg(QStringLiteral("#lobby"), QStringLiteral("hi all"));
        bob.privmsg(QStringLiteral("#quiet"), QStringLiteral("psst"));
        // #quiet is not the shown room, so bob's line raises its unread count; that count marks
        // its arrival. The following wait gives the #lobby lines time to land.
        QTRY_COMPARE(window->FindChatRoom(QStringLiteral("#quiet"))->unreadMsgs, 1);
        QTest::qWait(300);
        window->ShowChannel(QStringLiteral("#lobby"));
        // The topic bar is filled from the room's stored topic, with the room's field cast to
        // ExtendedField.
        window->SetTopic(window->FindChatRoom(QStringLiteral("#lobby"))->chatTopic,
                         dynamic_cast<ExtendedField*>(window->FindChatRoom(QStringLiteral("#lobby"))->baseField));
        window->show();
        window->move(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Each shot dumps the whole screen, converts it to PNG and deletes the .xwd file. A
        // failing QCOMPARE only returns from this lambda, hence the checks on currentTestFailed
        // after each call.
        auto shoot = [&](const QString& name) {
            QTest::qWait(600);
            const QString base = dir + QStringLiteral("/ircwindow_") + name;
            QCOMPARE(QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                                               QStringLiteral("-out"), base + QStringLiteral(".xwd")}),
                     0);
            QCOMPARE(
                QProcess::execute(QStringLiteral("convert"), {QStringLiteral("xwd:") + base + QStringLiteral(".xwd"),
                                                              base + QStringLiteral(".png")}),
                0);
            QFile::remove(base + QStringLiteral(".xwd"));
        };
        // ChannelsButton starts disabled, and the toolbar click below needs it enabled.
        window->ChannelsButton->setEnabled(true);
        for (const QSize size : {QSize(620, 400), QSize(800, 500)}) {
            const QString suffix = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            window->setContentSize(size.width(), size.height());
            window->ShowChannel(QStringLiteral("#lobby"));
            shoot(QStringLiteral("room_") + suffix);
            if (QTest::currentTestFailed())
                return;
            window->IRCToolbar()->click(window->ChannelsButton);
            shoot(QStringLiteral("channels_") + suffix);
            if (QTest::currentTestFailed())
                return;
            window->IRCToolbar()->click(window->ConsoleButton);
            shoot(QStringLiteral("console_") + suffix);
            if (QTest::currentTestFailed())
                return;
        }
        // Five rooms at the smallest width: the room buttons give up their room,
        // Leave stays in view.
        for (const char* room : {"#three", "#four", "#five"})
            irc.sndJoin(QString::fromLatin1(room), QString());
        QTRY_VERIFY(window->FindChatRoom(QStringLiteral("#five")));
        // 450 x 300 is below the 620-wide shots, so the toolbar must squeeze five room buttons.
        window->setContentSize(450, 300);
        window->ShowChannel(QStringLiteral("#lobby"));
        shoot(QStringLiteral("five_rooms_450x300"));
        // QUIT is sent before the window is deleted, so kavo leaves the shared server rather than
        // lingering for the rest of the run.
        window->IRC()->sndQuit(QString());
        delete window.data();
    }

private:
    // A window whose socket has registered on the server as nick.
    IRCWindow* connectedWindow(const QString& nick) { return connectedWindow(nick, server); }
    // The caller owns the returned window. If the socket does not set weAreGood within
    // WaitLimitMs, the window is deleted and nullptr is returned, which callers check with
    // QVERIFY. The parameter hides the member named server.
    IRCWindow* connectedWindow(const QString& nick, NgircdFixture& server)
    {
        auto* window = new IRCWindow;
        IRCSocket* irc = window->IRC();
        irc->ircServer = server.serverName();
        irc->ircNick = nick;
        irc->ircUser = nick;
        irc->ircName = QStringLiteral("KAVO test");
        irc->Address = QStringLiteral("127.0.0.1");
        // Only the plain port is used; the socket connects to the loopback address given above.
        irc->Port = server.plainPort();
        irc->Connect();
        if (!QTest::qWaitFor([&] { return irc->weAreGood; }, TestSupport::WaitLimitMs)) {
            delete window;
            return nullptr;
        }
        return window;
    }

    // The shared server gets an operator block for botty with the password "secret", which the
    // KILL row's OPER command uses.
    NgircdFixture server{withOperator()};
    static NgircdFixture::Options withOperator()
    {
        NgircdFixture::Options options;
        options.operators = {{QStringLiteral("botty"), QStringLiteral("secret")}};
        return options;
    }
};

// QTEST_MAIN makes the application and runs the slots in order. The moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestIRCWindowNgircd)
#include "tst_ircwindow_ngircd.moc"
