#include "platform/files.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Files {
namespace {

// A chain of folders may be thousands deep, and each open folder costs a
// handle. Only this many of the innermost keep theirs; a folder further up is
// opened again from its child ("..") on the way back.
constexpr size_t kOpenLevels = 32;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder of the chain from the top to the one being emptied.
struct Level
{
    DIR* dir = nullptr; // null while its handle is closed
    dev_t dev = 0;      // which folder it is, to know it again by ".."
    ino_t ino = 0;
    QByteArray name; // its name in the folder above; empty for the top
};

bool sameFolder(int fd, const Level& level)
{
    struct stat st = {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == level.dev && st.st_ino == level.ino;
}

// Opens the folder name of the folder at (which st describes) for reading,
// after giving its owner the use of it: the entries of a folder that cannot
// be read, entered or written cannot be removed.
DIR* openFolder(int at, const char* name, const struct stat& st)
{
    if ((st.st_mode & S_IRWXU) != S_IRWXU && fchmodat(at, name, (st.st_mode & 07777) | S_IRWXU, 0) != 0)
        return nullptr;
    const int fd = openat(at, name, kFolderFlags);
    if (fd < 0)
        return nullptr;
    // The folder opened must be the one looked at: nothing is followed.
    Level expected;
    expected.dev = st.st_dev;
    expected.ino = st.st_ino;
    DIR* dir = sameFolder(fd, expected) ? fdopendir(fd) : nullptr;
    if (!dir)
        close(fd);
    return dir;
}

// Opens the folder above child again, which must be the one that was left there.
DIR* reopenAbove(DIR* child, const Level& above)
{
    const int fd = openat(dirfd(child), "..", kFolderFlags);
    if (fd < 0)
        return nullptr;
    DIR* dir = sameFolder(fd, above) ? fdopendir(fd) : nullptr;
    if (!dir)
        close(fd);
    return dir;
}

bool isDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

bool removeTree(const QString& path)
{
    const QByteArray top = QFile::encodeName(path);
    if (top.isEmpty())
        return false;
    struct stat st = {};
    if (lstat(top.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(top.constData()) == 0;

    // Walked depth first with a chain of its own, not by recursion: the depth
    // is whatever the tree's.
    std::vector<Level> chain;
    const auto closeAll = qScopeGuard([&chain] {
        for (const Level& level : chain) {
            if (level.dir)
                closedir(level.dir);
        }
    });
    DIR* first = openFolder(AT_FDCWD, top.constData(), st);
    if (!first)
        return false;
    chain.push_back(Level{first, st.st_dev, st.st_ino, {}});
    while (!chain.empty()) {
        Level& here = chain.back();
        const int at = dirfd(here.dir);
        errno = 0;
        if (const dirent* entry = readdir(here.dir)) {
            const char* name = entry->d_name;
            if (isDotOrDotDot(name))
                continue;
            if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            if (!S_ISDIR(st.st_mode)) {
                if (unlinkat(at, name, 0) != 0)
                    return false;
                continue;
            }
            DIR* child = openFolder(at, name, st);
            if (!child)
                return false;
            QByteArray childName(name);
            if (chain.size() >= kOpenLevels) {
                Level& far = chain[chain.size() - kOpenLevels];
                if (far.dir) {
                    closedir(far.dir);
                    far.dir = nullptr;
                }
            }
            chain.push_back(Level{child, st.st_dev, st.st_ino, std::move(childName)});
            continue;
        }
        if (errno != 0)
            return false;
        // Empty now: it is removed from the folder above, which is read again
        // from its start when its handle was closed meanwhile (what was
        // removed from it is gone).
        if (chain.size() == 1) {
            closedir(here.dir);
            chain.clear();
            return rmdir(top.constData()) == 0;
        }
        Level& above = chain[chain.size() - 2];
        if (!above.dir && !(above.dir = reopenAbove(here.dir, above)))
            return false;
        const QByteArray name = here.name;
        closedir(here.dir);
        chain.pop_back();
        if (unlinkat(dirfd(above.dir), name.constData(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

} // namespace Files
