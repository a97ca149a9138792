#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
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

QString moveAside(const QString& path, const QString& label, QString* error)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1;; ++n) {
        const QString aside =
            n == 1 ? QStringLiteral("%1 (%2)").arg(path, label) : QStringLiteral("%1 (%2 %3)").arg(path, label).arg(n);
        const QByteArray to = QFile::encodeName(aside);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot refuse to replace: look first.
            struct stat st = {};
            if (::lstat(to.constData(), &st) == 0)
                errno = EEXIST;
            else
                result = ::rename(from.constData(), to.constData());
        }
        if (result == 0)
            return aside;
        if (errno != EEXIST || n == 1000) {
            *error = describe(errno);
            return {};
        }
    }
}

} // namespace Files
