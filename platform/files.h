#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct statvfs;

// Standard places and folder references. A folder reference, as stored in the
// settings file, is the absolute path in UTF-8.
namespace Files {
QString applicationDataFolder(); // ~/.local/share
QString preferencesFolder();     // ~/.config
QString homeFolder();
QString desktopFolder();
QString downloadsFolder(); // ~/Downloads when it exists, else Desktop, else home
QString temporaryFolder();
// The running package: ".../KAVO IRC.app"; empty when not run from a package.
QString bundleFolder();
QString resourcesFolder();  // <bundle>/Contents/Resources
QString frameworksFolder(); // <bundle>/Contents/Frameworks

// The bytes an ordinary user may still write on the file system that holds
// path, asked of the folder itself (not found through the mount table, which
// a chroot may not show); -1 when the system cannot tell.
qint64 freeSpace(const QString& path);
// The same from the system's answer: -1 when the answer tells nothing (a
// file system that reports no blocks at all, as some FUSE and network mounts
// do); more than a qint64 holds reads as the most it holds.
qint64 freeSpaceFrom(const struct statvfs& answer);
// What the user is told when a write failed for lack of space.
QString diskFullText();

// Removes a file, or a folder with everything in it, however deep: folders are
// walked by handle, never by path, so a tree longer than the system's path
// limit goes as well. Links inside are removed, never followed; a top that is
// a link (also given as "link/") is refused and left. Folders that their owner
// may not read, write or enter are opened up first, and only once the folder
// opened is known to be the one looked at. An entry that cannot be removed is
// passed by and the rest still goes. False when anything could not be removed
// (what could, is gone); true also when nothing was there.
bool removeTree(const QString& path);
// Tests run this with the name of each folder removeTree is about to open,
// after looking at it: the moment at which someone else could put a link in
// its place. Empty (the default): nothing runs.
void setRemoveTreeOpenHook(std::function<void(const QByteArray& name)> hook);

// Reads the regular file at path (a link to one is followed) whole, when it
// holds no more than maxBytes. Anything else there (a folder, a FIFO, a
// device) is never opened, so it can neither block the read nor give bytes
// without end. Missing: nothing is there (or a link to nothing). Failed:
// *error holds the system's description of why it could not be read.
enum class ReadResult
{
    Read,
    Missing,
    Failed
};
ReadResult readRegularFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* error);

// Writes data to path through a temporary file beside it, flushed to the disk
// and then renamed over the old one, so that a failure or a kill part-way
// leaves the previous file whole. A link at path is followed and the file it
// names is replaced; an existing file the user may not write is left. Every
// write, the flush and the close are checked: any failure removes the
// temporary file, leaves path as it was and puts the system's description in
// *error. The new file has mode 0600.
bool writeAtomically(const QString& path, const QByteArray& data, QString* error);

// The temporary files that writeAtomically(path) left beside the file it
// replaces when it was stopped part-way (killed, or the machine went down):
// regular files of the user's own whose names follow the writer's pattern and
// nothing else, removed. The paths that were removed.
QStringList removeLeftTemporaries(const QString& path);

// Renames whatever is at path (a link itself, not what it names) to a name
// beside it that nothing has: "<path> (<label>)", else "<path> (<label> 2)",
// and so on. Nothing already there is ever replaced. The new path; empty on
// failure, with the system's description in *error.
QString moveAside(const QString& path, const QString& label, QString* error);
// Keeps the bytes of the regular file at path (a link is followed) under a
// name beside path, found as moveAside finds it, while path stays as it is:
// a second name of the same file, or a copy (mode 0600) where the file system
// has no second names. A later writeAtomically(path) leaves it as it was. The
// new path; empty on failure, with the system's description in *error.
QString keepAside(const QString& path, const QString& label, QString* error);

// Makes the folder at path and every missing folder above it. False, with the
// system's description of the step that failed in *error ("Permission
// denied" for a parent the user may not write), when it is not a folder
// afterwards.
bool makeFolders(const QString& path, QString* error);

// An exclusive lock on the file at path, made (mode 0600) when missing; a link
// or anything but a regular file there is refused. Taken: *handle holds it
// until unlockFile(*handle), or until the process ends however it ends (the
// system drops it then, so a process that was killed leaves no lock behind).
// Held: another process holds it. Failed: *error holds the system's
// description of why it could not be taken.
enum class LockResult
{
    Taken,
    Held,
    Failed
};
LockResult lockFile(const QString& path, int* handle, QString* error);
void unlockFile(int handle);

QByteArray folderReference(const QString& path);    // to stored bytes
QString folderFromReference(const QByteArray& ref); // empty when not an absolute path

// Tests point the package and the standard places somewhere else.
void setBundleFolderOverride(const QString& path);
} // namespace Files
