#include "platform/controls.h"
#include "platform/files.h"
#include "platform/httpdownload.h"
#include "platform/tcpsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/httpserver.h"
#include "support/iconbundle.h"
#include "support/ordinaryuser.h"
#include "support/peerprocess.h"
#include "support/testpki.h"
#include "update/softwareupdate.h"
#include "update/softwareupdatewin.h"
#include "update/updateinstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int Limit = 30000;

// Everything the test writes lives here: the home folder (settings, Trash),
// the temporary folder, the packages and the archives.
QTemporaryDir& root()
{
    static QTemporaryDir dir;
    return dir;
}
QString rootPath(const QString& sub)
{
    return root().path() + QLatin1Char('/') + sub;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// tar with an argument list; the archive's bytes, or empty when tar failed.
QByteArray tarArchive(const QString& folder, const QStringList& extra, const QStringList& members)
{
    const QString out = rootPath(QStringLiteral("archive.tbz"));
    QFile::remove(out);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("tar"),
            QStringList{QStringLiteral("-cjf"), out} + extra + QStringList{QStringLiteral("-C"), folder} + members);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "tar failed:" << p.readAll();
        return {};
    }
    return readFile(out);
}

// The program of a new package: it proves that it started by writing the
// marker file, with the runtime it found and the settings as they were on
// disk when it started.
QByteArray newProgram()
{
    const QByteArray marker = rootPath(QStringLiteral("started")).toUtf8();
    const QByteArray settings = Preferences::SettingsFile().toUtf8();
    return "#!/bin/sh\n"
           "d=\"$(dirname \"$0\")/..\"\n"
           "cp '" +
           settings + "' '" + marker +
           ".settings'\n"
           "{ echo started; cat \"$d/Frameworks/libkavoplatform.so\" \"$d/MacOS/libkavoplatform.so\"; } > '" +
           marker +
           ".part'\n"
           "mv '" +
           marker + ".part' '" + marker + "'\n";
}

// A small file system that is soon full, mounted by the test when it runs as
// root; the path, or empty when there is none.
QString& fullDisk()
{
    static QString path;
    return path;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// A new package in a fresh folder, made by kind:
//   full, small     complete, and without its runtime
//   symlink, hardlink, noprogram, notexecutable, nostart, other   faulty ones
//   bomb            1.1 GB of zeros (a sparse file: small on disk and in the archive)
//   entries         more files than an update may hold
//   zeros           4 MB of zeros in it
QString makeNewPackage(const QString& kind)
{
    static int n = 0;
    const QString folder = rootPath(QStringLiteral("fixtures/%1-%2").arg(kind).arg(++n));
    const QString pkg =
        folder + (kind == QLatin1String("other") ? QStringLiteral("/Other.app") : QStringLiteral("/KAVO IRC.app"));
    bool ok = writeFile(pkg + QStringLiteral("/Contents/Resources/version.txt"), "new");
    if (kind != QLatin1String("noprogram"))
        ok = ok && writeFile(pkg + QStringLiteral("/Contents/MacOS/KAVO IRC"), newProgram(),
                             kind != QLatin1String("notexecutable"));
    if (kind != QLatin1String("small")) {
        ok = ok && writeFile(pkg + QStringLiteral("/Contents/Frameworks/libkavoplatform.so"), "new runtime\n");
        ok = ok && writeFile(pkg + QStringLiteral("/Contents/MacOS/libkavoplatform.so"), "new legacy\n");
    }
    if (kind == QLatin1String("symlink"))
        ok = ok && QFile::link(QStringLiteral("/etc/passwd"), pkg + QStringLiteral("/Contents/Resources/notes"));
    if (kind == QLatin1String("hardlink"))
        ok = ok && ::link(QFile::encodeName(pkg + QStringLiteral("/Contents/Resources/version.txt")).constData(),
                          QFile::encodeName(pkg + QStringLiteral("/Contents/Resources/again.txt")).constData()) == 0;
    if (kind == QLatin1String("nostart"))
        ok = ok && writeFile(pkg + QStringLiteral("/Contents/MacOS/KAVO IRC"), "#!/nonexistent/sh\n", true);
    if (kind == QLatin1String("bomb")) {
        QFile zeros(pkg + QStringLiteral("/Contents/Resources/zeros"));
        ok = ok && zeros.open(QIODevice::WriteOnly) && zeros.resize(qint64(1100) * 1024 * 1024);
    }
    if (kind == QLatin1String("zeros"))
        ok = ok && writeFile(pkg + QStringLiteral("/Contents/Resources/zeros"), QByteArray(4 * 1024 * 1024, '\0'));
    if (kind == QLatin1String("entries")) {
        const QString many = pkg + QStringLiteral("/Contents/Resources/many/");
        ok = ok && QDir().mkpath(many);
        for (int i = 0; ok && i < 10000; ++i) {
            QFile f(many + QString::number(i));
            ok = f.open(QIODevice::WriteOnly);
        }
    }
    return ok ? folder : QString();
}

// The running package: the old version, with its runtime in both places.
QString makeRunningPackage(const QString& name)
{
    static int n = 0;
    const QString pkg = rootPath(QStringLiteral("apps%1/").arg(++n)) + name;
    const bool ok = writeFile(pkg + QStringLiteral("/Contents/Resources/version.txt"), "old") &&
                    writeFile(pkg + QStringLiteral("/Contents/MacOS/KAVO IRC"), "#!/bin/sh\nexit 0\n", true) &&
                    writeFile(pkg + QStringLiteral("/Contents/Frameworks/libkavoplatform.so"), "old runtime\n") &&
                    writeFile(pkg + QStringLiteral("/Contents/MacOS/libkavoplatform.so"), "old legacy\n");
    return ok ? pkg : QString();
}

// Every file under a folder with its contents, for before/after comparisons.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size()), readFile(path));
    }
    return files;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The private folders of update attempts in the temporary folder.
QStringList workFolders()
{
    return entries(rootPath(QStringLiteral("tmp"))).filter(QStringLiteral("KAVO IRC update-"));
}

} // namespace

class TestSoftwareUpdateWIN : public QObject
{
    Q_OBJECT

public:
    // The home folder (settings and Trash) and the temporary folder are the
    // test's own, before anything reads them.
    // The installer must meet the archive's file modes as an ordinary user
    // does: run as root, the test goes on as "nobody", in folders of its own.
    static void initMain()
    {
        // rootPath makes the folder in the real temporary folder, before TMPDIR
        // points into it.
        const bool child = TestSupport::continueAsOrdinaryUser(
            [](uid_t uid, gid_t gid) {
                const QString full = rootPath(QStringLiteral("full"));
                if (chown(QFile::encodeName(root().path()).constData(), uid, gid) != 0 || !QDir().mkpath(full))
                    return;
                const QByteArray options =
                    "size=1m,mode=0700,uid=" + QByteArray::number(uid) + ",gid=" + QByteArray::number(gid);
                if (mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData()) == 0)
                    fullDisk() = full;
            },
            [] {
                if (!fullDisk().isEmpty())
                    umount(QFile::encodeName(fullDisk()).constData());
            });
        // The parent removes the folder once the small file system in it is gone.
        if (child)
            root().setAutoRemove(false);
        for (const char* sub : {"home/.local/share", "home/.config", "tmp"})
            QDir().mkpath(rootPath(QString::fromLatin1(sub)));
        qputenv("HOME", rootPath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_HOME", rootPath(QStringLiteral("home/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", rootPath(QStringLiteral("home/.config")).toUtf8());
        qputenv("TMPDIR", rootPath(QStringLiteral("tmp")).toUtf8());
    }

private:
    TestSupport::TestPki* pki = nullptr;
    TestHttpServer https;
    FakeDialogs* dialogs = nullptr;
    bool quitCalled = false;

    QString url(const QString& path) const { return https.baseUrl().toString() + path; }

    // Opens the window for a check that found the given archive, and presses
    // "Update". smallArchive picks the small archive's address and digest.
    SoftwareUpdateWIN* startUpdate(const QString& address, const QString& digest, bool smallArchive)
    {
        SoftwareUpdate::isUpToDate = false;
        SoftwareUpdate::isFrameworkUpToDate = smallArchive;
        SoftwareUpdate::blurbText = QStringLiteral("Fixes.");
        SoftwareUpdate::update = smallArchive ? address : url(QStringLiteral("/wrong"));
        SoftwareUpdate::fullUpdate = smallArchive ? url(QStringLiteral("/wrong")) : address;
        SoftwareUpdate::updateSHA256 = smallArchive ? digest : QString();
        SoftwareUpdate::fullUpdateSHA256 = smallArchive ? QString() : digest;
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        w->show();
        w->PushButton1()->click();
        return w;
    }

    // After a failed attempt: the running package as it was, still able to run;
    // nothing started, no quit; the window offers "Update" again.
    void expectUnchanged(const QString& running, const QMap<QString, QByteArray>& before)
    {
        const QString folder = QFileInfo(running).absolutePath();
        QVERIFY(!quitCalled);
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("started"))));
        QCOMPARE(snapshot(folder), before);
        QVERIFY(QFileInfo(running + QStringLiteral("/Contents/MacOS/KAVO IRC")).isExecutable());
        QCOMPARE(workFolders(), QStringList());
        QVERIFY(SoftwareUpdateWIN::exists());
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        QVERIFY(w->PushButton1()->isEnabled());
        QVERIFY(!w->ProgressBar1()->isVisible());
        QVERIFY(!w->StaticText3()->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root().isValid());
        if (TestSupport::findProgram(QStringLiteral("tar")).isEmpty())
            QSKIP("tar is not installed");
        pki = new TestSupport::TestPki;
        QVERIFY2(pki->ok, qPrintable(pki->notes));
        QVERIFY(https.startTls(pki->serverConfig(QStringLiteral("good"))));
        TCPSocket::setExtraCaCertificates(pki->ca());
        SoftwareUpdateWIN::setQuit([this] { quitCalled = true; });
    }

    void cleanupTestCase()
    {
        TCPSocket::setExtraCaCertificates({});
        SoftwareUpdateWIN::setQuit({});
        Files::setBundleFolderOverride(QString());
        delete pki;
    }

    void init()
    {
        dialogs = new FakeDialogs;
        quitCalled = false;
        QFile::remove(rootPath(QStringLiteral("started")));
        QFile::remove(rootPath(QStringLiteral("started.settings")));
    }

    void cleanup()
    {
        if (SoftwareUpdateWIN::exists())
            SoftwareUpdateWIN::instance()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete dialogs;
        dialogs = nullptr;
        Files::setBundleFolderOverride(QString());
    }

    // The window as it opens: frame, controls, texts.
    void shownWindow()
    {
        TestSupport::IconBundle icon;
        QVERIFY(icon.ok);
        SoftwareUpdate::blurbText = QStringLiteral("Fixes.");
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        QCOMPARE(SoftwareUpdateWIN::instance(), w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Updates"));
        QCOMPARE(w->contentSize(), QSize(512, 412));
        QVERIFY(!w->isResizable());
        QCOMPARE(w->frame(), KWindow::Frame::Modal);
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->StaticText1()->text(), QStringLiteral("A new version of KAVO IRC is available."));
        QVERIFY(w->StaticText1()->font().bold());
        QCOMPARE(w->StaticText2()->text(),
                 QStringLiteral("If you're not ready to update now, you can do so later by choosing \"Check for "
                                "Updates\" from the applicaton menu."));
        QCOMPARE(w->PushButton1()->text(), QStringLiteral("Update"));
        QCOMPARE(w->defaultButton(), w->PushButton1());
        QCOMPARE(w->PushButton2()->text(), QStringLiteral("Cancel"));
        QCOMPARE(w->cancelButton(), w->PushButton2());
        QCOMPARE(w->EditField1()->geometry(), QRect(20, 100, 472, 242));
        QVERIFY(w->EditField1()->isReadOnly());
        QCOMPARE(w->PushButton1()->geometry(), QRect(413, 372, 79, 20));
        QCOMPARE(w->PushButton2()->geometry(), QRect(322, 372, 79, 20));
        w->show();
        QVERIFY(w->PushButton1()->isEnabled());
        QVERIFY(!w->ProgressBar1()->isVisible());
        QVERIFY(!w->StaticText3()->isVisible());
        QCOMPARE(w->StaticText3()->text(), QStringLiteral("Downloading\u2026"));

        // The icon is scaled into the canvas, not cut: both halves show.
        const QImage shot = w->Canvas1()->grab().toImage();
        QCOMPARE(w->Canvas1()->geometry(), QRect(24, 20, 64, 64));
        QVERIFY(TestSupport::nearColor(shot.pixel(8, 32), Qt::red));
        QVERIFY(TestSupport::nearColor(shot.pixel(56, 32), Qt::blue));

        // Cancel closes the window and nothing else.
        w->PushButton2()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!SoftwareUpdateWIN::exists());
        QCOMPARE(dialogs->calls().size(), 0);
    }

    // Release notes: RTF only when the text starts with "{\rtf1".
    void releaseNotes_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("bold");
        QTest::newRow("rtf") << R"({\rtf1\ansi {\b Bold} fixes.})"
                             << "Bold fixes." << true;
        QTest::newRow("rtf, other case") << R"({\RTF1 {\b Bold}})"
                                         << "Bold" << true;
        QTest::newRow("rtf after a blank") << R"( {\rtf1 {\b x}})"
                                           << R"( {\rtf1 {\b x}})" << false;
        QTest::newRow("plain, markup not read") << "<b>New</b> & more"
                                                << "<b>New</b> & more" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void releaseNotes()
    {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        QFETCH(bool, bold);
        SoftwareUpdate::blurbText = notes;
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        QCOMPARE(w->EditField1()->toPlainText(), shown);
        const QTextBlock first = w->EditField1()->document()->begin();
        QCOMPARE(first.isValid() && !first.textFormats().isEmpty() &&
                     first.textFormats().first().format.fontWeight() >= QFont::Bold,
                 bold);
    }

    // What a progress report shows.
    void progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("label");
        QTest::newRow("half a MiB of 10 MiB")
            << qint64(524288) << qint64(10485760) << 14979 << 299593 << "Downloading (512K of 10240K received)\u2026";
        QTest::newRow("rounded to the nearest K")
            << qint64(1535) << qint64(3584) << 43 << 102 << "Downloading (1K of 4K received)\u2026";
        QTest::newRow("total 0: busy") << qint64(0) << qint64(0) << 0 << 0 << "Downloading (0K of 0K received)\u2026";
        QTest::newRow("size unknown: busy, count shown")
            << qint64(2048) << qint64(-1) << 0 << 0 << "Downloading (2K received)\u2026";
    }
    void progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(QString, label);
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        w->TCPSocket1_ReceiveProgress(*w->TCPSocket1(), received, total);
        QCOMPARE(w->ProgressBar1()->Maximum(), maximum);
        if (maximum > 0)
            QCOMPARE(w->ProgressBar1()->Value(), value);
        QCOMPARE(w->StaticText3()->text(), label);
    }

    // Small and full archives are checked, installed in place of the running
    // package and started; then the old package goes to the Trash and the
    // program quits.
    // The archive's own modes do not matter: read-only or locked folders and
    // a program without its execute bit install as well (tar's --mode gives
    // every entry of the archive that mode).
    void installs_data()
    {
        QTest::addColumn<bool>("small");
        QTest::addColumn<QString>("runningName");
        QTest::addColumn<QByteArray>("runtimeSeen");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("tarOptions");
        const QByteArray newRuntime("started\nnew runtime\nnew legacy\n");
        QTest::newRow("full archive") << false << "KAVO IRC.app" << newRuntime << "full" << QStringList();
        QTest::newRow("small archive takes the running runtime")
            << true << "KAVO IRC.app" << QByteArray("started\nold runtime\nold legacy\n") << "small" << QStringList();
        QTest::newRow("package renamed by the user") << false << "My IRC.app" << newRuntime << "full" << QStringList();
        QTest::newRow("read-only archive, KAVO IRC.app 0555")
            << false << "KAVO IRC.app" << newRuntime << "full" << QStringList{QStringLiteral("--mode=a-w")};
        QTest::newRow("locked archive, every entry 0000")
            << false << "KAVO IRC.app" << newRuntime << "full" << QStringList{QStringLiteral("--mode=a=")};
        QTest::newRow("program without its execute bit")
            << false << "KAVO IRC.app" << newRuntime << "notexecutable" << QStringList();
    }
    void installs()
    {
        QFETCH(bool, small);
        QFETCH(QString, runningName);
        QFETCH(QByteArray, runtimeSeen);
        QFETCH(QString, fixture);
        QFETCH(QStringList, tarOptions);
        const QString running = makeRunningPackage(runningName);
        QVERIFY(!running.isEmpty());
        Files::setBundleFolderOverride(running);
        const QString folder = QFileInfo(running).absolutePath();
        const QString fixtureFolder = makeNewPackage(fixture);
        QVERIFY(!fixtureFolder.isEmpty());
        const QByteArray archive = tarArchive(fixtureFolder, tarOptions, {QStringLiteral("KAVO IRC.app")});
        QVERIFY(!archive.isEmpty());
        const QString path = QStringLiteral("/kavo-%1.tbz").arg(small ? "small" : "full");
        https.setRoute(path, archive);
        // The settings in memory must be on disk before the new version reads them.
        Preferences::IRCNick = QStringLiteral("nick-%1").arg(RandomDigits());

        bool startedBeforeMessage = false;
        bool oldAsideAtMessage = false;
        QString labelAtMessage;
        dialogs->onCall = [&](const FakeDialogs::Call& c) {
            if (c.message != SoftwareUpdateWIN::SuccessText())
                return;
            startedBeforeMessage =
                QTest::qWaitFor([] { return QFileInfo::exists(rootPath(QStringLiteral("started"))); }, 10000);
            oldAsideAtMessage = entries(folder).filter(QStringLiteral("KAVO IRC (")).size() == 1 && !quitCalled;
            labelAtMessage = SoftwareUpdateWIN::instance()->StaticText3()->text();
        };
        SoftwareUpdateWIN* w = startUpdate(url(path), sha256(archive), small);
        QVERIFY(!w->PushButton1()->isEnabled());
        QVERIFY(w->ProgressBar1()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return quitCalled || dialogs->count(FakeDialogs::Alert) > 0; }, Limit));

        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).size(), 1);
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::SuccessText());
        QCOMPARE(dialogs->last().tone, Dialogs::Tone::Message);
        QVERIFY(startedBeforeMessage);
        QVERIFY(oldAsideAtMessage);
        QCOMPARE(labelAtMessage, QStringLiteral("Installing update\u2026"));
        QVERIFY(quitCalled);
        QCOMPARE(readFile(rootPath(QStringLiteral("started"))), runtimeSeen);
        QVERIFY(readFile(rootPath(QStringLiteral("started.settings"))).contains(Preferences::IRCNick.toUtf8()));
        // Only the new package is left; the old one is in the Trash.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("KAVO IRC.app")});
        QCOMPARE(readFile(folder + QStringLiteral("/KAVO IRC.app/Contents/Resources/version.txt")), QByteArray("new"));
        // The owner has full use of what was installed, whatever the archive said.
        const QString installed = folder + QStringLiteral("/KAVO IRC.app");
        QCOMPARE(QFile::permissions(installed) & QFile::WriteOwner, QFile::WriteOwner);
        QCOMPARE(QFile::permissions(installed + QStringLiteral("/Contents/Resources")) & QFile::WriteOwner,
                 QFile::WriteOwner);
        QVERIFY(QFileInfo(UpdateInstaller::executableIn(installed)).isExecutable());
        const QStringList trashed = entries(rootPath(QStringLiteral("home/.local/share/Trash/files")));
        QVERIFY2(!trashed.filter(QRegularExpression(QStringLiteral(R"(^KAVO IRC \(\d+\)\.app$)"))).isEmpty(),
                 qPrintable(trashed.join(", ")));
        QCOMPARE(workFolders(), QStringList());
    }

    // Every failure leaves the running package whole under its name, starts
    // nothing, does not quit, says why, removes the download and offers
    // "Update" again.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << "404"
                             << "HTTP status 404";
        QTest::newRow("wrong digest") << "digest"
                                      << "checksum does not match";
        QTest::newRow("no digest published") << "nodigest"
                                             << "no valid checksum";
        QTest::newRow("corrupt archive") << "corrupt"
                                         << "could not be unpacked";
        QTest::newRow("../ in a name") << "dotdot"
                                       << "(\"..\")";
        QTest::newRow("absolute path") << "absolute"
                                       << "an absolute path";
        QTest::newRow("symbolic link") << "symlink"
                                       << "a link or special file";
        QTest::newRow("hard link") << "hardlink"
                                   << "a link or special file";
        QTest::newRow("no KAVO IRC.app") << "other"
                                         << "does not hold \"KAVO IRC.app\"";
        QTest::newRow("something besides KAVO IRC.app") << "extra"
                                                        << "holds more than \"KAVO IRC.app\"";
        QTest::newRow("no program in it") << "noprogram"
                                          << "holds no program";
        QTest::newRow("download cut halfway") << "cut"
                                              << "could not be downloaded";
        QTest::newRow("plain http address") << "http"
                                            << "not a secure (HTTPS) address";
        QTest::newRow("new version does not start") << "nostart"
                                                    << "could not be started";
        QTest::newRow("another KAVO IRC.app in the folder") << "occupied"
                                                            << "already holds another";
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString running = makeRunningPackage(kind == QLatin1String("occupied") ? QStringLiteral("My IRC.app")
                                                                                     : QStringLiteral("KAVO IRC.app"));
        QVERIFY(!running.isEmpty());
        const QString folder = QFileInfo(running).absolutePath();
        if (kind == QLatin1String("occupied"))
            QVERIFY(writeFile(folder + QStringLiteral("/KAVO IRC.app/mine.txt"), "someone else's"));
        Files::setBundleFolderOverride(running);
        const QMap<QString, QByteArray> before = snapshot(folder);
        const QStringList beforeNames = entries(folder);

        QString fixtureKind = QStringLiteral("full");
        for (const char* k : {"symlink", "hardlink", "other", "noprogram", "nostart"})
            if (kind == QLatin1String(k))
                fixtureKind = kind;
        const QString fixture = makeNewPackage(fixtureKind);
        QVERIFY(!fixture.isEmpty());
        QStringList extra;
        QStringList members{fixtureKind == QLatin1String("other") ? QStringLiteral("Other.app")
                                                                  : QStringLiteral("KAVO IRC.app")};
        if (kind == QLatin1String("dotdot") || kind == QLatin1String("extra")) {
            QVERIFY(writeFile(fixture + QStringLiteral("/evil"), "evil"));
            members << QStringLiteral("evil");
            if (kind == QLatin1String("dotdot"))
                extra << QStringLiteral("-P") << QStringLiteral("--transform=s,^evil$,KAVO IRC.app/../../evil,");
        }
        if (kind == QLatin1String("absolute")) {
            QVERIFY(writeFile(fixture + QStringLiteral("/evil"), "evil"));
            extra << QStringLiteral("-P");
            members << fixture + QStringLiteral("/evil");
        }
        QByteArray archive = tarArchive(fixture, extra, members);
        QVERIFY(!archive.isEmpty());
        QString digest = sha256(archive);
        TestHttpServer::Route route;
        route.body = archive;
        if (kind == QLatin1String("corrupt")) {
            archive = archive.left(archive.size() / 2) + QByteArray(64, 'x');
            route.body = archive;
            digest = sha256(archive);
        }
        if (kind == QLatin1String("digest"))
            digest = sha256("something else");
        if (kind == QLatin1String("nodigest"))
            digest.clear();
        if (kind == QLatin1String("cut")) {
            route.body = QByteArray(256 * 1024, 'z') + archive; // large enough to be cut mid-way
            digest = sha256(route.body);
            route.cutAfter = route.body.size() / 2;
        }
        const QString path = QStringLiteral("/fail-%1.tbz").arg(kind);
        if (kind != QLatin1String("404"))
            https.setRoute(path, route);
        QString address = url(path);
        if (kind == QLatin1String("http"))
            address.replace(QStringLiteral("https:"), QStringLiteral("http:"));

        startUpdate(address, digest, false);
        QVERIFY(QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > 0; }, Limit));
        QCOMPARE(dialogs->calls().size(), 1);
        const QString text = dialogs->last().message;
        QVERIFY2(text.startsWith(QStringLiteral("The update could not be installed.\n\n")), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        expectUnchanged(running, before);
        QCOMPARE(entries(folder), beforeNames);
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("evil"))));
    }

    // A broken or hostile update server, met as an ordinary user: whatever it
    // sends, the running package stays as it was and keeps running, nothing of
    // the attempt is left in the temporary folder, and the alert says why.
    void hostileServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString noProgram = QStringLiteral("The downloaded update holds no program to start.");
        const QString cutOff = QStringLiteral(
            "The update could not be downloaded (error 102: The connection closed before the whole file arrived.).");
        // The folders tar leaves read-only or locked are still removed.
        QTest::newRow("read-only folders, no program") << "readonly" << noProgram;
        QTest::newRow("locked folders, no program") << "locked" << noProgram;
        QTest::newRow("tar bomb") << "bomb"
                                  << "The downloaded update is too large: unpacked, it would take more than 1024 MB.";
        QTest::newRow("too many entries") << "entries"
                                          << "The downloaded update holds too many files: more than 10000.";
        QTest::newRow("endless download")
            << "endless"
            << "The update could not be downloaded (error 100: The file is larger than the 4 MB allowed.).";
        // Nothing past the announced length is taken, and what was announced
        // is not the published archive.
        QTest::newRow("longer than announced")
            << "longer"
            << "The downloaded update is damaged: its checksum does not match the published one.";
        QTest::newRow("chunked answer cut short") << "chunkedcut" << cutOff;
        QTest::newRow("gzip body cut short") << "gzipcut" << cutOff;
        QTest::newRow("full disk while downloading")
            << "fulldownload"
            << "The update could not be downloaded (error 100: There is not enough free space on the disk.).";
        QTest::newRow("full disk while unpacking")
            << "fullunpack"
            << "There is not enough free space on the disk to unpack the update.";
    }
    void hostileServer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(geteuid() != 0);
        const bool fullDiskRow = kind.startsWith(QLatin1String("full"));
        if (fullDiskRow && fullDisk().isEmpty())
            QSKIP("a full disk needs a small tmpfs, which only root can mount");
        const QString running = makeRunningPackage(QStringLiteral("KAVO IRC.app"));
        QVERIFY(!running.isEmpty());
        const QString folder = QFileInfo(running).absolutePath();
        Files::setBundleFolderOverride(running);
        const QMap<QString, QByteArray> before = snapshot(folder);

        QString fixtureKind = QStringLiteral("full");
        QStringList tarOptions;
        if (kind == QLatin1String("readonly") || kind == QLatin1String("locked"))
            fixtureKind = QStringLiteral("noprogram");
        if (kind == QLatin1String("readonly"))
            tarOptions << QStringLiteral("--mode=a-w");
        if (kind == QLatin1String("locked"))
            tarOptions << QStringLiteral("--mode=a=");
        if (kind == QLatin1String("bomb")) {
            fixtureKind = kind;
            tarOptions << QStringLiteral("--sparse");
        }
        if (kind == QLatin1String("entries"))
            fixtureKind = kind;
        if (kind == QLatin1String("fullunpack"))
            fixtureKind = QStringLiteral("zeros");
        const QString fixture = makeNewPackage(fixtureKind);
        QVERIFY(!fixture.isEmpty());
        const QByteArray archive = tarArchive(fixture, tarOptions, {QStringLiteral("KAVO IRC.app")});
        QVERIFY(!archive.isEmpty());

        TestHttpServer::Route route;
        route.body = archive;
        if (kind == QLatin1String("endless")) {
            route.endless = true;
            route.announced = -2;
            SoftwareUpdateWIN::setDownloadCeilingForTesting(4 * 1024 * 1024);
        }
        if (kind == QLatin1String("longer")) {
            route.body = randomBytes(8 * 1024 * 1024);
            route.announced = 1024 * 1024;
        }
        if (kind == QLatin1String("chunkedcut")) {
            route.body = randomBytes(512 * 1024) + archive;
            route.chunked = true;
            route.cutAfter = 256 * 1024;
        }
        if (kind == QLatin1String("gzipcut")) {
            route.body = TestHttpServer::gzip(randomBytes(512 * 1024) + archive);
            route.headers = "Content-Encoding: gzip\r\n";
            route.cutAfter = route.body.size() / 2;
        }
        if (kind == QLatin1String("fulldownload"))
            route.body = randomBytes(2 * 1024 * 1024);
        const QString path = QStringLiteral("/hostile-%1.tbz").arg(kind);
        https.setRoute(path, route);
        // The temporary folder is the small file system for the full-disk rows.
        const QByteArray tmp = qgetenv("TMPDIR");
        if (fullDiskRow)
            qputenv("TMPDIR", fullDisk().toUtf8());

        startUpdate(url(path), sha256(route.body), false);
        const bool alerted = QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > 0; }, Limit);
        const QStringList left = entries(fullDiskRow ? fullDisk() : rootPath(QStringLiteral("tmp")))
                                     .filter(QStringLiteral("KAVO IRC update-"));
        qputenv("TMPDIR", tmp);
        SoftwareUpdateWIN::setDownloadCeilingForTesting(0);
        QVERIFY(alerted);
        QCOMPARE(dialogs->calls().size(), 1);
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::FailureText(reason));
        QCOMPARE(left, QStringList());
        expectUnchanged(running, before);
    }

    // A download shows its progress and ends with the window: nothing of it
    // stays behind and nothing is installed.
    void cancelWhileDownloading()
    {
        const QString running = makeRunningPackage(QStringLiteral("KAVO IRC.app"));
        Files::setBundleFolderOverride(running);
        const QMap<QString, QByteArray> before = snapshot(QFileInfo(running).absolutePath());
        TestHttpServer::Route slow;
        slow.body = QByteArray(4 * 1024 * 1024, 'a');
        slow.chunk = 16 * 1024;
        slow.pauseMs = 20;
        https.setRoute(QStringLiteral("/slow.tbz"), slow);
        QPointer<SoftwareUpdateWIN> w = startUpdate(url(QStringLiteral("/slow.tbz")), sha256(slow.body), false);
        QVERIFY(QTest::qWaitFor([&] { return w->StaticText3()->text().startsWith(QStringLiteral("Downloading (")); },
                                Limit));
        QVERIFY(w->StaticText3()->text().endsWith(QStringLiteral("K of 4096K received)\u2026")));
        QCOMPARE(w->ProgressBar1()->Maximum(), 4 * 1024 * 1024 / 35);
        QVERIFY(w->ProgressBar1()->Value() > 0);
        QCOMPARE(workFolders().size(), 1); // the private folder of the download

        w->PushButton2()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        QTest::qWait(300);
        QCOMPARE(workFolders(), QStringList());
        QCOMPARE(snapshot(QFileInfo(running).absolutePath()), before);
        QCOMPARE(dialogs->calls().size(), 0);
        QVERIFY(!quitCalled);
    }
};

QTEST_MAIN(TestSoftwareUpdateWIN)
#include "tst_softwareupdatewin.moc"
