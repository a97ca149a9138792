/*
 * Tests the application object inside the program's own application class, against a local HTTPS
 * server signed by a test certificate authority, with the home folders pointed into a temporary
 * directory. initTestCase sets these up, runs the early start-up and installs a modal-show hook
 * that records each modal window's title and closes it, so that no run waits for input. init
 * resets the update server and takes a baseline request count, and cleanup deletes pending windows
 * and checks that no checking window is left. Data-driven cases cover the outcome of each server
 * answer and the weekly start-up rule; single cases cover a retry after failure, the open handler,
 * uncaught exceptions and the prompt window.
 */
#include "app/app.h"
#include "app/autoconnecttimer.h"
#include "app/kavoapplication.h"
#include "chat/mirccolormodule.h"
#include "platform/dialogs.h"
#include "platform/tcpsocket.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "settings/preferences.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"
#include "support/freeport.h"
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "uisupport/menu.h"
#include "uisupport/prompter.h"
#include "update/checkingwin.h"
#include "update/softwareupdate.h"
#include "update/softwareupdatewin.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <stdexcept>

namespace {
// The route the update check requests. Tests compare its request count against the baseline in
// lastRequests.
const QString DocumentPath = QStringLiteral("/dedidez/currentversion.txt");
// The text of the alert that every uncaught exception raises.
const QString FailureText = QStringLiteral("An error occurred. Stability may decrease.");
// The fixed clock time in seconds given to FakeClock; every expected last-check time is worked out
// from it.
constexpr double Now = 1'800'000'000.0;
// Seven days of 86400 seconds.
constexpr double Week = 604800.0;

// Whether a window with this title is on screen.
bool shownWithTitle(const QString& title)
{
    // Only visible top-level widgets count, so a window that is closed but not yet deleted is not
    // found.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return true;
    return false;
}
// Records the titles of the windows shown while it lives.
class ShowRecorder : public QObject
{
public:
    ShowRecorder() { qApp->installEventFilter(this); }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    // Returning false lets every event reach its target. Only Show events of windows are recorded,
    // in order and with repeats, which is how updateCheck counts exactly one showing of the
    // checking window.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                titles << w->windowTitle();
        return false;
    }
};
} // namespace

// The application object: its open handler with the weekly update check, the
// update-check driver against a local HTTP server, and what happens to an
// exception that no handler caught.
class TestApp : public QObject
{
    Q_OBJECT

public:
    // The program's own application class guards every event delivery, so the
    // test runs inside one as the program does.
    static void initMain()
    {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "app_tst_app";
        static char* argv[] = {name, nullptr};
        new KavoApplication(argc, argv);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void updateCheck_data();
    void updateCheck();
    void startupCheckAfterAWeek_data();
    void startupCheckAfterAWeek();
    void failedCheckIsRetriedAtNextStart();
    void openHandlerPreparesTheRun();
    void unhandledExceptions_data();
    void unhandledExceptions();
    void exceptionsWhileTheAlertIsUpShowNoSecondAlert();
    void startUpInstallsThePromptWindow();

private:
    // Writes a settings file as a previous run would have left it.
    void writeSettings(bool checkForUpdates, double secsAtLastCheck);
    void serveVersion(const QByteArray& body, int status = 200);

    TestSupport::TempDir home;
    TestSupport::TestPki pki;
    TestHttpServer http;    // HTTPS: the update check fetches nothing else
    QStringList modalShows; // titles of the windows shown modally
    // The document's request count when the current test began.
    int lastRequests = 0;
};

void TestApp::initTestCase()
{
    QVERIFY(home.isValid());
    // The home and XDG variables point into the temporary folder, so files the program places
    // under them are written there and not in the user's own folders.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toUtf8());
    QVERIFY2(pki.ok, qPrintable(pki.notes));
    QVERIFY(http.startTls(pki.serverConfig(QStringLiteral("good"))));
    // The server's certificate is signed by the test authority; adding that authority lets the
    // update check's TLS connection to it succeed.
    TCPSocket::setExtraCaCertificates(pki.ca());
    SoftwareUpdate::setFetchTimeoutForTesting(10000);
    Startup::InstallFailureHook();
    Startup::EarlyStartup();
    QVERIFY(App());
    // Every modal window the program shows is recorded by title and closed at once, so a check
    // that opens the updates window returns without waiting for the user.
    app::setModalShowForTesting([this](KWindow& w) {
        // The checking window is gone before the updates window comes up.
        QVERIFY(!shownWithTitle(QStringLiteral("Software Update")));
        modalShows << w.windowTitle();
        w.close();
    });
}

void TestApp::init()
{
    modalShows.clear();
    SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
    // Reset before each row, so no earlier check's result carries into the next one.
    SoftwareUpdate::isUpToDate = false;
    lastRequests = http.requestCount(DocumentPath);
}

void TestApp::cleanup()
{
    // Windows released through deleteLater are destroyed here, before the check that none titled
    // "Software Update" is still shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!shownWithTitle(QStringLiteral("Software Update")));
}

void TestApp::writeSettings(bool checkForUpdates, double secsAtLastCheck)
{
    Preferences::SetDefaults();
    Preferences::checkForUpdates = checkForUpdates;
    Preferences::secsAtLastCheck = secsAtLastCheck;
    Preferences::SavePreferences();
    // Scramble memory so that only a load brings the values back.
    Preferences::checkForUpdates = !checkForUpdates;
    Preferences::secsAtLastCheck = -1;
}

void TestApp::serveVersion(const QByteArray& body, int status)
{
    http.setRoute(DocumentPath, body, status);
}

void TestApp::updateCheck_data()
{
    QTest::addColumn<QString>("server"); // "local" or "unreachable"
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("updatesWindow");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<bool>("completed"); // the last-check time moved to the check's moment

    // 60200 is the program's own version. Higher numbers, such as 60201 or 60300.9, count as
    // newer; 60200.9 counts as the same.
    const QByteArray current = "<version>60200</version>";
    const QByteArray newer = "<version>60300</version><blurbText>Fixes</blurbText>";
    const QByteArray errorPage = "<html><body>Internal error</body></html>";
    const QString none;
    const QString noUpdates = QStringLiteral("No updates are available.");
    const QString failed = QStringLiteral("The update check failed. Please try again later.");

    // Each case runs twice: silent, as at start-up, and asked, through the menu command. Silent
    // checks never alert; asked ones report either "no updates" or the failure.
    for (bool silent : {true, false}) {
        auto tag = [&](const char* name) { return QByteArray(name) + (silent ? " silent" : " asked"); };
        QTest::newRow(tag("up to date")) << "local" << current << 200 << silent << false << (silent ? none : noUpdates)
                                         << true;
        QTest::newRow(tag("newer")) << "local" << newer << 200 << silent << true << none << true;
        QTest::newRow(tag("newer by one"))
            << "local" << QByteArray("<version>60201</version>") << 200 << silent << true << none << true;
        QTest::newRow(tag("newer with a fraction"))
            << "local" << QByteArray("<version>60300.9</version>") << 200 << silent << true << none << true;
        // The fraction is cut off, not rounded: 60200.9 is our own version.
        QTest::newRow(tag("same with a fraction")) << "local" << QByteArray("<version>60200.9</version>") << 200
                                                   << silent << false << (silent ? none : noUpdates) << true;
        // Points the check at a free loopback port where nothing listens, so the connection fails.
        QTest::newRow(tag("unreachable"))
            << "unreachable" << current << 200 << silent << false << (silent ? none : failed) << false;
        QTest::newRow(tag("error page")) << "local" << errorPage << 500 << silent << false << (silent ? none : failed)
                                         << false;
        // A status other than 200 fails the check even when the body names a newer version.
        QTest::newRow(tag("error page with version"))
            << "local" << newer << 404 << silent << false << (silent ? none : failed) << false;
        QTest::newRow(tag("missing tag"))
            << "local" << QByteArray("hello") << 200 << silent << false << (silent ? none : failed) << false;
        // A version document is small: a large one is not read to its end.
        QTest::newRow(tag("1 MB document")) << "local" << newer + QByteArray(1024 * 1024, 'x') << 200 << silent << false
                                            << (silent ? none : failed) << false;
    }
}

void TestApp::updateCheck()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, document);
    QFETCH(int, status);
    QFETCH(bool, silent);
    QFETCH(bool, updatesWindow);
    QFETCH(QString, alert);
    QFETCH(bool, completed);

    FakeClock clock(1'000'000'000, Now);
    FakeDialogs dialogs;
    dialogs.onCall = [](const FakeDialogs::Call&) { QVERIFY(!shownWithTitle(QStringLiteral("Software Update"))); };
    serveVersion(document, status);
    if (server == QLatin1String("unreachable"))
        SoftwareUpdate::setUpdateServerForTesting(
            QUrl(QStringLiteral("https://127.0.0.1:%1").arg(TestSupport::freeLoopbackPort())));
    // 12345 marks the value before the check. A completed check sets Now and a failed one sets Now
    // − 3,000,000,000, so neither outcome can leave 12345.
    Preferences::secsAtLastCheck = 12345;
    ShowRecorder shown;

    if (silent)
        App()->CheckForUpdates(true);
    else // the menu command is the check the user asks for
        QVERIFY(!Menu::instance().registry().dispatch(QStringLiteral("AppleCheckforUpdates")));

    QCOMPARE(modalShows, updatesWindow ? QStringList{QStringLiteral("Updates")} : QStringList{});
    // The checking window was up while the check ran, silent or not.
    QCOMPARE(shown.titles.count(QStringLiteral("Software Update")), 1);
    if (alert.isEmpty()) {
        QCOMPARE(dialogs.calls().size(), 0);
    } else {
        QCOMPARE(dialogs.calls().size(), 1);
        QCOMPARE(dialogs.last().kind, FakeDialogs::Alert);
        QCOMPARE(dialogs.last().message, alert);
        // "No updates" answers the question; only a failed check warns.
        QCOMPARE(dialogs.last().tone, completed ? Dialogs::Tone::Message : Dialogs::Tone::Failure);
    }
    QCOMPARE(Preferences::secsAtLastCheck, completed ? Now : Now - 3'000'000'000.0);
    QVERIFY(!shownWithTitle(QStringLiteral("Software Update")));
}

void TestApp::startupCheckAfterAWeek_data()
{
    QTest::addColumn<bool>("checkForUpdates");
    QTest::addColumn<double>("sinceLastCheck");
    QTest::addColumn<bool>("checks");

    // The wait must exceed a week: exactly 604800 seconds does not check, but 604800.25 does.
    QTest::newRow("exactly a week") << true << Week << false;
    QTest::newRow("a week and a second") << true << Week + 1 << true;
    QTest::newRow("a week and a fraction") << true << Week + 0.25 << true;
    QTest::newRow("yesterday") << true << 86400.0 << false;
    // Here secsAtLastCheck is Now − Now = 0, so the check runs.
    QTest::newRow("first start") << true << Now << true;
    QTest::newRow("turned off") << false << Now << false;
    // −Week stores Now + 604800, a week in the future, and gives no check. −infinity stores
    // +infinity and, like NaN, does check.
    QTest::newRow("last check in the future") << true << -Week << false;
    QTest::newRow("last check not a number") << true << qQNaN() << true;
    QTest::newRow("last check infinitely far ahead") << true << -qInf() << true;
}

void TestApp::startupCheckAfterAWeek()
{
    QFETCH(bool, checkForUpdates);
    QFETCH(double, sinceLastCheck);
    QFETCH(bool, checks);

    FakeClock clock(1'000'000'000, Now);
    FakeDialogs dialogs;
    serveVersion("<version>60200</version>");
    // The settings are written and then scrambled in memory, so Event_Open sees these values only
    // by loading the file.
    writeSettings(checkForUpdates, Now - sinceLastCheck);

    App()->Event_Open();
    // Exactly one request when a check is due, none otherwise.
    QCOMPARE(http.requestCount(DocumentPath) - lastRequests, checks ? 1 : 0);
    // The start-up check is silent.
    QCOMPARE(dialogs.calls().size(), 0);
    if (checks)
        QCOMPARE(Preferences::secsAtLastCheck, Now);
    else
        QCOMPARE(Preferences::secsAtLastCheck, Now - sinceLastCheck);
}

void TestApp::failedCheckIsRetriedAtNextStart()
{
    FakeClock clock(1'000'000'000, Now);
    FakeDialogs dialogs;
    // Two weeks back makes the check due, and the free port makes it fail.
    writeSettings(true, Now - 2 * Week);
    SoftwareUpdate::setUpdateServerForTesting(
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(TestSupport::freeLoopbackPort())));
    App()->Event_Open();
    // The failed check stores Now − 3,000,000,000, so the saved time is far enough back that the
    // next start is due.
    QCOMPARE(Preferences::secsAtLastCheck, Now - 3'000'000'000.0);
    Preferences::SavePreferences(); // what the close handler does at quit

    // Next start, an hour later: the failed check does not count as a check.
    clock.setSecondsNow(Now + 3600);
    SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
    serveVersion("<version>60200</version>");
    App()->Event_Open();
    // One hour later the check runs again, sends one request and moves the time to Now + 3600.
    QCOMPARE(http.requestCount(DocumentPath) - lastRequests, 1);
    QCOMPARE(Preferences::secsAtLastCheck, Now + 3600);
    QCOMPARE(dialogs.calls().size(), 0);
}

void TestApp::openHandlerPreparesTheRun()
{
    FakeClock clock(1'000'000'000, Now);
    FakeDialogs dialogs;
    // First start: no settings file yet, and the server has a newer version.
    QFile::remove(Preferences::SettingsFile());
    serveVersion("<version>70000</version>");
    // The timer held before the run, so a newly made one can be told apart from it.
    QPointer<AutoConnectTimer> before = App()->myACTimer;
    bool timerArmedAtUpdatesWindow = true;
    app::setModalShowForTesting([&](KWindow& w) {
        modalShows << w.windowTitle();
        // Records whether a new automatic-connection timer already exists while the updates window
        // is up.
        timerArmedAtUpdatesWindow = App()->myACTimer && App()->myACTimer != before.data();
        w.close();
    });

    App()->Event_Open();
    // The plain recording hook is restored for the tests that follow.
    app::setModalShowForTesting([this](KWindow& w) {
        modalShows << w.windowTitle();
        w.close();
    });

    QVERIFY(QFile::exists(Preferences::SettingsFile()));
    // The colour table is filled by the open handler and holds 99 entries.
    QCOMPARE(mIRCColorModule::mIRCColorTable.size(), 99);
    QCOMPARE(modalShows, QStringList{QStringLiteral("Updates")});
    // No automatic connection before the user closed the updates window.
    QVERIFY(!timerArmedAtUpdatesWindow);
    QVERIFY(App()->myACTimer);
    // After Event_Open returns, the timer fires once and is already running.
    QCOMPARE(App()->myACTimer->mode(), Timer::ModeSingle);
    QVERIFY(App()->myACTimer->isRunning());
    QCOMPARE(dialogs.calls().size(), 0);
}

void TestApp::unhandledExceptions_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("timer action") << "timer";
    QTest::newRow("socket event") << "socket";
    QTest::newRow("menu handler") << "menu";
    QTest::newRow("queued slot") << "queued";
    QTest::newRow("button click") << "click";
    QTest::newRow("unknown type") << "unknown";
}

void TestApp::unhandledExceptions()
{
    QFETCH(QString, where);
    FakeDialogs dialogs;
    // Each row throws a std::runtime_error from a different event source, except "unknown", which
    // throws an int.
    auto fail = [] { throw std::runtime_error("broken handler"); };

    Timer timer;
    TCPSocket listener;
    TCPSocket client;
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("Go"), &window);
    if (where == QLatin1String("timer")) {
        timer.Period = 1;
        // A one-unit single-shot timer whose action throws.
        timer.Action = [&](Timer&) { fail(); };
        timer.setMode(Timer::ModeSingle);
    } else if (where == QLatin1String("socket")) {
        listener.Listen();
        QVERIFY(listener.Port > 0);
        client.Address = QStringLiteral("127.0.0.1");
        client.Port = listener.Port;
        // The throw happens once the client reaches the listener on the loopback port.
        client.handlers.Connected = [&](TCPSocket&) { fail(); };
        client.Connect();
    } else if (where == QLatin1String("menu")) {
        Menus& menus = Menu::instance().registry();
        menus.bind(&window, QStringLiteral("ServerChannelslist"), [&]() -> bool {
            fail();
            return true;
        });
        // The command is bound as ServerChannelslist and dispatched as serverchannelslist;
        // dispatch still finds it and returns true before the throw is reported.
        QVERIFY(menus.dispatch(QStringLiteral("serverchannelslist"), &window));
    } else if (where == QLatin1String("queued")) {
        // A queued call runs on a later pass of the event loop, inside the application's guarded
        // event delivery.
        QMetaObject::invokeMethod(&window, fail, Qt::QueuedConnection);
    } else if (where == QLatin1String("click")) {
        connect(button, &QPushButton::clicked, &window, fail);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QMetaObject::invokeMethod(
            &window, [] { throw 42; }, Qt::QueuedConnection);
    }

    // QTRY keeps the event loop running until the single alert has appeared.
    QTRY_COMPARE(dialogs.count(FakeDialogs::Alert), 1);
    QCOMPARE(dialogs.last().message, FailureText);

    // The program goes on: later events are still delivered, the button still works.
    bool later = false;
    // An event posted after the failure must still be delivered.
    QTimer::singleShot(0, &window, [&] { later = true; });
    QTRY_VERIFY(later);
    // A second click raises a second alert, so the button's connection survived the first throw.
    if (where == QLatin1String("click")) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(dialogs.count(FakeDialogs::Alert), 2);
    }
    QCOMPARE(dialogs.count(FakeDialogs::Alert), where == QLatin1String("click") ? 2 : 1);
}

void TestApp::exceptionsWhileTheAlertIsUpShowNoSecondAlert()
{
    FakeDialogs dialogs;
    int reports = 0;
    // onCall runs while the first alert is being shown, so the nested failure arrives during it.
    dialogs.onCall = [&](const FakeDialogs::Call&) {
        // Another failure while the first alert is still up.
        ++reports;
        // The nested report still returns true, although no second alert appears.
        QVERIFY(App()->Event_UnhandledException(QStringLiteral("second")));
    };
    QVERIFY(App()->Event_UnhandledException(QStringLiteral("first")));
    QCOMPARE(reports, 1);
    QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
    // Once it is closed, the next failure is shown again.
    dialogs.onCall = {};
    App()->Event_UnhandledException(QStringLiteral("third"));
    QCOMPARE(dialogs.count(FakeDialogs::Alert), 2);
}

// After the start-up, a prompt asked of the production dialogs service (as the
// connection window does) comes up in the program's own prompt window.
void TestApp::startUpInstallsThePromptWindow()
{
    Dialogs::setInstance(nullptr);
    bool sawPrompter = false;
    // This fires inside the prompt's modal loop. If the active modal widget is a Prompter, it
    // types "_2" after "bob" and presses Return; any other modal is closed so the test cannot
    // hang.
    QTimer::singleShot(0, qApp, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* prompter = qobject_cast<Prompter*>(modal);
        sawPrompter = prompter != nullptr;
        if (prompter) {
            QTest::keyClicks(prompter->field(), QStringLiteral("_2"));
            QTest::keyClick(prompter->field(), Qt::Key_Return);
        } else if (modal) {
            modal->close();
        }
    });
    QString nick = QStringLiteral("bob");
    const bool confirmed = Dialogs::instance().prompt(QStringLiteral("Nick?"), &nick,
                                                      QStringLiteral("Nick Name In Use"), 16, false, nullptr);
    QVERIFY(sawPrompter);
    QVERIFY(confirmed);
    // The typed text is appended to the starting value, and Return confirms the prompt.
    QCOMPARE(nick, QStringLiteral("bob_2"));
}

QTEST_APPLESS_MAIN(TestApp)
#include "tst_app.moc"
