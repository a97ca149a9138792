#include "app/app.h"
#include "app/connectwin.h"
#include "dcc/window/dccfiletransferswin.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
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

void writeSettings(TestSupport::ClientProcess& client, const QString& quitmsg)
{
    client.writeSettings([&] { Preferences::quitmsg = quitmsg; });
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
    const QString program = TestSupport::ClientProcess::executable();
    QVERIFY2(QFileInfo(program).isExecutable(),
             qPrintable(QStringLiteral("no program at %1: build the kavoirc target").arg(program)));
}

void TestStartup::cleanup()
{
    DCCFileTransfersWIN::setAppQuitting(false);
}

void TestStartup::firstStartWritesDefaultsBeforeTheWindow()
{
    TestSupport::ClientProcess program;
    const QString settings = program.settingsFile();
    QVERIFY(!QFile::exists(settings));

    // In a network namespace of its own, so that its start-up update check
    // stays on this machine.
    QVERIFY2(program.start({}, true), qPrintable(program.log()));
    // The start window is up, and the file of defaults was there before it.
    QVERIFY(QFile::exists(settings));
    QVERIFY(QFileInfo(settings).size() > 0);
    QCOMPARE(program.log().count(SaveLine), 0);

    QVERIFY(program.signalAndWait(SIGTERM));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QCOMPARE(program.log().count(SaveLine), 1);

    // The file holds the defaults, and the start-up check has run (the clock of
    // the last check is no longer the default 0).
    FakeDialogs dialogs;
    Preferences::LoadPreferences();
    QCOMPARE(dialogs.calls().size(), 0);
    QCOMPARE(Preferences::IRCNick, QDir(program.home()).dirName());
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
    TestSupport::ClientProcess program;
    writeSettings(program, QStringLiteral("left by the test"));
    if (QTest::currentTestFailed())
        return;
    const QString settings = Preferences::SettingsFile();

    QVERIFY2(program.start(), qPrintable(program.log())); // no update check at this start
    QCOMPARE(QFileInfo(settings).lastModified(), LongAgo);

    QVERIFY(program.signalAndWait(sig));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QCOMPARE(program.log().count(SaveLine), 1);
    QVERIFY(QFileInfo(settings).lastModified() > LongAgo);

    FakeDialogs dialogs;
    Preferences::LoadPreferences();
    QCOMPARE(dialogs.calls().size(), 0);
    QCOMPARE(Preferences::quitmsg, QStringLiteral("left by the test"));
    QVERIFY(!Preferences::checkForUpdates);
}

void TestStartup::quitShortcutSavesOnceAndEnds()
{
    TestSupport::ClientProcess unused; // only its home and settings file
    writeSettings(unused, QStringLiteral("quit by keyboard"));
    if (QTest::currentTestFailed())
        return;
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
