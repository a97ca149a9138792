#pragma once

#include "irc/ircsocket.h"
#include "settings/ircnetwork.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Every user setting, held as plain module variables read and assigned in
// place. The settings file keeps them between runs (LoadPreferences at start,
// SavePreferences at quit).
namespace Preferences {

// Identity and messages.
extern QString IRCNick; // also sent as the user name at registration
extern QString ircuser; // full name
extern QString quitmsg;

// Display and behaviour switches.
extern bool DisplayChannelColors;
extern bool switchToChans;
extern bool loadChannelsOnConnect;
extern bool stripChannelMsgs;
extern bool stripPrivMsgs;
extern bool stripDCCMsgs;
extern bool SoundsEnabled;
extern bool TabbedIMs; // never shown, stored or set

// Incoming files: 0 ask each time, 1 accept every offer, 2 leave every offer unanswered.
extern qint64 fileTransferPermission;
// Folder for received files as an absolute path; empty when no folder is set.
extern QString SaveFilesTo;
extern bool passivedcc;

// Update check.
extern bool checkForUpdates;
extern double secsAtLastCheck;

// SOCKS proxy for typed servers.
extern bool UseSocks;
extern QString SocksProxy;
extern quint16 SocksPort;

// The saved networks, in the user's order.
extern QList<IRCNetworkRef> Networks;

// Gives every setting its default, the default networks included. The SOCKS
// settings, TabbedIMs and Methods::consoleopen are left as they are.
void SetDefaults();
// Replaces the saved networks by the sixteen default networks.
void SetDefaultBookmarks();

// Reads the settings file, falling back to the defaults (with an alert) when
// it cannot be read; writes a new file of defaults when there is none. What
// an earlier save that was stopped part-way left beside the file goes first.
// Holding Alt and Ctrl meanwhile replaces the saved networks by the defaults;
// the file that held them is then kept under a dated name before the next
// save replaces it.
void LoadPreferences();
// Writes the settings file atomically: a failed or interrupted save leaves the
// previous file whole. A failure to write is reported to the user here.
void SavePreferences();

// The file-transfers window, whose visibility the file keeps, sits above the
// settings: the file reaches it only through this link, which the window's
// library sets at start-up (DCCFileTransfersWIN::linkSettings). Unlinked, the
// file stores the window as shown and restores nothing.
struct TransfersWindowLink
{
    // Whether the window is shown; nothing while the window does not exist.
    std::function<std::optional<bool>()> visibility;
    // Shows or hides the window as the file says, making it when needed.
    std::function<void(bool shown)> setVisibility;
    // Makes the window as the defaults leave it (the first start).
    std::function<void()> create;
};
extern TransfersWindowLink transfersWindow;

// The quit path calls this before it closes any window: closing hides the
// file-transfers window, so its visibility must be taken while it still shows
// what the user left it at. SavePreferences then stores the recorded value.
// Without a recording, SavePreferences stores the window's present visibility
// (true when the window does not exist yet: it opens visible). It never
// creates the window.
void RecordTransfersWindowVisibility();

// "~/Downloads" when it is a folder, else the Desktop folder when it is one,
// else the home folder.
QString DefaultSaveFolder();

// Where the settings live: the folder and file in the application-data
// folder, and the file of the older location, read only when the new one is
// missing and removed after the next successful save.
QString SettingsFolder();
QString SettingsFile();
QString OlderSettingsFile();
// The file beside the settings whose lock the copy of the client that owns
// them holds.
QString SettingsLockFile();
// Makes the settings folder, private to the user, when it is missing. False,
// with the system's reason in *error, when there is no folder afterwards.
bool MakeSettingsFolder(QString* error);

// What a server connection needs from the settings and the application: the
// CTCP VERSION answer and the three strip settings as they stand now. The
// connection factory sets every new IRCSocket's options from this.
IRCSocket::Options ircSocketOptions();

// The settings file format version this program writes.
inline constexpr quint16 FileVersion = 13;

} // namespace Preferences

namespace Methods {
// Stored in and read back from the settings file; nothing else uses it. It is
// one of the desktop helpers' flags, defined here with the settings that keep
// it so that the file reaches no UI helper.
extern bool consoleopen;
} // namespace Methods
