#include "support/clientprocess.h"
#include "support/httpserver.h"
#include "support/privatenetwork.h"
#include "support/testpki.h"
#include "support/xvfbdisplay.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::ClientProcess;

namespace {

// The host the client asks for updates; in the test's own network it is this
// machine's loopback.
const char* const UpdateHost = "updates.brackenhollows.net";

// What the client's debug log says when something ended through the waiting
// rule was freed inside a box's wait, which the rule is there to prevent.
const QString FreedInAWait = QStringLiteral("was freed while a box waited");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A program with an argument list; true when it ended with 0.
bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok =
        p.waitForFinished(TestSupport::WaitLimitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out.trimmed();
    if (!ok)
        qWarning() << program << args << out;
    return ok;
}

// Whether a mount namespace of the client's own can be kept from the rest of
// the system: "/" must be a mount point that can be made private. In a plain
// chroot it is not, and a bind mount there could reach the real system.
bool privateMountsPossible()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The update a user starts from Help > Check for Updates… in the real client,
// run as an ordinary user, against an HTTPS update server on this machine: it
// installs, and once the user has pressed OK on the success message the old
// client quits and the new version runs with its window.
//
// The client asks the update server by its real name on port 443, and trusts
// the system's certificate authorities only. The test therefore runs it in a
// network of its own (where 127.0.0.1:443 is free and is the test's server)
// and in a mount namespace of its own, where the hosts file names the server
// 127.0.0.1 and the system's certificate folder holds the test CA alone.
// That needs root, which the client then gives up (it runs as "nobody").
class TestUpdateClient : public QObject
{
    Q_OBJECT

private slots:
    void failedCheckFromTheMenuFreesNothingWhileItsAlertWaits();
    void menuUpdateStartsTheNewVersion();
};

// Help > Check for Updates… in a client that reaches no update server (a
// network of its own, with nothing in it): the check fails, the alert says so
// and waits for the user, and nothing the check ended is freed meanwhile.
void TestUpdateClient::failedCheckFromTheMenuFreesNothingWhileItsAlertWaits()
{
    if (!TestSupport::XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    if (!ClientProcess::networkIsolationPossible())
        QSKIP("no network namespace of the client's own: its update check would leave this machine");
    TestSupport::XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    ClientProcess client;
    client.writeSettings();
    client.useDisplay(x.display());
    QVERIFY2(client.start({}, true), qPrintable(client.log()));

    const QString connect = x.waitForWindow(QStringLiteral("^New Connection$"));
    QVERIFY2(!connect.isEmpty(), qPrintable(x.error()));
    QVERIFY2(x.activate(connect) && x.click(connect, 15, 10), qPrintable(x.error()));
    QVERIFY2(x.key(QStringLiteral("Left")) && x.key(QStringLiteral("Up")) && x.key(QStringLiteral("Return")),
             qPrintable(x.error()));
    const QString alert = TestSupport::newestWindow(x, client, QStringLiteral("^KAVO IRC$"), TestSupport::WaitLimitMs);
    QVERIFY2(!alert.isEmpty(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY2(x.answerWithReturn(alert, QStringLiteral("^KAVO IRC$"), 60000), qPrintable(x.error()));
    QVERIFY2(client.quit(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY2(!client.log().contains(FreedInAWait), qPrintable(client.log()));
}

void TestUpdateClient::menuUpdateStartsTheNewVersion()
{
    if (geteuid() != 0)
        QSKIP("needs root: a network, a hosts file and certificate authorities of the client's own");
    if (!TestSupport::XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    if (!privateMountsPossible())
        QSKIP("the root folder is no mount point that can be made private (a chroot): the client cannot be given a "
              "hosts file and certificate folder of its own");
    const passwd* user = getpwnam("nobody");
    QVERIFY(user);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;

    TestSupport::PrivateNetwork net;
    if (!net.enter({}))
        QSKIP(qPrintable(net.error()));
    TestSupport::TestPki pki;
    QVERIFY2(pki.ok, qPrintable(pki.notes));
    QVERIFY2(pki.addServer(QStringLiteral("updates"), "DNS:" + QByteArray(UpdateHost)), qPrintable(pki.notes));
    // On a thread of its own: this one waits for the client's windows.
    HttpServerThread https(pki.serverConfig(QStringLiteral("updates")), 443);
    QVERIFY(https.ok());
    TestSupport::XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));

    // What the client sees: its package in a folder it may write, its own
    // temporary folder, the hosts file and the certificate folder.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString b = base.path();
    const QString apps = b + QStringLiteral("/apps");
    const QString package = apps + QStringLiteral("/KAVO IRC.app");
    const QString built = qEnvironmentVariable("KAVO_BUNDLE_DIR");
    QVERIFY(QDir().mkpath(apps) && QDir().mkpath(b + QStringLiteral("/tmp")));
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-a"), built, package}));
    QVERIFY(
        writeFile(b + QStringLiteral("/etc/hosts"), "127.0.0.1 localhost\n127.0.0.1 " + QByteArray(UpdateHost) + "\n"));
    QString hash;
    QVERIFY(run(QStringLiteral("openssl"),
                {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"), QStringLiteral("-in"),
                 pki.path(QStringLiteral("ca.pem"))},
                &hash));
    QVERIFY(writeFile(b + QStringLiteral("/certs/") + hash + QStringLiteral(".0"), pki.read(QStringLiteral("ca.pem"))));

    // The new version: the same program behind a wrapper that logs when it
    // starts (with the program's process id) and when the program ended.
    const QString log = b + QStringLiteral("/new-version.log");
    const QString fresh = b + QStringLiteral("/new/KAVO IRC.app");
    QVERIFY(QDir().mkpath(b + QStringLiteral("/new")));
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-a"), built, fresh}));
    const QString program = fresh + QStringLiteral("/Contents/MacOS/KAVO IRC");
    QVERIFY(QFile::rename(program, program + QStringLiteral(".bin")));
    QVERIFY(writeFile(program, "#!/bin/sh\n"
                               "\"$0.bin\" \"$@\" >/dev/null 2>>'" +
                                   log.toUtf8() +
                                   ".stderr' &\n"
                                   "echo \"started $!\" >> '" +
                                   log.toUtf8() +
                                   "'\n"
                                   "wait $!\n"
                                   "echo \"ended $?\" >> '" +
                                   log.toUtf8() + "'\n"));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program + QStringLiteral(".bin"))));
    const QString archivePath = b + QStringLiteral("/new.tbz");
    QVERIFY(run(QStringLiteral("tar"), {QStringLiteral("-cjf"), archivePath, QStringLiteral("-C"),
                                        b + QStringLiteral("/new"), QStringLiteral("KAVO IRC.app")}));
    const QByteArray archive = readFile(archivePath);
    QVERIFY(!archive.isEmpty());
    const QByteArray digest = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
    const QByteArray address = "https://" + QByteArray(UpdateHost) + "/kavo-new.tbz";
    TestHttpServer::Route document;
    document.body = "<version>99000000</version><blurbText>Fixes.</blurbText><fullupdate>" + address +
                    "</fullupdate><fullupdateSHA256>" + digest + "</fullupdateSHA256>";
    https.setRoute(QStringLiteral("/dedidez/currentversion.txt"), document);
    TestHttpServer::Route download;
    download.body = archive;
    https.setRoute(QStringLiteral("/kavo-new.tbz"), download);

    // The client runs from the copy (which it replaces).
    qputenv("KAVO_BUNDLE_DIR", package.toUtf8());
    ClientProcess client;
    client.writeSettings();
    client.useDisplay(x.display());
    client.setEnv(QStringLiteral("TMPDIR"), b + QStringLiteral("/tmp"));
    for (const QString& folder : {b, client.home()})
        QVERIFY(
            run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), folder}));
    // In the child: a mount namespace of its own with the hosts file and the
    // certificate folder, then the ordinary user.
    const QByteArray hosts = QFile::encodeName(b + QStringLiteral("/etc/hosts"));
    const QByteArray certs = QFile::encodeName(b + QStringLiteral("/certs"));
    client.setChildSetup([hosts, certs, uid, gid] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hosts.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            mount(certs.constData(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0 || setgroups(0, nullptr) != 0 ||
            setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
    });
    QVERIFY2(client.start(), qPrintable(client.log()));

    // Help > Check for Updates…: the File menu opened with a click, Left to
    // the last menu (Help), Up to its last item.
    const QString connect = x.waitForWindow(QStringLiteral("^New Connection$"));
    QVERIFY2(!connect.isEmpty(), qPrintable(x.error()));
    QVERIFY2(x.activate(connect) && x.click(connect, 15, 10), qPrintable(x.error()));
    QVERIFY2(x.key(QStringLiteral("Left")) && x.key(QStringLiteral("Up")) && x.key(QStringLiteral("Return")),
             qPrintable(x.error()));
    const QString updates = x.waitForWindow(QStringLiteral("^Updates$"), TestSupport::WaitLimitMs);
    x.saveScreenIfAsked();
    QVERIFY2(!updates.isEmpty(), qPrintable(client.log()));
    QVERIFY2(x.activate(updates) && x.key(QStringLiteral("Return")), qPrintable(x.error()));

    // The message comes once the new version is in place and started: a
    // download, two runs of tar and a start of the client, given the time
    // of work on a busy machine. Under load Return can reach the window
    // before it takes the keyboard: it is pressed again while no message has
    // come (once the update runs, its button is disabled and Return does
    // nothing).
    QString message;
    const bool came = QTest::qWaitFor(
        [&] {
            message = x.waitForWindow(QStringLiteral("^KAVO IRC$"), 15000);
            if (message.isEmpty() && x.visibleWindows(QStringLiteral("^Updates$")).contains(updates) &&
                x.activate(updates))
                x.key(QStringLiteral("Return"));
            return !message.isEmpty();
        },
        TestSupport::WorkLimitMs);
    QVERIFY2(came, qPrintable(client.log()));
    QVERIFY2(readFile(package + QStringLiteral("/Contents/MacOS/KAVO IRC")).startsWith("#!/bin/sh"),
             qPrintable(client.log()));
    QVERIFY2(x.answerWithReturn(message, QStringLiteral("^KAVO IRC$"), 30000), qPrintable(x.error()));
    const QDeadlineTimer tenSeconds(10000);

    // The old client quits as the update asks; the new version runs, with its window.
    const auto shownTitles = [&x] {
        QStringList titles;
        for (const QString& id : x.visibleWindows(QStringLiteral("."))) {
            QString title;
            x.xdotool({QStringLiteral("getwindowname"), id}, &title);
            titles << title.trimmed();
        }
        return titles.join(QStringLiteral(", "));
    };
    QVERIFY2(client.process().waitForFinished(TestSupport::WaitLimitMs),
             qPrintable(client.log() + QStringLiteral("\nwindows shown: ") + shownTitles()));
    QCOMPARE(client.process().exitCode(), 0);
    client.waitForLog(QString(), 0); // what it wrote last
    QVERIFY2(!client.log().contains(FreedInAWait), qPrintable(client.log()));
    auto newLog = [&] { return QString::fromUtf8(readFile(log)); };
    QVERIFY(QTest::qWaitFor([&] { return newLog().contains(QStringLiteral("started ")); }, TestSupport::WaitLimitMs));
    const qint64 pid = newLog().section(QStringLiteral("started "), 1).section(QLatin1Char('\n'), 0, 0).toLongLong();
    QVERIFY(pid > 0);
    QVERIFY2(QTest::qWaitFor([&] { return readFile(log + QStringLiteral(".stderr")).contains("Start-up finished"); },
                             TestSupport::WaitLimitMs),
             qPrintable(newLog() + QString::fromUtf8(readFile(log + QStringLiteral(".stderr")))));
    QVERIFY2(!x.waitForWindow(QStringLiteral("^New Connection$")).isEmpty(), qPrintable(x.error()));
    // Ten seconds after OK it still runs.
    QVERIFY(!QTest::qWaitFor([&] { return newLog().contains(QStringLiteral("ended")); },
                             int(qMax<qint64>(tenSeconds.remainingTime(), 0))));
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    // The old package went to the user's Trash.
    const QStringList trashed =
        QDir(client.home() + QStringLiteral("/.local/share/Trash/files")).entryList({QStringLiteral("KAVO IRC (*")});
    QCOMPARE(trashed.size(), 1);

    // The new version quits the orderly way when told to.
    ::kill(pid_t(pid), SIGTERM);
    const bool ended =
        QTest::qWaitFor([&] { return newLog().contains(QStringLiteral("ended 0")); }, TestSupport::WaitLimitMs);
    if (!ended)
        ::kill(pid_t(pid), SIGKILL);
    QVERIFY2(ended, qPrintable(newLog()));
}

QTEST_MAIN(TestUpdateClient)
#include "tst_update_client.moc"
