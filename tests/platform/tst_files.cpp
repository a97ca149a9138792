/*
 * Tests the Files helpers for standard places under a home folder, folder references kept as UTF-8
 * bytes, free space, bounded reads of regular files, atomic writes, moving or keeping older copies
 * aside, clearing temporaries a stopped save left behind, and lock files. Each test builds what it
 * needs inside a QTemporaryDir, so the real home and disk stay as they were. TemporaryHome points
 * HOME at such a folder and unsets the XDG config and data variables for the life of one test,
 * then puts all three back. bundleFolder saves and restores its environment variable and clears
 * the override it sets, so later tests see neither.
 */
#include "platform/files.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Points HOME (and nothing else of the XDG set) at a fresh folder while it lives.
class TemporaryHome
{
public:
    // Every variable is saved before any is changed, so the destructor can put back exactly what
    // was there.
    TemporaryHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", dir.path().toUtf8());
        // With these unset, the config and data places fall back to folders under HOME, which
        // standardPlaces checks as .config and .local/share.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    ~TemporaryHome()
    {
        // A variable that was unset before is unset again rather than left set to an empty value.
        for (const Saved& s : saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // With no argument this is the folder itself, so path("") also gives the folder;
    // path("Downloads") gives "<folder>/Downloads".
    QString path(const QString& sub = QString()) const { return sub.isEmpty() ? dir.path() : dir.filePath(sub); }

private:
    struct Saved
    {
        // Points at a string literal from the constructor's list, so it stays valid for the
        // object's whole life.
        const char* name;
        QByteArray value;
        // qgetenv gives an empty array both for an unset variable and for one set to empty; this
        // flag tells the two apart.
        bool wasSet;
    };
    // Built before the constructor's body runs, which reads its path; it is removed with
    // everything in it when the TemporaryHome goes.
    QTemporaryDir dir;
    QList<Saved> saved;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if the file opened and every byte went out; WriteOnly truncates a file already
    // there.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A marker rather than an empty array, so a failed comparison shows an unreadable file apart
    // from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

class TestFiles : public QObject
{
    Q_OBJECT
private slots:
    void downloadsFallsBack_data();
    void downloadsFallsBack();
    void standardPlaces();
    void folderReferenceRoundTrip_data();
    void folderReferenceRoundTrip();
    void referenceFromFileIsChecked_data();
    void referenceFromFileIsChecked();
    void bundleFolder();
    void freeSpace();
    void freeSpaceFromAnAnswer_data();
    void freeSpaceFromAnAnswer();
    void readRegularFile_data();
    void readRegularFile();
    void writeAtomicallyThroughLink();
    void moveAsideNeverReplaces();
    void keepAsideKeepsWhatIsReplaced();
    void removeLeftTemporaries_data();
    void removeLeftTemporaries();
    void removeLeftTemporariesByTheirPattern();
    void lockFile();
};

void TestFiles::downloadsFallsBack_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Downloads and Desktop") << QStringList{"Downloads", "Desktop"} << "Downloads";
    QTest::newRow("Desktop only") << QStringList{"Desktop"} << "Desktop";
    // The expected "" makes home.path return the home folder itself, so with neither folder the
    // downloads place is the home.
    QTest::newRow("neither") << QStringList{} << "";
    // The "file:" prefix makes a regular file, not a folder; a file named Downloads does not
    // count, so Desktop is chosen.
    QTest::newRow("Downloads is a file") << QStringList{"Desktop", "file:Downloads"} << "Desktop";
}

void TestFiles::downloadsFallsBack()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    TemporaryHome home;
    for (const QString& e : existing) {
        if (e.startsWith(QLatin1String("file:"))) {
            // mid(5) drops the five characters of "file:".
            QFile f(home.path(e.mid(5)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir(home.path()).mkdir(e));
        }
    }
    QCOMPARE(Files::homeFolder(), home.path());
    QCOMPARE(Files::downloadsFolder(), home.path(expected));
}

void TestFiles::standardPlaces()
{
    TemporaryHome home;
    QCOMPARE(Files::applicationDataFolder(), home.path(QStringLiteral(".local/share")));
    QCOMPARE(Files::preferencesFolder(), home.path(QStringLiteral(".config")));
    QVERIFY(QDir(Files::temporaryFolder()).exists());
}

void TestFiles::folderReferenceRoundTrip_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reference");
    QTest::newRow("plain") << "/home/u/Downloads" << QByteArray("/home/u/Downloads");
    QTest::newRow("accents") << QStringLiteral("/home/u/T\u00e9l\u00e9chargements")
                             << QByteArray("/home/u/T\xc3\xa9l\xc3\xa9"
                                           "chargements");
    // "./" is dropped, "x/.." cancels out and the trailing slash goes, leaving
    // "/home/u/Downloads".
    QTest::newRow("trailing slash and dots") << "/home/u/./x/../Downloads/" << QByteArray("/home/u/Downloads");
    // Resolved against the working directory when the rows are made, which is also what the
    // reference must use.
    QTest::newRow("relative made absolute") << "rel/dir" << QDir::current().absoluteFilePath("rel/dir").toUtf8();
    QTest::newRow("root") << "/" << QByteArray("/");
}

void TestFiles::folderReferenceRoundTrip()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reference);
    QCOMPARE(Files::folderReference(path), reference);
    // The way back gives the normalised path, not the path as first given.
    QCOMPARE(Files::folderFromReference(reference), QString::fromUtf8(reference));
}

void TestFiles::referenceFromFileIsChecked_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("relative") << QByteArray("Downloads") << "";
    // The explicit length keeps the NUL and "/etc" in the array; without it the constructor would
    // stop at the NUL.
    QTest::newRow("NUL inside") << QByteArray("/tmp/a\0/etc", 11) << "";
    QTest::newRow("invalid UTF-8") << QByteArray("/tmp/\xff\xfe") << "";
    // "a/.." cancels, the doubled slash and the trailing one go: "/tmp/b/c".
    QTest::newRow("dots cleaned") << QByteArray("/tmp/a/../b//c/") << "/tmp/b/c";
}

void TestFiles::referenceFromFileIsChecked()
{
    QFETCH(QByteArray, reference);
    QFETCH(QString, expected);
    QCOMPARE(Files::folderFromReference(reference), expected);
}

void TestFiles::bundleFolder()
{
    const QByteArray savedEnv = qgetenv("KAVO_BUNDLE_DIR");
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("KAVO IRC.app"));
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));

    // A test program runs outside the package and finds it through the environment.
    qputenv("KAVO_BUNDLE_DIR", bundle.toUtf8());
    QCOMPARE(Files::bundleFolder(), bundle);
    QCOMPARE(Files::resourcesFolder(), bundle + QStringLiteral("/Contents/Resources"));
    QCOMPARE(Files::frameworksFolder(), bundle + QStringLiteral("/Contents/Frameworks"));

    // A bundle path that does not exist gives empty results, not the path.
    qputenv("KAVO_BUNDLE_DIR", dir.filePath(QStringLiteral("missing.app")).toUtf8());
    QCOMPARE(Files::bundleFolder(), QString());
    QCOMPARE(Files::resourcesFolder(), QString());

    // The override wins over the environment variable, which still names the missing folder here,
    // and nothing in this test creates /opt/Other.app.
    Files::setBundleFolderOverride(QStringLiteral("/opt/Other.app"));
    QCOMPARE(Files::bundleFolder(), QStringLiteral("/opt/Other.app"));
    QCOMPARE(Files::resourcesFolder(), QStringLiteral("/opt/Other.app/Contents/Resources"));
    // An empty override clears it, so the environment is asked again.
    Files::setBundleFolderOverride(QString());
    qputenv("KAVO_BUNDLE_DIR", savedEnv);
}

// The space left is asked of the folder itself; where there is no folder to
// ask, the answer is that it cannot be told.
void TestFiles::freeSpace()
{
    QTemporaryDir dir;
    const qint64 left = Files::freeSpace(dir.path());
    const QStorageInfo mounted(dir.path());
    // A folder that was just created reports some room.
    QVERIFY(left > 0);
    if (mounted.isValid()) {
        // Others may write to the same disk meanwhile.
        QVERIFY2(qAbs(left - mounted.bytesAvailable()) < qint64(256) * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 against %2").arg(left).arg(mounted.bytesAvailable())));
    }
    QCOMPARE(Files::freeSpace(dir.filePath(QStringLiteral("missing/folder"))), qint64(-1));
    // An empty path also gives -1, the "cannot be told" answer.
    QCOMPARE(Files::freeSpace(QString()), qint64(-1));
}

// What the system's answer tells: a file system that counts no blocks at all
// (some FUSE and network mounts) cannot tell, which is not a full disk; a
// count too large for the product is the most there is, not a wrapped one.
void TestFiles::freeSpaceFromAnAnswer_data()
{
    QTest::addColumn<quint64>("blocks");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<quint64>("fragment");
    QTest::addColumn<qint64>("left");
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // 250 blocks of 4096 bytes: 1,024,000 bytes left.
    QTest::newRow("a disk with room") << quint64(1000) << quint64(250) << quint64(4096) << qint64(250 * 4096);
    QTest::newRow("a full disk") << quint64(1000) << quint64(0) << quint64(4096) << qint64(0);
    QTest::newRow("no blocks at all") << quint64(0) << quint64(0) << quint64(4096) << qint64(-1);
    QTest::newRow("no fragment size") << quint64(1000) << quint64(250) << quint64(0) << qint64(-1);
    // 2^43 blocks of 2^20 bytes is 2^63, one past the largest qint64, so the answer is clamped to
    // that largest value.
    QTest::newRow("past a signed product") << (quint64(1) << 43) << (quint64(1) << 43) << (quint64(1) << 20) << most;
    // The largest quint64 times 4096 wraps even unsigned 64-bit arithmetic; the answer is still
    // the largest qint64.
    QTest::newRow("past any product") << ~quint64(0) << ~quint64(0) << quint64(4096) << most;
}

void TestFiles::freeSpaceFromAnAnswer()
{
    QFETCH(quint64, blocks);
    QFETCH(quint64, available);
    QFETCH(quint64, fragment);
    QFETCH(qint64, left);
    // Zero-initialised, so the fields not set below read as zero.
    struct statvfs answer = {};
    answer.f_blocks = blocks;
    answer.f_bavail = available;
    // Free and available, and both block sizes, are given the same values, so the expected answer
    // holds whichever of them freeSpaceFrom reads.
    answer.f_bfree = available;
    answer.f_frsize = fragment;
    answer.f_bsize = fragment;
    QCOMPARE(Files::freeSpaceFrom(answer), left);
}

void TestFiles::readRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("content");
    using R = Files::ReadResult;
    // The bound is the 8 passed at the call: exactly 8 bytes are read, 9 fail rather than being
    // cut short.
    QTest::newRow("a file at the bound") << "12345678" << int(R::Read) << QByteArray("12345678");
    QTest::newRow("a file past the bound") << "123456789" << int(R::Failed) << QByteArray();
    QTest::newRow("an empty file") << "" << int(R::Read) << QByteArray();
    QTest::newRow("a link to a file") << "link to file" << int(R::Read) << QByteArray("linked");
    QTest::newRow("nothing") << "nothing" << int(R::Missing) << QByteArray();
    // A link that points nowhere is reported as missing, not as a failure.
    QTest::newRow("a link to nothing") << "link to nothing" << int(R::Missing) << QByteArray();
    QTest::newRow("a FIFO") << "fifo" << int(R::Failed) << QByteArray();
    // A character device reached through a link is refused, not read.
    QTest::newRow("a link to /dev/zero") << "link to zero" << int(R::Failed) << QByteArray();
    QTest::newRow("a folder") << "folder" << int(R::Failed) << QByteArray();
}

void TestFiles::readRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("subject"));
    const QString linked = dir.filePath(QStringLiteral("linked"));
    // Written for every row, though only the "link to file" row points at it.
    QVERIFY(writeFile(linked, "linked"));
    if (kind == QLatin1String("link to file"))
        QVERIFY(QFile::link(linked, path));
    else if (kind == QLatin1String("link to nothing"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    else if (kind == QLatin1String("link to zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind != QLatin1String("nothing"))
        QVERIFY(writeFile(path, kind.toUtf8()));

    // Pre-filled so the empty-file row proves the buffer is replaced, not left as it was.
    QByteArray read = "untouched";
    QString error;
    QCOMPARE(int(Files::readRegularFile(path, 8, &read, &error)), result);
    if (result == int(Files::ReadResult::Read))
        QCOMPARE(read, content);
    // An error text is set exactly when the result is Failed; Missing leaves it empty.
    QCOMPARE(error.isEmpty(), result != int(Files::ReadResult::Failed));
}

// A link to the file is followed: the file gets the new bytes and the link
// stays a link.
void TestFiles::writeAtomicallyThroughLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(writeFile(target, "old") && QFile::link(target, link));

    QString error;
    QVERIFY2(Files::writeAtomically(link, "new bytes", &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new bytes"));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The file written through the link has mode 0600, though it was first made with the default
    // mode.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // No temporary is left beside the file, and the link was not turned into a file of its own.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("link"), QStringLiteral("target")}));
}

void TestFiles::moveAsideNeverReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    QVERIFY(writeFile(path, "first") && writeFile(path + QStringLiteral(" (kept)"), "older"));
    QString error;
    // " (kept)" is already taken, so the first move gets " (kept 2)" and the next " (kept 3)"; no
    // existing name is overwritten.
    QCOMPARE(Files::moveAside(path, QStringLiteral("kept"), &error), path + QStringLiteral(" (kept 2)"));
    QVERIFY(writeFile(path, "second"));
    QCOMPARE(Files::moveAside(path, QStringLiteral("kept"), &error), path + QStringLiteral(" (kept 3)"));
    // The file is moved, not copied: nothing is left at its own name.
    QVERIFY(!QFileInfo::exists(path));
    for (const auto& [name, bytes] : {std::pair{" (kept)", "older"}, {" (kept 2)", "first"}, {" (kept 3)", "second"}})
        QCOMPARE(readFile(path + QLatin1String(name)), QByteArray(bytes));
    // Nothing there to move: the system's reason.
    QVERIFY(Files::moveAside(path, QStringLiteral("kept"), &error).isEmpty());
    // The error text is filled when nothing could be moved.
    QVERIFY(!error.isEmpty());
}

// A second name for the file a save then replaces, also through a link.
void TestFiles::keepAsideKeepsWhatIsReplaced()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(writeFile(target, "old bytes") && QFile::link(target, link));
    // Kept names are made from the link's path, not the target's, so this one takes the first and
    // "(kept 2)" is next.
    QVERIFY(writeFile(link + QStringLiteral(" (kept)"), "taken"));
    QString error;
    const QString kept = Files::keepAside(link, QStringLiteral("kept"), &error);
    QCOMPARE(kept, link + QStringLiteral(" (kept 2)"));
    QVERIFY(Files::writeAtomically(link, "new bytes", &error));
    QCOMPARE(readFile(kept), QByteArray("old bytes"));
    // The kept copy is a regular file holding the old bytes, and the later save through the link
    // leaves it untouched.
    QVERIFY(!QFileInfo(kept).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new bytes"));
    QCOMPARE(readFile(link + QStringLiteral(" (kept)")), QByteArray("taken"));
}

void TestFiles::removeLeftTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file", "folder", "link" or "foreign" (a file of another user)
    QTest::addColumn<bool>("removed");
    // The names removed are a dot, the file's name, a dot, then exactly six letters or digits, as
    // "WINfU7".
    QTest::newRow("the writer's") << ".file.WINfU7"
                                  << "file" << true;
    QTest::newRow("digits only") << ".file.000000"
                                 << "file" << true;
    QTest::newRow("five after the dot") << ".file.WINfU"
                                        << "file" << false;
    QTest::newRow("seven after the dot") << ".file.WINfU7x"
                                         << "file" << false;
    QTest::newRow("a sign among the six") << ".file.WIN-U7"
                                          << "file" << false;
    QTest::newRow("no leading dot") << "file.WINfU7"
                                    << "file" << false;
    QTest::newRow("another file's") << ".other.WINfU7"
                                    << "file" << false;
    QTest::newRow("a kept copy") << "file (unreadable 2026-01-01 10.00.00)"
                                 << "file" << false;
    QTest::newRow("a folder of that name") << ".file.WINfU7"
                                           << "folder" << false;
    QTest::newRow("a link of that name") << ".file.WINfU7"
                                         << "link" << false;
    QTest::newRow("another user's file") << ".file.WINfU7"
                                         << "foreign" << false;
}

// What a save stopped part-way leaves goes, beside the file the save
// replaces (a link is followed); nothing else does.
void TestFiles::removeLeftTemporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString target = dir.filePath(QStringLiteral("file"));
    const QString link = elsewhere.filePath(QStringLiteral("link"));
    // Target and link are in different folders, so temporaries are looked for beside the target
    // the link leads to.
    QVERIFY(writeFile(target, "settings") && QFile::link(target, link));
    const QString left = dir.filePath(name);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(left));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, left));
    else
        QVERIFY(writeFile(left, "half a save"));
    if (kind == QLatin1String("foreign"))
        QCOMPARE(::chown(QFile::encodeName(left).constData(), 65534, 65534), 0);

    const QStringList gone = Files::removeLeftTemporaries(link);
    QCOMPARE(gone, removed ? QStringList{left} : QStringList());
    // exists() follows links, so isSymLink also catches a link left in place that points nowhere.
    QCOMPARE(QFileInfo::exists(left) || QFileInfo(left).isSymLink(), !removed);
    QCOMPARE(readFile(target), QByteArray("settings"));
    // Nothing was made or removed beside the link itself.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("link")});
}

// Names that come near the writer's pattern: those that follow it go, all
// others stay.
void TestFiles::removeLeftTemporariesByTheirPattern()
{
    // The same rule the data rows above check one case at a time, used here to predict which names
    // go.
    const QRegularExpression pattern(QStringLiteral("^\\.file\\.[A-Za-z0-9]{6}$"));
    const QString letters = QStringLiteral("abcXYZ059.-_ ~");
    // A fixed seed gives the same 300 names on each run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    const auto pick = [&](const QString& from) { return from.at(random.bounded(int(from.size()))); };
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "settings"));
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        QString name = QStringLiteral(".file.");
        for (int k = 0; k < 6; ++k)
            name += pick(QStringLiteral("aZ09kQ"));
        // Most are changed a little: a letter replaced, added or taken away.
        for (int changes = random.bounded(3); changes > 0; --changes) {
            const int at = random.bounded(int(name.size()));
            switch (random.bounded(3)) {
            // A replacement may pick another letter or digit, so a changed name can still fit the
            // pattern.
            case 0:
                name[at] = pick(letters);
                break;
            case 1:
                name.insert(at, pick(letters));
                break;
            default:
                name.remove(at, 1);
            }
        }
        // Names that cannot be created, repeats, and "file", the settings file itself, are
        // skipped, so fewer than 300 files are made.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name == QLatin1String("file") || names.contains(name))
            continue;
        QVERIFY(writeFile(dir.filePath(name), "left"));
        names << name;
    }
    QStringList expected;
    for (const QString& name : names) {
        if (pattern.match(name).hasMatch())
            expected << dir.filePath(name);
    }
    // At least 21 names fit and at least 21 do not, so both sides of the rule are exercised.
    QVERIFY(expected.size() > 20 && expected.size() < names.size() - 20);
    QStringList gone = Files::removeLeftTemporaries(dir.filePath(QStringLiteral("file")));
    // Both are sorted, since only which files go is compared, not the order they were removed in.
    gone.sort();
    expected.sort();
    QCOMPARE(gone, expected);
    for (const QString& name : names)
        QCOMPARE(QFileInfo::exists(dir.filePath(name)), !expected.contains(dir.filePath(name)));
}

void TestFiles::lockFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock"));
    int first = -1;
    int second = -1;
    QString error;
    // The descriptor comes back through the pointer; the new lock file is made with mode 0600.
    QCOMPARE(Files::lockFile(path, &first, &error), Files::LockResult::Taken);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // A second taker, in this process as in any other, waits its turn.
    QCOMPARE(Files::lockFile(path, &second, &error), Files::LockResult::Held);
    Files::unlockFile(first);
    // Once the first taker unlocks, the second gets the lock.
    QCOMPARE(Files::lockFile(path, &second, &error), Files::LockResult::Taken);
    Files::unlockFile(second);

    // Anything but a regular file in its place is refused, with a reason.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QFile::link(path, linked) && QDir().mkdir(folder));
    // A link to the lock file, a folder, and a path whose parent folder is missing.
    for (const QString& other : {linked, folder, dir.filePath(QStringLiteral("missing/lock"))}) {
        // Cleared each time, so a reason left by the previous call cannot pass the check.
        error.clear();
        QCOMPARE(Files::lockFile(other, &first, &error), Files::LockResult::Failed);
        QVERIFY2(!error.isEmpty(), qPrintable(other));
    }
}

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
