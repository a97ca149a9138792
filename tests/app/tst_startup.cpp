#include "app/app.h"
#include "app/connectwin.h"
#include "app/preferences.h"
#include "dcc/window/dccfiletransferswin.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>
#include <csignal>

namespace {
const QString ReadyLine = QStringLiteral("Start-up finished");
const QString SaveLine = QStringLiteral("Saving the settings at quit");
const QDateTime LongAgo = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

QString executable()
{
    return QDir(qEnvironmentVariable("KAVO_BUNDLE_DIR")).filePath(QStringLiteral("Contents/MacOS/KAVO IRC"));
}

// Points this process's settings location at a home folder of the test.
void useHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
}

// Whether the program can be started without any network (a network namespace
// of its own), so that its start-up update check stays on this machine.
bool canIsolateNetwork()
{
    return QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) == 0;
}

// The program run as a child process with its own home, headless, with its
// debug log on.
class Program
{
public:
    explicit Program(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral(".cache")));
        const QString runtime = QDir(home).filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavo.debug=true"));
        process.setProcessEnvironment(env);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(bool isolated)
    {
        if (isolated)
            process.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), executable()});
        else
            process.start(executable(), QStringList());
    }

    // Waits (bounded) until the log holds the text.
    bool waitForLog(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!log.contains(text) && !deadline.hasExpired()) {
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(50);
            log += QString::fromUtf8(process.readAllStandardError());
        }
        return log.contains(text);
    }

    bool signalAndWait(int sig)
    {
        ::kill(pid_t(process.processId()), sig);
        const bool finished = process.waitForFinished(30000);
        log += QString::fromUtf8(process.readAllStandardError());
        return finished;
    }

    QProcess process;
    QString log;
};

void writeSettings(const QString& home, const QString& quitmsg)
{
    useHome(home);
    Preferences::SetDefaults();
    Preferences::checkForUpdates = false;
    Preferences::quitmsg = quitmsg;
    Preferences::SavePreferences();
    QFile f(Preferences::SettingsFile());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(LongAgo, QFileDevice::FileModificationTime));
}

// Notes what the settings held when the connect window was first shown.
class ShowWatcher : public QObject
{
public:
    ShowWatcher() { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    int connectWindowShows = 0;
    QString quitmsgWhenShown;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<ConnectWIN*>(watched)) {
            if (connectWindowShows++ == 0)
                quitmsgWhenShown = Preferences::quitmsg;
        }
        return false;
    }
};

int savesLogged = 0;
QtMessageHandler previousHandler = nullptr;
void countSaves(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(SaveLine))
        ++savesLogged;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

// The program from its start to its quit: the real executable as a child
// process, and the same start-up run here to drive its keyboard.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void firstStartWritesDefaultsBeforeTheWindow();
    void signalsQuitLikeTheMenu_data();
    void signalsQuitLikeTheMenu();
    void quitShortcutSavesOnceAndEnds();
};

void TestStartup::initTestCase()
{
    QVERIFY2(QFileInfo(executable()).isExecutable(),
             qPrintable(QStringLiteral("no program at %1: build the kavoirc target").arg(executable())));
}

void TestStartup::cleanup()
{
    DCCFileTransfersWIN::setAppQuitting(false);
}

void TestStartup::firstStartWritesDefaultsBeforeTheWindow()
{
    TestSupport::TempDir home;
    useHome(home.path());
    const QString settings = Preferences::SettingsFile();
    QVERIFY(!QFile::exists(settings));

    Program program(home.path());
    program.start(canIsolateNetwork());
    QVERIFY2(program.waitForLog(ReadyLine), qPrintable(program.log));
    // The start window is up, and the file of defaults was there before it.
    QVERIFY(QFile::exists(settings));
    QVERIFY(QFileInfo(settings).size() > 0);
    QCOMPARE(program.log.count(SaveLine), 0);

    QVERIFY(program.signalAndWait(SIGTERM));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.log.count(SaveLine), 1);

    // The file holds the defaults, and the start-up check has run (the clock of
    // the last check is no longer the default 0).
    FakeDialogs dialogs;
    Preferences::LoadPreferences();
    QCOMPARE(dialogs.calls().size(), 0);
    QCOMPARE(Preferences::IRCNick, QDir(home.path()).dirName());
    QCOMPARE(Preferences::quitmsg, QStringLiteral("KAVO IRC Client for Mac OS X"));
    QVERIFY(Preferences::checkForUpdates);
    QVERIFY(Preferences::secsAtLastCheck != 0);
}

void TestStartup::signalsQuitLikeTheMenu_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartup::signalsQuitLikeTheMenu()
{
    QFETCH(int, sig);
    TestSupport::TempDir home;
    writeSettings(home.path(), QStringLiteral("left by the test"));
    const QString settings = Preferences::SettingsFile();

    Program program(home.path());
    program.start(false); // no update check at this start
    QVERIFY2(program.waitForLog(ReadyLine), qPrintable(program.log));
    QCOMPARE(QFileInfo(settings).lastModified(), LongAgo);

    QVERIFY(program.signalAndWait(sig));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.log.count(SaveLine), 1);
    QVERIFY(QFileInfo(settings).lastModified() > LongAgo);

    FakeDialogs dialogs;
    Preferences::LoadPreferences();
    QCOMPARE(dialogs.calls().size(), 0);
    QCOMPARE(Preferences::quitmsg, QStringLiteral("left by the test"));
    QVERIFY(!Preferences::checkForUpdates);
}

void TestStartup::quitShortcutSavesOnceAndEnds()
{
    TestSupport::TempDir home;
    writeSettings(home.path(), QStringLiteral("quit by keyboard"));
    QLoggingCategory::setFilterRules(QStringLiteral("kavo.debug=true"));
    previousHandler = qInstallMessageHandler(countSaves);
    FakeDialogs dialogs;
    // Only loading the file brings the quit message back.
    Preferences::quitmsg = QStringLiteral("not loaded");
    ShowWatcher watcher;

    bool pressed = false;
    bool transfersShown = false;
    QTimer::singleShot(0, this, [&] {
        // The user leaves the transfers window open and quits with Ctrl+Q.
        DCCFileTransfersWIN::instance()->show();
        transfersShown = true;
        QVERIFY(ConnectWIN::exists());
        ConnectWIN* window = ConnectWIN::instance();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        pressed = true;
    });
    const int code = Startup::Main();
    qInstallMessageHandler(previousHandler);

    QVERIFY(pressed);
    QVERIFY(transfersShown);
    // The start window came up, and the settings were loaded before it.
    QCOMPARE(watcher.connectWindowShows, 1);
    QCOMPARE(watcher.quitmsgWhenShown, QStringLiteral("quit by keyboard"));
    QCOMPARE(code, 0);
    QCOMPARE(savesLogged, 1);
    QVERIFY(!ConnectWIN::exists() || !ConnectWIN::instance()->isVisible());
    QVERIFY(QFileInfo(Preferences::SettingsFile()).lastModified() > LongAgo);
    QCOMPARE(dialogs.calls().size(), 0);

    // What was saved: the settings as loaded, and the transfers window as the
    // user left it, not as the quit left it.
    DCCFileTransfersWIN::setAppQuitting(false);
    DCCFileTransfersWIN::instance()->hide();
    Preferences::LoadPreferences();
    QCOMPARE(Preferences::quitmsg, QStringLiteral("quit by keyboard"));
    QVERIFY(DCCFileTransfersWIN::instance()->Visible());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
