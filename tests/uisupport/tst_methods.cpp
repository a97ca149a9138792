/*
 * Qt tests for the window-centring, badge-icon, date-text, chat-sound, sheet, file-manager,
 * user-name and icon-drawing helpers of Methods and OSXSpecificMethods. Tests change process-wide
 * state through hooks: the time zone, the default locale, the bundle folder, the sound opener, the
 * session bus address and URL handlers. init and cleanup reset the resources, bundle override and
 * opener around every function. The time zone is saved once in initTestCase and restored in
 * cleanupTestCase. The pixel tests compare drawn images with a reference picture or with bounds,
 * so that only the expected area may differ.
 */
#include "platform/files.h"
#include "platform/media.h"
#include "platform/window.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"
#include "uisupport/methods.h"
#include "uisupport/osxmethods.h"
#include "uisupport/resources.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace {

// Thresholds rather than one exact colour: any nearly opaque, strongly red pixel counts, whatever
// shade the badge uses.
bool isBadgeRed(QRgb px)
{
    return qAlpha(px) > 200 && qRed(px) > 200 && qGreen(px) < 80 && qBlue(px) < 80;
}

// Likewise, any nearly opaque pixel whose three channels are all high counts as the white of the
// digits.
bool isWhite(QRgb px)
{
    return qAlpha(px) > 200 && qRed(px) > 230 && qGreen(px) > 230 && qBlue(px) > 230;
}

// tzset makes the C library reread TZ; without it the conversions keep the zone they read before.
void setTimeZone(const QByteArray& tz)
{
    qputenv("TZ", tz);
    tzset();
}

// A player whose "still playing" the test decides.
struct ScriptedPlayer : Sound::Player
{
    // Counts play() calls, so the test can see whether a request started the sound again.
    int plays = 0;
    // Set by the test to make the player report that a sound is still going.
    bool playing = false;
    void play() override { ++plays; }
    bool isPlaying() const override { return playing; }
};

// Receives what would be opened in the desktop's file manager or browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to the handler, in order; setUrlHandler names open as the method to call, so
    // it stays a slot.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Stands in for the desktop's file manager on the test's bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The URI list of each ShowItems call that arrived over the bus, in order.
    QList<QStringList> shown;
public slots:
    // Exported through ExportAllSlots under the D-Bus method name ShowItems; the second argument
    // is ignored.
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown << uris; }
};

} // namespace

class TestMethods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both values are kept because an unset TZ and an empty one differ to the C library;
        // cleanupTestCase restores whichever held.
        savedTz = qgetenv("TZ");
        hadTz = qEnvironmentVariableIsSet("TZ");
        // The expected date texts below are written for this locale's English names, with the day
        // before the month.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void cleanupTestCase()
    {
        if (hadTz)
            setTimeZone(savedTz);
        else {
            qunsetenv("TZ");
            tzset();
        }
    }
    void init()
    {
        // Resets the shared state the tests change, so that no function sees another function's
        // bundle folder, sound opener or resources.
        Resources::resetForTesting();
        Files::setBundleFolderOverride(QString());
        Sound::setOpener({});
    }
    // The same resets after each function, so the last function leaves none of its overrides
    // behind.
    void cleanup() { init(); }

    void centeredPosition_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
        QTest::newRow("even") << QSize(1920, 1080) << QSize(800, 600) << QPoint(560, 240);
        // 1119 / 2 = 559.5 and 479 / 2 = 239.5, both cut to the whole number below.
        QTest::newRow("odd halves cut down") << QSize(1920, 1080) << QSize(801, 601) << QPoint(559, 239);
        // A negative offset is kept: (1024 - 1200) / 2 = -88.
        QTest::newRow("wider than the screen") << QSize(1024, 768) << QSize(1200, 700) << QPoint(-88, 34);
        // Halves are cut toward zero, not down: -0.5 gives 0 here and -1.5 gives -1 below, not -2.
        QTest::newRow("-0.5 becomes 0") << QSize(100, 100) << QSize(101, 101) << QPoint(0, 0);
        QTest::newRow("-1.5 becomes -1") << QSize(100, 100) << QSize(103, 103) << QPoint(-1, -1);
    }
    void centeredPosition()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(Methods::CenteredPosition(screen, window), expected);
    }

    // The frame is centred, title bar included; a window larger than the
    // screen keeps its title bar on it.
    void centerUsesTheMainScreenAndKeepsTheSize()
    {
        // Margins of 4 at the sides and bottom and 30 at the top make the frame 301 + 8 = 309 wide
        // and 201 + 34 = 235 high: the size that is centred below.
        Placement::setAssumedFrameMargins(QMargins(4, 30, 4, 4));
        QWidget w;
        w.resize(301, 201);
        Methods::Center(&w);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(w.size(), QSize(301, 201));
        QCOMPARE(w.pos(), screen.topLeft() + Methods::CenteredPosition(screen.size(), QSize(309, 235)));

        // 50 px larger than the screen each way gives a negative centred offset, so the window is
        // expected at the screen's top-left, title bar on the screen.
        w.resize(screen.width() + 50, screen.height() + 50);
        Methods::Center(&w);
        QCOMPARE(w.pos(), screen.topLeft());
        // A null widget must be accepted without anything happening.
        Methods::Center(nullptr);
    }

    void numberedChatIcon_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("badgeLeft"); // -1: no badge
        QTest::newRow("0") << qint64(0) << -1;
        QTest::newRow("negative") << qint64(-3) << -1;
        // The badge ends at x 59 and grows left by 10 px per character: 40, 30 and 20 for one to
        // three digits.
        QTest::newRow("1 digit") << qint64(7) << 40;
        QTest::newRow("2 digits") << qint64(42) << 30;
        QTest::newRow("3 digits") << qint64(512) << 20;
        QTest::newRow("999") << qint64(999) << 20;
        // Counts above 999 are shown as "999+", four characters wide, so 1000 and the largest
        // qint64 share a left edge of 10.
        QTest::newRow("1000 shows 999+") << qint64(1000) << 10;
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 10;
    }
    void numberedChatIcon()
    {
        QFETCH(qint64, count);
        QFETCH(int, badgeLeft);
        // The bubble comes from the built package's resources, so a missing package fails here
        // with a clear message instead of on pixels.
        QVERIFY2(QFileInfo(qEnvironmentVariable("KAVO_BUNDLE_DIR")).isDir(), "the package has not been built");

        // The bubble alone, drawn onto transparent in the same format, is the reference every
        // pixel outside the badge must equal exactly.
        QImage plain(64, 64, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            QPainter p(&plain);
            p.drawImage(0, 0, icons8speechbubble64());
        }
        const QImage icon =
            Methods::DrawNumberedChatIcon(count, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(icon.size(), QSize(64, 64));
        // The second argument must not change the picture: both values give the same image.
        QCOMPARE(Methods::DrawNumberedChatIcon(count, false), icon);

        // The badge covers x badgeLeft to 59 and y 4 to 23; two digits give QRect(30, 4, 30, 20).
        // A null QRect contains no point, so without a badge every pixel is compared with the
        // bubble.
        const QRect badge = badgeLeft < 0 ? QRect() : QRect(badgeLeft, 4, 60 - badgeLeft, 20);
        // Start values lie outside 0..63, so the first red pixel found sets each; left unchanged,
        // they fail the width checks below.
        int redLeft = 64, redRight = -1;
        QRect text;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb px = icon.pixel(x, y);
                if (!badge.contains(x, y)) {
                    // Outside the badge the bubble is untouched.
                    if (px != plain.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
                    continue;
                }
                // Row 14 is the badge's mid height: 4 + 20 / 2.
                if (y == 14 && isBadgeRed(px)) {
                    redLeft = qMin(redLeft, x);
                    redRight = qMax(redRight, x);
                }
                // The union of the white pixels grows into the bounding box of the digits.
                if (isWhite(px))
                    text |= QRect(x, y, 1, 1);
            }
        }
        // No badge: the loop has already shown that the icon equals the bubble.
        if (badge.isNull())
            return;
        // The badge fills its whole width at mid height...
        QVERIFY2(redLeft <= badge.left() + 1, qPrintable(QString::number(redLeft)));
        QVERIFY2(redRight >= badge.right() - 1, qPrintable(QString::number(redRight)));
        QVERIFY(isBadgeRed(icon.pixel(badge.center().x(), 5)));
        // ...and the digits are written in white, centred in it.
        QVERIFY(!text.isNull());
        QVERIFY(text.width() >= 6);
        // The centres of the digits' box and of the badge may differ by at most 2 px.
        QVERIFY(qAbs((text.left() + text.right()) / 2.0 - (badge.left() + badge.right()) / 2.0) <= 2.0);
        QVERIFY(text.bottom() <= 20);
    }

    void secondsToLocalDateText_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 in UTC") << QByteArray("UTC0") << 0.0 << "Thu, 1 Jan 1970 at 00:00";
        // POSIX TZ strings invert the sign: -5:30 means five and a half hours east of UTC.
        QTest::newRow("0 east of UTC") << QByteArray("<+0530>-5:30") << 0.0 << "Thu, 1 Jan 1970 at 05:30";
        // UTC-5 outside summer time, so second 0 falls at 19:00 on the day before.
        QTest::newRow("0 west of UTC") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << 0.0 << "Wed, 31 Dec 1969 at 19:00";
        // 1689000000 is 14:40 UTC on 10 Jul 2023; summer time there is UTC-4, giving 10:40.
        QTest::newRow("summer time") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << 1689000000.0
                                     << "Mon, 10 Jul 2023 at 10:40";
        QTest::newRow("recent") << QByteArray("UTC0") << 1700000000.0 << "Tue, 14 Nov 2023 at 22:13";
        // 59.9 s still lies in the first minute: the fraction is not rounded up to 00:01.
        QTest::newRow("fraction kept in its minute") << QByteArray("UTC0") << 59.9 << "Thu, 1 Jan 1970 at 00:00";
        // -0.5 lies in the last second before 1970: the time is taken down, not toward zero, so
        // the text is 23:59 on the day before.
        QTest::newRow("just before 1970") << QByteArray("UTC0") << -0.5 << "Wed, 31 Dec 1969 at 23:59";
        // A value that is no finite, representable time gives an empty text instead of a date.
        QTest::newRow("not a number") << QByteArray("UTC0") << std::nan("") << "";
        QTest::newRow("infinite") << QByteArray("UTC0") << std::numeric_limits<double>::infinity() << "";
        QTest::newRow("absurdly large") << QByteArray("UTC0") << 1.0e300 << "";
    }
    void secondsToLocalDateText()
    {
        QFETCH(QByteArray, tz);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // Each row sets its own zone; cleanupTestCase puts the original back once at the end.
        setTimeZone(tz);
        QCOMPARE(Methods::Seconds1970DateToString(seconds), expected);
    }

    void chatSoundIsNotRestartedWhilePlaying()
    {
        TestSupport::TempDir dir;
        const QString bundle = dir.makeFolder(QStringLiteral("KAVO IRC.app"));
        QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));
        // ChatSound.aiff is placed in the bundle's Contents/Resources folder, inside the folder
        // the override below points to.
        QVERIFY(!dir.writeFile(QStringLiteral("KAVO IRC.app/Contents/Resources/ChatSound.aiff"), "x").isEmpty());
        Files::setBundleFolderOverride(bundle);
        // The opener hands back the same scripted player for any path, so its counter sees every
        // play request.
        auto player = std::make_shared<ScriptedPlayer>();
        Sound::setOpener([player](const QString&) { return player; });

        Methods::PlayChatSound();
        QCOMPARE(player->plays, 1);
        // While the player reports that it is playing, further requests start nothing.
        player->playing = true;
        Methods::PlayChatSound();
        Methods::PlayChatSound();
        QCOMPARE(player->plays, 1);
        player->playing = false;
        Methods::PlayChatSound();
        QCOMPARE(player->plays, 2);
    }

    void chatSoundMissingPlaysNothing()
    {
        Files::setBundleFolderOverride(QStringLiteral("/nonexistent/KAVO IRC.app"));
        Methods::PlayChatSound();
        // With no file at the bundle path, ChatSound() gives an empty path and nothing is played.
        QVERIFY(ChatSound().isEmpty());
    }

    void quickSheetBeepsThenShowsTheSheet()
    {
        FakeDialogs dialogs;
        QWidget parent;
        Methods::QuickSheet(QStringLiteral("Cannot join channel"), QStringLiteral("The channel is invite only."),
                            &parent);
        // Exactly two calls, in order: the beep first, then the sheet with the message,
        // explanation and parent passed through unchanged.
        QCOMPARE(dialogs.calls().size(), 2);
        QCOMPARE(dialogs.calls().at(0).kind, FakeDialogs::Beep);
        const FakeDialogs::Call& sheet = dialogs.calls().at(1);
        QCOMPARE(sheet.kind, FakeDialogs::Sheet);
        QCOMPARE(sheet.message, QStringLiteral("Cannot join channel"));
        QCOMPARE(sheet.explanation, QStringLiteral("The channel is invite only."));
        QCOMPARE(sheet.parent, &parent);
    }

    void showInFinder()
    {
        // A private session bus, so the test neither reaches nor starts the
        // desktop's file manager.
        QProcess bus;
        // --print-address=1 writes the new bus's address to standard output, read back as its
        // first line below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A daemon that cannot be started is taken as not installed, and the test is skipped
        // rather than failed.
        if (!bus.waitForStarted(TestSupport::WaitLimitMs))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(bus.waitForReadyRead(TestSupport::WaitLimitMs));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        // Set before anything in this process connects to the session bus; the check below fails
        // if sessionBus() had already connected elsewhere.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // Runs on every way out of the function, including a failed QVERIFY's early return: the
        // named connection is dropped and the daemon killed.
        auto stopBus = qScopeGuard([&bus] {
            QDBusConnection::disconnectFromBus(QStringLiteral("file manager"));
            bus.kill();
            bus.waitForFinished(10000);
        });
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the session bus was reached before the test set it");

        UrlRecorder opened;
        // File URLs now go to the recorder instead of the desktop's handler; the guard below
        // removes that on any exit.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        TestSupport::TempDir dir;
        const QString file = dir.writeFile(QStringLiteral("transfer bin"), "data");
        QVERIFY(!file.isEmpty());

        // No file manager answers: the folder is opened instead.
        Methods::ShowInFinder(file);
        // QTRY_ lets a fallback that arrives through the event loop still be counted.
        QTRY_COMPARE(opened.opened.size(), 1);
        // The folder holding the file is opened, not the file itself.
        QCOMPARE(opened.opened.first(), QUrl::fromLocalFile(dir.path()));

        // With one on the bus it is asked to show the file itself.
        QDBusConnection fmBus = QDBusConnection::connectToBus(address, QStringLiteral("file manager"));
        FakeFileManager fm;
        QVERIFY(fmBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                     QDBusConnection::ExportAllSlots));
        QVERIFY(fmBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        Methods::ShowInFinder(file);
        QTRY_COMPARE(fm.shown.size(), 1);
        QCOMPARE(fm.shown.first(), QStringList{QUrl::fromLocalFile(file).toString()});

        // A file deleted meanwhile, or none at all, does nothing.
        QVERIFY(QFile::remove(file));
        Methods::ShowInFinder(file);
        Methods::ShowInFinder(QString());
        // One pass of the event loop, so a queued open or D-Bus call would have arrived before the
        // counts are checked.
        QCoreApplication::processEvents();
        QCOMPARE(opened.opened.size(), 1);
        QCOMPARE(fm.shown.size(), 1);
    }

    void fullNameFromGecos_data()
    {
        QTest::addColumn<QByteArray>("gecos");
        QTest::addColumn<QString>("expected");
        // Gecos fields are separated by commas, and only the first one, the full name, is kept.
        QTest::newRow("with office fields") << QByteArray("Jane Doe,Room 42,555-1234,,") << "Jane Doe";
        QTest::newRow("name only") << QByteArray("Jane Doe") << "Jane Doe";
        // The bytes are read as UTF-8.
        QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg M\xc3\xbcller,,,") << QString::fromUtf8("Jörg Müller");
        // An empty or blank name falls back to "KAVO_IRC User".
        QTest::newRow("empty") << QByteArray() << "KAVO_IRC User";
        QTest::newRow("only commas") << QByteArray(",,,") << "KAVO_IRC User";
        QTest::newRow("blank name") << QByteArray("   ,x") << "KAVO_IRC User";
    }
    void fullNameFromGecos()
    {
        QFETCH(QByteArray, gecos);
        QFETCH(QString, expected);
        QCOMPARE(OSXSpecificMethods::FullNameFromGecos(gecos), expected);
    }

    void fullUserNameComesFromThePasswordDatabase()
    {
        const passwd* entry = ::getpwuid(::getuid());
        QVERIFY(entry);
        const QString name = OSXSpecificMethods::GetFullUserName();
        // A null pw_gecos is passed on as empty, which the rows above map to the fallback name.
        QCOMPARE(name, OSXSpecificMethods::FullNameFromGecos(QByteArray(entry->pw_gecos ? entry->pw_gecos : "")));
        // Because of that fallback, the name is never empty.
        QVERIFY(!name.isEmpty());
    }

    void drawIconPathDrawsASquareAtTheTopLeft()
    {
        // Four rows taller than the icon, so anything drawn below row 15 is caught.
        QImage area(16, 20, QImage::Format_ARGB32_Premultiplied);
        area.fill(Qt::transparent);
        {
            QPainter p(&area);
            OSXSpecificMethods::DrawIconPath(QString::fromUtf8(qgetenv("KAVO_TEST_SOURCE_DIR")) +
                                                 QStringLiteral("/resources/pictures/reload.svg"),
                                             &p);
        }
        int drawn = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (qAlpha(area.pixel(x, y)) == 0)
                    continue;
                // Every drawn pixel must lie in the top 16 rows, the icon's square.
                QVERIFY2(y < 16, qPrintable(QStringLiteral("drawn at %1,%2").arg(x).arg(y)));
                ++drawn;
            }
        }
        QVERIFY(drawn > 0);
    }

    void drawIconPathWithoutAPathDrawsNothing()
    {
        QImage area(16, 16, QImage::Format_ARGB32_Premultiplied);
        area.fill(Qt::transparent);
        {
            QPainter p(&area);
            OSXSpecificMethods::DrawIconPath(QString(), &p);
        }
        QImage empty(16, 16, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        // An empty path leaves the area fully transparent.
        QCOMPARE(area, empty);
    }

private:
    // TZ as it was at the start; hadTz tells an unset TZ from an empty one.
    QByteArray savedTz;
    bool hadTz = false;
};

// Creates the application object that the widgets, screens and event loop here need, then runs
// every private slot in order.
QTEST_MAIN(TestMethods)
#include "tst_methods.moc"
