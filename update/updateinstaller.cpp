#include "update/updateinstaller.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unpacking a whole package may take a while on a slow disk.
constexpr int kTarTimeoutMs = 300000;
// What an update may unpack to. A package is some tens of MB in a few hundred
// files; an archive past these is not an update but an attempt to fill the disk.
constexpr qint64 kMaxUnpackedBytes = qint64(1024) * 1024 * 1024;
constexpr qsizetype kMaxEntries = 10000;
// The system's limits on a path (with its closing NUL) and on one name in it,
// in bytes. A listing line holds a name and some 100 bytes of fields; a longer
// line cannot hold a name that may be unpacked, and tar is stopped there.
constexpr qsizetype kMaxPath = 4096;
constexpr qsizetype kMaxComponent = 255;
constexpr qsizetype kMaxListingLine = 2 * kMaxPath;
// The whole listing: some 10,000 entries with long names.
constexpr qint64 kMaxListingBytes = qint64(8) * 1024 * 1024;
// Space an entry takes on disk at the least: file systems allocate in blocks.
constexpr qint64 kBlock = 4096;
// nameProblem's answer for a harmless entry that lies outside the package.
const QString kOutside = QStringLiteral("outside");
// ... and for the archive's own top folder ("./"), which unpacks to nothing.
const QString kTopFolder = QStringLiteral("top");

// The decompressed archive: its files' bytes and, at the most, a header and
// a long name's headers for each entry. Past this it is no update.
constexpr qint64 kMaxStreamBytes = kMaxUnpackedBytes + qint64(64) * 1024 * 1024;
// While the listing is read: how far the decompressed bytes may run ahead of
// what the entries listed so far account for (headers that tar does not
// list, and what is on its way through the pipes).
constexpr qint64 kMaxUnaccountedBytes = qint64(32) * 1024 * 1024;

int& tarTimeoutMs()
{
    static int ms = kTarTimeoutMs;
    return ms;
}

// Every run of tar reads the archive from a decompressor through this process,
// which counts what comes out and stops both past allowed, and its output a
// line at a time; both are bounded in time and memory. GNU tar reads an
// archive name with a colon as host:file, so the name goes to the
// decompressor as its input instead.
LinesResult runTarLines(const QString& archive, const QStringList& args, const std::function<qint64()>& allowed,
                        const std::function<bool(const QByteArray&)>& onLine)
{
    const Feed decompressor{QStringLiteral("bzip2"), {QStringLiteral("-dc")}, archive, allowed};
    return Shell::runLines(QStringLiteral("tar"), args + QStringList{QStringLiteral("--file=-")}, kMaxListingLine,
                           onLine, tarTimeoutMs(), UpdateInstaller::TarMemoryLimit, &decompressor);
}

QString tookTooLong(const QString& step)
{
    const int ms = tarTimeoutMs();
    const QString limit = ms % 60000 == 0 ? QStringLiteral("%1 minutes").arg(ms / 60000)
                                          : QStringLiteral("%1 seconds").arg(double(ms) / 1000.0);
    return QStringLiteral("The update took too long to %1: it was stopped after %2.").arg(step, limit);
}

// A name as an alert shows it: a long one is cut.
QString shown(const QString& name)
{
    constexpr qsizetype kShown = 120;
    return name.size() > kShown ? name.left(kShown) + QStringLiteral("\u2026") : name;
}

// The fields of a long listing line before the name, blank-separated:
// "-rw-r--r-- 0/0 1234 2024-01-01 12:00 "name"". Answers the field that
// starts at or after from, and moves from past it.
QByteArray nextField(const QByteArray& line, qsizetype& from)
{
    while (from < line.size() && line[from] == ' ')
        ++from;
    const qsizetype start = from;
    while (from < line.size() && line[from] != ' ')
        ++from;
    return line.mid(start, from - start);
}

// Why an entry name may not be unpacked, or empty when it may.
QString nameProblem(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return QStringLiteral("an absolute path");
    // The listing escapes unusual characters with a backslash; a package has
    // no such names, so they are refused rather than decoded.
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("an unusual name");
    }
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QLatin1String("..")))
        return QStringLiteral("a path leading out of the package (\"..\")");
    QStringList real = parts;
    real.removeAll(QStringLiteral("."));
    if (real.isEmpty())
        return kTopFolder;
    if (real.first() != UpdateInstaller::packageName())
        return kOutside;
    return {};
}

// Gives a tree that tar unpacked the modes of an installed package, whatever
// modes the archive asked for and whatever the umask: folders and executable
// files 0755, other files 0644. Only the owner may change what is installed,
// and a read-only or locked folder from the archive can be moved or removed.
// A folder is opened before it is read, so a locked one is entered too; links
// are never followed. Answers the number of entries and the bytes of the files
// found.
struct TreeSize
{
    qsizetype entries = 0;
    qint64 bytes = 0;
};
constexpr QFileDevice::Permissions kReadable =
    QFile::ReadOwner | QFile::ReadUser | QFile::WriteOwner | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
constexpr QFileDevice::Permissions kRunnable =
    kReadable | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
TreeSize settleModes(const QString& root)
{
    TreeSize size;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString path = pending.takeLast();
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            QFile::setPermissions(path, kRunnable);
            const QStringList names =
                QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            for (const QString& name : names)
                pending << path + QLatin1Char('/') + name;
        } else if (info.isFile()) {
            const bool executable =
                info.permissions() & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
            QFile::setPermissions(path, executable ? kRunnable : kReadable);
            size.bytes += info.size();
        }
        size.entries += 1;
    }
    return size;
}

QString tooManyEntries()
{
    return QStringLiteral("The downloaded update holds too many files: more than %1.").arg(kMaxEntries);
}

QString tooLarge()
{
    return QStringLiteral("The downloaded update is too large: unpacked, it would take more than %1 MB.")
        .arg(kMaxUnpackedBytes / (1024 * 1024));
}

QString nameTooLong()
{
    return QStringLiteral("The downloaded update holds a file name longer than the system allows.");
}

QString listingTooLong()
{
    return QStringLiteral("The downloaded update's list of files is too long: more than %1 MB.")
        .arg(kMaxListingBytes / (1024 * 1024));
}

QString noSpace()
{
    return QStringLiteral("There is not enough free space on the disk to unpack the update.");
}

// Whether the disk that holds path has (next to) nothing left, as after a
// write it could not take. A disk that cannot tell is not taken for full.
bool diskFull(const QString& path)
{
    const qint64 left = Files::freeSpace(path);
    return left >= 0 && left < kBlock * 16;
}

enum class Copy
{
    Done,
    Failed,
    DiskFull,
};

// Copies one file, keeping its permissions. The copy is written here rather
// than by QFile::copy, which hides why a write failed.
Copy copyFile(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        return Copy::Failed;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return diskFull(QFileInfo(to).absolutePath()) ? Copy::DiskFull : Copy::Failed;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return Copy::Failed;
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n)
            return out.error() == QFileDevice::ResourceError || diskFull(to) ? Copy::DiskFull : Copy::Failed;
    }
    return out.setPermissions(in.permissions()) ? Copy::Done : Copy::Failed;
}

// Copies a folder tree, keeping permissions; links are made again as links
// (only the running package's own runtime is copied this way).
Copy copyTree(const QString& from, const QString& to)
{
    const QFileInfo src(from);
    const QString folder = QFileInfo(to).absolutePath();
    if (src.isSymLink()) {
        if (QFile::link(src.symLinkTarget(), to))
            return Copy::Done;
        return diskFull(folder) ? Copy::DiskFull : Copy::Failed;
    }
    if (src.isFile())
        return copyFile(from, to);
    if (!src.isDir())
        return Copy::Failed;
    if (!QDir().mkpath(to))
        return diskFull(folder) ? Copy::DiskFull : Copy::Failed;
    const QFileInfoList items =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& item : items) {
        const Copy c = copyTree(item.filePath(), to + QLatin1Char('/') + item.fileName());
        if (c != Copy::Done)
            return c;
    }
    // Last, so that a folder without write permission is still filled.
    return QFile::setPermissions(to, src.permissions()) ? Copy::Done : Copy::Failed;
}

// Moves a folder, copying it when it lies on another volume.
Copy moveTree(const QString& from, const QString& to)
{
    if (QDir().rename(from, to))
        return Copy::Done;
    const Copy c = copyTree(from, to);
    if (c != Copy::Done)
        QDir(to).removeRecursively();
    return c;
}

std::function<void(UpdateInstaller::Step)>& faultHook()
{
    static std::function<void(UpdateInstaller::Step)> fault;
    return fault;
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString RandomDigits()
{
    // Fixed notation, so a tiny number is never written with an exponent.
    return QString::number(RandomFraction(), 'f', 9).mid(2);
}

QString UpdateInstaller::executableIn(const QString& package)
{
    return package + QStringLiteral("/Contents/MacOS/KAVO IRC");
}

QString UpdateInstaller::legacyRuntimeName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("libkavoplatform.dylib");
#else
    return QStringLiteral("libkavoplatform.so");
#endif
}

namespace {

QString workFolderPrefix()
{
    return QStringLiteral("KAVO IRC update-");
}

// Opens a private folder of an attempt and locks it, without waiting. Answers
// the open descriptor, or -1 when the folder is not this user's own folder
// (a link, another owner), another attempt holds it, or it has been removed
// since it was looked up.
int lockFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || st.st_nlink == 0 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int UpdateInstaller::removeStaleFolders()
{
    const QString tmp = Files::temporaryFolder();
    const QStringList names =
        QDir(tmp).entryList({workFolderPrefix() + QLatin1Char('*')},
                            QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& name : names) {
        const QString path = tmp + QLatin1Char('/') + name;
        // Held while it goes, so that no new attempt takes it meanwhile.
        const int fd = lockFolder(path);
        if (fd < 0)
            continue;
        if (Files::removeTree(path))
            removed += 1;
        ::close(fd);
    }
    return removed;
}

UpdateInstaller::UpdateInstaller()
{
    removeStaleFolders();
    // A folder is this attempt's once it is locked and still there: another
    // client's clean-up may take a fresh folder before it is locked.
    for (int tries = 0; tries < 5 && lock < 0; ++tries) {
        auto dir = std::make_unique<QTemporaryDir>(Files::temporaryFolder() + QLatin1Char('/') + workFolderPrefix() +
                                                   QStringLiteral("XXXXXX"));
        if (!dir->isValid())
            break;
        // Removed below instead: QTemporaryDir works by path, which fails on a
        // tree deeper than the system's path limit.
        dir->setAutoRemove(false);
        lock = lockFolder(dir->path());
        if (lock >= 0)
            work = std::move(dir);
    }
    if (work)
        archive = work->filePath(QStringLiteral("update") + RandomDigits() + QStringLiteral(".tbz"));
}

UpdateInstaller::~UpdateInstaller()
{
    // Whatever tar left in it, at any depth and with any modes, the private
    // folder goes with the attempt, still locked while it goes.
    if (work)
        Files::removeTree(work->path());
    if (lock >= 0)
        ::close(lock);
}

QString UpdateInstaller::unpackFolder() const
{
    return workFolder() + QStringLiteral("/unpacked");
}

QString UpdateInstaller::unpackedPackage() const
{
    return unpackFolder() + QLatin1Char('/') + packageName();
}

QString UpdateInstaller::verifyDigest(const QString& file, const QString& expectedSha256)
{
    const QString expected = expectedSha256.trimmed();
    if (expected.size() != 64)
        return QStringLiteral("The update server published no valid checksum for this update.");
    QFile f(file);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return QStringLiteral("The downloaded update could not be read.");
    if (QString::fromLatin1(h.result().toHex()).compare(expected, Qt::CaseInsensitive) != 0)
        return QStringLiteral("The downloaded update is damaged: its checksum does not match the published one.");
    return {};
}

QString UpdateInstaller::checkListing(const QString& archive, const QString& unpackInto, qint64* spaceNeeded)
{
    // Where a name lands: tar joins it to the folder it unpacks into.
    const qsizetype intoBytes = QFile::encodeName(unpackInto).size() + 1;
    const QString corrupt = QStringLiteral("The downloaded update could not be unpacked: it is not a valid archive.");
    // The long listing is read as tar writes it, and tar is stopped at the
    // first line past a limit: what the archive claims costs no memory. The
    // name ends each line C-quoted (a backslash before anything unusual), which
    // sets it apart from the fields before it whatever it holds. -P lists
    // names exactly as stored: tar would otherwise show an absolute name
    // without its "/".
    const QStringList args{QStringLiteral("--list"), QStringLiteral("-P"), QStringLiteral("--verbose"),
                           QStringLiteral("--numeric-owner"), QStringLiteral("--quoting-style=c")};
    qsizetype entries = 0;
    qint64 listed = 0;
    qint64 total = 0;
    qint64 space = 0;
    qint64 accounted = 0; // the decompressed bytes the entries listed so far explain
    QString outsider;     // the first entry outside the package
    bool package = false;
    QString refusal;
    auto refuse = [&refusal](const QString& why) {
        refusal = why;
        return false;
    };
    auto onLine = [&](const QByteArray& line) {
        if (const auto& fault = faultHook())
            fault(Step::Listing);
        entries += 1;
        listed += line.size() + 1;
        if (entries > kMaxEntries)
            return refuse(tooManyEntries());
        if (listed > kMaxListingBytes)
            return refuse(listingTooLong());
        // "-rw-r--r-- 0/0 1234 2024-01-01 12:00 "name"": the type is the first
        // character, the size the third field.
        qsizetype at = 0;
        const QByteArray mode = nextField(line, at);
        nextField(line, at); // owner
        const QByteArray sizeField = nextField(line, at);
        const qsizetype quote = line.indexOf('"', at);
        if (mode.isEmpty() || quote < 0)
            return refuse(corrupt);
        const char type = mode[0];
        // The quoted name: up to the line's end for the two types that are
        // allowed, up to the next quote for any other (a link's target follows).
        const qsizetype close = line.indexOf('"', quote + 1);
        const QByteArray quoted = line.mid(quote + 1, (close < 0 ? line.size() : close) - quote - 1);
        const QString name = QString::fromUtf8(quoted);
        QString problem;
        bool sizeOk = false;
        const qint64 bytes = sizeField.size() <= 18 ? sizeField.toLongLong(&sizeOk) : 0;
        // The entry's header, its data in whole blocks, and a long name's own
        // header and blocks.
        auto blocks = [](qint64 n) { return (n + 511) / 512 * 512; };
        if (sizeOk && bytes >= 0)
            accounted += 512 + blocks(qMin(bytes, kMaxStreamBytes)) + 512 + blocks(quoted.size() + 1);
        if (type != '-' && type != 'd')
            problem = QStringLiteral("a link or special file");
        else if (!sizeOk || bytes < 0)
            return refuse(corrupt);
        else if (close != line.size() - 1 || quoted.contains('\\'))
            problem = QStringLiteral("an unusual name");
        else if (intoBytes + quoted.size() >= kMaxPath)
            return refuse(nameTooLong());
        else {
            for (const QByteArray& part : quoted.split('/')) {
                if (part.size() > kMaxComponent)
                    return refuse(nameTooLong());
            }
            problem = nameProblem(name);
        }
        if (problem == kTopFolder && type == 'd')
            return true;
        if (problem == kOutside || problem == kTopFolder) {
            if (outsider.isEmpty())
                outsider = name;
        } else if (!problem.isEmpty()) {
            return refuse(QStringLiteral("The downloaded update holds %1, which cannot be installed safely: %2")
                              .arg(problem, shown(name)));
        } else {
            package = true;
        }
        total += bytes;
        space += (bytes + kBlock - 1) / kBlock * kBlock + kBlock;
        if (total > kMaxUnpackedBytes)
            return refuse(tooLarge());
        return true;
    };
    const LinesResult r = runTarLines(
        archive, args, [&accounted] { return qMin(kMaxStreamBytes, accounted + kMaxUnaccountedBytes); }, onLine);
    if (!refusal.isEmpty())
        return refusal;
    if (r.feedTooLong)
        return tooLarge();
    if (r.timedOut)
        return tookTooLong(QStringLiteral("check"));
    if (r.lineTooLong)
        return nameTooLong();
    if (r.exitCode != 0)
        return corrupt;
    if (spaceNeeded)
        *spaceNeeded = space;
    if (!package)
        return QStringLiteral("The downloaded update does not hold \"%1\".").arg(packageName());
    if (!outsider.isEmpty())
        return QStringLiteral("The downloaded update holds more than \"%1\": %2").arg(packageName(), shown(outsider));
    return {};
}

QString UpdateInstaller::unpack()
{
    const QString into = unpackFolder();
    if (!QDir().mkpath(into))
        return QStringLiteral("The update could not be unpacked: the temporary folder cannot be written.");
    // Refused up front only when the disk says how much it holds; otherwise a
    // full disk shows when tar writes.
    const qint64 left = Files::freeSpace(into);
    if (spaceNeeded > 0 && left >= 0 && left < spaceNeeded)
        return noSpace();
    // Owners are not taken over, and modes are settled below.
    // The listing held the decompressed archive to its ceiling already; the
    // same ceiling holds here.
    const LinesResult r = runTarLines(
        archive,
        {QStringLiteral("--extract"), QStringLiteral("--directory=") + into, QStringLiteral("--no-same-owner"),
         QStringLiteral("--no-same-permissions")},
        [] { return kMaxStreamBytes; }, [](const QByteArray&) { return true; });
    const bool extracted = r.exitCode == 0;
    // Settled at once, so that what tar left can be checked, moved or removed.
    const TreeSize unpacked = settleModes(into);
    if (!extracted) {
        if (r.feedTooLong)
            return tooLarge();
        if (r.timedOut)
            return tookTooLong(QStringLiteral("unpack"));
        if (diskFull(into))
            return noSpace();
        return QStringLiteral("The downloaded update could not be unpacked.");
    }
    // The listing was of these very bytes; what tar wrote is held to the same ceilings.
    if (unpacked.entries > kMaxEntries + 1)
        return tooManyEntries();
    if (unpacked.bytes > kMaxUnpackedBytes)
        return tooLarge();
    const QStringList top = QDir(into).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QFileInfo package(unpackedPackage());
    if (top != QStringList{packageName()} || package.isSymLink() || !package.isDir())
        return QStringLiteral("The downloaded update does not hold \"%1\" alone.").arg(packageName());
    // The listing was checked already; what is on disk must agree with it.
    QDirIterator it(package.filePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        if (item.isSymLink() || !(item.isFile() || item.isDir()))
            return QStringLiteral("The downloaded update holds a link or special file, which cannot be installed "
                                  "safely: %1")
                .arg(item.fileName());
    }
    const QString program = executableIn(package.filePath());
    if (!QFileInfo(program).isFile())
        return QStringLiteral("The downloaded update holds no program to start.");
    // The program is started whatever mode the archive gave it.
    if (!QFile::setPermissions(program, kRunnable))
        return QStringLiteral("The downloaded update's program could not be made executable.");
    return {};
}

UpdateInstaller::Outcome UpdateInstaller::install(const QString& runningPackage, const QString& expectedSha256,
                                                  bool carryRuntime, const std::function<void()>& beforeLaunch)
{
    Outcome out;
    auto failed = [&out](const QString& why) {
        out.failure = why;
        return out;
    };
    if (runningPackage.isEmpty() || !QFileInfo(runningPackage).isDir())
        return failed(QStringLiteral("KAVO IRC is not running from its application package, so it cannot be "
                                     "replaced."));
    if (QString why = verifyDigest(archive, expectedSha256); !why.isEmpty())
        return failed(why);
    if (QString why = checkListing(archive, unpackFolder(), &spaceNeeded); !why.isEmpty())
        return failed(why);
    if (QString why = unpack(); !why.isEmpty())
        return failed(why);

    const QString oldPackage = QFileInfo(runningPackage).absoluteFilePath();
    const QString newPackage = unpackedPackage();
    if (carryRuntime) {
        // Copied, not moved: the running package stays whole until the swap.
        const QString frameworks = QStringLiteral("/Contents/Frameworks");
        const QString legacy = QStringLiteral("/Contents/MacOS/") + legacyRuntimeName();
        Copy c = Copy::Done;
        if (exists(oldPackage + frameworks) && !exists(newPackage + frameworks))
            c = copyTree(oldPackage + frameworks, newPackage + frameworks);
        if (c == Copy::Done && exists(oldPackage + legacy) && !exists(newPackage + legacy))
            c = copyTree(oldPackage + legacy, newPackage + legacy);
        if (c == Copy::DiskFull)
            return failed(Files::diskFullText());
        if (c != Copy::Done)
            return failed(QStringLiteral("The runtime of this version could not be carried over to the new one."));
    }

    // What was carried over gets the modes of the rest.
    settleModes(newPackage);

    // The new package is brought next to the old one first, so that the swap
    // itself is two renames within one folder.
    const QString folder = QFileInfo(oldPackage).absolutePath();
    const QString target = folder + QLatin1Char('/') + packageName();
    if (target != oldPackage && exists(target))
        return failed(
            QStringLiteral("The folder of this application already holds another \"%1\".").arg(packageName()));
    QTemporaryDir staging(folder + QStringLiteral("/.KAVO IRC update-XXXXXX"));
    const QString staged = staging.filePath(packageName());
    const Copy copied =
        !staging.isValid() ? (diskFull(folder) ? Copy::DiskFull : Copy::Failed) : moveTree(newPackage, staged);
    if (copied == Copy::DiskFull)
        return failed(Files::diskFullText());
    if (copied != Copy::Done)
        return failed(QStringLiteral("The new version could not be copied next to this one: the folder \"%1\" "
                                     "cannot be written.")
                          .arg(QDir::toNativeSeparators(folder)));

    QString aside;
    do
        aside = folder + QStringLiteral("/KAVO IRC (") + RandomDigits() + QStringLiteral(").app");
    while (exists(aside));
    if (!QDir().rename(oldPackage, aside))
        return failed(QStringLiteral("This version's application package could not be renamed."));
    // From here on, any way out but a started new version (an exception
    // included) puts the running package back under its name; the new package
    // leaves with the staging folder.
    struct SwapBack
    {
        const QString& aside;
        const QString& oldPackage;
        const QString& target;
        const QString& staged;
        bool placed = false;
        bool kept = false;
        ~SwapBack()
        {
            if (kept)
                return;
            if (placed)
                QDir().rename(target, staged);
            QDir().rename(aside, oldPackage);
        }
    } swap{aside, oldPackage, target, staged};
    if (!QDir().rename(staged, target))
        return failed(QStringLiteral("The new version could not be moved into place."));
    swap.placed = true;

    if (beforeLaunch)
        beforeLaunch();
    if (const auto& fault = faultHook())
        fault(Step::Launch);
    qint64 pid = 0;
    if (!QProcess::startDetached(executableIn(target), {}, Files::homeFolder(), &pid))
        return failed(QStringLiteral("The new version could not be started."));
    swap.kept = true;
    out.ok = true;
    out.oldPackage = aside;
    return out;
}

void UpdateInstaller::setFaultForTesting(std::function<void(Step)> fault)
{
    faultHook() = std::move(fault);
}

void UpdateInstaller::setTimeLimitForTesting(int ms)
{
    tarTimeoutMs() = ms > 0 ? ms : kTarTimeoutMs;
}
