#include "platform/controls.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "support/iconbundle.h"
#include "support/tempdir.h"
#include "uisupport/resources.h"
#include "update/aboutwin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

static const QMargins Frame(4, 30, 4, 4);

class TestAboutWIN : public QObject
{
    Q_OBJECT

public:
    // The headless screen is made 1440 x 900, so the window's real placement
    // can be read off.
    static void initMain()
    {
        static QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        if (dir.isValid() && f.open(QIODevice::WriteOnly)) {
            f.write(R"({"screens": [{"name": "Main", "x": 0, "y": 0, "width": 1440, "height": 900,)"
                    R"( "logicalDpi": 96, "dpr": 1}]})");
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
        }
    }

private slots:
    // The headless screen draws no frames: the window is placed by the frame
    // a window manager would draw, a 30-pixel title bar and 4-pixel borders.
    void initTestCase() { Placement::setAssumedFrameMargins(Frame); }

    void cleanup()
    {
        // Every test leaves no About window behind, however it ended.
        if (AboutWIN::exists())
            AboutWIN::instance()->close();
        QVERIFY(!AboutWIN::exists());
    }

    void placement_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("1440 x 900") << QSize(1440, 900) << QSize(284, 188) << QPoint(578, 196);
        QTest::newRow("1024 x 768") << QSize(1024, 768) << QSize(284, 188) << QPoint(370, 153);
        // Cut toward zero, not down: -41.5 is -41 and -45.6 is -45.
        QTest::newRow("screen smaller than the window") << QSize(201, 150) << QSize(284, 188) << QPoint(-41, -45);
    }
    void placement()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(AboutWIN::placement(screen, window), expected);
    }

    void opensPlacedOnTheMainScreen()
    {
        AboutWIN* w = AboutWIN::instance();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->contentSize(), QSize(284, 188));
        QVERIFY(!w->isResizable());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The frame, title bar included, stands where the placement puts it.
        const QSize frame = QSize(284, 188).grownBy(Frame);
        QCOMPARE(w->pos(), screen.topLeft() + AboutWIN::placement(screen.size(), frame));
        QVERIFY(screen.contains(Placement::frameRect(w)));
    }

    // Placed by its real frame once it has one (the headless screen draws a
    // thin one).
    void opensPlacedByItsRealFrameOnA1440x900Screen()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
        AboutWIN* w = AboutWIN::instance();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect frame = Placement::frameRect(w);
        QTRY_COMPARE(w->pos(), AboutWIN::placement(QSize(1440, 900), frame.size()));
        QVERIFY(QRect(0, 0, 1440, 900).contains(Placement::frameRect(w)));
        QCOMPARE(w->windowTitle(), QString());
    }

    // Too narrow for the menu bar, the window carries none, and its content
    // keeps its size; Ctrl+W still closes it.
    void noMenuBarAndCtrlWCloses()
    {
        Menus& menus = Menus::instance();
        if (!menus.menu(QStringLiteral("FileMenu")))
            menus.addMenu(QStringLiteral("FileMenu"), QStringLiteral("File"));
        if (!menus.item(QStringLiteral("FileClose")))
            menus.addItem(QStringLiteral("FileMenu"), QStringLiteral("FileClose"), QStringLiteral("Close"),
                          QStringLiteral("Cmd+W"), false);

        QPointer<AboutWIN> w = AboutWIN::instance();
        QVERIFY(!w->menuBar());
        QVERIFY(!w->carriesMenuBar());
        QCOMPARE(w->size(), QSize(284, 188));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(w.isNull());
    }

    // The pictures shipped are the project's own, so no credit line is shown.
    void noCreditLine()
    {
        AboutWIN* w = AboutWIN::instance();
        QVERIFY(!w->findControl(QStringLiteral("Label1")));
        // Only the name and the version are shown as text.
        QCOMPARE(w->findChildren<QLabel*>().size(), 2);
    }

    void showsNameAndVersion()
    {
        AboutWIN* w = AboutWIN::instance();
        QCOMPARE(w->StaticText1()->text(), QStringLiteral("KAVO IRC"));
        QVERIFY(w->StaticText1()->font().bold());
        QCOMPARE(w->StaticText1()->font().pixelSize(), 14);
        QCOMPARE(w->StaticText2()->text(), QStringLiteral("0.6.2"));
        QCOMPARE(w->StaticText2()->font().pixelSize(), 10);
        QCOMPARE(w->StaticText1()->geometry(), QRect(20, 84, 244, 20));
        QCOMPARE(w->StaticText2()->geometry(), QRect(20, 107, 244, 20));
    }

    void canvasPaintsTheAppIcon()
    {
        TestSupport::IconBundle bundle;
        QVERIFY(bundle.ok);
        AboutWIN* w = AboutWIN::instance();
        QCOMPARE(w->Canvas1()->geometry(), QRect(110, 7, 64, 64));
        const QImage shot = w->Canvas1()->grab().toImage();
        QVERIFY(TestSupport::nearColor(shot.pixel(8, 32), Qt::red));
        QVERIFY(TestSupport::nearColor(shot.pixel(56, 32), Qt::blue));
    }

    void oneWindowWhileOpenAndANewOneAfterClose()
    {
        QPointer<AboutWIN> first = AboutWIN::instance();
        QVERIFY(AboutWIN::exists());
        QCOMPARE(AboutWIN::instance(), first.data());
        QCOMPARE(AboutWIN::instance(), first.data());

        QVERIFY(first->close());
        QVERIFY(!AboutWIN::exists());
        QPointer<AboutWIN> second = AboutWIN::instance();
        QVERIFY(second);
        QVERIFY(second != first);
        QVERIFY(second->isVisible());
        QCOMPARE(AboutWIN::instance(), second.data());

        // The closed one goes away by itself.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(AboutWIN::instance(), second.data());
    }

    void fileCloseClosesTheWindow()
    {
        Menus& menus = Menus::instance();
        if (!menus.menu(QStringLiteral("FileMenu")))
            menus.addMenu(QStringLiteral("FileMenu"), QStringLiteral("File"));
        MenuItem* item = menus.item(QStringLiteral("FileClose"));
        if (!item)
            item = menus.addItem(QStringLiteral("FileMenu"), QStringLiteral("FileClose"), QStringLiteral("Close"),
                                 QStringLiteral("Cmd+W"), false);
        QVERIFY(item);

        QPointer<AboutWIN> w = AboutWIN::instance();
        item->setEnabled(false);
        menus.runEnablingPass(w);
        QVERIFY(item->isEnabled());

        menus.dispatch(QStringLiteral("FileClose"), w);
        QVERIFY(!AboutWIN::exists());
        QTRY_VERIFY(w.isNull());
    }
};

QTEST_MAIN(TestAboutWIN)
#include "tst_aboutwin.moc"
