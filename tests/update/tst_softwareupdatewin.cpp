#include "platform/controls.h"
#include "platform/files.h"
#include "platform/guard.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Limit = TestSupport::WaitLimitMs;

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
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << "tar failed:" << p.readAll();
        return {};
    }
    return readFile(out);
}

// The file that the program of a new package writes when it starts: one of
// its own for each test and row, so that a program an earlier row launched,
// late under load, never writes the one this row looks at.
int& markerRun()
{
    static int n = 0;
    return n;
}
QString startedMarker()
{
    return rootPath(QStringLiteral("started-%1").arg(markerRun()));
}

// The program of a new package: it proves that it started by writing the
// marker file, with the runtime it found and the settings as they were on
// disk when it started.
QByteArray newProgram()
{
    const QByteArray marker = startedMarker().toUtf8();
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
    // A package with one large resource ("big40": 40 MB), as GNU tar packs
    // it: its header comes long before the end of its data.
    if (kind.startsWith(QLatin1String("big"))) {
        QFile big(pkg + QStringLiteral("/Contents/Resources/big"));
        ok = ok && big.open(QIODevice::WriteOnly) && big.resize(kind.mid(3).toLongLong() * 1024 * 1024);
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

// The running package: the old version, with its runtime in both places, in
// a fresh folder of base (the test's own folder when empty).
QString makeRunningPackage(const QString& name, const QString& base = QString())
{
    static int n = 0;
    const QString folder = QStringLiteral("apps%1/").arg(++n);
    const QString pkg = (base.isEmpty() ? rootPath(folder) : base + QLatin1Char('/') + folder) + name;
    const bool ok = writeFile(pkg + QStringLiteral("/Contents/Resources/version.txt"), "old") &&
                    writeFile(pkg + QStringLiteral("/Contents/MacOS/KAVO IRC"), "#!/bin/sh\nexit 0\n", true) &&
                    writeFile(pkg + QStringLiteral("/Contents/Frameworks/libkavoplatform.so"), "old runtime\n") &&
                    writeFile(pkg + QStringLiteral("/Contents/MacOS/libkavoplatform.so"), "old legacy\n");
    return ok ? pkg : QString();
}

// bzip2 of data, or empty when bzip2 failed.
QByteArray bzip2(const QByteArray& data)
{
    QProcess p;
    p.start(QStringLiteral("bzip2"), {QStringLiteral("-c")});
    p.write(data);
    p.closeWriteChannel();
    return p.waitForFinished(TestSupport::WaitLimitMs) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// One tar header block (GNU form) of an empty file, or of the long name that
// the next header stands for (type 'L').
QByteArray tarHeader(const QByteArray& name, qint64 size, char type)
{
    QByteArray h(512, '\0');
    auto put = [&h](int at, const QByteArray& field) { h.replace(at, field.size(), field); };
    auto octal = [&put](int at, int width, qint64 value) {
        put(at, QByteArray::number(value, 8).rightJustified(width - 1, '0'));
    };
    put(0, name.left(100));
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    h[156] = type;
    put(257, QByteArray("ustar  \0", 8));
    put(148, QByteArray(8, ' '));
    int sum = 0;
    for (const char c : h)
        sum += uchar(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return h;
}

// The headers of a file entry of size bytes named name, with the long name
// header that GNU tar writes before a name of 100 bytes or more.
QByteArray entryHeaders(const QByteArray& name, qint64 size)
{
    QByteArray headers;
    if (name.size() >= 100) {
        headers = tarHeader("././@LongLink", name.size() + 1, 'L') + name + '\0';
        headers += QByteArray((512 - headers.size() % 512) % 512, '\0');
    }
    return headers + tarHeader(name, size, '0');
}

// A compressed archive of count empty files named name, built by hand: tar
// will not make names the file system cannot hold. bzip2 streams may follow
// one another, so one compressed run of entries is repeated: a listing of
// gigabytes is a few KB.
QByteArray namesArchive(const QByteArray& name, int count)
{
    const QByteArray entry = entryHeaders(name, 0);
    const int perRun = qMin(count, 20);
    const QByteArray run = bzip2(entry.repeated(perRun));
    const QByteArray end = bzip2(QByteArray(1024, '\0'));
    if (run.isEmpty() || end.isEmpty())
        return {};
    return run.repeated(count / perRun) + end;
}

// A compressed archive whose first entry holds as many bytes as header
// declares: lead, then fill up to dataSize, then tail and the archive's end.
// The fill goes as one compressed MiB repeated (bzip2 streams may follow one
// another), so that gigabytes take a few KB. Without closed, the archive's
// end is left out, for more entries to follow.
QByteArray declaredArchive(const QByteArray& header, const QByteArray& lead, qint64 dataSize, char fill,
                           const QByteArray& tail, bool closed = true)
{
    constexpr qint64 MiB = 1024 * 1024;
    const qint64 filled = dataSize - lead.size();
    const QByteArray head = bzip2(header + lead);
    const QByteArray block = bzip2(QByteArray(MiB, fill));
    const QByteArray end = bzip2(QByteArray(filled % MiB, fill) + QByteArray((512 - dataSize % 512) % 512, '\0') +
                                 tail + QByteArray(closed ? 1024 : 0, '\0'));
    if (head.isEmpty() || block.isEmpty() || end.isEmpty())
        return {};
    return head + block.repeated(filled / MiB) + end;
}

// The resident memory of this process in MB: now, and at its peak since
// resetPeakMemory().
double memoryMB(const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}
bool resetPeakMemory()
{
    // A process that changed its user may not write its own /proc files
    // until it is made dumpable again.
    prctl(PR_SET_DUMPABLE, 1);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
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

// The entries of an installed package whose modes are not those of an
// installed package: folders and the program 0755, other files 0644 or 0755,
// nothing that anyone but the owner may write.
QStringList wrongModes(const QString& package)
{
    QStringList wrong;
    QDirIterator it(package, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{package};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat st = {};
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const mode_t mode = st.st_mode & 07777;
        const bool program = path == UpdateInstaller::executableIn(package);
        const bool ok = S_ISDIR(st.st_mode) || program ? mode == 0755 : mode == 0644 || mode == 0755;
        if (!ok)
            wrong << QStringLiteral("%1 %2").arg(mode, 4, 8, QLatin1Char('0')).arg(path.mid(package.size()));
    }
    return wrong;
}

// The threads and the open descriptors of this process now.
int threadCount()
{
    return int(entries(QStringLiteral("/proc/self/task")).size());
}
int descriptorCount()
{
    return int(entries(QStringLiteral("/proc/self/fd")).size());
}

// The private folders of update attempts in the temporary folder.
QStringList workFolders()
{
    return entries(rootPath(QStringLiteral("tmp"))).filter(QStringLiteral("KAVO IRC update-"));
}

} // namespace

Q_DECLARE_METATYPE(UpdateInstaller::Step)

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
    // The launch hooks as they ran: "pause" (with whether the new version had
    // started by then) and "resume".
    QStringList launchEvents;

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
        QVERIFY(!QFileInfo::exists(startedMarker()));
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
        SoftwareUpdateWIN::setLaunchHooks(
            [this] {
                launchEvents << (QFileInfo::exists(startedMarker()) ? QStringLiteral("late pause")
                                                                                        : QStringLiteral("pause"));
            },
            [this] { launchEvents << QStringLiteral("resume"); });
    }

    void cleanupTestCase()
    {
        TCPSocket::setExtraCaCertificates({});
        SoftwareUpdateWIN::setQuit({});
        SoftwareUpdateWIN::setLaunchHooks({}, {});
        Files::setBundleFolderOverride(QString());
        delete pki;
    }

    void init()
    {
        dialogs = new FakeDialogs;
        quitCalled = false;
        ++markerRun();
        launchEvents.clear();
    }

    void cleanup()
    {
        UpdateInstaller::setFaultForTesting({});
        UpdateInstaller::setTimeLimitForTesting(0);
        SoftwareUpdateWIN::setRateWindowForTesting(0);
        Guard::setUnhandledExceptionHandler({});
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
    // every entry of the archive that mode). Whatever the archive and the
    // umask say, what is installed has the modes of an installed package:
    // no one but the owner may write it.
    void installs_data()
    {
        QTest::addColumn<bool>("small");
        QTest::addColumn<QString>("runningName");
        QTest::addColumn<QByteArray>("runtimeSeen");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("tarOptions");
        QTest::addColumn<int>("umaskWhileInstalling"); // -1: the test's own
        const QByteArray newRuntime("started\nnew runtime\nnew legacy\n");
        QTest::newRow("full archive") << false << "KAVO IRC.app" << newRuntime << "full" << QStringList() << -1;
        QTest::newRow("small archive takes the running runtime")
            << true << "KAVO IRC.app" << QByteArray("started\nold runtime\nold legacy\n") << "small" << QStringList()
            << -1;
        QTest::newRow("package renamed by the user")
            << false << "My IRC.app" << newRuntime << "full" << QStringList() << -1;
        QTest::newRow("read-only archive, KAVO IRC.app 0555")
            << false << "KAVO IRC.app" << newRuntime << "full" << QStringList{QStringLiteral("--mode=a-w")} << -1;
        QTest::newRow("locked archive, every entry 0000")
            << false << "KAVO IRC.app" << newRuntime << "full" << QStringList{QStringLiteral("--mode=a=")} << -1;
        QTest::newRow("program without its execute bit")
            << false << "KAVO IRC.app" << newRuntime << "notexecutable" << QStringList() << -1;
        // Folders and the program 0777, other files 0666.
        const QStringList everyoneWrites{QStringLiteral("--mode=a+rwX")};
        QTest::newRow("archive of 0777 and 0666 under umask 000")
            << false << "KAVO IRC.app" << newRuntime << "full" << everyoneWrites << 0;
        QTest::newRow("small archive of 0777 and 0666 under umask 000")
            << true << "KAVO IRC.app" << QByteArray("started\nold runtime\nold legacy\n") << "small" << everyoneWrites
            << 0;
        QTest::newRow("archive of 0777 and 0666 under umask 002")
            << false << "KAVO IRC.app" << newRuntime << "full" << everyoneWrites << 02;
        // Within every ceiling, however fast tar takes the data after its
        // listing line.
        for (const char* size : {"40", "200", "1000"}) {
            QTest::addRow("one file of %s MB", size) << false << "KAVO IRC.app" << newRuntime
                                                     << QStringLiteral("big%1").arg(QLatin1String(size))
                                                     << QStringList() << -1;
        }
    }
    void installs()
    {
        QFETCH(bool, small);
        QFETCH(QString, runningName);
        QFETCH(QByteArray, runtimeSeen);
        QFETCH(QString, fixture);
        QFETCH(QStringList, tarOptions);
        QFETCH(int, umaskWhileInstalling);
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
            startedBeforeMessage = QTest::qWaitFor([] { return QFileInfo::exists(startedMarker()); }, Limit);
            oldAsideAtMessage = entries(folder).filter(QStringLiteral("KAVO IRC (")).size() == 1 && !quitCalled;
            labelAtMessage = SoftwareUpdateWIN::instance()->StaticText3()->text();
        };
        const mode_t testUmask = umask(022);
        umask(umaskWhileInstalling < 0 ? testUmask : mode_t(umaskWhileInstalling));
        SoftwareUpdateWIN* w = startUpdate(url(path), sha256(archive), small);
        QVERIFY(!w->PushButton1()->isEnabled());
        QVERIFY(w->ProgressBar1()->isVisible());
        // Unpacking a large file takes a while on a busy machine.
        const int limit = fixture.startsWith(QLatin1String("big")) ? TestSupport::WorkLimitMs : Limit;
        const bool ended = QTest::qWaitFor([&] { return quitCalled || dialogs->count(FakeDialogs::Alert) > 0; }, limit);
        umask(testUmask);
        QVERIFY(ended);

        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).size(), 1);
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::SuccessText());
        QCOMPARE(dialogs->last().tone, Dialogs::Tone::Message);
        QVERIFY(startedBeforeMessage);
        QVERIFY(oldAsideAtMessage);
        QCOMPARE(labelAtMessage, QStringLiteral("Installing update\u2026"));
        QVERIFY(quitCalled);
        QCOMPARE(readFile(startedMarker()), runtimeSeen);
        QVERIFY(readFile(startedMarker() + QStringLiteral(".settings")).contains(Preferences::IRCNick.toUtf8()));
        // Only the new package is left; the old one is in the Trash.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("KAVO IRC.app")});
        QCOMPARE(readFile(folder + QStringLiteral("/KAVO IRC.app/Contents/Resources/version.txt")), QByteArray("new"));
        // The owner has full use of what was installed, whatever the archive said.
        const QString installed = folder + QStringLiteral("/KAVO IRC.app");
        QCOMPARE(QFile::permissions(installed) & QFile::WriteOwner, QFile::WriteOwner);
        QCOMPARE(QFile::permissions(installed + QStringLiteral("/Contents/Resources")) & QFile::WriteOwner,
                 QFile::WriteOwner);
        QVERIFY(QFileInfo(UpdateInstaller::executableIn(installed)).isExecutable());
        QCOMPARE(wrongModes(installed), QStringList());
        // Hand-overs stopped before the new version started, and stayed so.
        QCOMPARE(launchEvents, QStringList{QStringLiteral("pause")});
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
        // Statuses that Qt reports by codes other than those of content or
        // server errors, each with a whole page.
        QTest::newRow("400") << "400"
                             << "HTTP status 400";
        QTest::newRow("407") << "407"
                             << "HTTP status 407";
        QTest::newRow("418") << "418"
                             << "HTTP status 418";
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
        // Qt shows nothing of a 401 or 407 before the whole of it has come:
        // cut short, each is still told as a cut-off answer.
        QTest::newRow("401 cut short") << "401cut"
                                       << "closed before the whole file arrived";
        QTest::newRow("407 cut short") << "407cut"
                                       << "closed before the whole file arrived";
        // The same after a first connection that closed unanswered, which
        // Qt meets by sending the request again.
        QTest::newRow("401 cut short after a connection closed unanswered") << "close401cut"
                                                                            << "closed before the whole file arrived";
        QTest::newRow("407 closed after its header, after a connection closed unanswered")
            << "close407header"
            << "closed before the whole file arrived";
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
        if (kind.toInt() >= 400) {
            route.status = kind.toInt();
            route.body = "<html>no update here</html>";
        }
        if (kind.endsWith(QLatin1String("cut")) && kind.left(3).toInt() >= 400) {
            route.status = kind.left(3).toInt();
            route.body = "<html>" + QByteArray(64 * 1024, 'x') + "</html>";
            route.cutAfter = 100;
        }
        const bool closeFirst = kind.startsWith(QLatin1String("close4"));
        if (closeFirst) {
            route.status = kind.mid(5, 3).toInt();
            route.body = "<html>" + QByteArray(64 * 1024, 'x') + "</html>";
            route.cutAfter = kind.endsWith(QLatin1String("header")) ? 0 : 100;
        }
        const QString path = QStringLiteral("/fail-%1.tbz").arg(kind);
        TestHttpServer::Route unanswered;
        unanswered.bare = true;
        if (closeFirst)
            https.setScript(path, {unanswered, route});
        else if (kind != QLatin1String("404"))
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
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entries(folder), beforeNames);
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("evil"))));
        // A new version that did not start gives the hand-overs back; an
        // attempt that never came to the launch never took them.
        const QStringList launched{QStringLiteral("pause"), QStringLiteral("resume")};
        QCOMPARE(launchEvents, kind == QLatin1String("nostart") ? launched : QStringList());
    }

    // Installing that throws, as a lack of memory would, ends like any other
    // failure: the alert says why, the running package is back under its
    // name, the private folder is gone, and "Update" works again.
    void installThrows_data()
    {
        QTest::addColumn<UpdateInstaller::Step>("step");
        QTest::addColumn<bool>("outOfMemory");
        QTest::addColumn<QString>("reason");
        const QString noMemory = QStringLiteral("There was not enough memory to install the update.");
        QTest::newRow("out of memory while listing") << UpdateInstaller::Step::Listing << true << noMemory;
        QTest::newRow("out of memory with the new package in place")
            << UpdateInstaller::Step::Launch << true << noMemory;
        QTest::newRow("other exception with the new package in place")
            << UpdateInstaller::Step::Launch << false
            << "An unexpected error stopped the installation: something broke";
    }
    void installThrows()
    {
        QFETCH(UpdateInstaller::Step, step);
        QFETCH(bool, outOfMemory);
        QFETCH(QString, reason);
        const QString running = makeRunningPackage(QStringLiteral("KAVO IRC.app"));
        QVERIFY(!running.isEmpty());
        const QString folder = QFileInfo(running).absolutePath();
        Files::setBundleFolderOverride(running);
        const QMap<QString, QByteArray> before = snapshot(folder);
        const QStringList beforeNames = entries(folder);
        const QString fixture = makeNewPackage(QStringLiteral("full"));
        QVERIFY(!fixture.isEmpty());
        const QByteArray archive = tarArchive(fixture, {}, {QStringLiteral("KAVO IRC.app")});
        QVERIFY(!archive.isEmpty());
        https.setRoute(QStringLiteral("/throws.tbz"), archive);
        int unhandled = 0;
        Guard::setUnhandledExceptionHandler([&unhandled](const QString&) { ++unhandled; });
        UpdateInstaller::setFaultForTesting([step, outOfMemory](UpdateInstaller::Step at) {
            if (at != step)
                return;
            if (outOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("something broke");
        });

        SoftwareUpdateWIN* w = startUpdate(url(QStringLiteral("/throws.tbz")), sha256(archive), false);
        QVERIFY(QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > 0; }, Limit));
        UpdateInstaller::setFaultForTesting({});
        QCOMPARE(dialogs->calls().size(), 1);
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::FailureText(reason));
        QCOMPARE(unhandled, 0);
        expectUnchanged(running, before);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entries(folder), beforeNames);

        // The same window installs the update once nothing throws.
        w->PushButton1()->click();
        QVERIFY(QTest::qWaitFor([&] { return quitCalled || dialogs->count(FakeDialogs::Alert) > 1; }, Limit));
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::SuccessText());
        QVERIFY(quitCalled);
        QCOMPARE(readFile(folder + QStringLiteral("/KAVO IRC.app/Contents/Resources/version.txt")), QByteArray("new"));
        QCOMPARE(unhandled, 0);
        // The program it launched has run before the next row begins.
        QVERIFY(QTest::qWaitFor([] { return QFileInfo::exists(startedMarker()); }, Limit));
    }

    // The private folder goes with its attempt however deep the tree that
    // was left in it, past the system's path limit, and whatever its modes:
    // a read-only and a locked folder deep down. Links in it are removed, not
    // followed. The walk keeps no more than a few dozen folder handles open,
    // so it works with few handles to spare.
    void deepPrivateFolderIsRemoved()
    {
        QVERIFY(geteuid() != 0);
        const QString outside = rootPath(QStringLiteral("outside"));
        QVERIFY(writeFile(outside + QStringLiteral("/kept.txt"), "kept"));
        constexpr int depth = 3000;
        const QByteArray name(100, 'd');
        auto attempt = std::make_unique<UpdateInstaller>();
        QVERIFY(attempt->isValid());
        QCOMPARE(workFolders().size(), 1);
        int fd = open(QFile::encodeName(attempt->workFolder()).constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; fd >= 0 && level < depth; ++level) {
            bool ok = mkdirat(fd, name.constData(), 0755) == 0;
            if (level % 1000 == 999) {
                const int file = openat(fd, "file", O_WRONLY | O_CREAT | O_EXCL, 0644);
                ok = ok && file >= 0 && write(file, "x", 1) == 1;
                ok = ok && symlinkat(QFile::encodeName(outside).constData(), fd, "folder link") == 0;
                ok = ok && symlinkat(QFile::encodeName(outside + QStringLiteral("/kept.txt")).constData(), fd,
                                     "file link") == 0;
                if (file >= 0)
                    close(file);
            }
            const int next = openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            // Read-only halfway down, locked further on: tar gives folders the
            // modes the archive asks for.
            if (level == depth / 2)
                ok = ok && fchmod(fd, 0555) == 0;
            if (level == depth - 10)
                ok = ok && fchmod(fd, 0) == 0;
            close(fd);
            fd = ok ? next : -1;
            if (!ok && next >= 0)
                close(next);
        }
        QVERIFY(fd >= 0);
        close(fd);

        struct rlimit files = {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        const struct rlimit saved = files;
        files.rlim_cur = rlim_t(entries(QStringLiteral("/proc/self/fd")).size() + 48);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
        attempt.reset();
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
        QCOMPARE(workFolders(), QStringList());
        QCOMPARE(entries(outside), QStringList{QStringLiteral("kept.txt")});
        QCOMPARE(readFile(outside + QStringLiteral("/kept.txt")), QByteArray("kept"));
    }

    // A private folder that a killed client left goes before the next
    // attempt (and at start-up, which calls the same clean-up), with what is
    // in it whatever its modes. A folder that a running attempt holds stays,
    // and so does anything that is not this user's own folder.
    void staleFoldersAreRemoved()
    {
        QVERIFY(geteuid() != 0);
        const QString tmp = rootPath(QStringLiteral("tmp"));
        const QString outside = rootPath(QStringLiteral("outside-stale"));
        QVERIFY(writeFile(outside + QStringLiteral("/kept.txt"), "kept"));
        auto running = std::make_unique<UpdateInstaller>(); // another client's attempt, under way
        QVERIFY(running->isValid());
        QVERIFY(writeFile(running->archivePath(), "downloading"));
        const QString stale = tmp + QStringLiteral("/KAVO IRC update-Stale1");
        QVERIFY(writeFile(stale + QStringLiteral("/update1.tbz"), "downloaded"));
        QVERIFY(writeFile(stale + QStringLiteral("/unpacked/KAVO IRC.app/locked/file"), "unpacked"));
        QVERIFY(QFile::link(outside, stale + QStringLiteral("/unpacked/link")));
        QVERIFY(QFile::setPermissions(stale + QStringLiteral("/unpacked/KAVO IRC.app/locked"), {}));
        QVERIFY(QDir().mkpath(tmp + QStringLiteral("/KAVO IRC update-Empty2")));
        QVERIFY(QFile::link(outside, tmp + QStringLiteral("/KAVO IRC update-Link3")));
        const QString runningFolder = QFileInfo(running->workFolder()).fileName();

        auto next = std::make_unique<UpdateInstaller>();
        QVERIFY(next->isValid());
        QStringList expected{runningFolder, QStringLiteral("KAVO IRC update-Link3"),
                             QFileInfo(next->workFolder()).fileName()};
        expected.sort();
        QStringList left = workFolders();
        left.sort();
        QCOMPARE(left, expected);
        QCOMPARE(readFile(running->archivePath()), QByteArray("downloading"));
        QCOMPARE(entries(outside), QStringList{QStringLiteral("kept.txt")});

        // Once both attempts are over, nothing of theirs is left; the link is
        // not a folder of theirs and stays.
        next.reset();
        running.reset();
        QCOMPARE(UpdateInstaller::removeStaleFolders(), 0);
        QCOMPARE(workFolders(), QStringList{QStringLiteral("KAVO IRC update-Link3")});
        QVERIFY(QFile::remove(tmp + QStringLiteral("/KAVO IRC update-Link3")));
        QCOMPARE(readFile(outside + QStringLiteral("/kept.txt")), QByteArray("kept"));
    }

    // A broken or hostile update server, met as an ordinary user: whatever it
    // sends, the running package stays as it was and keeps running, nothing of
    // the attempt is left in the temporary folder, and the alert says why.
    // Where growthMB is set, the process's peak memory while it ran stays
    // within that much of where it started: the client keeps no more of an
    // archive's listing, or of a download, than a bounded piece.
    // Where tarBounded is set, an archive declares gigabytes that tar would
    // keep in memory: the alert comes, and tar's peak stays under its limit.
    void hostileServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<double>("growthMB");
        QTest::addColumn<bool>("tarBounded");
        const QString noProgram = QStringLiteral("The downloaded update holds no program to start.");
        const QString cutOff = QStringLiteral(
            "The update could not be downloaded (error 102: The connection closed before the whole file arrived.).");
        const QString nameTooLong =
            QStringLiteral("The downloaded update holds a file name longer than the system allows.");
        const QString notAnArchive =
            QStringLiteral("The downloaded update could not be unpacked: it is not a valid archive.");
        const QString download = QStringLiteral("The update could not be downloaded (error %1: %2).");
        // The folders tar leaves read-only or locked are still removed.
        QTest::newRow("read-only folders, no program") << "readonly" << noProgram << 0.0 << false;
        QTest::newRow("locked folders, no program") << "locked" << noProgram << 0.0 << false;
        const QString tooLarge =
            QStringLiteral("The downloaded update is too large: unpacked, it would take more than 1024 MB.");
        QTest::newRow("tar bomb") << "bomb" << tooLarge << 0.0 << false;
        QTest::newRow("too many entries")
            << "entries"
            << "The downloaded update holds too many files: more than 10000." << 0.0 << false;
        // 2,000 empty files with names of 1 MB each: 2 GB of listing.
        QTest::newRow("listing bomb") << "listingbomb" << nameTooLong << 100.0 << false;
        QTest::newRow("path past 4096 bytes") << "longpath" << nameTooLong << 0.0 << false;
        QTest::newRow("name past 255 bytes") << "longname" << nameTooLong << 0.0 << false;
        // A name of 4,090 bytes fits the system's limit, but not under the
        // folder it is unpacked into; the file in that deep folder is 200 MB.
        QTest::newRow("path past 4096 bytes under the unpack folder") << "deeppath" << nameTooLong << 0.0 << false;
        QTest::newRow("long-name header of 1 GiB") << "longlinkheader" << notAnArchive << 0.0 << true;
        QTest::newRow("pax header of 3 GiB") << "paxheader" << notAnArchive << 0.0 << true;
        // A few hundred KB that decompress to 140 GB of headers, which tar
        // does not list: what the decompressor gives is counted all the same.
        QTest::newRow("700 pax headers of 200 MB") << "paxheaders" << tooLarge << 0.0 << true;
        // A GNU sparse member of size 0 whose stored data is 2 GB.
        QTest::newRow("sparse member of size 0 with 2 GB stored") << "sparsedata" << tooLarge << 0.0 << true;
        // 1,000 MB of zeros, within every ceiling, but not within the time
        // limit the test sets: the alert says that the time ran out.
        QTest::newRow("time limit ends the check")
            << "slow"
            << "The update took too long to check: it was stopped after 1 seconds." << 0.0 << false;
        QTest::newRow("redirect to http://")
            << "insecureredirect"
            << download.arg(100).arg("The server sent the download to an address that is not secure.") << 0.0 << false;
        QTest::newRow("redirect loop") << "redirectloop"
                                       << download.arg(100).arg("The server redirected the download too many times.")
                                       << 0.0 << false;
        QTest::newRow("stall after 100 bytes")
            << "stall" << download.arg(60).arg("The server stopped sending.") << 0.0 << false;
        // A byte a second of 100,000 announced: each one starts the idle limit
        // again, the minimum rate (its window shortened here) ends it.
        QTest::newRow("trickle of a byte a second")
            << "trickle" << download.arg(60).arg("The server stopped sending.") << 0.0 << false;
        QTest::newRow("listing past 8 MB")
            << "longlisting"
            << "The downloaded update's list of files is too long: more than 8 MB." << 0.0 << false;
        QTest::newRow("endless download")
            << "endless"
            << "The update could not be downloaded (error 100: The file is larger than the 512 MB allowed.)." << 64.0
            << false;
        // Nothing past the announced length is taken, and what was announced
        // is not the published archive.
        QTest::newRow("longer than announced")
            << "longer"
            << "The downloaded update is damaged: its checksum does not match the published one." << 0.0 << false;
        QTest::newRow("chunked answer cut short") << "chunkedcut" << cutOff << 0.0 << false;
        QTest::newRow("gzip body cut short") << "gzipcut" << cutOff << 0.0 << false;
        QTest::newRow("full disk while downloading")
            << "fulldownload"
            << "The update could not be downloaded (error 100: There is not enough free space on the disk.)." << 0.0
            << false;
        QTest::newRow("full disk while unpacking")
            << "fullunpack"
            << "There is not enough free space on the disk to unpack the update." << 0.0 << false;
        QTest::newRow("full disk under the package folder")
            << "fullpackage"
            << "There is not enough free space on the disk." << 0.0 << false;
    }
    void hostileServer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(double, growthMB);
        QFETCH(bool, tarBounded);
        QVERIFY(geteuid() != 0);
        const bool fullDiskRow = kind.startsWith(QLatin1String("full"));
        if (fullDiskRow && fullDisk().isEmpty())
            QSKIP("a full disk needs a small tmpfs, which only root can mount");
        // The running package lies on the small file system for the last
        // full-disk row, the temporary folder for the others.
        const bool packageOnFullDisk = kind == QLatin1String("fullpackage");
        const bool tmpOnFullDisk = fullDiskRow && !packageOnFullDisk;
        const QString running =
            makeRunningPackage(QStringLiteral("KAVO IRC.app"), packageOnFullDisk ? fullDisk() : QString());
        QVERIFY(!running.isEmpty());
        const QString folder = QFileInfo(running).absolutePath();
        Files::setBundleFolderOverride(running);
        const QMap<QString, QByteArray> before = snapshot(folder);
        const QStringList beforeNames = entries(folder);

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
        if (kind == QLatin1String("fullunpack") || kind == QLatin1String("fullpackage"))
            fixtureKind = QStringLiteral("zeros");
        QByteArray archive;
        const QByteArray package = "KAVO IRC.app/";
        if (kind == QLatin1String("listingbomb"))
            archive = namesArchive(package + QByteArray(1024 * 1024, 'a'), 2000);
        else if (kind == QLatin1String("longpath"))
            archive = namesArchive(package + (QByteArray(200, 'a') + '/').repeated(25) + 'x', 3);
        else if (kind == QLatin1String("longname"))
            archive = namesArchive(package + "Contents/" + QByteArray(256, 'a'), 3);
        else if (kind == QLatin1String("longlisting"))
            archive = namesArchive(package + (QByteArray(199, 'a') + '/').repeated(5) + 'x', 9000);
        else if (kind == QLatin1String("deeppath")) {
            const QByteArray name = package + (QByteArray(199, 'a') + '/').repeated(20) + QByteArray(77, 'z');
            QCOMPARE(name.size(), 4090);
            const qint64 size = qint64(200) * 1024 * 1024;
            archive = declaredArchive(entryHeaders(name, size), {}, size, '\0', {});
        } else if (kind == QLatin1String("longlinkheader")) {
            const qint64 size = qint64(1) << 30;
            archive =
                declaredArchive(tarHeader("././@LongLink", size, 'L'), {}, size, 'a', tarHeader(package + "x", 0, '0'));
        } else if (kind == QLatin1String("paxheader")) {
            // One record, "<length> path=<name>\n", as long as the header says.
            const qint64 size = qint64(3) << 30;
            archive = declaredArchive(tarHeader("PaxHeaders/x", size, 'x'), QByteArray::number(size) + " path=", size,
                                      'a', tarHeader(package + "x", 0, '0'));
        } else if (kind == QLatin1String("paxheaders")) {
            // Each header one record as long as it says, before an empty file.
            const qint64 size = qint64(200) * 1024 * 1024;
            const QByteArray one =
                declaredArchive(tarHeader("PaxHeaders/x", size, 'x'), QByteArray::number(size) + " comment=", size, 'a',
                                tarHeader(package + "x", 0, '0'), false);
            const QByteArray end = bzip2(QByteArray(1024, '\0'));
            if (!one.isEmpty() && !end.isEmpty())
                archive = one.repeated(700) + end;
        } else if (kind == QLatin1String("sparsedata")) {
            // An old GNU sparse header ('S'): no sparse map, real size 0, and
            // the size field counts the data stored after it.
            const qint64 size = qint64(2) << 30;
            QByteArray header = tarHeader(package + "x", size, 'S');
            header.replace(483, 12, QByteArray::number(0, 8).rightJustified(11, '0') + '\0');
            header.replace(148, 8, QByteArray(8, ' '));
            int sum = 0;
            for (const char c : header)
                sum += uchar(c);
            header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
            archive = declaredArchive(header, {}, size, 'a', {});
        } else if (kind == QLatin1String("slow")) {
            const qint64 size = qint64(1000) * 1024 * 1024;
            archive = declaredArchive(entryHeaders(package + "Contents/Resources/zeros", size), {}, size, '\0',
                                      tarHeader(package + "Contents/MacOS/KAVO IRC", 0, '0'));
            UpdateInstaller::setTimeLimitForTesting(1000);
        } else {
            const QString fixture = makeNewPackage(fixtureKind);
            QVERIFY(!fixture.isEmpty());
            archive = tarArchive(fixture, tarOptions, {QStringLiteral("KAVO IRC.app")});
        }
        QVERIFY(!archive.isEmpty());
        if (kind == QLatin1String("listingbomb"))
            qInfo("%s: %lld bytes compressed", qPrintable(kind), qlonglong(archive.size()));

        TestHttpServer::Route route;
        route.body = archive;
        if (kind == QLatin1String("endless")) {
            route.endless = true;
            route.announced = -2;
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
        if (kind == QLatin1String("stall")) {
            route.cutAfter = 100;
            route.stall = true;
        }
        if (kind == QLatin1String("trickle")) {
            route.body = randomBytes(100000);
            route.chunk = 1;
            route.pauseMs = 1000;
            SoftwareUpdateWIN::setRateWindowForTesting(3000);
        }
        const QString path = QStringLiteral("/hostile-%1.tbz").arg(kind);
        https.setRoute(path, route);
        // The endless download comes from a server with a thread of its own,
        // which sends as fast as the network takes while the client's thread
        // waits for the disk.
        std::unique_ptr<HttpServerThread> fast;
        if (kind == QLatin1String("endless")) {
            fast = std::make_unique<HttpServerThread>(pki->serverConfig(QStringLiteral("good")));
            QVERIFY(fast->ok());
            fast->setRoute(path, route);
        }
        const QString address = (fast ? fast->baseUrl().toString() : https.baseUrl().toString()) + path;
        if (kind == QLatin1String("insecureredirect") || kind == QLatin1String("redirectloop")) {
            QString to = address;
            if (kind == QLatin1String("insecureredirect"))
                to.replace(QStringLiteral("https:"), QStringLiteral("http:"));
            route.status = 302;
            route.headers = "Location: " + to.toUtf8() + "\r\n";
            https.setRoute(path, route);
        }
        const QByteArray tmp = qgetenv("TMPDIR");
        if (tmpOnFullDisk)
            qputenv("TMPDIR", fullDisk().toUtf8());

        const double startMB = memoryMB("VmRSS");
        if (growthMB > 0)
            QVERIFY(resetPeakMemory());
        QElapsedTimer clock;
        clock.start();
        startUpdate(address, sha256(route.body), false);
        const bool alerted =
            QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > 0; }, TestSupport::WaitLimitMs);
        const qint64 tookMs = clock.elapsed();
        const double peakMB = memoryMB("VmHWM");
        const QStringList left = entries(tmpOnFullDisk ? fullDisk() : rootPath(QStringLiteral("tmp")))
                                     .filter(QStringLiteral("KAVO IRC update-"));
        qputenv("TMPDIR", tmp);
        QVERIFY(alerted);
        QCOMPARE(dialogs->calls().size(), 1);
        QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::FailureText(reason));
        QCOMPARE(left, QStringList());
        expectUnchanged(running, before);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entries(folder), beforeNames);
        if (growthMB > 0) {
            qInfo("%s: resident %.1f MB before, peak %.1f MB after: %.1f MB more", qPrintable(kind), startMB, peakMB,
                  peakMB - startMB);
            QVERIFY2(peakMB - startMB < growthMB, qPrintable(QStringLiteral("%1 MB more").arg(peakMB - startMB)));
        }
        if (tarBounded) {
            // The largest peak of any child this test has waited for: tar's
            // (with its decompressor) is at most this.
            struct rusage children = {};
            QCOMPARE(getrusage(RUSAGE_CHILDREN, &children), 0);
            const double tarPeakMB = double(children.ru_maxrss) / 1024.0;
            const double limitMB = double(UpdateInstaller::TarMemoryLimit) / (1024 * 1024);
            qInfo("%s (%lld bytes): alert after %.1f s; tar's peak resident memory at most %.1f MB, its limit %.0f MB",
                  qPrintable(kind), qlonglong(archive.size()), tookMs / 1000.0, tarPeakMB, limitMB);
            QVERIFY(tarPeakMB < limitMB);
        }
        if (kind == QLatin1String("deeppath")) {
            // A second press ends the same way, and so does closing the window
            // as the program does when it quits: nothing is left either time.
            SoftwareUpdateWIN::instance()->PushButton1()->click();
            QVERIFY(QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > 1; }, Limit));
            QCOMPARE(dialogs->last().message, SoftwareUpdateWIN::FailureText(reason));
            QCOMPARE(workFolders(), QStringList());
            SoftwareUpdateWIN::instance()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!SoftwareUpdateWIN::exists());
            QCOMPARE(workFolders(), QStringList());
        }
        // The small file system is left as it was found.
        if (packageOnFullDisk)
            QVERIFY(QDir(folder).removeRecursively());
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
        QVERIFY2(QTest::qWaitFor([] { return workFolders().isEmpty(); }, Limit), qPrintable(workFolders().join(u' ')));
        QCOMPARE(snapshot(QFileInfo(running).absolutePath()), before);
        QCOMPARE(dialogs->calls().size(), 0);
        QVERIFY(!quitCalled);
    }

    // Every press of Update asks through a network manager of its own, which
    // has a thread and descriptors: they go when its download has ended,
    // also while the window waits as the program shows it (in a wait of its
    // own, which holds back what is ended through the waiting rule).
    void pressesLeaveNothingBehind()
    {
        const QString running = makeRunningPackage(QStringLiteral("KAVO IRC.app"));
        QVERIFY(!running.isEmpty());
        Files::setBundleFolderOverride(running);
        constexpr int presses = 20;
        SoftwareUpdate::isUpToDate = false;
        SoftwareUpdate::isFrameworkUpToDate = false;
        SoftwareUpdate::fullUpdate = url(QStringLiteral("/no-such-archive.tbz")); // answers 404
        SoftwareUpdate::fullUpdateSHA256 = sha256("anything");
        QPointer<SoftwareUpdateWIN> w = SoftwareUpdateWIN::instance();
        int pressed = 0;
        int threadsAfterFirst = -1;
        int descriptorsAfterFirst = -1;
        bool settled = false;
        int threadsAfterLast = -1;
        int descriptorsAfterLast = -1;
        QTimer::singleShot(0, w, [&] {
            for (; pressed < presses; ++pressed) {
                w->PushButton1()->click();
                if (!QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > pressed; }, Limit))
                    break;
                if (pressed == 0) {
                    threadsAfterFirst = threadCount();
                    descriptorsAfterFirst = descriptorCount();
                }
            }
            // A thread that has ended may leave its entry a moment longer.
            settled = QTest::qWaitFor(
                [&] { return threadCount() <= threadsAfterFirst && descriptorCount() <= descriptorsAfterFirst; },
                Limit);
            threadsAfterLast = threadCount();
            descriptorsAfterLast = descriptorCount();
            w->close();
        });
        w->showModal();
        QCOMPARE(pressed, presses);
        QVERIFY(dialogs->last().message.contains(QStringLiteral("HTTP status 404")));
        QVERIFY2(settled, qPrintable(QStringLiteral("threads %1 after the first press, %2 after the last; "
                                                    "descriptors %3, %4")
                                         .arg(threadsAfterFirst)
                                         .arg(threadsAfterLast)
                                         .arg(descriptorsAfterFirst)
                                         .arg(descriptorsAfterLast)));
    }
};

QTEST_MAIN(TestSoftwareUpdateWIN)
#include "tst_softwareupdatewin.moc"
