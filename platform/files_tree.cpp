#include "platform/files.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

std::function<void(const QByteArray&)>& openHook()
{
    static std::function<void(const QByteArray&)> hook;
    return hook;
}

// Whether fd is the folder dev and ino name; now receives what it is now.
bool isFolder(int fd, dev_t dev, ino_t ino, struct stat& now)
{
    return fstat(fd, &now) == 0 && S_ISDIR(now.st_mode) && now.st_dev == dev && now.st_ino == ino;
}

mode_t openedUp(const struct stat& st)
{
    return (st.st_mode & 07777) | S_IRWXU;
}

// Opens the folder name of the folder at, which looked describes as it was
// looked at, for reading, and gives its owner the use of it: the entries of a
// folder that cannot be read, entered or written cannot be removed. The mode
// is changed only on what was opened, once it is known to be that folder, so
// that a link or anything else put in its place meanwhile is never touched.
DIR* openFolder(int at, const char* name, const struct stat& looked)
{
    if (openHook())
        openHook()(QByteArray(name));
    struct stat now = {};
    int fd = openat(at, name, kFolderFlags);
    if (fd < 0 && errno == EACCES) {
        // Its owner may not read it. Opened as a place only, which takes no
        // right on the folder itself, its mode is changed through that handle
        // (its entry in /proc names exactly the folder open), and then it is
        // opened for reading from itself.
        const int place = openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (place >= 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(place);
            if (isFolder(place, looked.st_dev, looked.st_ino, now) && chmod(self.constData(), openedUp(now)) == 0)
                fd = openat(place, ".", kFolderFlags);
            close(place);
        }
    }
    if (fd < 0)
        return nullptr;
    if (!isFolder(fd, looked.st_dev, looked.st_ino, now)) {
        close(fd);
        return nullptr;
    }
    // A folder its owner may not write or enter is opened up; one that is not
    // ours to change stays as it is, and what it holds tells what can go.
    if ((now.st_mode & S_IRWXU) != S_IRWXU)
        (void)fchmod(fd, openedUp(now));
    DIR* dir = fdopendir(fd);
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
    struct stat now = {};
    DIR* dir = isFolder(fd, above.dev, above.ino, now) ? fdopendir(fd) : nullptr;
    if (!dir)
        close(fd);
    return dir;
}

bool isDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

void setRemoveTreeOpenHook(std::function<void(const QByteArray& name)> hook)
{
    openHook() = std::move(hook);
}

bool removeTree(const QString& path)
{
    QByteArray top = QFile::encodeName(path);
    if (top.isEmpty())
        return false;
    // The top is looked at as the entry it is: "link/" would name the folder
    // the link points to, which is not the caller's to remove.
    const bool asFolder = top.endsWith('/');
    while (top.size() > 1 && top.endsWith('/'))
        top.chop(1);
    struct stat st = {};
    if (lstat(top.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode))
        return false;
    if (!S_ISDIR(st.st_mode))
        return !asFolder && unlink(top.constData()) == 0;

    // Walked depth first with a chain of its own, not by recursion: the depth
    // is whatever the tree's.
    std::vector<Level> chain;
    const auto closeAll = qScopeGuard([&chain] {
        for (const Level& level : chain) {
            if (level.dir)
                closedir(level.dir);
        }
    });
    // What cannot be removed is passed by, and the rest still goes. Folders
    // that stay are remembered, so that a folder read again from its start
    // does not walk them again.
    bool whole = true;
    std::set<std::pair<dev_t, ino_t>> keptFolders;
    auto keepFolder = [&](dev_t dev, ino_t ino) {
        whole = false;
        keptFolders.insert({dev, ino});
    };
    DIR* first = openFolder(AT_FDCWD, top.constData(), st);
    if (!first)
        return false;
    chain.push_back(Level{first, st.st_dev, st.st_ino, {}});
    while (!chain.empty()) {
        Level& here = chain.back();
        const int at = dirfd(here.dir);
        if (const dirent* entry = readdir(here.dir)) {
            const char* name = entry->d_name;
            if (isDotOrDotDot(name))
                continue;
            if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                whole = whole && errno == ENOENT;
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (unlinkat(at, name, 0) != 0 && errno != ENOENT)
                    whole = false;
                continue;
            }
            if (keptFolders.count({st.st_dev, st.st_ino}))
                continue;
            DIR* child = openFolder(at, name, st);
            if (!child) {
                keepFolder(st.st_dev, st.st_ino);
                continue;
            }
            if (chain.size() >= kOpenLevels) {
                Level& far = chain[chain.size() - kOpenLevels];
                if (far.dir) {
                    closedir(far.dir);
                    far.dir = nullptr;
                }
            }
            chain.push_back(Level{child, st.st_dev, st.st_ino, QByteArray(name)});
            continue;
        }
        // Read to its end (or as far as it could be read): it is removed from
        // the folder above, which is read again from its start when its handle
        // was closed meanwhile (what was removed from it is gone, and what
        // stays is passed by).
        if (chain.size() == 1) {
            closedir(here.dir);
            chain.clear();
            return rmdir(top.constData()) == 0 && whole;
        }
        Level& above = chain[chain.size() - 2];
        if (!above.dir && !(above.dir = reopenAbove(here.dir, above)))
            return false;
        const QByteArray name = here.name;
        const dev_t dev = here.dev;
        const ino_t ino = here.ino;
        closedir(here.dir);
        chain.pop_back();
        if (unlinkat(dirfd(above.dir), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            keepFolder(dev, ino);
    }
    return whole;
}

} // namespace Files
