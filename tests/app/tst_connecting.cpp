// Connecting as a user does: the connect window, the connection factory, the
// automatic connection and irc URLs, and what the connection window does with
// registration, server errors and its own closing. Exact server behaviour
// comes from a scripted server; real peers (ngircd over TLS, microsocks) are
// used where the client talks to them.
#include "app/app.h"
#include "app/autoconnecttimer.h"
#include "app/connectwin.h"
#include "chat/bettercombobox.h"
#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "platform/window.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/freeport.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/socksfixture.h"
#include "support/tempdir.h"
#include "uisupport/methods.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QtTest>

namespace {

IRCNetworkRef network(const QString& name, const QString& address, qint64 port, bool ssl = false)
{
    return std::make_shared<IRCNetwork>(name, address, port, ssl);
}

// The connection windows open now, oldest first (the platform's list puts the
// newest first while none has been activated).
QList<IRCWindow*> connectionWindows()
{
    QList<IRCWindow*> found;
    for (int i = Windows::WindowCount() - 1; i >= 0; --i)
        if (auto* c = qobject_cast<IRCWindow*>(Windows::Window(i)))
            found << c;
    return found;
}

// Registers the client on a scripted connection: welcome, MOTD, end.
void welcome(ScriptedServer& srv, int conn = 0, const QByteArray& nick = "kavo")
{
    srv.send(":irc.test 001 " + nick + " :Welcome\r\n:irc.test 375 " + nick + " :- motd\r\n:irc.test 372 " + nick +
                 " :- Hello there\r\n:irc.test 372 " + nick + " :-dash kept\r\n:irc.test 376 " + nick + " :End\r\n",
             conn);
}

} // namespace

class TestConnecting : public QObject
{
    Q_OBJECT

    TestSupport::TempDir home;

    ConnectWIN* freshConnectWindow()
    {
        ConnectWIN::closeIfOpen();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ConnectWIN::instance();
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(".local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
        Startup::InstallFailureHook();
        Startup::EarlyStartup();
        QVERIFY(App());
    }

    void init()
    {
        Preferences::SetDefaults();
        Preferences::Networks.clear();
        Preferences::IRCNick = "kavo";
        Preferences::ircuser = "Kavo Tester";
        Preferences::quitmsg = "bye now";
        Preferences::UseSocks = false;
        Preferences::loadChannelsOnConnect = true;
        Preferences::SoundsEnabled = false;
        Menus::instance().setQuitFunction([] {});
    }

    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<KWindow*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TCPSocket::setExtraCaCertificates({});
    }

    // --- The connect window ---

    void serverBoxChoices()
    {
        const IRCNetworkRef tls = network("Secure Net", "irc.secure.example", 6697, true);
        const IRCNetworkRef plain = network("Plain Net", "irc.plain.example", 6668);
        Preferences::Networks = {tls, plain};
        ConnectWIN* w = freshConnectWindow();
        BetterComboBox* box = w->ServerBox();
        QCOMPARE(box->ListCount(), 3);
        QCOMPARE(box->List(0), QString()); // row 0: no saved network
        QCOMPARE(box->ListIndex(), 0);
        QCOMPARE(w->ComboBox2()->Text(), QString("6667"));
        QVERIFY(!w->CheckBox1()->Value());
        QVERIFY(!w->ConnectButton()->isEnabled());

        box->setListIndex(1); // choosing a network fills port and TLS
        QCOMPARE(w->myNetwork, tls);
        QCOMPARE(w->ComboBox2()->Text(), QString("6697"));
        QVERIFY(w->CheckBox1()->Value());
        QVERIFY(w->ConnectButton()->isEnabled());

        box->setText("Secure Net2"); // typing over a name: a server address now
        QCOMPARE(box->ListIndex(), 0);
        QCOMPARE(box->Text(), QString("Secure Net2"));
        QVERIFY(!w->myNetwork);
        QCOMPARE(w->ComboBox2()->Text(), QString("6697"));
        QVERIFY(w->CheckBox1()->Value());
        QVERIFY(w->ConnectButton()->isEnabled());
        box->setText(QString());
        QVERIFY(!w->ConnectButton()->isEnabled());

        // The rebuild after a deletion: another chosen network is found again
        // (its port comes back); a deleted one leaves its name as typed text.
        box->setListIndex(2);
        w->ComboBox2()->setText("7000");
        Preferences::Networks = {plain};
        w->BuildServerBox();
        QCOMPARE(box->ListIndex(), 1);
        QCOMPARE(w->myNetwork, plain);
        QCOMPARE(w->ComboBox2()->Text(), QString("6668"));
        Preferences::Networks = {tls};
        w->BuildServerBox();
        QCOMPARE(box->ListIndex(), 0);
        QCOMPARE(box->Text(), QString("Plain Net"));
        QVERIFY(!w->myNetwork);
    }

    void blankNamedNetworkIsChosenAtOnce()
    {
        Preferences::Networks = {network("  ", "irc.blank.example", 7000)};
        ConnectWIN* w = freshConnectWindow();
        QCOMPARE(w->ServerBox()->ListIndex(), 1);
        QCOMPARE(w->ComboBox2()->Text(), QString("7000"));
        QVERIFY(w->ConnectButton()->isEnabled());
    }

    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("port");
        QTest::newRow("plain") << "6697" << qint64(6697);
        QTest::newRow("fraction cut") << "6697.9" << qint64(6697);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("number then letters") << "7000x" << qint64(7000);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void portFromText()
    {
        QFETCH(QString, text);
        QTEST(ConnectWIN::portFromText(text), "port");
    }

    // Connect turns into Cancel, which stays usable whatever the box holds;
    // Escape cancels, and the cancelled attempt sends nothing (no QUIT).
    void connectThenCancel()
    {
        ScriptedServer srv; // speaks no TLS, so the attempt stays pending
        ConnectWIN* w = freshConnectWindow();
        w->ServerBox()->setText("127.0.0.1");
        w->ComboBox2()->setText(QString::number(srv.port()));
        w->CheckBox1()->setValue(true);
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(w->ConnectButton()->text(), QString("Cancel"));
        QVERIFY(!w->ConnectButton()->isDefault());
        QVERIFY(w->ConnectButton()->isCancel());
        QVERIFY(w->myIRCWindow);
        QVERIFY(srv.waitForConnection());
        w->ServerBox()->setText(QString());
        QVERIFY(w->ConnectButton()->isEnabled());
        QTest::keyClick(w, Qt::Key_Return); // Return does nothing while it reads Cancel
        QCOMPARE(w->ConnectButton()->text(), QString("Cancel"));

        QPointer<IRCWindow> pending = w->myIRCWindow.data();
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(w->ConnectButton()->text(), QString("Connect"));
        QVERIFY(w->ConnectButton()->isDefault());
        QVERIFY(!w->ConnectButton()->isEnabled()); // the box is empty
        QVERIFY(srv.waitForDisconnected());
        QTRY_VERIFY(!pending);
        QVERIFY(!srv.received().contains("QUIT"));
        QVERIFY(ConnectWIN::exists());
    }

    // Escape is the window's Cancel: with nothing pending it closes the window,
    // as Ctrl+W and File > Close do, and nothing connects. Of the menu items
    // only those that do something here are shown enabled.
    void closesFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Ctrl+W") << "ctrl+w";
        QTest::newRow("File > Close") << "menu";
    }
    void closesFromTheKeyboard()
    {
        QFETCH(QString, how);
        ConnectWIN* w = freshConnectWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->ServerBox()->setText("127.0.0.1");
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys && keys->window() == w);
        Menus& menus = Menus::instance();
        menus.runEnablingPass(w);
        QVERIFY(menus.item("FileClose")->isEnabled());
        QVERIFY(menus.item("fileNew")->isEnabled());
        QVERIFY(!menus.item("ServerDisconnect")->isEnabled()); // there is no connection here
        if (how == "escape")
            QTest::keyClick(keys, Qt::Key_Escape);
        else if (how == "ctrl+w")
            QTest::keyClick(keys, Qt::Key_W, Qt::ControlModifier);
        else
            menus.item("FileClose")->trigger();
        QTRY_VERIFY(!ConnectWIN::exists());
        QVERIFY(connectionWindows().isEmpty());
    }

    // The window comes up with the keyboard in the server box, and Tab goes
    // as its controls stand: port, the SSL box, Connect, and round again.
    void tabFollowsTheLayout()
    {
        ConnectWIN* w = freshConnectWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first == w->ServerBox() || w->ServerBox()->isAncestorOf(first)); // where one starts
        w->ServerBox()->setText("127.0.0.1");                                    // Connect is enabled, and so reached
        const QList<QWidget*> stops{w->ComboBox2(), w->CheckBox1(), w->ConnectButton(), w->ServerBox()};
        for (QWidget* stop : stops) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused == stop || stop->isAncestorOf(focused), qPrintable(stop->metaObject()->className()));
        }
    }

    // A saved network chosen in the connect window: its address and identity,
    // the window's port and TLS choice; registration shows the window titled
    // with the network, the MOTD on the console without "- ", then the saved
    // channels (any line breaks), and LIST; a later MOTD end does nothing.
    void savedNetworkRegistersAndJoins()
    {
        ScriptedServer srv;
        const IRCNetworkRef saved = network("Scripted", "127.0.0.1", 6697, true);
        saved->useDiffIdent = true; // with an empty nick: the general identity counts
        saved->diffIRCName = "Own Name";
        saved->joinchannels = "#a\r\n#b\n\n#c\r#d";
        Preferences::Networks = {saved};
        ConnectWIN* w = freshConnectWindow();
        w->ServerBox()->setListIndex(1);
        w->ComboBox2()->setText(QString::number(srv.port()));
        w->CheckBox1()->setValue(false);
        w->ConnectButton()->click();
        QVERIFY(!saved->ssl);                // the box's choice is kept with the network
        QCOMPARE(saved->port, qint64(6697)); // the port is not
        QVERIFY(srv.waitForReceived("NICK kavo\r\nUSER kavo . . :Own Name\r\n"));
        QPointer<IRCWindow> window = w->myIRCWindow.data();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Scripted"));
        QTRY_VERIFY(!ConnectWIN::exists());
        QVERIFY(!window->ChannelsButton->Enabled());

        srv.clearReceived();
        welcome(srv);
        QVERIFY(srv.waitForReceived("LIST\r\n"));
        // (An empty key leaves the JOIN with a trailing blank.)
        QCOMPARE(srv.received(), QByteArray("JOIN #a \r\nJOIN #b \r\nJOIN #c \r\nJOIN #d \r\nLIST\r\n"));
        QVERIFY(window->ChannelsButton->Enabled());
        const QString console = window->EditField3()->toPlainText();
        QVERIFY2(console.contains("\nHello there") || console.startsWith("Hello there"), qPrintable(console));
        QVERIFY(console.contains("-dash kept"));
        QVERIFY(!console.contains("- Hello"));

        srv.clearReceived();
        srv.send(":irc.test 376 kavo :End\r\n:irc.test 422 kavo :none\r\nPING :again\r\n");
        QVERIFY(srv.waitForReceived("PONG :again\r\n"));
        QCOMPARE(srv.received(), QByteArray("PONG :again\r\n"));

        // Moves and resizes go into the record.
        window->move(140, 160);
        QTRY_COMPARE(saved->left, qint64(window->contentBounds().x()));
        QCOMPARE(saved->top, qint64(window->contentBounds().y()));
        window->setContentSize(700, 480);
        QTRY_COMPARE(saved->width, qint64(700));
        QCOMPARE(saved->height, qint64(480));

        // Closing the only window: QUIT with the quit message, and the connect
        // window comes back.
        window->close();
        QVERIFY(srv.waitForReceived("QUIT :bye now\r\n"));
        QTRY_VERIFY(ConnectWIN::exists());
    }

    // Automatic connection: one window per marked network, in list order, each
    // at its saved frame; an irc URL joins its channel after registration.
    void autoConnectAndURL()
    {
        ScriptedServer first;
        ScriptedServer second;
        const IRCNetworkRef a = network("First", "127.0.0.1", first.port());
        a->autoConnect = true;
        a->left = 60;
        a->top = 80;
        a->width = 640;
        a->height = 420;
        const IRCNetworkRef skipped = network("Skipped", "127.0.0.1", 1);
        const IRCNetworkRef b = network("Second", "127.0.0.1", second.port());
        b->autoConnect = true;
        b->joinchannels = "#saved";
        Preferences::Networks = {a, skipped, b};
        AutoConnectTimer timer;
        timer.Event_Action();
        const QList<IRCWindow*> windows = connectionWindows();
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows[0]->myNetwork, a);
        QCOMPARE(windows[1]->myNetwork, b);
        QCOMPARE(windows[0]->contentBounds(), QRect(60, 80, 640, 420));
        QVERIFY(first.waitForConnection());
        QVERIFY(second.waitForConnection());

        // A URL: typed-server form, no TLS, its channel after the saved ones.
        QVERIFY(!App()->Event_HandleAppleEvent("aevt", "odoc", "irc://127.0.0.1/x"));
        QVERIFY(App()->Event_HandleAppleEvent("GURL", "GURL", QString("irc://127.0.0.1:%1/kavo").arg(second.port())));
        QVERIFY(second.waitForConnection(2));
        QVERIFY(second.waitForReceived("USER", 1));
        second.clearReceived(1);
        welcome(second, 1);
        QVERIFY(second.waitForReceived("LIST\r\n", 1));
        QCOMPARE(second.received(1), QByteArray("JOIN #kavo \r\nLIST\r\n"));
        QVERIFY(second.waitForReceived("USER", 0));
        second.clearReceived(0);
        Preferences::loadChannelsOnConnect = false;
        welcome(second, 0);
        QVERIFY(second.waitForReceived("JOIN #saved \r\n", 0));
        QTest::qWait(200);
        QCOMPARE(second.received(0), QByteArray("JOIN #saved \r\n"));
    }

    // How failures reach the user, and which stay silent.
    void failuresAndAlerts()
    {
        FakeDialogs dialogs;
        const quint16 dead = TestSupport::freeLoopbackPort();
        ConnectWIN* w = freshConnectWindow();
        w->MakeEnabled(false);
        App()->ConnectTo("127.0.0.1", dead, false);
        QTRY_COMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.callsOf(FakeDialogs::Alert)[0].message,
                 QString("Connection to 127.0.0.1 can't occur due to error 61.\n\nTry checking the address and try "
                         "again."));
        QCOMPARE(dialogs.beeps(), 1);
        QTRY_COMPARE(ConnectWIN::instance()->ConnectButton()->text(), QString("Connect"));

        // Out of range: refused with 107, never wrapped onto another port.
        dialogs.clear();
        App()->ConnectTo("127.0.0.1", 65536 + dead, false);
        QTRY_COMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QVERIFY(dialogs.last().message.contains("error 107."));

        // The server ends a standing connection: one alert with its ERROR text.
        dialogs.clear();
        ScriptedServer srv;
        QPointer<IRCWindow> window = App()->ConnectTo("127.0.0.1", srv.port(), false);
        QVERIFY(srv.waitForReceived("USER"));
        welcome(srv);
        QVERIFY(srv.waitForReceived("LIST"));
        srv.send("ERROR :Closing Link: kavo[127.0.0.1] (Killed (oper (flooding)))\r\n");
        srv.close();
        QTRY_VERIFY(!window);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.beeps(), 1);
        QCOMPARE(dialogs.last().message,
                 QString("The connection to 127.0.0.1 was lost.\n\nClosing Link: kavo[127.0.0.1] "
                         "(Killed (oper (flooding)))"));

        // An ERROR after which the connection stays is shown on its own, once it
        // is clear the connection stays; an error numeric at once. The window stays.
        dialogs.clear();
        ScriptedServer srv2;
        window = App()->ConnectTo("127.0.0.1", srv2.port(), false);
        QVERIFY(srv2.waitForReceived("USER"));
        srv2.send("ERROR :Something odd\r\n:irc 403 kavo #x :No such channel\r\n");
        QTRY_COMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.callsOf(FakeDialogs::Alert)[0].message,
                 QString("An IRC error has occured.\n\nNo such channel (403)"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.count(FakeDialogs::Alert), 2, IRCWindow::ServerErrorWaitMs + 5000);
        QCOMPARE(dialogs.callsOf(FakeDialogs::Alert)[1].message,
                 QString("An IRC error has occured.\n\nSomething odd (ERROR)"));
        QCOMPARE(dialogs.beeps(), 2);
        QVERIFY(window);

        // 465: the sheet, then a disconnect with QUIT.
        srv2.clearReceived();
        srv2.send(":irc 465 kavo :You are banned\r\n");
        QTRY_COMPARE(dialogs.count(FakeDialogs::Sheet), 1);
        QCOMPARE(dialogs.callsOf(FakeDialogs::Sheet)[0].message, QString("You have been banned from this server!"));
        QCOMPARE(dialogs.callsOf(FakeDialogs::Sheet)[0].explanation,
                 QString("Contact the server administrator for more details."));
        QVERIFY(srv2.waitForReceived("QUIT :bye now\r\n"));
        QTRY_VERIFY(!window);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 2); // the end we asked for says nothing more
    }

    // A failed tunnel is reported like any failed connection and leaves no
    // hidden window behind: a proxy that cannot be reached, and one that wants
    // credentials the client does not offer.
    void proxyFailures()
    {
        FakeDialogs dialogs;
        SocksFixture::Options options;
        options.user = "user";
        options.password = "secret";
        SocksFixture strict(options);
        QVERIFY2(strict.start(), qPrintable(strict.output()));
        Preferences::UseSocks = true;
        Preferences::SocksProxy = "127.0.0.1";

        Preferences::SocksPort = TestSupport::freeLoopbackPort();
        QPointer<IRCWindow> window = App()->ConnectTo("irc.example.test", 6667, false);
        QTRY_VERIFY(!window);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.last().message, QString("Connection to irc.example.test can't occur due to error 61.\n\nTry "
                                                 "checking the address and try again."));

        Preferences::SocksPort = strict.port();
        window = App()->ConnectTo("irc.example.test", 6667, false);
        QTRY_VERIFY(!window);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 2);
        QVERIFY2(dialogs.last().message == "socks incompat" || dialogs.last().message == "socks badpw",
                 qPrintable(dialogs.last().message));
        QTRY_COMPARE(ConnectWIN::instance()->ConnectButton()->text(), QString("Connect"));
    }

    // 433: the prompt with a suggestion; a blank answer asks again. While the
    // prompt is up the server's PINGs are answered and other lines wait.
    // After registration, cancelling keeps the nick and sends nothing; before
    // it, cancelling ends the connection with QUIT.
    void nickInUse()
    {
        FakeDialogs dialogs;
        ScriptedServer srv;
        QPointer<IRCWindow> window = App()->ConnectTo("127.0.0.1", srv.port(), false);
        QVERIFY(srv.waitForReceived("USER"));
        srv.clearReceived();
        bool pongWhilePrompting = false;
        dialogs.onCall = [&](const FakeDialogs::Call& call) {
            if (call.kind != FakeDialogs::Prompt || dialogs.count(FakeDialogs::Prompt) != 1)
                return;
            srv.send("PING :held\r\n:irc 001 bob :Welcome\r\n");
            pongWhilePrompting = srv.waitForReceived("PONG :held\r\n", 0, TestSupport::WaitLimitMs);
            pongWhilePrompting = pongWhilePrompting && window && !window->ChannelsButton->Enabled();
        };
        dialogs.answerPrompt(true, "   ");
        dialogs.answerPrompt(true, "bob");
        srv.send(":irc 433 * kavo :Nickname is already in use\r\n");
        QVERIFY(srv.waitForReceived("NICK bob\r\n"));
        QVERIFY(pongWhilePrompting);
        QCOMPARE(dialogs.count(FakeDialogs::Prompt), 2);
        const FakeDialogs::Call first = dialogs.callsOf(FakeDialogs::Prompt)[0];
        QCOMPARE(first.title, QString("Nick Name In Use"));
        QCOMPARE(first.message,
                 QString("The nick name \"kavo\" is in use. Please try an altername nick name, or cancel."));
        QCOMPARE(first.maxLength, 16);
        QVERIFY2(QRegularExpression("^kavo_\\d{1,4}$").match(first.extra).hasMatch(), qPrintable(first.extra));
        QTRY_VERIFY(window->ChannelsButton->Enabled()); // the held 001 came after the prompt

        srv.send(":irc 376 bob :End\r\n:irc 433 bob alice :Nickname is already in use\r\n");
        QTRY_COMPARE(dialogs.count(FakeDialogs::Prompt), 3);
        QCOMPARE(dialogs.last().message,
                 QString("The nick name \"bob\" is in use. Please try an altername nick name, or cancel."));
        srv.send("PING :after\r\n");
        QVERIFY(srv.waitForReceived("PONG :after\r\n"));
        QVERIFY(!srv.received().contains("QUIT"));
        QVERIFY(window && window->IRC()->Connected);

        // Before registration, Cancel ends the connection; the window stays.
        ScriptedServer early;
        QPointer<IRCWindow> second = App()->ConnectTo("127.0.0.1", early.port(), false);
        QVERIFY(early.waitForReceived("USER"));
        early.send(":irc 433 * kavo :Nickname is already in use\r\n");
        QVERIFY(early.waitForReceived("QUIT :bye now\r\n"));
        QVERIFY(second);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 0);
    }

    // Quitting sends QUIT from every connected window and brings back no
    // connect window.
    void quitSendsQuitEverywhere()
    {
        ScriptedServer one;
        ScriptedServer two;
        App()->ConnectTo("127.0.0.1", one.port(), false);
        App()->ConnectTo("127.0.0.1", two.port(), false);
        QVERIFY(one.waitForReceived("USER"));
        QVERIFY(two.waitForReceived("USER"));
        QTRY_VERIFY(!ConnectWIN::exists());
        QVERIFY(Menus::instance().dispatch("FileQuit"));
        QVERIFY(one.waitForReceived("QUIT :bye now\r\n"));
        QVERIFY(two.waitForReceived("QUIT :bye now\r\n"));
        QVERIFY(!ConnectWIN::exists() || !ConnectWIN::instance()->isVisible());
    }

    // Real peers: a typed server with TLS on ngircd, directly and through
    // microsocks and the relay, verified against the typed name.
    void typedServerOverTLS_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("direct") << false;
        QTest::newRow("through the proxy") << true;
    }
    void typedServerOverTLS()
    {
        QFETCH(bool, proxy);
        NgircdFixture::Options options;
        options.tls = true;
        options.tlsNameOnly = true; // only the name "localhost" verifies
        NgircdFixture irc(options);
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        TCPSocket::setExtraCaCertificates(irc.caCertificates());
        SocksFixture socks;
        if (proxy) {
            QVERIFY2(socks.start(), qPrintable(socks.output()));
            Preferences::UseSocks = true;
            Preferences::SocksProxy = "127.0.0.1";
            Preferences::SocksPort = socks.port();
        }
        FakeDialogs dialogs;
        ConnectWIN* w = freshConnectWindow();
        w->ServerBox()->setText("localhost");
        w->ComboBox2()->setText(QString::number(irc.tlsPort()));
        w->CheckBox1()->setValue(true);
        w->ConnectButton()->click();
        QPointer<IRCWindow> window = w->myIRCWindow.data();
        QTRY_VERIFY_WITH_TIMEOUT(window && window->isVisible(), TestSupport::WaitLimitMs);
        QCOMPARE(window->windowTitle(), QString("localhost"));
        QTRY_VERIFY_WITH_TIMEOUT(window->EditField3()->toPlainText().contains("Welcome to the KAVO test server"),
                                 15000);
        QVERIFY(!window->EditField3()->toPlainText().contains("- Welcome"));
        // "localhost" may be ::1 as well as 127.0.0.1, and the server listens on both.
        QVERIFY2(QHostAddress(window->IRC()->RemoteAddress()).isLoopback(), qPrintable(window->IRC()->RemoteAddress()));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 0);
    }
};

QTEST_MAIN(TestConnecting)
#include "tst_connecting.moc"
