#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace TestSupport {
namespace {
constexpr QFileDevice::Permissions FolderOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions FileOpen =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
} // namespace

TempDir::TempDir(bool worldReadable) : open(worldReadable)
{
    if (open && dir.isValid())
        QFile::setPermissions(dir.path(), FolderOpen);
}

QString TempDir::writeFile(const QString& name, const QByteArray& data)
{
    const QString p = dir.filePath(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return {};
    f.close();
    f.setPermissions(FileOpen);
    return p;
}

QString TempDir::makeFolder(const QString& name)
{
    const QString p = dir.filePath(name);
    if (!QDir().mkpath(p))
        return {};
    if (open)
        QFile::setPermissions(p, FolderOpen);
    return p;
}

QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace TestSupport
