#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/xvfbdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ClientProcess;
using TestSupport::XvfbDisplay;

// The real client started with something in its settings file's place that is
// no regular file: it neither waits on it nor reads it without end, but shows
// the reading alert, keeps what was there beside the file and goes on.
namespace {

const QString Box = QStringLiteral("^KAVO IRC$");
const QString NotRead = QStringLiteral("could not be read");
// Far above what the client takes to start; one that reads without end passes
// it within seconds.
constexpr qint64 MemoryBoundKiB = 200 * 1024;

// The resident memory of a process in KiB; 0 when it cannot be told.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

class TestSettingsFileClient : public QObject
{
    Q_OBJECT

private slots:
    void notARegularFile_data();
    void notARegularFile();
    void defaultNetworksGestureKeepsTheOldFile();
};

void TestSettingsFileClient::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to a FIFO") << "link to fifo";
    QTest::newRow("a link to /dev/zero") << "link to zero";
    QTest::newRow("a folder") << "folder";
}

void TestSettingsFileClient::notARegularFile()
{
    QFETCH(QString, kind);
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    ClientProcess client;
    const QString path = client.settingsFile();
    const QString folder = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/fifo"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("link to fifo"))
        QVERIFY(mkfifo(fifo.constData(), 0600) == 0 && QFile::link(QString::fromUtf8(fifo), path));
    else if (kind == QLatin1String("link to zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));

    client.useDisplay(x.display());
    QVERIFY2(client.launch(), qPrintable(client.log()));
    QElapsedTimer took;
    took.start();
    qint64 most = 0;
    QString alert;
    TestSupport::waitWhileRunning(
        client,
        [&] {
            most = std::max(most, residentKiB(client.pid()));
            if (most > MemoryBoundKiB)
                return true;
            client.waitForLog(NotRead, 0);
            const QStringList boxes = x.visibleWindows(Box);
            alert = boxes.isEmpty() ? QString() : boxes.last();
            return !alert.isEmpty() && client.log().contains(NotRead);
        },
        TestSupport::WaitLimitMs);
    QVERIFY2(most <= MemoryBoundKiB, qPrintable(QStringLiteral("%1 KiB resident").arg(most)));
    QVERIFY2(!alert.isEmpty() && client.log().contains(NotRead), qPrintable(TestSupport::clientReport(&client, &x)));
    qInfo("reading alert after %lld ms, at most %lld KiB resident", qint64(took.elapsed()), most);

    QVERIFY2(x.answerWithReturn(alert, Box), qPrintable(x.error()));
    QVERIFY2(client.waitForLog(ClientProcess::readyLine()), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY2(client.quit(), qPrintable(TestSupport::clientReport(&client, &x)));

    // The settings file is a file of defaults now; what was there is beside
    // it, as it was.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("KAVO IRC Preferences (unreadable*")}, QDir::AllEntries | QDir::System);
    QCOMPARE(aside.size(), 1);
    const QFileInfo kept(QDir(folder).filePath(aside.first()));
    if (kind.startsWith(QLatin1String("link")))
        QCOMPARE(kept.symLinkTarget(),
                 kind == QLatin1String("link to zero") ? QStringLiteral("/dev/zero") : QString::fromUtf8(fifo));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo(kept.filePath() + QStringLiteral("/inside")).isDir());
    else
        QVERIFY(!kept.isFile() && kept.exists());
}

// Alt and Ctrl held while the client starts replace the saved networks by the
// defaults at the next save; the file that held them is kept beside it first.
void TestSettingsFileClient::defaultNetworksGestureKeepsTheOldFile()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));
    ClientProcess client;
    client.writeSettings([] {
        auto own =
            std::make_shared<IRCNetwork>(QStringLiteral("Own Net"), QStringLiteral("irc.own.example"), 6697, true);
        own->joinchannels = QStringLiteral("#one\n#two");
        own->identWithNickServ = true;
        own->nickServPass = QStringLiteral("secret");
        Preferences::Networks = {own};
    });
    const QString path = client.settingsFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QVERIFY2(x.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt")}), qPrintable(x.error()));
    const auto release = qScopeGuard([&x] { x.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}); });
    client.useDisplay(x.display());
    QVERIFY2(client.start(), qPrintable(TestSupport::clientReport(&client, &x)));
    QVERIFY2(x.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}), qPrintable(x.error()));
    QVERIFY2(client.quit(), qPrintable(TestSupport::clientReport(&client, &x)));

    // The old file beside the new one, byte for byte, and named in the log.
    const QDir folder(QFileInfo(path).path());
    const QStringList kept = folder.entryList({QStringLiteral("KAVO IRC Preferences (networks replaced *")});
    QCOMPARE(kept.size(), 1);
    QFile old(folder.filePath(kept.first()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    QVERIFY2(client.log().contains(folder.filePath(kept.first())), qPrintable(client.log()));
    const auto networkNames = [] {
        QStringList names;
        for (const IRCNetworkRef& n : Preferences::Networks)
            names << n->name;
        return names;
    };
    Preferences::SetDefaultBookmarks();
    const QStringList defaults = networkNames();
    client.readSettings();
    QCOMPARE(networkNames(), defaults);
}

QTEST_MAIN(TestSettingsFileClient)
#include "tst_settingsfile_client.moc"
