// One running client per settings folder: a second start hands its URLs over
// a local socket in a private folder of the runtime folder.
#include "app/instancelink.h"
#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// A second start, run beside the event loop of the first (as another process
// would): its blocking hand-over must not stop the listener from answering.
bool handOverFromAnotherStart(const QStringList& urls)
{
    std::atomic<bool> done = false;
    bool taken = false;
    std::thread start([&] {
        taken = InstanceLink::handOver(urls, 5000);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 10000))
        qWarning("the second start did not finish in time");
    start.join();
    return taken;
}

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

class TestInstanceLink : public QObject
{
    Q_OBJECT

    TestSupport::TempDir runtime; // 0700, like a real runtime folder
    TestSupport::TempDir home;

    QString folder() const { return runtime.filePath("KAVO IRC"); }

private slots:
    void init()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("HOME", home.path().toUtf8());
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
    }

    void handsOverURLsInOrder()
    {
        InstanceLink running;
        QStringList received;
        int activations = 0;
        running.urlReceived = [&](const QString& url) { received << url; };
        running.activated = [&] { ++activations; };
        QVERIFY(running.listen());

        QVERIFY(handOverFromAnotherStart({"irc://a.example/one", "irc://b.example:7000/#two"}));
        QCOMPARE(received, (QStringList{"irc://a.example/one", "irc://b.example:7000/#two"}));
        QCOMPARE(activations, 0);

        // A start without URLs brings the running client forward.
        QVERIFY(handOverFromAnotherStart({}));
        QCOMPARE(activations, 1);
        QCOMPARE(received.size(), 2);

        // The folder and the socket are the user's alone.
        QCOMPARE(modeOf(folder()), mode_t(0700));
        QVERIFY(InstanceLink::socketPath().startsWith(folder() + "/"));
        QCOMPARE(modeOf(InstanceLink::socketPath()) & 077, mode_t(0));

        // Only one client listens on the same settings.
        InstanceLink second;
        QVERIFY(!second.listen());
    }

    // While a client starts the new version of an update it takes no
    // hand-overs, so that the new one runs (and takes them itself); when that
    // start failed, it takes them again.
    void stoppedLinkLetsAnotherStartRun()
    {
        InstanceLink running;
        QStringList received;
        running.urlReceived = [&](const QString& url) { received << url; };
        QVERIFY(running.listen());
        running.stopListening();
        QVERIFY(!running.isListening());
        QVERIFY(!handOverFromAnotherStart({"irc://h/c"}));
        {
            InstanceLink newVersion;
            QVERIFY(newVersion.listen());
        }
        QVERIFY(running.listen());
        QVERIFY(handOverFromAnotherStart({"irc://h/again"}));
        QCOMPARE(received, QStringList{"irc://h/again"});
    }

    void noRunningClientTakesNothing() { QVERIFY(!handOverFromAnotherStart({"irc://a.example/one"})); }

    void leftoverSocketFileIsReplaced()
    {
        QDir().mkpath(folder());
        QFile stale(InstanceLink::socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        InstanceLink link;
        QVERIFY(link.listen());
        QVERIFY(handOverFromAnotherStart({"irc://h/c"}));
    }

    void folderIsMadePrivate()
    {
        QVERIFY(QDir().mkpath(folder()));
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
        InstanceLink link;
        QVERIFY(link.listen());
        QCOMPARE(modeOf(folder()), mode_t(0700));
    }

    // A link in the folder's place could lead the socket anywhere: refused.
    void linkInPlaceOfTheFolderIsRefused()
    {
        TestSupport::TempDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), folder()));
        InstanceLink link;
        QVERIFY(!link.listen());
        QVERIFY(InstanceLink::socketPath().isEmpty());
        QVERIFY(!handOverFromAnotherStart({"irc://h/c"}));
    }

    // Clients on other settings (another home) never meet.
    void otherSettingsOtherSocket()
    {
        const QString mine = InstanceLink::socketPath();
        TestSupport::TempDir otherHome;
        qputenv("HOME", otherHome.path().toUtf8());
        QVERIFY(!InstanceLink::socketPath().isEmpty());
        QVERIFY(InstanceLink::socketPath() != mine);
    }
};

QTEST_GUILESS_MAIN(TestInstanceLink)
#include "tst_instancelink.moc"
