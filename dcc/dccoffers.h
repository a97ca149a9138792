#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// What the user's side does with a file offered by a peer: whether to ask, take
// it or decline it, and where it is saved.
namespace DCCOffers {

// The file-transfer permission setting: 0 ask every time, 1 accept all, 2 deny all.
enum class Decision
{
    Ask,
    Accept,
    Decline
};

// "Deny all" declines. "Accept all" takes only offers that a peer out on the
// network could make honestly (a routable unicast address, a port of 1024 or
// more); any other offer is asked about. So is every offer under "Ask" and
// under a damaged setting.
Decision decide(qint64 permission, const QString& peerAddress, int peerPort);

// Asks the user for a file to save to, with a prompt and a suggested file (an
// absolute path: the dialog opens in its folder with its name filled in);
// empty when cancelled.
using SaveChooser = std::function<QString(const QString& prompt, const QString& suggestedPath)>;
inline const QString ExistsPrompt = QStringLiteral("File already exists. Select a new name or cancel.");
inline const QString WherePrompt = QStringLiteral("Select where to save the file.");

// Where a received file goes: the offered name made safe, inside saveFolder.
// With no usable save folder (empty, relative or missing) the user is asked at
// once, starting in the downloads folder. While the target exists the user is
// asked again for another name, starting in the save folder, so
// nothing is ever overwritten; a relative answer is asked again too. Empty when
// the user cancels.
QString saveTarget(const QString& saveFolder, const QString& offeredName, const SaveChooser& choose);

// How often saveTarget asks before it gives up, so a chooser that keeps
// answering an unusable file cannot keep the user in the loop for ever.
constexpr int MaxAsks = 100;

} // namespace DCCOffers
