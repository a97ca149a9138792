#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {
namespace {

// Links followed when looking for the file a save replaces: the system's own
// limit for a path.
constexpr int kMaxLinkHops = 40;
constexpr qint64 kReadChunk = 64 * 1024;

QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notRegular(mode_t mode)
{
    return S_ISDIR(mode) ? describe(EISDIR) : QStringLiteral("Not a regular file");
}

// The file a save at path replaces: the end of a chain of links, or path
// itself when the chain does not end.
QString finalTarget(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == kMaxLinkHops)
            return path;
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

// 0 when every byte was written, else the system's error.
int writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(std::min<qint64>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing without saying why is a full disk.
        if (n == 0)
            return ENOSPC;
        at += n;
        left -= n;
    }
    return 0;
}

// The temporary file of a save is named after the file it replaces: this
// prefix, then the six letters or digits mkostemp picks.
QByteArray temporaryPrefix(const QString& fileName)
{
    return "." + QFile::encodeName(fileName) + ".";
}
constexpr qsizetype kTemporaryDigits = 6;

bool isTemporaryName(const QByteArray& name, const QByteArray& prefix)
{
    if (name.size() != prefix.size() + kTemporaryDigits || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Copies the regular file at from to a new file at to (mode 0600) that must
// not exist yet. 0, or the system's error; a copy that failed is removed.
int copyToNew(const QByteArray& from, const QByteArray& to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const auto closingIn = qScopeGuard([in] { ::close(in); });
    struct stat st = {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    int failure = 0;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        if ((failure = writeAll(out, buffer.left(n))) != 0)
            break;
    }
    if (failure == 0 && ::fdatasync(out) != 0 && errno != EINVAL)
        failure = errno;
    if (::close(out) != 0 && errno != EINTR && failure == 0)
        failure = errno;
    if (failure != 0)
        ::unlink(to.constData());
    return failure;
}

// Tries "<path> (<label>)", "<path> (<label> 2)"... with place, which puts
// something at the name it is given and answers 0 or the system's error
// (EEXIST when the name is taken, so that the next one is tried).
QString putAside(const QString& path, const QString& label, QString* error,
                 const std::function<int(const QByteArray& to)>& place)
{
    for (int n = 1;; ++n) {
        const QString aside =
            n == 1 ? QStringLiteral("%1 (%2)").arg(path, label) : QStringLiteral("%1 (%2 %3)").arg(path, label).arg(n);
        const int failure = place(QFile::encodeName(aside));
        if (failure == 0)
            return aside;
        if (failure != EEXIST || n == 1000) {
            *error = describe(failure);
            return {};
        }
    }
}

// The new name is on the disk too, as far as the file system lets us know.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

ReadResult readRegularFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::Missing;
        *error = describe(errno);
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = notRegular(st.st_mode);
        return ReadResult::Failed;
    }
    // Not blocking: what is opened may have been swapped for a FIFO since the
    // look, and is looked at again before anything is read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = describe(errno);
        return ReadResult::Failed;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = notRegular(st.st_mode);
        return ReadResult::Failed;
    }

    QByteArray bytes;
    bytes.reserve(qsizetype(std::clamp<qint64>(st.st_size, 0, maxBytes)) + 1);
    for (;;) {
        // One byte past the bound is enough to know the file is too big.
        const qint64 room = std::min(kReadChunk, maxBytes + 1 - bytes.size());
        if (room <= 0) {
            *error = describe(EFBIG);
            return ReadResult::Failed;
        }
        const qsizetype before = bytes.size();
        bytes.resize(before + room);
        const ssize_t n = ::read(fd, bytes.data() + before, size_t(room));
        if (n < 0 && errno == EINTR) {
            bytes.resize(before);
            continue;
        }
        if (n < 0) {
            *error = describe(errno);
            return ReadResult::Failed;
        }
        bytes.resize(before + n);
        if (n == 0)
            break;
    }
    *content = bytes;
    return ReadResult::Read;
}

bool writeAtomically(const QString& path, const QByteArray& data, QString* error)
{
    const QString target = finalTarget(path);
    const QByteArray targetName = QFile::encodeName(target);
    if (::access(targetName.constData(), F_OK) == 0 && ::access(targetName.constData(), W_OK) != 0) {
        *error = describe(errno);
        return false;
    }
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.path());
    QByteArray temporary = folder + "/" + temporaryPrefix(info.fileName()) + QByteArray(kTemporaryDigits, 'X');
    // Made with mode 0600, and only the user's own.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = describe(errno);
        return false;
    }
    int failure = writeAll(fd, data);
    // A file system that cannot flush says EINVAL; anything else is a write
    // that did not reach the disk.
    if (failure == 0 && ::fdatasync(fd) != 0 && errno != EINVAL)
        failure = errno;
    if (::close(fd) != 0 && errno != EINTR && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), targetName.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        *error = describe(failure);
        return false;
    }
    syncFolder(folder);
    return true;
}

QStringList removeLeftTemporaries(const QString& path)
{
    const QFileInfo info(finalTarget(path));
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray prefix = temporaryPrefix(info.fileName());
    QStringList removed;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return removed;
    const auto closing = qScopeGuard([dir] { ::closedir(dir); });
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name, prefix))
            continue;
        // Looked at where it is, not through a link: only a file of the
        // user's own is the writer's.
        struct stat st = {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            removed << QFile::decodeName(folder + '/' + name);
    }
    return removed;
}

QString moveAside(const QString& path, const QString& label, QString* error)
{
    const QByteArray from = QFile::encodeName(path);
    return putAside(path, label, error, [&](const QByteArray& to) {
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot refuse to replace: look first.
            struct stat st = {};
            if (::lstat(to.constData(), &st) == 0)
                return EEXIST;
            result = ::rename(from.constData(), to.constData());
        }
        return result == 0 ? 0 : errno;
    });
}

QString keepAside(const QString& path, const QString& label, QString* error)
{
    const QByteArray from = QFile::encodeName(finalTarget(path));
    return putAside(path, label, error, [&](const QByteArray& to) {
        if (::link(from.constData(), to.constData()) == 0)
            return 0;
        // Where a second name cannot be had (a file system without them, a
        // link to another one, a file of another owner), a copy keeps the bytes.
        return errno == EEXIST ? EEXIST : copyToNew(from, to);
    });
}

bool makeFolders(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (qsizetype at = 1;;) {
        const qsizetype slash = native.indexOf('/', at);
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (::mkdir(part.constData(), 0777) != 0) {
            // An existing folder above is passed, also one the user may not write.
            const int failure = errno;
            struct stat st = {};
            if (::stat(part.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                *error = describe(failure);
                return false;
            }
        }
        if (slash < 0)
            return true;
        at = slash + 1;
    }
}

LockResult lockFile(const QString& path, int* handle, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Not blocking: a FIFO put there must not hold the start.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0600);
    if (fd < 0 && errno == EACCES) {
        // A lock file the user may only read (made by another account) locks
        // as well; one the user could not make is the first failure.
        fd = ::open(name.constData(), O_RDONLY | flags);
        if (fd < 0 && errno == ENOENT)
            errno = EACCES;
    }
    if (fd < 0) {
        // A link in its place is refused, as anything but a regular file is.
        *error = errno == ELOOP ? notRegular(S_IFLNK) : describe(errno);
        return LockResult::Failed;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = notRegular(st.st_mode);
        ::close(fd);
        return LockResult::Failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int failure = errno;
        ::close(fd);
        if (failure == EWOULDBLOCK)
            return LockResult::Held;
        *error = describe(failure);
        return LockResult::Failed;
    }
    *handle = fd;
    return LockResult::Taken;
}

void unlockFile(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

} // namespace Files
