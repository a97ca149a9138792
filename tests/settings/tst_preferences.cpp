/*
 * Tests how Preferences reads and writes its binary settings file: every file version from 0 to 13
 * and a newer one, round trips, the exact byte layout, files cut short or claiming more than they
 * hold, the older file location, failed saves, the fallback for a vanished save folder, held
 * modifier keys at load, the transfers window's stored visibility, and a save killed midway.
 * buildFile writes a file of any version field by field, and each test writes bytes into a
 * throw-away home, calls LoadPreferences or SavePreferences, and checks the globals and the calls
 * recorded by FakeDialogs. init wipes the home and makes fresh fake dialogs before each test;
 * cleanup deletes any transfers window so the next test starts without one. When the save-loop
 * variable is set, the executable runs as a child that saves until killed, which the test class's
 * constructor catches before any test runs.
 */
#include "dcc/window/dccfiletransferswin.h"
#include "platform/binarystream.h"
#include "platform/keyboard.h"
#include "settings/preferences.h"
#include "settings/useraccount.h"
#include "support/fakedialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Tests match this with startsWith, since the alert goes on to name where the unreadable file was
// kept; keptCopy reads that name back out.
const QString ReadFailed = QStringLiteral("Error in Preferences.LoadPreferences. Defaults will be used.");
// A save alert is this prefix followed by the reason; when the write passes the file size limit
// the reason is the system's text for EFBIG.
const QString SaveFailedPrefix = QStringLiteral("Preferences failed to save due to IOException. ");
// Whole text of the alert shown when the stored save folder no longer exists or is not a path.
const QString SaveFolderInvalid =
    QStringLiteral("Your file transfer save location has become invalid.\n\nThe default value will be used.");
// The test executable runs itself with this variable set to get a process
// that saves in a loop until it is killed.
const char* const SaveLoopVariable = "KAVO_TST_PREFERENCES_SAVE_LOOP";

// One network as the tests describe it.
struct Net
{
    QString name;
    QString address;
    // Wider than any stored port field so the ports row can hand in 65536 + 6667 and see what
    // survives.
    qint64 port = 0;
    QString join;
    bool diff = false;
    QString dnick;
    QString dname;
    bool ns = false;
    QString pass;
    // Wider than the 16-bit frame fields in the file, so out-of-range values show how they are
    // cut.
    qint64 left = 0, top = 0, width = 0, height = 0;
    bool ssl = false;
    bool autoConnect = false;

    // Builds a shared record through the four-field constructor, then sets every other field by
    // hand.
    IRCNetworkRef toRecord() const
    {
        auto n = std::make_shared<IRCNetwork>(name, address, port, ssl);
        n->joinchannels = join;
        n->useDiffIdent = diff;
        n->diffIRCNick = dnick;
        n->diffIRCName = dname;
        n->identWithNickServ = ns;
        n->nickServPass = pass;
        n->left = left;
        n->top = top;
        n->width = width;
        n->height = height;
        n->autoConnect = autoConnect;
        return n;
    }
};

// Every setting of a file, each different from its default, so a field that
// is read from the wrong place or not at all shows.
struct Fixture
{
    bool colors = false;
    QList<Net> nets;
    bool switchTo = false;
    bool loadChans = false;
    // 2 where the default is 0, and unlike the retired bytes around it, which buildFile writes as
    // 1.
    quint8 permission = 2;
    // Raw bytes of the save folder reference, written with a 16-bit length; richFixture fills it
    // with the UTF-8 path of the Incoming folder.
    QByteArray folderRef;
    bool sounds = false;
    bool updates = false;
    bool console = true;
    QString nick = QStringLiteral("fixnick");
    QString user = QStringLiteral("Fixture User");
    double secs = 1.5e9;
    QString quit = QStringLiteral("gone fishing");
    bool transfersShown = false;
    bool passive = true;
    bool strips = false;
    bool socks = true;
    QString proxy = QStringLiteral("socks.example");
    quint16 socksPort = 1080;
    // Damage for the files that claim more than they hold.
    std::optional<quint16> highestIndex;
    // When set, written in place of the join text's byte count, while the real bytes still follow.
    std::optional<quint32> joinLength;
    // When set, written in place of the folder reference's length, while the real bytes still
    // follow.
    std::optional<quint16> folderLength;
};

// Writes a settings file of the given version field by field, retired fields
// included, each holding a value that the field after it would not take, so
// one left unread shows.
QByteArray buildFile(int version, const Fixture& f)
{
    // Versions above 13 are built with the version 13 layout; only the version field carries the
    // larger number.
    const int v = std::min(version, 13);
    QByteArray data;
    BinaryStream s(&data);
    // Written high byte first: version 13 starts the file with bytes 00 0d, as the round-trip
    // tests check.
    s.WriteUInt16(quint16(version));
    s.WriteBoolean(f.colors);
    if (v >= 1) {
        // The field holds the highest index, not the count: two networks write 1, and an empty
        // list writes 0xFFFF.
        s.WriteUInt16(f.highestIndex ? *f.highestIndex : (f.nets.isEmpty() ? 0xFFFF : quint16(f.nets.size() - 1)));
        for (const Net& n : f.nets) {
            s.WritePString(n.name);
            s.WritePString(n.address);
            // Ports are 16-bit from version 13, 32-bit in versions 6 to 12 and absent before 6,
            // where loading gives 6667.
            if (v >= 13)
                s.WriteUInt16(quint16(n.port));
            else if (v >= 6)
                s.WriteInt32(qint32(n.port));
            if (v >= 6) {
                // Join channels take a 32-bit byte count and raw UTF-8 rather than a
                // length-prefixed string, so a long list is kept whole.
                const QByteArray join = n.join.toUtf8();
                s.WriteUInt32(f.joinLength ? *f.joinLength : quint32(join.size()));
                s.Write(join);
                s.WriteBoolean(n.diff);
                // The nick and name are present only when the flag is true, so a reader must act
                // on the flag before reading further.
                if (n.diff) {
                    s.WritePString(n.dnick);
                    s.WritePString(n.dname);
                }
                s.WriteBoolean(n.ns);
                if (n.ns)
                    s.WritePString(n.pass);
            }
            // Each frame value keeps only its low 16 bits, signed: 32768 comes back as -32768.
            if (v >= 8) {
                s.WriteInt16(qint16(n.left));
                s.WriteInt16(qint16(n.top));
                s.WriteInt16(qint16(n.width));
                s.WriteInt16(qint16(n.height));
            }
            if (v >= 9)
                s.WriteBoolean(n.ssl);
            if (v >= 12)
                s.WriteBoolean(n.autoConnect);
        }
    }
    // A version 0 file ends after the colour flag and a version 1 file after the networks.
    if (v < 2)
        return data;
    s.WriteBoolean(f.switchTo);
    s.WriteBoolean(f.loadChans);
    // Retired bytes on both sides of the permission, written as 1 where the permission is 2, so
    // reading one in its place shows.
    if (v <= 12)
        s.WriteUInt8(1);
    s.WriteUInt8(f.permission);
    if (v <= 12)
        s.WriteUInt8(1);
    // 16-bit length, then the reference bytes with no terminator.
    s.WriteUInt16(f.folderLength ? *f.folderLength : quint16(f.folderRef.size()));
    s.Write(f.folderRef);
    if (v >= 3) {
        s.WriteBoolean(f.sounds);
        s.WriteBoolean(f.updates);
    }
    if (v >= 4)
        s.WriteBoolean(f.console);
    if (v >= 5) {
        s.WritePString(f.nick);
        s.WritePString(f.user);
    }
    // Version 6 alone has this retired 32-bit field.
    if (v == 6)
        s.WriteInt32(0x01020304);
    if (v >= 7) {
        s.WriteDouble(f.secs);
        s.WritePString(f.quit);
        s.WriteBoolean(f.transfersShown);
    }
    if (v >= 7 && v <= 9) {
        // 0 here, since the Boolean after them is written true.
        for (int i = 0; i < 3; ++i)
            s.WriteUInt8(0);
    }
    if (v >= 8)
        s.WriteBoolean(f.passive);
    // The three strip Booleans take the same value in the fixture, so only a missing or extra one
    // shows here.
    if (v >= 10) {
        for (int i = 0; i < 3; ++i)
            s.WriteBoolean(f.strips);
    }
    // The proxy port is the file's last field, so a file one byte short loses only half of it.
    if (v >= 11) {
        s.WriteBoolean(f.socks);
        s.WritePString(f.proxy);
        s.WriteUInt16(f.socksPort);
    }
    return data;
}

// Every optional field is on, and the name and address carry blanks and a tab, so the address
// trimming on load shows while the name stays as written.
Net netAlpha()
{
    Net n;
    n.name = QStringLiteral(" Spaced Name ");
    n.address = QStringLiteral("  irc.a.example\t");
    n.port = 7001;
    n.join = QStringLiteral("#a\n#b");
    n.diff = true;
    n.dnick = QStringLiteral("dnick");
    n.dname = QStringLiteral("D Name");
    n.ns = true;
    n.pass = QStringLiteral("secret");
    n.left = 10;
    n.top = 30;
    n.width = 500;
    n.height = 400;
    n.ssl = true;
    n.autoConnect = true;
    return n;
}

// Identity, NickServ, SSL and auto-connect are off, and a negative left checks that the frame is
// read signed.
Net netBravo()
{
    Net n;
    n.name = QStringLiteral("Bravo");
    n.address = QStringLiteral("irc.b.example");
    n.port = 6697;
    n.left = -5;
    n.top = 40;
    n.width = 640;
    n.height = 480;
    return n;
}

// Makes the parent folder first; a failed QVERIFY here returns only from this helper, so callers
// check QTest::currentTestFailed afterwards.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the permission bits; 0 when stat fails, which never equals the modes compared against.
unsigned modeOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode & 0777);
}

QStringList networkNames()
{
    QStringList names;
    for (const IRCNetworkRef& n : Preferences::Networks)
        names << n->name;
    return names;
}

// Keeps the current list, lets SetDefaultBookmarks fill the list, then puts the kept list back, so
// asking for the default names leaves Networks as it was.
QStringList defaultNetworkNames()
{
    const auto saved = Preferences::Networks;
    Preferences::SetDefaultBookmarks();
    const QStringList names = networkNames();
    Preferences::Networks = saved;
    return names;
}

// The test's own settings that the defaults do not cover, set to start values.
void resetUncoveredSettings()
{
    // The values that load_versions and load_cutAtEveryOffset expect for these settings whenever a
    // file does not supply them.
    Preferences::UseSocks = false;
    Preferences::SocksProxy.clear();
    Preferences::SocksPort = 0;
    Methods::consoleopen = false;
}

// A failed QCOMPARE leaves only this helper, so callers check QTest::currentTestFailed before
// going on.
void compareNetwork(const IRCNetwork& got, const Net& want)
{
    QCOMPARE(got.name, want.name);
    QCOMPARE(got.address, want.address);
    QCOMPARE(got.port, want.port);
    QCOMPARE(got.joinchannels, want.join);
    QCOMPARE(got.useDiffIdent, want.diff);
    QCOMPARE(got.diffIRCNick, want.dnick);
    QCOMPARE(got.diffIRCName, want.dname);
    QCOMPARE(got.identWithNickServ, want.ns);
    QCOMPARE(got.nickServPass, want.pass);
    QCOMPARE(got.left, want.left);
    QCOMPARE(got.top, want.top);
    QCOMPARE(got.width, want.width);
    QCOMPARE(got.height, want.height);
    QCOMPARE(got.ssl, want.ssl);
    QCOMPARE(got.autoConnect, want.autoConnect);
}

// The copy of an unreadable file that the reading alert names.
QString keptCopy(const QString& alert)
{
    // Everything after the marker is taken as the path; an alert without it gives an empty string.
    const QString before = QStringLiteral("kept as:\n");
    const qsizetype at = alert.indexOf(before);
    return at < 0 ? QString() : alert.mid(at + before.size());
}

// Restores the file size limit and SIGXFSZ on the way out.
class FileSizeLimit
{
public:
    // Lowers only the soft limit and keeps the hard one; ignoring SIGXFSZ makes a write past the
    // limit fail with EFBIG rather than end the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Puts back the limit before the handler, so no write between the two can raise the signal
    // with the handler already restored.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// Fills the list with count networks big enough that a save takes a while.
void fillNetworks(int count)
{
    // Each network gets 50 copies of a 9-byte channel line, 450 bytes of join text, so 2000
    // networks make a file of close to a megabyte; odd-numbered ones use SSL.
    Preferences::Networks.clear();
    const QString channels = QStringLiteral("#channel\n").repeated(50);
    for (int i = 0; i < count; ++i) {
        auto n = std::make_shared<IRCNetwork>(QStringLiteral("net %1").arg(i), QStringLiteral("irc%1.example").arg(i),
                                              6667, i % 2);
        n->joinchannels = channels;
        Preferences::Networks.append(n);
    }
}

// The child's side of the kill test: saves alternately 2000 and 3000 networks
// for ever, telling the parent once the first file is complete.
[[noreturn]] void runSaveLoop()
{
    // Fake dialogs keep an alert from waiting on a user; any alert ends the child with code 3,
    // which the parent sees as the child no longer running.
    FakeDialogs dialogs;
    Preferences::SetDefaults();
    for (int round = 0;; ++round) {
        // Alternating 2000 and 3000 networks means a complete file read by the parent holds one of
        // those two counts, while a file cut short would not load cleanly.
        fillNetworks(round % 2 ? 3000 : 2000);
        Preferences::SavePreferences();
        if (dialogs.count(FakeDialogs::Alert))
            std::_Exit(3);
        // The parent waits for this line, so it kills only after one complete file exists.
        if (round == 0) {
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace

// Needed so QList<Net> can be a column type in the data functions.
Q_DECLARE_METATYPE(Net)

class TestPreferences : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN builds the test object before running any test, so the child enters its loop and
    // never runs the tests.
    TestPreferences()
    {
        if (qEnvironmentVariableIsSet(SaveLoopVariable))
            runSaveLoop();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setDefaults_givesDefaultsAndKeepsProxy();
    void load_versions_data();
    void load_versions();
    void roundTrip_networks_data();
    void roundTrip_networks();
    void roundTrip_settings();
    void save_writesExactLayout_data();
    void save_writesExactLayout();
    void load_cutAtEveryOffset_data();
    void load_cutAtEveryOffset();
    void load_countsPastEnd_data();
    void load_countsPastEnd();
    void load_noFileWritesDefaults();
    void olderLocation_data();
    void olderLocation();
    void save_failure_data();
    void save_failure();
    void saveFolder_data();
    void saveFolder();
    void optionCommand_data();
    void optionCommand();
    void transfersWindow_visibility();
    void save_killedNeverLeavesTruncatedFile();

private:
    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    void writeSettings(const QByteArray& bytes) { writeBytes(Preferences::SettingsFile(), bytes); }
    QString incomingFolder() const { return QDir(home()).filePath(QStringLiteral("Incoming")); }
    // Two networks and the Incoming folder, which init creates, so the stored folder passes the
    // existence check on load.
    Fixture richFixture() const
    {
        Fixture f;
        f.nets = {netAlpha(), netBravo()};
        f.folderRef = incomingFolder().toUtf8();
        return f;
    }

    // Removed with everything under it when the test object is destroyed.
    QTemporaryDir root;
    // Replaced in init before each test, so recorded calls never carry over between tests.
    std::unique_ptr<FakeDialogs> dialogs;
};

// HOME and the XDG folders are set before anything asks for a settings path; the checks that
// follow confirm both files resolve inside the throw-away home.
void TestPreferences::initTestCase()
{
    QVERIFY(root.isValid());
    // Everything the settings code touches lives in a throw-away home.
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home()).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home()).filePath(QStringLiteral(".config")).toUtf8());
    QCOMPARE(QDir::homePath(), home());
    QVERIFY(Preferences::SettingsFile().startsWith(home()));
    QVERIFY(Preferences::OlderSettingsFile().startsWith(home()));
    DCCFileTransfersWIN::linkSettings();
}

void TestPreferences::init()
{
    // Removing the home also removes both settings files, so every test starts without a file
    // unless it writes one.
    QDir(home()).removeRecursively();
    QVERIFY(QDir().mkpath(incomingFolder()));
    // Downloads exists so the default save folder passes its existence check; saveFolder removes
    // it where a row needs it gone.
    QVERIFY(QDir().mkpath(QDir(home()).filePath(QStringLiteral("Downloads"))));
    Keyboard::clearOverride();
    resetUncoveredSettings();
    dialogs = std::make_unique<FakeDialogs>();
}

// Deleting the transfers window lets the next test see exists() false until a load creates it
// again.
void TestPreferences::cleanup()
{
    Keyboard::clearOverride();
    DCCFileTransfersWIN::setAppQuitting(false);
    if (DCCFileTransfersWIN::exists())
        delete DCCFileTransfersWIN::instance();
    dialogs.reset();
}

void TestPreferences::setDefaults_givesDefaultsAndKeepsProxy()
{
    Preferences::UseSocks = true;
    Preferences::SocksProxy = QStringLiteral("proxy");
    Preferences::SocksPort = 9050;
    Methods::consoleopen = true;
    Preferences::Networks = {netBravo().toRecord()};
    // A second holder of the user's record, to show SetDefaults replaces the list rather than
    // rewriting the records in it.
    const IRCNetworkRef heldByAWindow = Preferences::Networks.first();

    Preferences::SetDefaults();

    QVERIFY(Preferences::DisplayChannelColors && Preferences::switchToChans && Preferences::loadChannelsOnConnect);
    QVERIFY(Preferences::checkForUpdates && Preferences::SoundsEnabled && !Preferences::passivedcc);
    QVERIFY(Preferences::stripChannelMsgs && Preferences::stripPrivMsgs && Preferences::stripDCCMsgs);
    QCOMPARE(Preferences::fileTransferPermission, 0);
    QCOMPARE(Preferences::secsAtLastCheck, 0.0);
    QCOMPARE(Preferences::SaveFilesTo, QDir(home()).filePath(QStringLiteral("Downloads")));
    QCOMPARE(Preferences::IRCNick, QStringLiteral("alice"));
    QCOMPARE(Preferences::ircuser, OSXSpecificMethods::GetFullUserName());
    QCOMPARE(Preferences::quitmsg, QStringLiteral("KAVO IRC Client for Mac OS X"));
    // Left alone.
    QVERIFY(Preferences::UseSocks && Methods::consoleopen);
    QCOMPARE(Preferences::SocksProxy, QStringLiteral("proxy"));
    QCOMPARE(Preferences::SocksPort, 9050);

    // Exactly the sixteen defaults, in order; the user's record lives on for
    // whoever still holds it.
    struct Expected
    {
        const char* name;
        qint64 port;
        bool ssl;
    };
    // The entry with no name is checked only for a dot in its name, as the assertion message says.
    const Expected expected[] = {{"BSDUnix", 6697, true},     {"DALnet", 6667, false},
                                 {"EFNet", 6667, false},      {"EnterTheGame", 6667, false},
                                 {"Freenode", 6697, true},    {"GameSurge", 6667, false},
                                 {"GigaIRC", 6667, false},    {"Hashmark (MacNN/TMO)", 6667, false},
                                 {"IRCHighWay", 6667, false}, {"IRCnet", 6667, false},
                                 {nullptr, 6697, true},       {"LinkNet", 7000, true},
                                 {"OFTC", 6697, true},        {"QuakeNet", 6667, false},
                                 {"Rizon", 6667, false},      {"Undernet", 6667, false}};
    // Exactly sixteen, so no user network is appended after the defaults.
    QCOMPARE(Preferences::Networks.size(), 16);
    for (int i = 0; i < 16; ++i) {
        const IRCNetwork& n = *Preferences::Networks.at(i);
        if (expected[i].name)
            QCOMPARE(n.name, QString::fromLatin1(expected[i].name));
        else
            QVERIFY2(n.name.contains(QLatin1Char('.')), "the eleventh network is named by its domain");
        QCOMPARE(n.port, expected[i].port);
        QCOMPARE(n.ssl, expected[i].ssl);
        QVERIFY(n.address.contains(QLatin1Char('.')) && n.address == n.address.trimmed());
        QVERIFY(!n.autoConnect && !n.useDiffIdent && !n.identWithNickServ && n.joinchannels.isEmpty());
        QCOMPARE(n.width, 0);
    }
    QCOMPARE(heldByAWindow->name, QStringLiteral("Bravo"));
}

void TestPreferences::load_versions_data()
{
    QTest::addColumn<int>("version");
    for (int v : {0, 1, 2, 5, 6, 7, 9, 10, 11, 12, 13, 14})
        QTest::addRow("version %d", v) << v;
}

void TestPreferences::load_versions()
{
    QFETCH(int, version);
    // Versions above 13 are expected to load like 13.
    const int v = std::min(version, 13);
    const Fixture f = richFixture();
    // The appended bytes after the last known field must be ignored without an alert.
    QByteArray file = buildFile(version, f);
    // A newer program may have added fields after the last one known here.
    if (version > 13)
        file.append("\x01\xff\x00\x07more", 8);
    writeSettings(file);
    // writeSettings reports failure only through the test state, so stop here rather than load a
    // file that was not written.
    if (QTest::currentTestFailed())
        return;

    Preferences::LoadPreferences();

    QVERIFY2(dialogs->calls().isEmpty(), qPrintable(dialogs->calls().value(0).message));
    QCOMPARE(Preferences::DisplayChannelColors, f.colors);

    // A version 0 file stores no networks, so the defaults are expected.
    if (v == 0) {
        QCOMPARE(networkNames(), defaultNetworkNames());
    } else {
        QCOMPARE(Preferences::Networks.size(), 2);
        for (int i = 0; i < 2; ++i) {
            Net want = f.nets.at(i);
            // Addresses are trimmed only from version 6 on; older files store no port, and 6667 is
            // used.
            if (v >= 6)
                want.address = want.address.trimmed();
            else
                want.port = 6667;
            if (v < 6) {
                want.join.clear();
                want.diff = want.ns = false;
                want.dnick.clear();
                want.dname.clear();
                want.pass.clear();
            }
            if (v < 8)
                want.left = want.top = want.width = want.height = 0;
            if (v < 9)
                want.ssl = false;
            if (v < 12)
                want.autoConnect = false;
            compareNetwork(*Preferences::Networks.at(i), want);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A setting the version lacks keeps its default (or, for those the
    // defaults do not cover, its start value).
    QCOMPARE(Preferences::switchToChans, v >= 2 ? f.switchTo : true);
    QCOMPARE(Preferences::loadChannelsOnConnect, v >= 2 ? f.loadChans : true);
    // Compared with 0 when absent because SetDefaults sets the permission to 0.
    QCOMPARE(Preferences::fileTransferPermission, v >= 2 ? f.permission : 0);
    QCOMPARE(Preferences::SaveFilesTo, v >= 2 ? incomingFolder() : Preferences::DefaultSaveFolder());
    QCOMPARE(Preferences::SoundsEnabled, v >= 3 ? f.sounds : true);
    QCOMPARE(Preferences::checkForUpdates, v >= 3 ? f.updates : true);
    QCOMPARE(Methods::consoleopen, v >= 4 ? f.console : false);
    QCOMPARE(Preferences::IRCNick, v >= 5 ? f.nick : QStringLiteral("alice"));
    QCOMPARE(Preferences::ircuser, v >= 5 ? f.user : OSXSpecificMethods::GetFullUserName());
    QCOMPARE(Preferences::secsAtLastCheck, v >= 7 ? f.secs : 0.0);
    QCOMPARE(Preferences::quitmsg, v >= 7 ? f.quit : QStringLiteral("KAVO IRC Client for Mac OS X"));
    // The transfers window is made only when the file holds its visibility, from version 7.
    QCOMPARE(DCCFileTransfersWIN::exists(), v >= 7);
    if (v >= 7)
        QCOMPARE(DCCFileTransfersWIN::instance()->Visible(), f.transfersShown);
    QCOMPARE(Preferences::passivedcc, v >= 8 ? f.passive : false);
    QCOMPARE(Preferences::stripChannelMsgs, v >= 10 ? f.strips : true);
    QCOMPARE(Preferences::stripPrivMsgs, v >= 10 ? f.strips : true);
    QCOMPARE(Preferences::stripDCCMsgs, v >= 10 ? f.strips : true);
    QCOMPARE(Preferences::UseSocks, v >= 11 ? f.socks : false);
    QCOMPARE(Preferences::SocksProxy, v >= 11 ? f.proxy : QString());
    QCOMPARE(Preferences::SocksPort, v >= 11 ? f.socksPort : 0);
}

void TestPreferences::roundTrip_networks_data()
{
    QTest::addColumn<QList<Net>>("saved");
    QTest::addColumn<QList<Net>>("loaded");

    QTest::newRow("empty list") << QList<Net>{} << QList<Net>{};
    // Only the address is trimmed on load; the name keeps its leading and trailing blanks.
    QTest::newRow("every field") << QList<Net>{netAlpha(), netBravo()} << [] {
        Net a = netAlpha();
        a.address = a.address.trimmed(); // the name keeps its blanks
        return QList<Net>{a, netBravo()};
    }();

    // With both flags off the strings are not written, so they load back empty.
    Net off = netBravo();
    off.dnick = QStringLiteral("kept only while on");
    off.dname = QStringLiteral("Name");
    off.pass = QStringLiteral("pw");
    Net offLoaded = netBravo();
    QTest::newRow("identity and password dropped when off") << QList<Net>{off} << QList<Net>{offLoaded};

    Net longText = netBravo();
    // Each é takes 2 UTF-8 bytes, so 400 bytes are cut to 127 characters, 254 bytes, staying
    // within 255 without splitting a character.
    longText.name = QString(200, QChar(0xE9));                          // 400 bytes
    longText.address = QString(300, QLatin1Char('a'));                  // 300 bytes
    // 4 bytes per character: 64 would need 256 bytes, so 63 characters, 252 bytes, are kept.
    longText.pass = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(70); // 280 bytes
    longText.ns = true;
    // 760 bytes under its 32-bit count, kept whole unlike the length-prefixed strings.
    longText.join = QStringLiteral("#long-channel-name\n").repeated(40); // kept whole
    Net longLoaded = longText;
    longLoaded.name = QString(127, QChar(0xE9));
    longLoaded.address = QString(255, QLatin1Char('a'));
    longLoaded.pass = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(63);
    QTest::newRow("long texts cut at a character") << QList<Net>{longText} << QList<Net>{longLoaded};

    Net limits = netBravo();
    limits.left = -32768;
    limits.top = 32767;
    limits.width = 32767;
    limits.height = -32768;
    QTest::newRow("frame at the limits") << QList<Net>{limits} << QList<Net>{limits};

    // 32768 has only its top bit set in 16 bits, so it reads back as -32768; 65536 + 700 keeps
    // 700.
    Net wide = netBravo();
    wide.left = 32768;
    wide.width = 65536 + 700;
    Net wideLoaded = wide;
    wideLoaded.left = -32768;
    wideLoaded.width = 700;
    QTest::newRow("frame keeps its low 16 bits") << QList<Net>{wide} << QList<Net>{wideLoaded};

    // 0 and 65535 fit the 16-bit port; 65536 + 6667 keeps its low 16 bits, 6667.
    Net p0 = netBravo(), pMax = netBravo(), pWide = netBravo();
    p0.port = 0;
    pMax.port = 65535;
    pWide.port = 65536 + 6667;
    Net pWideLoaded = pWide;
    pWideLoaded.port = 6667;
    QTest::newRow("ports") << QList<Net>{p0, pMax, pWide} << QList<Net>{p0, pMax, pWideLoaded};
}

void TestPreferences::roundTrip_networks()
{
    QFETCH(QList<Net>, saved);
    QFETCH(QList<Net>, loaded);

    Preferences::SetDefaults();
    Preferences::Networks.clear();
    for (const Net& n : saved)
        Preferences::Networks.append(n.toRecord());
    Preferences::SavePreferences();
    QVERIFY(dialogs->calls().isEmpty());

    const QByteArray file = readBytes(Preferences::SettingsFile());
    // A save always writes the current layout, version 13.
    QCOMPARE(file.left(2), QByteArray("\x00\x0d", 2));
    if (saved.isEmpty())
        QCOMPARE(file.mid(3, 2), QByteArray("\xff\xff"));

    // A list that differs from what was saved, so a load that left the list alone would fail the
    // size check.
    Preferences::Networks = {netAlpha().toRecord()};
    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    QCOMPARE(Preferences::Networks.size(), loaded.size());
    for (int i = 0; i < loaded.size(); ++i)
        compareNetwork(*Preferences::Networks.at(i), loaded.at(i));
}

void TestPreferences::roundTrip_settings()
{
    Preferences::SetDefaults();
    Preferences::DisplayChannelColors = false;
    Preferences::switchToChans = false;
    Preferences::loadChannelsOnConnect = false;
    Preferences::fileTransferPermission = 2;
    Preferences::SaveFilesTo = incomingFolder();
    Preferences::SoundsEnabled = false;
    Preferences::checkForUpdates = false;
    Methods::consoleopen = true;
    Preferences::IRCNick = QStringLiteral("nick\u00e9");
    Preferences::ircuser = QStringLiteral("Full Name");
    Preferences::secsAtLastCheck = 1765500000.25;
    // 300 characters load back as 255, the most a length-prefixed string holds here.
    Preferences::quitmsg = QString(300, QLatin1Char('q'));
    Preferences::passivedcc = true;
    Preferences::stripChannelMsgs = false;
    Preferences::stripPrivMsgs = false;
    Preferences::stripDCCMsgs = false;
    Preferences::UseSocks = true;
    Preferences::SocksProxy = QStringLiteral("127.0.0.1");
    Preferences::SocksPort = 65535;
    Preferences::SavePreferences();

    // Clears the settings the defaults do not cover, so their loaded values can only come from the
    // file.
    resetUncoveredSettings();
    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    QVERIFY(!Preferences::DisplayChannelColors && !Preferences::switchToChans && !Preferences::loadChannelsOnConnect);
    QCOMPARE(Preferences::fileTransferPermission, 2);
    QCOMPARE(Preferences::SaveFilesTo, incomingFolder());
    QVERIFY(!Preferences::SoundsEnabled && !Preferences::checkForUpdates && Methods::consoleopen);
    QCOMPARE(Preferences::IRCNick, QStringLiteral("nick\u00e9"));
    QCOMPARE(Preferences::ircuser, QStringLiteral("Full Name"));
    QCOMPARE(Preferences::secsAtLastCheck, 1765500000.25);
    QCOMPARE(Preferences::quitmsg, QString(255, QLatin1Char('q')));
    QVERIFY(Preferences::passivedcc);
    QVERIFY(!Preferences::stripChannelMsgs && !Preferences::stripPrivMsgs && !Preferences::stripDCCMsgs);
    QVERIFY(Preferences::UseSocks);
    QCOMPARE(Preferences::SocksProxy, QStringLiteral("127.0.0.1"));
    QCOMPARE(Preferences::SocksPort, 65535);

    // The file and its folder are the user's alone.
    QCOMPARE(modeOf(Preferences::SettingsFile()), 0600u);
    QCOMPARE(modeOf(Preferences::SettingsFolder()), 0700u);
}

void TestPreferences::save_writesExactLayout_data()
{
    QTest::addColumn<bool>("rich"); // else: no networks, no folder, window shown

    QTest::newRow("every field set") << true;
    QTest::newRow("empty list, no folder") << false;
}

// The writer's bytes against the field-by-field builder: every field in its
// place, with its width, and nothing after the last one.
void TestPreferences::save_writesExactLayout()
{
    QFETCH(bool, rich);
    Fixture f = richFixture();
    // The lean case flips the window to shown and the permission to 1, so neither merely matches
    // the rich case's bytes.
    if (!rich) {
        f.nets.clear();
        f.folderRef.clear();
        f.transfersShown = true;
        f.permission = 1;
    }

    Preferences::SetDefaults();
    Preferences::DisplayChannelColors = f.colors;
    Preferences::Networks.clear();
    for (const Net& n : f.nets)
        Preferences::Networks.append(n.toRecord());
    // An empty slot is no network: it is skipped, not a crash.
    if (rich)
        Preferences::Networks.insert(1, nullptr);
    Preferences::switchToChans = f.switchTo;
    Preferences::loadChannelsOnConnect = f.loadChans;
    Preferences::fileTransferPermission = f.permission;
    // A save folder that does not exist; the expected file holds an empty reference for it.
    Preferences::SaveFilesTo = rich ? incomingFolder() : QDir(home()).filePath(QStringLiteral("Not there"));
    Preferences::SoundsEnabled = f.sounds;
    Preferences::checkForUpdates = f.updates;
    Methods::consoleopen = f.console;
    Preferences::IRCNick = f.nick;
    Preferences::ircuser = f.user;
    Preferences::secsAtLastCheck = f.secs;
    Preferences::quitmsg = f.quit;
    DCCFileTransfersWIN::setVisibility(f.transfersShown);
    Preferences::passivedcc = f.passive;
    Preferences::stripChannelMsgs = Preferences::stripPrivMsgs = Preferences::stripDCCMsgs = f.strips;
    Preferences::UseSocks = f.socks;
    Preferences::SocksProxy = f.proxy;
    Preferences::SocksPort = f.socksPort;

    Preferences::SavePreferences();
    QVERIFY(dialogs->calls().isEmpty());

    // Addresses are stored trimmed.
    for (Net& n : f.nets)
        n.address = n.address.trimmed();
    // Hex with spaces so a mismatch shows which byte differs.
    QCOMPARE(readBytes(Preferences::SettingsFile()).toHex(' '), buildFile(13, f).toHex(' '));
}

void TestPreferences::load_cutAtEveryOffset_data()
{
    QTest::addColumn<int>("version");
    // Each layout that adds or retires a field.
    for (int v : {0, 1, 2, 6, 7, 9, 12, 13})
        QTest::addRow("version %d", v) << v;
}

// Every prefix of a valid file, from empty to one byte short, must fail with one alert, fall back
// to the defaults, and keep the bytes read.
void TestPreferences::load_cutAtEveryOffset()
{
    QFETCH(int, version);
    writeSettings(buildFile(version, richFixture()));
    if (QTest::currentTestFailed())
        return;
    const QByteArray whole = readBytes(Preferences::SettingsFile());
    const QStringList defaults = defaultNetworkNames();

    // Cut 0 is an empty file, which must still count as unreadable rather than as no file.
    for (int cut = 0; cut < whole.size(); ++cut) {
        const QByteArray part = whole.left(cut);
        writeSettings(part);
        if (QTest::currentTestFailed())
            return;
        resetUncoveredSettings();
        dialogs->clear();

        Preferences::LoadPreferences();

        const QString at = QStringLiteral("cut at %1 of %2").arg(cut).arg(whole.size());
        QVERIFY2(dialogs->count(FakeDialogs::Alert) == 1 && dialogs->calls().size() == 1, qPrintable(at));
        QVERIFY2(dialogs->last().message.startsWith(ReadFailed), qPrintable(dialogs->last().message));
        QVERIFY2(networkNames() == defaults, qPrintable(at));
        QVERIFY2(Preferences::quitmsg == QStringLiteral("KAVO IRC Client for Mac OS X") &&
                     Preferences::IRCNick == QStringLiteral("alice") && Preferences::DisplayChannelColors &&
                     Preferences::SaveFilesTo == Preferences::DefaultSaveFolder(),
                 qPrintable(at));
        // What was read is kept beside the file, where the alert says.
        const QString copy = keptCopy(dialogs->last().message);
        // The copy sits in the settings folder and holds exactly the bytes that were written,
        // while the settings file itself is gone.
        QVERIFY2(QFileInfo(copy).path() == Preferences::SettingsFolder() && readBytes(copy) == part, qPrintable(at));
        QVERIFY(!QFileInfo::exists(Preferences::SettingsFile()));
        // Removed so the folder holds no leftovers for the next cut.
        QFile::remove(copy);
    }
    // The loop leaves the state of the last cut, the whole file less its final byte; only the
    // version 13 file is checked past here.
    if (version < 13)
        return;
    // What the defaults do not cover keeps what was read before the failure:
    // one byte short, only the proxy port is missing.
    QVERIFY(Preferences::UseSocks);
    QCOMPARE(Preferences::SocksProxy, QStringLiteral("socks.example"));
    QCOMPARE(Preferences::SocksPort, 0);
    QVERIFY(Methods::consoleopen);
}

void TestPreferences::load_countsPastEnd_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("channel byte count") << 0;
    QTest::newRow("folder reference length") << 1;
    QTest::newRow("more networks than stored") << 2;
}

void TestPreferences::load_countsPastEnd()
{
    QFETCH(int, damage);
    Fixture f = richFixture();
    if (damage == 0)
        f.joinLength = 0xFFFFFFF0u;
    else if (damage == 1)
        f.folderLength = 0xFFFF;
    else
        f.highestIndex = 0xFFFE;
    writeSettings(buildFile(13, f));
    if (QTest::currentTestFailed())
        return;

    Preferences::LoadPreferences();
    QCOMPARE(dialogs->count(FakeDialogs::Alert), 1);
    QVERIFY2(dialogs->last().message.startsWith(ReadFailed), qPrintable(dialogs->last().message));
    // The kept copy is the damaged file byte for byte.
    QCOMPARE(readBytes(keptCopy(dialogs->last().message)), buildFile(13, f));
    QCOMPARE(networkNames(), defaultNetworkNames());
}

// With no file, loading raises no alert, uses the defaults and writes them out.
void TestPreferences::load_noFileWritesDefaults()
{
    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    QCOMPARE(networkNames(), defaultNetworkNames());
    const QByteArray file = readBytes(Preferences::SettingsFile());
    QCOMPARE(file.left(2), QByteArray("\x00\x0d", 2));

    // What was written is the defaults, and reads back without complaint.
    Preferences::Networks.clear();
    Preferences::quitmsg.clear();
    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    QCOMPARE(networkNames(), defaultNetworkNames());
    QCOMPARE(Preferences::quitmsg, QStringLiteral("KAVO IRC Client for Mac OS X"));
    // Reading the defaults back leaves the file unchanged.
    QCOMPARE(readBytes(Preferences::SettingsFile()), file);
}

void TestPreferences::olderLocation_data()
{
    QTest::addColumn<bool>("newFileToo");
    QTest::newRow("only the older file") << false;
    QTest::newRow("both files") << true;
}

void TestPreferences::olderLocation()
{
    QFETCH(bool, newFileToo);
    Fixture older = richFixture();
    // One network in the older file and two in the newer one, so the count shows which file was
    // read.
    older.nets = {netBravo()};
    writeBytes(Preferences::OlderSettingsFile(), buildFile(13, older));
    if (QTest::currentTestFailed())
        return;
    if (newFileToo)
        writeSettings(buildFile(13, richFixture()));
    if (QTest::currentTestFailed())
        return;

    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    // When both exist the newer location wins.
    QCOMPARE(Preferences::Networks.size(), newFileToo ? 2 : 1);
    // Loading leaves the older file in place; only a save removes it.
    QVERIFY(QFileInfo::exists(Preferences::OlderSettingsFile()));
    QCOMPARE(QFileInfo::exists(Preferences::SettingsFile()), newFileToo);

    Preferences::SavePreferences();
    QVERIFY(QFileInfo::exists(Preferences::SettingsFile()));
    QVERIFY(!QFileInfo::exists(Preferences::OlderSettingsFile()));
}

void TestPreferences::save_failure_data()
{
    // Column 1 chooses a blocked folder; the others apply only when the write is the part that
    // fails.
    QTest::addColumn<bool>("folderBlocked"); // else: the write runs out of room
    QTest::addColumn<int>("networks");
    QTest::addColumn<int>("sizeLimit");
    QTest::newRow("folder cannot be made") << true << 0 << 0;
    // A file smaller than a write buffer is written only when it is flushed.
    QTest::newRow("small file, write fails") << false << 2 << 100;
    // 500 networks of over 450 bytes each pass the 4096-byte limit during the writes, not only at
    // the flush.
    QTest::newRow("large file, write fails") << false << 500 << 4096;
}

void TestPreferences::save_failure()
{
    QFETCH(bool, folderBlocked);
    QFETCH(int, networks);
    QFETCH(int, sizeLimit);
    Preferences::SetDefaults();
    const QByteArray olderFile = buildFile(13, richFixture());
    writeBytes(Preferences::OlderSettingsFile(), olderFile);
    if (QTest::currentTestFailed())
        return;

    QByteArray previous;
    if (folderBlocked) {
        // A plain file where the settings folder should be.
        writeBytes(Preferences::SettingsFolder(), "in the way");
        if (QTest::currentTestFailed())
            return;
        Preferences::SavePreferences();
    } else {
        // A first save that succeeds, to have a previous file to compare against.
        Preferences::SavePreferences();
        previous = readBytes(Preferences::SettingsFile());
        // Written again because the successful save removed the older file.
        writeBytes(Preferences::OlderSettingsFile(), olderFile);
        if (QTest::currentTestFailed())
            return;
        fillNetworks(networks);
        // Lives to the end of this block, so the limit covers only the second save.
        const FileSizeLimit limit(sizeLimit);
        Preferences::SavePreferences();
    }

    QCOMPARE(dialogs->count(FakeDialogs::Alert), 1);
    const QString alert = dialogs->last().message;
    QVERIFY2(alert.startsWith(SaveFailedPrefix) && alert.size() > SaveFailedPrefix.size(), qPrintable(alert));
    // A failed save never removes the older file.
    QCOMPARE(readBytes(Preferences::OlderSettingsFile()), olderFile);
    if (!folderBlocked) {
        // The system's own words for what stopped the write.
        QCOMPARE(alert, SaveFailedPrefix + QString::fromLocal8Bit(std::strerror(EFBIG)));
        // The previous file stays as it was, not cut to the limit.
        QCOMPARE(readBytes(Preferences::SettingsFile()), previous);
        // The abandoned temporary file is gone too.
        QCOMPARE(QDir(Preferences::SettingsFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("KAVO IRC Preferences")});
    }
}

void TestPreferences::saveFolder_data()
{
    QTest::addColumn<QString>("stored"); // "incoming", "gone", "relative" or "" (none stored)
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("expected"); // "incoming", "Downloads", "Desktop" or "home"

    QTest::newRow("stored folder exists") << "incoming" << true << true << false << "incoming";
    QTest::newRow("gone, Downloads used") << "gone" << true << true << true << "Downloads";
    QTest::newRow("gone, Desktop used") << "gone" << false << true << true << "Desktop";
    QTest::newRow("gone, neither: home") << "gone" << false << false << true << "home";
    QTest::newRow("reference not a path") << "relative" << true << false << true << "Downloads";
    QTest::newRow("none stored, default exists") << "" << true << false << false << "Downloads";
    QTest::newRow("none stored, neither: home") << "" << false << false << false << "home";
}

void TestPreferences::saveFolder()
{
    QFETCH(QString, stored);
    QFETCH(bool, downloads);
    QFETCH(bool, desktop);
    QFETCH(bool, alert);
    QFETCH(QString, expected);

    const QDir h(home());
    // init made Downloads, so rows without it remove it.
    if (!downloads)
        QVERIFY(QDir(h.filePath(QStringLiteral("Downloads"))).removeRecursively());
    if (desktop)
        QVERIFY(h.mkpath(QStringLiteral("Desktop")));
    Fixture f = richFixture();
    if (stored == QLatin1String("incoming"))
        f.folderRef = incomingFolder().toUtf8();
    else if (stored == QLatin1String("gone"))
        f.folderRef = h.filePath(QStringLiteral("Removed since")).toUtf8();
    else if (stored == QLatin1String("relative"))
        f.folderRef = "Incoming";
    else
        f.folderRef.clear();
    writeSettings(buildFile(13, f));
    if (QTest::currentTestFailed())
        return;

    Preferences::LoadPreferences();

    // Maps the expected word to a path: the Incoming folder, the home itself, or a folder of that
    // name in the home.
    const QString want = expected == QLatin1String("incoming") ? incomingFolder()
                         : expected == QLatin1String("home")   ? home()
                                                               : h.filePath(expected);
    QCOMPARE(Preferences::SaveFilesTo, want);
    // The invalid-folder alert comes with one beep.
    QCOMPARE(dialogs->beeps(), alert ? 1 : 0);
    QCOMPARE(dialogs->count(FakeDialogs::Alert), alert ? 1 : 0);
    if (alert)
        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).first().message, SaveFolderInvalid);
    // Loading went on past the folder.
    QCOMPARE(Preferences::quitmsg, f.quit);
    QCOMPARE(Preferences::SocksProxy, f.proxy);

    // The next save stores the folder in use, which then loads quietly.
    Preferences::SavePreferences();
    dialogs->clear();
    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    QCOMPARE(Preferences::SaveFilesTo, want);
}

void TestPreferences::optionCommand_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("command");
    QTest::addColumn<int>("version");
    QTest::newRow("both held") << true << true << 13;
    QTest::newRow("both held, old file") << true << true << 6;
    QTest::newRow("option alone") << true << false << 13;
    QTest::newRow("command alone") << false << true << 13;
}

void TestPreferences::optionCommand()
{
    QFETCH(bool, option);
    QFETCH(bool, command);
    QFETCH(int, version);
    const Fixture f = richFixture();
    writeSettings(buildFile(version, f));
    if (QTest::currentTestFailed())
        return;
    // Overrides the keyboard state that loading reads, so keys can be held without a user.
    Keyboard::State keys;
    keys.option = option;
    keys.command = command;
    Keyboard::setOverride(keys);

    Preferences::LoadPreferences();
    QVERIFY(dialogs->calls().isEmpty());
    // Holding both keys at load replaces the stored networks with the defaults; one key alone
    // changes nothing.
    if (option && command)
        QCOMPARE(networkNames(), defaultNetworkNames());
    else
        QCOMPARE(networkNames(), (QStringList{f.nets.at(0).name, f.nets.at(1).name}));
    // Everything else still comes from the file.
    QCOMPARE(Preferences::IRCNick, f.nick);
    QCOMPARE(Preferences::DisplayChannelColors, f.colors);
    QCOMPARE(Preferences::SaveFilesTo, incomingFolder());
}

void TestPreferences::transfersWindow_visibility()
{
    // Deletes any window, so the load makes a new one whose visibility comes from the file alone.
    const auto shownAfterReload = [this] {
        if (DCCFileTransfersWIN::exists())
            delete DCCFileTransfersWIN::instance();
        Preferences::LoadPreferences();
        return DCCFileTransfersWIN::instance()->Visible();
    };

    // Saving does not bring the window into being; one that does not exist
    // yet is stored as shown, since it opens visible.
    Preferences::SetDefaults();
    Preferences::SavePreferences();
    // A save with no window stores it as shown without making one.
    QVERIFY(!DCCFileTransfersWIN::exists());
    QVERIFY(shownAfterReload());

    // Closing by the user only hides it.
    DCCFileTransfersWIN* w = DCCFileTransfersWIN::instance();
    QVERIFY(w->Visible());
    QCOMPARE(w->windowTitle(), QStringLiteral("File Transfers"));
    // A user close hides the window but keeps it.
    w->close();
    QVERIFY(DCCFileTransfersWIN::exists());
    QVERIFY(!w->Visible());
    Preferences::SavePreferences();
    QVERIFY(!shownAfterReload());

    // At quit the visibility is recorded before the windows close, so a shown
    // window is stored as shown although closing has hidden it.
    DCCFileTransfersWIN::instance()->setVisible(true);
    // Recorded while the window is still shown, before the quit-time close hides it.
    Preferences::RecordTransfersWindowVisibility();
    DCCFileTransfersWIN::setAppQuitting(true);
    DCCFileTransfersWIN::instance()->close();
    QVERIFY(!DCCFileTransfersWIN::exists()); // gone, though its deletion waits for the event loop
    Preferences::SavePreferences();
    // Cleared before reloading so the new window is not treated as closing at quit.
    DCCFileTransfersWIN::setAppQuitting(false);
    QVERIFY(shownAfterReload());
}

void TestPreferences::save_killedNeverLeavesTruncatedFile()
{
    QDir().mkpath(Preferences::SettingsFolder());
    // 24 kills, each at a delay of 0 to 22 ms after the first save, given by (round * 5) % 23.
    for (int round = 0; round < 24; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(SaveLoopVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.start();
        QVERIFY(child.waitForStarted(TestSupport::WaitLimitMs));
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(TestSupport::WaitLimitMs), "the child never finished its first save");
        // The first line proves one complete file exists before the kill.
        QCOMPARE(child.readLine(), QByteArray("saved\n"));
        // Let it get some way into later saves; the moment varies by round.
        QTest::qWait((round * 5) % 23);
        // Still running means the child raised no alert, since one would have ended it with code
        // 3.
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(TestSupport::WaitLimitMs));

        dialogs->clear();
        Preferences::LoadPreferences();
        QVERIFY2(dialogs->calls().isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        const auto count = Preferences::Networks.size();
        // A count of 2000 or 3000 means the file read is one whole save, never a part of a later
        // one.
        QVERIFY2(count == 2000 || count == 3000, qPrintable(QString::number(count)));
        // What the save under way had written went with the next start.
        QCOMPARE(QDir(Preferences::SettingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("KAVO IRC Preferences")});
    }
}

// Builds the test object, whose constructor may enter the save loop, then runs the slots in order.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
