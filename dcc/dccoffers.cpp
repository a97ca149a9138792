#include "dcc/dccoffers.h"

#include "dcc/dccsockets.h"
#include "platform/files.h"
#include "platform/yield.h"

#include <QDir>
#include <QFileInfo>

namespace DCCOffers {

Decision decide(qint64 permission, const QString& peerAddress, int peerPort)
{
    if (permission == 2)
        return Decision::Decline;
    if (permission == 1 && DCCSockets::mayAutoAccept(peerAddress, peerPort))
        return Decision::Accept;
    return Decision::Ask;
}

QString saveTarget(const QString& saveFolder, const QString& offeredName, const SaveChooser& choose)
{
    const QString name = DCCSockets::safeFileName(offeredName);
    const QFileInfo folder(saveFolder);
    const bool folderUsable = !saveFolder.isEmpty() && folder.isAbsolute() && folder.isDir();
    QString target = folderUsable ? QDir(saveFolder).absoluteFilePath(name) : QString();
    // The dialog opens where the file would go, with the safe name filled in
    // (a bare name would open it in the process's working folder).
    const QString suggested =
        QDir::cleanPath(folderUsable ? target : QDir(Files::downloadsFolder()).absoluteFilePath(name));
    bool mustAsk = !folderUsable;
    for (int asks = 0; asks < MaxAsks; ++asks) {
        if (!mustAsk) {
            // A dangling link counts as existing: the file is never created through it.
            const QFileInfo info(target);
            if (!info.exists() && !info.isSymLink())
                return QDir::cleanPath(target);
        }
        target = choose(mustAsk ? WherePrompt : ExistsPrompt, suggested);
        if (target.isEmpty())
            return QString();
        mustAsk = QFileInfo(target).isRelative();
        YieldToNextThread();
    }
    return QString();
}

} // namespace DCCOffers
