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
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

// Unpacking a whole package may take a while on a slow disk.
constexpr int kTarTimeoutMs = 300000;
// What an update may unpack to. A package is some tens of MB in a few hundred
// files; an archive past these is not an update but an attempt to fill the disk.
constexpr qint64 kMaxUnpackedBytes = qint64(1024) * 1024 * 1024;
constexpr qsizetype kMaxEntries = 10000;
// Space an entry takes on disk at the least: file systems allocate in blocks.
constexpr qint64 kBlock = 4096;
// nameProblem's answer for a harmless entry that lies outside the package.
const QString kOutside = QStringLiteral("outside");
// ... and for the archive's own top folder ("./"), which unpacks to nothing.
const QString kTopFolder = QStringLiteral("top");

QString tarProgram()
{
    return QStringLiteral("tar");
}

// Options every tar run gets. GNU tar reads an archive name with a colon as
// host:file unless told otherwise; the temporary folder is the user's choice.
QStringList tarCommon(const QString& archive)
{
    QStringList args{QStringLiteral("--bzip2"), QStringLiteral("--file=") + archive};
#ifndef Q_OS_MACOS
    args << QStringLiteral("--force-local") << QStringLiteral("--quoting-style=escape");
#endif
    return args;
}

QStringList lines(const QByteArray& output)
{
    QStringList out = QString::fromUtf8(output).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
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

// Gives the owner full use of a tree that tar unpacked, whatever modes the
// archive asked for: folders rwx and files rw for the owner, other bits as tar
// left them. Without it a read-only or locked folder from the archive could
// neither be moved nor removed. A folder is opened before it is read, so a
// locked one is entered too; links are never followed. Answers the number of
// entries and the bytes of the files found.
struct TreeSize
{
    qsizetype entries = 0;
    qint64 bytes = 0;
};
TreeSize openUp(const QString& root)
{
    TreeSize size;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString path = pending.takeLast();
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            QFile::setPermissions(path, info.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QStringList names =
                QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            for (const QString& name : names)
                pending << path + QLatin1Char('/') + name;
        } else if (info.isFile()) {
            QFile::setPermissions(path, info.permissions() | QFile::ReadOwner | QFile::WriteOwner);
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

QString noSpace()
{
    return QStringLiteral("There is not enough free space on the disk to unpack the update.");
}

// Copies a folder tree, keeping permissions; links are made again as links
// (only the running package's own runtime is copied this way).
bool copyTree(const QString& from, const QString& to)
{
    const QFileInfo src(from);
    if (src.isSymLink())
        return QFile::link(src.symLinkTarget(), to);
    if (src.isFile())
        return QFile::copy(from, to);
    if (!src.isDir() || !QDir().mkpath(to))
        return false;
    QFile::setPermissions(to, src.permissions());
    const QFileInfoList items =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& item : items) {
        if (!copyTree(item.filePath(), to + QLatin1Char('/') + item.fileName()))
            return false;
    }
    return true;
}

// Moves a folder, copying it when it lies on another volume.
bool moveTree(const QString& from, const QString& to)
{
    if (QDir().rename(from, to))
        return true;
    if (copyTree(from, to))
        return true;
    QDir(to).removeRecursively();
    return false;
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

UpdateInstaller::UpdateInstaller()
    : work(Files::temporaryFolder() + QStringLiteral("/KAVO IRC update-XXXXXX")),
      archive(work.filePath(QStringLiteral("update") + RandomDigits() + QStringLiteral(".tbz")))
{
}

UpdateInstaller::~UpdateInstaller()
{
    // Whatever the archive's modes, the private folder goes with the attempt.
    if (work.isValid())
        openUp(work.path());
}

QString UpdateInstaller::unpackedPackage() const
{
    return work.filePath(QStringLiteral("unpacked/") + packageName());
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

QString UpdateInstaller::checkListing(const QString& archive, qint64* spaceNeeded)
{
    const QString corrupt = QStringLiteral("The downloaded update could not be unpacked: it is not a valid archive.");
    // Names alone, then the long listing for each entry's type. Both list the
    // entries in the same order, one line each; the long line ends with the
    // name for the two types that are allowed. -P lists names exactly as
    // stored: tar would otherwise show an absolute name without its "/".
    const ShellResult names = Shell::run(
        tarProgram(), QStringList{QStringLiteral("--list"), QStringLiteral("-P")} + tarCommon(archive), kTarTimeoutMs);
    if (names.exitCode != 0)
        return corrupt;
    const ShellResult longList =
        Shell::run(tarProgram(),
                   QStringList{QStringLiteral("--list"), QStringLiteral("-P"), QStringLiteral("--verbose"),
                               QStringLiteral("--numeric-owner")} +
                       tarCommon(archive),
                   kTarTimeoutMs);
    if (longList.exitCode != 0)
        return corrupt;
    const QStringList entries = lines(names.output);
    const QStringList details = lines(longList.output);
    if (entries.size() != details.size())
        return corrupt;
    if (entries.isEmpty())
        return QStringLiteral("The downloaded update does not hold \"%1\".").arg(packageName());
    // The ceilings hold before anything is unpacked.
    if (entries.size() > kMaxEntries)
        return tooManyEntries();
    // "-rw-r--r-- 0/0 1234 2024-01-01 12:00 name": the size is the third field.
    static const QRegularExpression sizeField(QStringLiteral("^\\S+\\s+\\S+\\s+(\\d{1,18})\\s"));
    qint64 total = 0;
    qint64 space = 0;
    QString outsider; // the first entry outside the package
    bool package = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& name = entries[i];
        const QString& line = details[i];
        const QChar type = line.isEmpty() ? QChar() : line[0];
        const QRegularExpressionMatch size = sizeField.match(line);
        QString problem;
        if (type != QLatin1Char('-') && type != QLatin1Char('d'))
            problem = QStringLiteral("a link or special file");
        else if (!size.hasMatch())
            return corrupt;
        else if (!line.endsWith(QLatin1Char(' ') + name))
            problem = QStringLiteral("an unusual name");
        else
            problem = nameProblem(name);
        if (problem == kTopFolder && type == QLatin1Char('d'))
            continue;
        if (problem == kOutside || problem == kTopFolder) {
            if (outsider.isEmpty())
                outsider = name;
        } else if (!problem.isEmpty()) {
            return QStringLiteral("The downloaded update holds %1, which cannot be installed safely: %2")
                .arg(problem, name);
        } else {
            package = true;
        }
        const qint64 bytes = size.captured(1).toLongLong();
        total += bytes;
        space += (bytes + kBlock - 1) / kBlock * kBlock + kBlock;
        if (total > kMaxUnpackedBytes)
            return tooLarge();
    }
    if (spaceNeeded)
        *spaceNeeded = space;
    if (!package)
        return QStringLiteral("The downloaded update does not hold \"%1\".").arg(packageName());
    if (!outsider.isEmpty())
        return QStringLiteral("The downloaded update holds more than \"%1\": %2").arg(packageName(), outsider);
    return {};
}

QString UpdateInstaller::unpack()
{
    const QString into = work.filePath(QStringLiteral("unpacked"));
    if (!QDir().mkpath(into))
        return QStringLiteral("The update could not be unpacked: the temporary folder cannot be written.");
    if (spaceNeeded > 0 && QStorageInfo(into).bytesAvailable() < spaceNeeded)
        return noSpace();
    // Owners are not taken over, and modes only as far as the umask and
    // openUp below allow.
    const ShellResult r =
        Shell::run(tarProgram(),
                   QStringList{QStringLiteral("--extract"), QStringLiteral("--directory=") + into,
                               QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")} +
                       tarCommon(archive),
                   kTarTimeoutMs);
    // Opened up at once, so that what tar left can be checked, moved or removed.
    const TreeSize unpacked = openUp(into);
    if (r.exitCode != 0) {
        // A disk that filled up while tar wrote has (next to) nothing left.
        if (QStorageInfo(into).bytesAvailable() < kBlock * 16)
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
    // The program is started whatever mode the archive gave it; whoever may
    // read it may run it.
    QFileDevice::Permissions mode = QFile::permissions(program) | QFile::ExeOwner;
    if (mode & QFile::ReadGroup)
        mode |= QFile::ExeGroup;
    if (mode & QFile::ReadOther)
        mode |= QFile::ExeOther;
    if (!QFile::setPermissions(program, mode))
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
    if (QString why = checkListing(archive, &spaceNeeded); !why.isEmpty())
        return failed(why);
    if (QString why = unpack(); !why.isEmpty())
        return failed(why);

    const QString oldPackage = QFileInfo(runningPackage).absoluteFilePath();
    const QString newPackage = unpackedPackage();
    if (carryRuntime) {
        // Copied, not moved: the running package stays whole until the swap.
        const QString frameworks = QStringLiteral("/Contents/Frameworks");
        const QString legacy = QStringLiteral("/Contents/MacOS/") + legacyRuntimeName();
        bool ok = true;
        if (exists(oldPackage + frameworks) && !exists(newPackage + frameworks))
            ok = copyTree(oldPackage + frameworks, newPackage + frameworks);
        if (ok && exists(oldPackage + legacy) && !exists(newPackage + legacy))
            ok = copyTree(oldPackage + legacy, newPackage + legacy);
        if (!ok)
            return failed(QStringLiteral("The runtime of this version could not be carried over to the new one."));
    }

    // The new package is brought next to the old one first, so that the swap
    // itself is two renames within one folder.
    const QString folder = QFileInfo(oldPackage).absolutePath();
    const QString target = folder + QLatin1Char('/') + packageName();
    if (target != oldPackage && exists(target))
        return failed(
            QStringLiteral("The folder of this application already holds another \"%1\".").arg(packageName()));
    QTemporaryDir staging(folder + QStringLiteral("/.KAVO IRC update-XXXXXX"));
    const QString staged = staging.filePath(packageName());
    if (!staging.isValid() || !moveTree(newPackage, staged))
        return failed(QStringLiteral("The new version could not be copied next to this one: the folder \"%1\" "
                                     "cannot be written.")
                          .arg(QDir::toNativeSeparators(folder)));

    QString aside;
    do
        aside = folder + QStringLiteral("/KAVO IRC (") + RandomDigits() + QStringLiteral(").app");
    while (exists(aside));
    if (!QDir().rename(oldPackage, aside))
        return failed(QStringLiteral("This version's application package could not be renamed."));
    auto restore = [&] { QDir().rename(aside, oldPackage); };
    if (!QDir().rename(staged, target)) {
        restore();
        return failed(QStringLiteral("The new version could not be moved into place."));
    }

    if (beforeLaunch)
        beforeLaunch();
    qint64 pid = 0;
    if (!QProcess::startDetached(executableIn(target), {}, Files::homeFolder(), &pid)) {
        // Back out: the new package leaves with the staging folder.
        QDir().rename(target, staged);
        restore();
        return failed(QStringLiteral("The new version could not be started."));
    }
    out.ok = true;
    out.oldPackage = aside;
    return out;
}
