#include "support/clientprocess.h"
#include "support/scriptedserver.h"
#include "support/xvfbdisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ClientProcess;
using TestSupport::XvfbDisplay;

// Two starts of the real client on one home folder, as a double click or a
// login item beside a click makes them: one copy runs and owns the settings,
// and the other hands its irc URL to it and ends, also while the first is
// still starting or shows a start-up alert.
namespace {

const QString HandedOverLine = QStringLiteral("Handed over to the copy that owns these settings");

// An irc URL that leads the client to server, which records the connection.
QString urlTo(const ScriptedServer& server, const QString& channel)
{
    return QStringLiteral("irc://127.0.0.1:%1/%2").arg(server.port()).arg(channel);
}

// Whether a client opened the URL that leads to server: it connected there
// and registered, and is still connected.
bool opened(ScriptedServer& server)
{
    return server.waitForConnection(1, TestSupport::WaitLimitMs) &&
           server.waitForReceived("NICK ", 0, TestSupport::WaitLimitMs) && server.isConnected(0);
}

} // namespace

class TestSecondStartClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAFewMsApartLeaveOneCopy();
    void secondStartWhileTheFirstShowsItsAlert();
    void settingsThatCannotBeLocked();
};

void TestSecondStartClient::initTestCase()
{
    const QString program = ClientProcess::executable();
    QVERIFY2(QFileInfo(program).isExecutable(),
             qPrintable(QStringLiteral("no program at %1: build the kavoirc target").arg(program)));
}

void TestSecondStartClient::startsAFewMsApartLeaveOneCopy()
{
    ClientProcess settings; // the home both starts share
    settings.writeSettings();
    for (int round = 0; round < 20; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        ScriptedServer first;
        ScriptedServer second;
        auto a = std::make_unique<ClientProcess>();
        auto b = std::make_unique<ClientProcess>();
        a->shareHomeWith(settings);
        b->shareHomeWith(settings);
        QVERIFY(a->launch({urlTo(first, QStringLiteral("#first"))}));
        // 0 to 11 ms apart, the second in the middle of the first's start.
        QThread::usleep(ulong(round % 12) * 1000);
        QVERIFY(b->launch({urlTo(second, QStringLiteral("#second"))}));

        // Until one has ended, or both have started (which must not be).
        const auto ready = [](ClientProcess& c) {
            c.waitForLog(ClientProcess::readyLine(), 0);
            return c.log().contains(ClientProcess::readyLine());
        };
        QVERIFY(QTest::qWaitFor([&] { return !a->isRunning() || !b->isRunning() || (ready(*a) && ready(*b)); },
                                TestSupport::WaitLimitMs));
        QVERIFY2(!a->isRunning() || !b->isRunning(), qPrintable(where + "both copies run"));
        ClientProcess& running = a->isRunning() ? *a : *b;
        ClientProcess& ended = a->isRunning() ? *b : *a;
        QVERIFY2(ended.waitForQuit(), qPrintable(where + ended.howItEnded() + "\n" + ended.log()));
        QVERIFY2(ended.log().contains(HandedOverLine) && !ended.log().contains(ClientProcess::readyLine()),
                 qPrintable(where + ended.log()));
        QVERIFY2(running.waitForLog(ClientProcess::readyLine()),
                 qPrintable(where + TestSupport::clientReport(&running, nullptr)));

        // Both URLs were opened, by the copy that runs: the other has ended,
        // and the connections are still up.
        QVERIFY2(opened(first), qPrintable(where + running.log()));
        QVERIFY2(opened(second), qPrintable(where + running.log()));
        QVERIFY(running.isRunning());
        QCOMPARE(first.connectionCount(), 1);
        QCOMPARE(second.connectionCount(), 1);

        // Every other copy is killed: what it leaves must not hold the next
        // start.
        if (round % 2)
            QVERIFY(running.signalAndWait(SIGKILL));
        else
            QVERIFY2(running.quit(), qPrintable(where + TestSupport::clientReport(&running, nullptr)));
    }
}

void TestSecondStartClient::secondStartWhileTheFirstShowsItsAlert()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    // A damaged settings file: the first start stops at the reading alert.
    ClientProcess first;
    first.writeSettings();
    QFile file(first.settingsFile());
    QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(5));
    file.close();
    first.useDisplay(x.display());
    QVERIFY(first.launch());
    QString alert;
    QVERIFY2(TestSupport::waitWhileRunning(first,
                                           [&] {
                                               first.waitForLog(QStringLiteral("could not be read"), 0);
                                               const QStringList boxes = x.visibleWindows(QStringLiteral("^KAVO IRC$"));
                                               alert = boxes.isEmpty() ? QString() : boxes.last();
                                               return !alert.isEmpty();
                                           }),
             qPrintable(TestSupport::clientReport(&first, &x)));

    // The second start, while the alert waits: its URL goes to the first,
    // which keeps it until its start-up is done.
    ScriptedServer server;
    ClientProcess second;
    second.shareHomeWith(first);
    second.useDisplay(x.display());
    QVERIFY(second.launch({urlTo(server, QStringLiteral("#late"))}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            second.waitForLog(ClientProcess::readyLine(), 0);
            return !second.isRunning() || second.log().contains(ClientProcess::readyLine());
        },
        TestSupport::WaitLimitMs));
    QVERIFY2(second.waitForQuit(0) && second.log().contains(HandedOverLine),
             qPrintable(second.howItEnded() + "\n" + second.log()));
    QVERIFY2(first.waitForLog(QStringLiteral("handed over irc://")), qPrintable(first.log()));
    QVERIFY(x.visibleWindows(QStringLiteral("^KAVO IRC$")).contains(alert));
    // Not opened while the alert waits: a short look is enough.
    QVERIFY(!server.waitForConnection(1, 1000));

    // Once the alert is answered, the start-up goes on and opens the URL.
    QVERIFY2(x.answerWithReturn(alert, QStringLiteral("^KAVO IRC$")), qPrintable(x.error()));
    QVERIFY2(first.waitForLog(ClientProcess::readyLine()), qPrintable(TestSupport::clientReport(&first, &x)));
    QVERIFY2(opened(server), qPrintable(first.log()));
    QVERIFY2(first.quit(), qPrintable(TestSupport::clientReport(&first, &x)));
}

// A settings folder the user may not write (one that another account made:
// the user cannot open it up) holds no lock: the copy runs, says why it could
// not lock the settings, and leaves the file as it was.
void TestSecondStartClient::settingsThatCannotBeLocked()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    if (::geteuid() != 0)
        QSKIP("only root can give the settings folder to another account");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    ClientProcess client;
    client.writeSettings();
    const QString path = client.settingsFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // The client runs as an ordinary user, from a copy of the package that
    // user may reach; the settings folder stays root's.
    const passwd* user = ::getpwnam("nobody");
    QVERIFY(user);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    QTemporaryDir packages;
    QVERIFY(QFile::setPermissions(packages.path(), QFile::permissions(packages.path()) | QFile::ExeOther));
    const QString copy = packages.filePath(QStringLiteral("KAVO IRC.app"));
    QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                               {QStringLiteral("-a"), QString::fromLocal8Bit(qgetenv("KAVO_BUNDLE_DIR")), copy}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), client.home()}),
             0);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    QVERIFY(::chown(folder.constData(), 0, 0) == 0 && ::chmod(folder.constData(), 0755) == 0);
    const QByteArray bundle = qgetenv("KAVO_BUNDLE_DIR");
    qputenv("KAVO_BUNDLE_DIR", QFile::encodeName(copy));
    const auto restoreBundle = qScopeGuard([&] { qputenv("KAVO_BUNDLE_DIR", bundle); });
    client.setChildSetup([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });

    client.useDisplay(x.display());
    QVERIFY(client.launch());
    const QString Box = QStringLiteral("^KAVO IRC$");
    const QString alert = TestSupport::newestWindow(x, client, Box);
    QVERIFY2(!alert.isEmpty(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY(client.waitForLog(QStringLiteral("Running without the settings lock")));
    QVERIFY2(client.waitForLog(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(client.log()));
    QVERIFY2(x.answerWithReturn(alert, Box), qPrintable(x.error()));
    QVERIFY2(client.waitForLog(ClientProcess::readyLine()), qPrintable(TestSupport::clientReport(&client, &x)));

    // The quit cannot save either, and says so.
    ::kill(pid_t(client.pid()), SIGTERM);
    const QString failed = TestSupport::newestWindow(x, client, Box);
    QVERIFY2(!failed.isEmpty(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY2(x.answerWithReturn(failed, Box), qPrintable(x.error()));
    QVERIFY2(client.waitForQuit(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(TestSecondStartClient)
#include "tst_secondstart_client.moc"
