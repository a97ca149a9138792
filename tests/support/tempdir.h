#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A private temporary folder removed with the object, with small helpers for
// writing fixture files into it.
class TempDir
{
public:
    // worldReadable: folder mode 0755 instead of 0700, for peers that drop
    // their privileges (ngircd started as root runs as nobody).
    explicit TempDir(bool worldReadable = false);

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Writes (replaces) name with data; mode 0644. Returns the full path, or an
    // empty text when it could not be written.
    QString writeFile(const QString& name, const QByteArray& data);
    // Makes a sub-folder (mode like the folder itself); returns its full path.
    QString makeFolder(const QString& name);

private:
    QTemporaryDir dir;
    bool open = false;
};

// The SHA-256 of a file in hex, or "<missing>" when it cannot be read.
QByteArray fileSha256(const QString& path);

} // namespace TestSupport
