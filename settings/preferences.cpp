#include "settings/preferences.h"

#include "chat/mircstatictext.h"
#include "platform/files.h"
#include "settings/appversion.h"
#include "settings/useraccount.h"

#include <QDir>
#include <memory>

namespace Preferences {

namespace {
// The topic bars draw in colour by this setting, read at each paint. Set once
// the settings are linked in, so no control reaches up into the settings.
[[maybe_unused]] const bool topicColoursHooked = [] {
    mIRCStaticText::displayColors = [] { return DisplayChannelColors; };
    return true;
}();
} // namespace

IRCSocket::Options ircSocketOptions()
{
    IRCSocket::Options o;
    o.version =
        QStringLiteral("KAVO IRC v") + QLatin1String(AppVersion::ShortVersion) + QStringLiteral(" for Mac OS X");
    o.stripChannelMsgs = stripChannelMsgs;
    o.stripPrivMsgs = stripPrivMsgs;
    o.stripDCCMsgs = stripDCCMsgs;
    return o;
}

QString IRCNick;
QString ircuser;
QString quitmsg;
bool DisplayChannelColors = false;
bool switchToChans = false;
bool loadChannelsOnConnect = false;
bool stripChannelMsgs = false;
bool stripPrivMsgs = false;
bool stripDCCMsgs = false;
bool SoundsEnabled = false;
bool TabbedIMs = false;
qint64 fileTransferPermission = 0;
QString SaveFilesTo;
bool passivedcc = false;
bool checkForUpdates = false;
double secsAtLastCheck = 0;
bool UseSocks = false;
QString SocksProxy;
quint16 SocksPort = 0;
QList<IRCNetworkRef> Networks;
TransfersWindowLink transfersWindow;

namespace {
struct DefaultNetwork
{
    const char* name;
    const char* address;
    qint64 port;
    bool ssl;
};

// A public server of each network. Libera.Chat is the network known by its
// own domain name.
constexpr DefaultNetwork DefaultNetworks[] = {
    {"BSDUnix", "irc.bsdunix.net", 6697, true},
    {"DALnet", "irc.dal.net", 6667, false},
    {"EFNet", "irc.efnet.org", 6667, false},
    {"EnterTheGame", "irc.enterthegame.com", 6667, false},
    {"Freenode", "chat.freenode.net", 6697, true},
    {"GameSurge", "irc.gamesurge.net", 6667, false},
    {"GigaIRC", "irc.gigairc.net", 6667, false},
    {"Hashmark (MacNN/TMO)", "irc.hashmark.net", 6667, false},
    {"IRCHighWay", "irc.irchighway.net", 6667, false},
    {"IRCnet", "open.ircnet.net", 6667, false},
    {"Libera.Chat", "irc.libera.chat", 6697, true},
    {"LinkNet", "irc.link-net.org", 7000, true},
    {"OFTC", "irc.oftc.net", 6697, true},
    {"QuakeNet", "irc.quakenet.org", 6667, false},
    {"Rizon", "irc.rizon.net", 6667, false},
    {"Undernet", "irc.undernet.org", 6667, false},
};
} // namespace

void SetDefaultBookmarks()
{
    Networks.clear();
    for (const DefaultNetwork& n : DefaultNetworks)
        Networks.append(
            std::make_shared<IRCNetwork>(QString::fromUtf8(n.name), QString::fromUtf8(n.address), n.port, n.ssl));
}

QString DefaultSaveFolder()
{
    // Falls back to the home folder when there is neither a Downloads nor a
    // Desktop folder: a default that does not exist would fail the
    // save-folder check and alert at every start.
    return Files::downloadsFolder();
}

void SetDefaults()
{
    DisplayChannelColors = true;
    switchToChans = true;
    SetDefaultBookmarks();
    fileTransferPermission = 0;
    loadChannelsOnConnect = true;
    checkForUpdates = true;
    SoundsEnabled = true;
    SaveFilesTo = DefaultSaveFolder();
    IRCNick = QDir(Files::homeFolder()).dirName();
    ircuser = OSXSpecificMethods::GetFullUserName();
    quitmsg = QStringLiteral("KAVO IRC Client for Mac OS X");
    secsAtLastCheck = 0;
    passivedcc = false;
    stripChannelMsgs = true;
    stripPrivMsgs = true;
    stripDCCMsgs = true;
}

QString SettingsFolder()
{
    return QDir(Files::applicationDataFolder()).filePath(QStringLiteral("Brackenhollows IRC"));
}

QString SettingsFile()
{
    return QDir(SettingsFolder()).filePath(QStringLiteral("KAVO IRC Preferences"));
}

QString SettingsLockFile()
{
    return QDir(SettingsFolder()).filePath(QStringLiteral(".KAVO IRC lock"));
}

QString OlderSettingsFile()
{
    return QDir(Files::preferencesFolder()).filePath(QStringLiteral("KAVO IRC Preferences"));
}

} // namespace Preferences

namespace Methods {
bool consoleopen = false;
} // namespace Methods
