#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// A settings file that cannot be read, met as the user meets it: a start that
// reads it (with the alert), a quit that saves, and a second start that fails
// the same way. Run as root, the test goes on as "nobody", whom file modes
// stop.
namespace {

const QString ReadFailed = QStringLiteral("Error in Preferences.LoadPreferences. Defaults will be used.");
const QString KeptAs = QStringLiteral("kept as:\n");

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(mode);
}

// What a damaged start finds in place of the settings file: a file of bytes
// with a mode, or a folder that holds a file of them.
struct Damage
{
    QByteArray bytes;
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    bool folder = false;

    bool put(const QString& path) const
    {
        if (!folder)
            return writeBytes(path, bytes, mode);
        return QDir().mkpath(path) && writeBytes(path + QStringLiteral("/inside"), bytes, mode);
    }
    // What the copy holds, read back by its owner whatever its mode.
    QByteArray heldBy(const QString& copy) const
    {
        const QString file = folder ? copy + QStringLiteral("/inside") : copy;
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray held = readBytes(file);
        QFile::setPermissions(file, mode);
        return held;
    }
};

// The copy the reading alert names; empty when it names none.
QString copyNamedIn(const QString& alert)
{
    const qsizetype at = alert.indexOf(KeptAs);
    return at < 0 ? QString() : alert.mid(at + KeptAs.size());
}

QStringList networkNames()
{
    QStringList names;
    for (const IRCNetworkRef& n : Preferences::Networks)
        names << n->name;
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestUnreadableSettings : public QObject
{
    Q_OBJECT

public:
    static void initMain() { TestSupport::continueAsOrdinaryUser({}, {}); }

private slots:
    void initTestCase();
    void keptBesideAndNeverOverwritten_data();
    void keptBesideAndNeverOverwritten();
    void folderThatCannotBeMade_data();
    void folderThatCannotBeMade();

private:
    QTemporaryDir root;
    QByteArray whole; // a good file with two networks
    QStringList defaults;
};

void TestUnreadableSettings::initTestCase()
{
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
    QVERIFY(Preferences::SettingsFile().startsWith(home));

    FakeDialogs dialogs;
    Preferences::SetDefaults();
    defaults = networkNames();
    auto alpha = std::make_shared<IRCNetwork>(QStringLiteral("Alpha"), QStringLiteral("irc.a.example"), 6697, true);
    alpha->joinchannels = QStringLiteral("#a\n#b");
    Preferences::Networks = {
        alpha, std::make_shared<IRCNetwork>(QStringLiteral("Bravo"), QStringLiteral("b.example"), 7000, false)};
    Preferences::SavePreferences();
    QVERIFY(dialogs.calls().isEmpty());
    whole = readBytes(Preferences::SettingsFile());
    // Version, colours, highest index, "Alpha", "irc.a.example", port: then
    // the byte count of Alpha's channels.
    QCOMPARE(whole.mid(27, 4), QByteArray("\0\0\0\x05", 4));
    QVERIFY(QFile::remove(Preferences::SettingsFile()));
}

void TestUnreadableSettings::keptBesideAndNeverOverwritten_data()
{
    QTest::addColumn<Damage>("first");
    QTest::addColumn<Damage>("second");

    const auto file = [](const QByteArray& bytes) { return Damage{bytes}; };
    const auto withMode = [](const QByteArray& bytes, QFile::Permissions mode) { return Damage{bytes, mode}; };
    const auto folder = [](const QByteArray& bytes) {
        return Damage{bytes, QFile::ReadOwner | QFile::WriteOwner, true};
    };
    const auto changed = [this](int at, const QByteArray& with) {
        QByteArray bytes = whole;
        return bytes.replace(at, with.size(), with);
    };

    const Damage cut = file(QByteArray("\x00", 1));
    QTest::newRow("truncated") << file(whole.left(whole.size() / 2)) << cut;
    QTest::newRow("absurd network count") << file(changed(3, "\xff\xfe")) << cut;
    QTest::newRow("channels past the end") << file(changed(27, "\xff\xff\xff\xf0")) << cut;
    QTest::newRow("zero length") << file({}) << file({});
    QTest::newRow("version 5 on a newer layout") << file(changed(0, QByteArray("\0\x05", 2))) << cut;
    QTest::newRow("version 12 on a newer layout") << file(changed(0, QByteArray("\0\x0c", 2))) << cut;
    QTest::newRow("mode 0200") << withMode(whole, QFile::WriteOwner) << withMode("second", QFile::WriteOwner);
    QTest::newRow("mode 000") << withMode(whole, {}) << withMode("second", {});
    QTest::newRow("a folder") << folder(whole) << folder("second");
}

void TestUnreadableSettings::keptBesideAndNeverOverwritten()
{
    QFETCH(Damage, first);
    QFETCH(Damage, second);
    const QString path = Preferences::SettingsFile();
    QVERIFY(QDir().mkpath(Preferences::SettingsFolder()));
    const auto cleanup = qScopeGuard([] { QDir(Preferences::SettingsFolder()).removeRecursively(); });

    // Start, with what it read kept beside the file and named in the alert.
    const auto start = [&](const Damage& damage) {
        QVERIFY(damage.put(path));
        FakeDialogs dialogs;
        Preferences::LoadPreferences();
        QCOMPARE(dialogs.calls().size(), 1);
        const QString alert = dialogs.last().message;
        QVERIFY2(alert.startsWith(ReadFailed), qPrintable(alert));
        const QString copy = copyNamedIn(alert);
        QVERIFY2(!copy.isEmpty(), qPrintable(alert));
        QCOMPARE(QFileInfo(copy).path(), QFileInfo(path).path());
        QVERIFY2(QFileInfo(copy).fileName().contains(QStringLiteral("unreadable")), qPrintable(copy));
        QCOMPARE(damage.heldBy(copy), damage.bytes);
        QCOMPARE(networkNames(), defaults);
    };
    const auto quit = [&] {
        FakeDialogs dialogs;
        Preferences::SavePreferences();
        QVERIFY2(dialogs.calls().isEmpty(), qPrintable(dialogs.calls().value(0).message));
        // What was saved reads back without complaint.
        Preferences::LoadPreferences();
        QVERIFY(dialogs.calls().isEmpty());
    };

    start(first);
    if (QTest::currentTestFailed())
        return;
    quit();
    const QStringList afterFirst =
        QDir(Preferences::SettingsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(afterFirst.size(), 2);

    QVERIFY(QFile::remove(path));
    start(second);
    if (QTest::currentTestFailed())
        return;
    quit();
    // The first copy is still there as it was, beside the second.
    const QDir folder(Preferences::SettingsFolder());
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
    for (const QString& name : afterFirst) {
        if (folder.filePath(name) != path)
            QCOMPARE(first.heldBy(folder.filePath(name)), first.bytes);
    }
}

void TestUnreadableSettings::folderThatCannotBeMade_data()
{
    QTest::addColumn<QString>("blocked"); // the folder above the settings that is in the way
    QTest::addColumn<bool>("isFile");     // else a folder the user may not write
    QTest::addColumn<int>("error");
    QTest::newRow("data folder not writable") << ".local/share" << false << EACCES;
    QTest::newRow("its parent not writable") << ".local" << false << EACCES;
    QTest::newRow("a file in place of the data folder") << ".local/share" << true << EEXIST;
}

// The first start cannot make the settings folder: the alert gives the reason
// the folder could not be made, not what the save then met.
void TestUnreadableSettings::folderThatCannotBeMade()
{
    QFETCH(QString, blocked);
    QFETCH(bool, isFile);
    QFETCH(int, error);
    const QString home = QString::fromUtf8(qgetenv("HOME"));
    const QString local = QDir(home).filePath(QStringLiteral(".local"));
    QVERIFY(QDir(local).removeRecursively());
    const auto cleanup = qScopeGuard([&] {
        QFile::setPermissions(QDir(home).filePath(blocked), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(QDir(home).filePath(blocked));
        QDir(local).removeRecursively();
    });
    const QString in = QDir(home).filePath(blocked);
    if (isFile)
        QVERIFY(QDir().mkpath(QFileInfo(in).path()) && writeBytes(in, "in the way", QFile::ReadOwner));
    else
        QVERIFY(QDir().mkpath(in) && QFile::setPermissions(in, QFile::ReadOwner | QFile::ExeOwner));

    FakeDialogs dialogs;
    Preferences::LoadPreferences();
    QCOMPARE(dialogs.calls().size(), 1);
    QCOMPARE(dialogs.last().message,
             QStringLiteral("Preferences failed to save due to IOException. The folder %1 could not be made: %2")
                 .arg(Preferences::SettingsFolder(), QString::fromLocal8Bit(std::strerror(error))));
    QVERIFY(!QFileInfo::exists(Preferences::SettingsFolder()));
}

QTEST_MAIN(TestUnreadableSettings)
#include "tst_unreadablesettings.moc"
