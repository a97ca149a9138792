/*
 * Finds standard folders and the running package, measures free disk space, and turns folder paths
 * into stored bytes and back. bundleFolder checks, in order, a test's override, a package around
 * the running program's folder, then the folder named by an environment variable; the resources
 * and frameworks folders build on it and are empty when it is. freeSpace asks statvfs about the
 * folder itself and hands the answer to freeSpaceFrom. folderFromReference accepts only bytes that
 * folderReference could have produced: an absolute path in valid UTF-8.
 */
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <limits>
#include <sys/statvfs.h>

namespace Files {
namespace {
// A function-local static; setBundleFolderOverride writes it, and bundleFolder checks it before
// any lookup. Empty means no override.
QString& bundleOverride()
{
    static QString path;
    return path;
}

bool isDir(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// ".../X.app" when dir is ".../X.app/Contents/MacOS", else empty.
QString bundleAround(const QString& dir)
{
    // For "/A/X.app/Contents/MacOS", the walk goes up to "Contents" and then to "X.app", giving
    // "/A/X.app". cdUp fails at the root, so a path that is too short gives empty.
    QDir d(dir);
    if (d.dirName() != QLatin1String("MacOS") || !d.cdUp() || d.dirName() != QLatin1String("Contents") || !d.cdUp())
        return {};
    if (!d.dirName().endsWith(QLatin1String(".app")))
        return {};
    return d.absolutePath();
}

QString inBundle(const QString& sub)
{
    const QString bundle = bundleFolder();
    // An empty bundle stays empty, rather than becoming a path that starts at "/".
    return bundle.isEmpty() ? QString() : bundle + sub;
}
} // namespace

QString applicationDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString preferencesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString homeFolder()
{
    return QDir::homePath();
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString downloadsFolder()
{
    const QString downloads = QDir(homeFolder()).filePath(QStringLiteral("Downloads"));
    if (isDir(downloads))
        return downloads;
    const QString desktop = desktopFolder();
    if (isDir(desktop))
        return desktop;
    return homeFolder();
}

QString temporaryFolder()
{
    return QDir::tempPath();
}

QString bundleFolder()
{
    if (!bundleOverride().isEmpty())
        return bundleOverride();
    // applicationDirPath needs an application object, so without one this step is skipped.
    if (QCoreApplication::instance()) {
        const QString found = bundleAround(QCoreApplication::applicationDirPath());
        if (!found.isEmpty())
            return found;
    }
    // Test programs and tools run from outside the package; the build tells
    // them where it is.
    const QString fromEnv = qEnvironmentVariable("KAVO_BUNDLE_DIR");
    if (isDir(fromEnv))
        return QDir(fromEnv).absolutePath();
    return {};
}

QString resourcesFolder()
{
    return inBundle(QStringLiteral("/Contents/Resources"));
}

QString frameworksFolder()
{
    return inBundle(QStringLiteral("/Contents/Frameworks"));
}

qint64 freeSpace(const QString& path)
{
    struct statvfs fs = {};
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return -1;
    return freeSpaceFrom(fs);
}

qint64 freeSpaceFrom(const struct statvfs& answer)
{
    // No blocks at all is no disk: the file system does not keep count.
    if (answer.f_frsize == 0 || answer.f_blocks == 0)
        return -1;
    quint64 bytes = 0;
    // f_bavail counts the blocks left to ordinary users. A product past 64 bits, such as 2^40
    // blocks of 2^30 bytes, is clamped to the qint64 maximum instead of wrapping.
    if (__builtin_mul_overflow(quint64(answer.f_bavail), quint64(answer.f_frsize), &bytes) ||
        bytes > quint64(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

QString diskFullText()
{
    return QStringLiteral("There is not enough free space on the disk.");
}

QByteArray folderReference(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A relative path is resolved against the current folder, and cleanPath folds "." and "..".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
}

QString folderFromReference(const QByteArray& ref)
{
    // The bytes come from the settings file: anything that is not a valid,
    // absolute UTF-8 path names no folder.
    if (ref.isEmpty() || ref.contains('\0'))
        return {};
    const QString path = QString::fromUtf8(ref);
    // Invalid UTF-8 decodes to replacement characters, so re-encoding differs from ref and the
    // bytes are rejected.
    if (path.toUtf8() != ref || !QDir::isAbsolutePath(path))
        return {};
    return QDir::cleanPath(path);
}

void setBundleFolderOverride(const QString& path)
{
    bundleOverride() = path;
}
} // namespace Files
