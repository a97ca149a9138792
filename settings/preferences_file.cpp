// Reading and writing the settings file.
//
// The file is a version number followed by typed big-endian fields in a fixed
// order, with no names or padding. Version 13 is written; versions 0 to 13 are
// read each with its own layout (a newer version is read as 13). Retired
// fields of older versions are read and dropped so the fields after them line up.

#include "settings/preferences.h"

#include "platform/binarystream.h"
#include "platform/debuglog.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/yield.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <optional>

namespace Preferences {
namespace {

constexpr quint16 EmptyListMarker = 0xFFFF;
// The highest index is stored in 16 bits and 0xFFFF marks an empty list.
constexpr int MaxStoredNetworks = 0xFFFF;
constexpr qint64 PortOfOldFiles = 6667;

const QString ReadFailedAlert = QStringLiteral("Error in Preferences.LoadPreferences. Defaults will be used.");
const QString SaveFailedAlert = QStringLiteral("Preferences failed to save due to IOException. ");
const QString InvalidSaveFolderAlert =
    QStringLiteral("Your file transfer save location has become invalid.\n\nThe default value will be used.");

// Thousands of times what a settings file holds (a network takes a few
// hundred bytes); anything bigger is no settings file and is not read.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// The file-transfers window's visibility as recorded by the quit path.
std::optional<bool> recordedTransfersVisibility;

// A settings file that could not be read and could not be moved aside either:
// no save may replace it until it has been.
QString unreadableInPlace;

// The file whose saved networks the defaults replaced at load (Alt and Ctrl
// held): it is kept under another name before a save replaces it.
QString replacedNetworksIn;
// Whether Alt and Ctrl were held while the networks were read.
bool defaultNetworksAsked = false;

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// A name for a file kept aside: what happened to it and when.
QString datedLabel(const QString& what)
{
    return what + u' ' + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
}

bool transfersWindowVisibilityToStore()
{
    if (recordedTransfersVisibility)
        return *recordedTransfersVisibility;
    // The window opens visible, so one that does not exist yet counts as shown.
    const std::optional<bool> shown = transfersWindow.visibility ? transfersWindow.visibility() : std::nullopt;
    return shown.value_or(true);
}

// A byte count read from the file is checked against what is left before
// anything is allocated for it.
QByteArray readCounted(BinaryStream& s, qint64 n)
{
    if (n > s.Length() - s.Position())
        throw EndOfStreamException("byte count runs past the end of the settings file");
    return s.Read(n);
}

// ---- reading ----

IRCNetworkRef readNetwork(BinaryStream& s, int version)
{
    const QString name = s.ReadPString();
    QString address = s.ReadPString();
    if (version >= 6)
        address = address.trimmed();
    qint64 port = PortOfOldFiles;
    if (version >= 13)
        port = s.ReadUInt16();
    else if (version >= 6)
        port = s.ReadInt32();

    auto net = std::make_shared<IRCNetwork>(name, address, port, false);
    Networks.append(net);

    if (version >= 6) {
        const quint32 n = s.ReadUInt32();
        net->joinchannels = QString::fromUtf8(readCounted(s, n));
        net->useDiffIdent = s.ReadBoolean();
        if (net->useDiffIdent) {
            net->diffIRCNick = s.ReadPString();
            net->diffIRCName = s.ReadPString();
        }
        net->identWithNickServ = s.ReadBoolean();
        if (net->identWithNickServ)
            net->nickServPass = s.ReadPString();
    }
    if (version >= 8) {
        net->left = s.ReadInt16();
        net->top = s.ReadInt16();
        net->width = s.ReadInt16();
        net->height = s.ReadInt16();
    }
    if (version >= 9)
        net->ssl = s.ReadBoolean();
    if (version >= 12)
        net->autoConnect = s.ReadBoolean();
    return net;
}

// The stored save folder, then a check that the folder is still there. A
// missing folder is not a failure of the file: it is reported on its own and
// the default folder is used.
void readSaveFolder(BinaryStream& s)
{
    const quint16 n = s.ReadUInt16();
    const QByteArray reference = readCounted(s, n);
    if (n != 0)
        SaveFilesTo = Files::folderFromReference(reference);
    if (!isFolder(SaveFilesTo)) {
        Dialogs::instance().beep();
        Dialogs::instance().alert(InvalidSaveFolderAlert);
        SaveFilesTo = DefaultSaveFolder();
    }
}

void readSettings(BinaryStream& s)
{
    const int version = std::min<int>(s.ReadUInt16(), FileVersion);
    DisplayChannelColors = s.ReadBoolean();

    if (version >= 1) {
        Networks.clear();
        const quint16 highest = s.ReadUInt16();
        if (highest != EmptyListMarker) {
            for (int i = 0; i <= highest; ++i) {
                readNetwork(s, version);
                YieldToNextThread();
            }
        }
    }

    // Holding Alt and Ctrl while the settings load brings back the default
    // networks; everything else still comes from the file. The keys are
    // sampled once, as they are at this moment.
    const Keyboard::State keys = Keyboard::current();
    if (keys.option && keys.command) {
        SetDefaultBookmarks();
        defaultNetworksAsked = true;
    }

    if (version < 2)
        return;
    switchToChans = s.ReadBoolean();
    loadChannelsOnConnect = s.ReadBoolean();
    if (version <= 12)
        s.ReadBoolean(); // retired
    fileTransferPermission = s.ReadUInt8();
    if (version <= 12)
        s.ReadBoolean(); // retired
    readSaveFolder(s);

    if (version >= 3) {
        SoundsEnabled = s.ReadBoolean();
        checkForUpdates = s.ReadBoolean();
    }
    if (version >= 4)
        Methods::consoleopen = s.ReadBoolean();
    if (version >= 5) {
        IRCNick = s.ReadPString();
        ircuser = s.ReadPString();
    }
    if (version == 6)
        s.ReadInt32(); // an older form of the last-check time, not used
    if (version >= 7) {
        secsAtLastCheck = s.ReadDouble();
        quitmsg = s.ReadPString();
        const bool transfersShown = s.ReadBoolean();
        if (transfersWindow.setVisibility)
            transfersWindow.setVisibility(transfersShown);
    }
    if (version >= 7 && version <= 9) {
        for (int i = 0; i < 3; ++i)
            s.ReadBoolean(); // retired
    }
    if (version >= 8)
        passivedcc = s.ReadBoolean();
    if (version >= 10) {
        stripChannelMsgs = s.ReadBoolean();
        stripPrivMsgs = s.ReadBoolean();
        stripDCCMsgs = s.ReadBoolean();
    }
    if (version >= 11) {
        UseSocks = s.ReadBoolean();
        SocksProxy = s.ReadPString();
        SocksPort = s.ReadUInt16();
    }
}

// ---- writing ----

void writeNetwork(BinaryStream& s, const IRCNetwork& net)
{
    s.WritePString(net.name);
    s.WritePString(net.address.trimmed());
    s.WriteUInt16(quint16(net.port));
    const QByteArray channels = net.joinchannels.toUtf8();
    s.WriteUInt32(quint32(channels.size()));
    s.Write(channels);
    s.WriteBoolean(net.useDiffIdent);
    if (net.useDiffIdent) {
        s.WritePString(net.diffIRCNick);
        s.WritePString(net.diffIRCName);
    }
    s.WriteBoolean(net.identWithNickServ);
    if (net.identWithNickServ)
        s.WritePString(net.nickServPass);
    s.WriteInt16(qint16(net.left));
    s.WriteInt16(qint16(net.top));
    s.WriteInt16(qint16(net.width));
    s.WriteInt16(qint16(net.height));
    s.WriteBoolean(net.ssl);
    s.WriteBoolean(net.autoConnect);
}

QByteArray serializeSettings()
{
    QByteArray data;
    BinaryStream s(&data);
    s.WriteUInt16(FileVersion);
    s.WriteBoolean(DisplayChannelColors);

    // A list longer than the format can hold keeps its first 65535 networks.
    // An empty slot in the list (no record) is not a network and is skipped.
    QList<const IRCNetwork*> records;
    for (const IRCNetworkRef& net : Networks) {
        if (net && records.size() < MaxStoredNetworks)
            records.append(net.get());
    }
    s.WriteUInt16(records.isEmpty() ? EmptyListMarker : quint16(records.size() - 1));
    for (const IRCNetwork* net : records) {
        writeNetwork(s, *net);
        YieldToNextThread();
    }

    s.WriteBoolean(switchToChans);
    s.WriteBoolean(loadChannelsOnConnect);
    s.WriteUInt8(quint8(fileTransferPermission));
    QByteArray reference;
    if (isFolder(SaveFilesTo))
        reference = Files::folderReference(SaveFilesTo);
    if (reference.size() > std::numeric_limits<quint16>::max())
        reference.clear();
    s.WriteUInt16(quint16(reference.size()));
    s.Write(reference);
    s.WriteBoolean(SoundsEnabled);
    s.WriteBoolean(checkForUpdates);
    s.WriteBoolean(Methods::consoleopen);
    s.WritePString(IRCNick);
    s.WritePString(ircuser);
    s.WriteDouble(secsAtLastCheck);
    s.WritePString(quitmsg);
    s.WriteBoolean(transfersWindowVisibilityToStore());
    s.WriteBoolean(passivedcc);
    s.WriteBoolean(stripChannelMsgs);
    s.WriteBoolean(stripPrivMsgs);
    s.WriteBoolean(stripDCCMsgs);
    s.WriteBoolean(UseSocks);
    s.WritePString(SocksProxy);
    s.WriteUInt16(SocksPort);
    return data;
}

// Moves a settings file that could not be read out of the way of the next
// save, under a name that says so: whatever the user had is kept. Returns
// the new name; empty, with the reason in *error, when it stays in place.
QString keepUnreadable(const QString& path, QString* error)
{
    const QString aside = Files::moveAside(path, datedLabel(QStringLiteral("unreadable")), error);
    unreadableInPlace = aside.isEmpty() ? path : QString();
    return aside;
}

// The reading alert, with where the file that could not be read went.
void reportUnreadable(const QString& path, const QString& reason)
{
    QString error;
    const QString aside = keepUnreadable(path, &error);
    DebugLog(QStringLiteral("The settings file %1 could not be read (%2); %3")
                 .arg(path, reason,
                      aside.isEmpty() ? QStringLiteral("not moved: ") + error : QStringLiteral("moved to ") + aside));
    const QString where =
        aside.isEmpty()
            ? QStringLiteral("The file could not be moved aside (%1), so it will not be replaced.").arg(error)
            : QStringLiteral("The file that could not be read was kept as:\n") + aside;
    Dialogs::instance().alert(ReadFailedAlert + QStringLiteral("\n\n") + where);
}

// Before the defaults that replaced the saved networks reach the file, the
// file that held them is kept under a dated name. False when it could not
// be: the file is then not replaced.
bool keepReplacedNetworks(QString* error)
{
    if (replacedNetworksIn.isEmpty())
        return true;
    if (!QFileInfo::exists(replacedNetworksIn)) {
        replacedNetworksIn.clear();
        return true;
    }
    const QString aside = Files::keepAside(replacedNetworksIn, datedLabel(QStringLiteral("networks replaced")), error);
    if (aside.isEmpty())
        return false;
    DebugLog(QStringLiteral("The saved networks that the defaults replaced are kept in %1").arg(aside));
    replacedNetworksIn.clear();
    return true;
}

} // namespace

bool MakeSettingsFolder(QString* error)
{
    const QString folder = SettingsFolder();
    if (!Files::makeFolders(folder, error)) {
        *error = QStringLiteral("The folder %1 could not be made: %2").arg(folder, *error);
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

void RecordTransfersWindowVisibility()
{
    if (const std::optional<bool> shown = transfersWindow.visibility ? transfersWindow.visibility() : std::nullopt)
        recordedTransfersVisibility = shown;
}

void SavePreferences()
{
    const QString older = OlderSettingsFile();
    const QString path = SettingsFile();
    QString error;
    // The system's reason why the folder is missing, not the save's.
    if (!MakeSettingsFolder(&error)) {
        Dialogs::instance().alert(SaveFailedAlert + error);
        return;
    }
    if (!unreadableInPlace.isEmpty() && keepUnreadable(unreadableInPlace, &error).isEmpty()) {
        Dialogs::instance().alert(SaveFailedAlert + error);
        return;
    }
    if (!keepReplacedNetworks(&error)) {
        Dialogs::instance().alert(SaveFailedAlert + QStringLiteral("The file that held the saved networks could not "
                                                                   "be kept aside (%1), so it was not replaced.")
                                                        .arg(error));
        return;
    }
    const QByteArray data = serializeSettings();
    if (!Files::writeAtomically(path, data, &error)) {
        Dialogs::instance().alert(SaveFailedAlert + error);
        return;
    }
    // The new file is in place; the older location is not read any more.
    if (QFileInfo::exists(older) && QFileInfo::exists(path))
        QFile::remove(older);
}

void LoadPreferences()
{
    recordedTransfersVisibility.reset();
    unreadableInPlace.clear();
    replacedNetworksIn.clear();
    defaultNetworksAsked = false;
    SetDefaults();
    QString folderError;
    if (MakeSettingsFolder(&folderError)) {
        // A save counts once its temporary file is renamed over the file;
        // one that was stopped before that may be cut short, and no one
        // reads it.
        for (const QString& left : Files::removeLeftTemporaries(SettingsFile()))
            DebugLog(QStringLiteral("Removed %1, left by a save that did not finish").arg(left));
    }

    const QString path = QFileInfo::exists(SettingsFile()) ? SettingsFile() : OlderSettingsFile();
    QByteArray content;
    QString reason;
    const Files::ReadResult read = Files::readRegularFile(path, MaxFileSize, &content, &reason);
    if (read != Files::ReadResult::Read) {
        if (read == Files::ReadResult::Failed)
            reportUnreadable(path, reason);
        // First start (or a file that could not be read): store the defaults
        // at once. The file-transfers window is part of the state kept, so it
        // comes into being here as it would have from a file.
        if (transfersWindow.create)
            transfersWindow.create();
        SavePreferences();
        return;
    }

    try {
        BinaryStream stream(content);
        readSettings(stream);
        if (defaultNetworksAsked) {
            replacedNetworksIn = path;
            DebugLog(QStringLiteral("Alt and Ctrl held at start: the default networks replace those of %1, which is "
                                    "kept aside before the next save")
                         .arg(path));
        }
    } catch (const std::exception& e) {
        // What was read before the failure is dropped, except the settings the
        // defaults do not cover (proxy, console, transfers window).
        reportUnreadable(path, QString::fromUtf8(e.what()));
        SetDefaultBookmarks();
        SetDefaults();
    }
}

} // namespace Preferences
