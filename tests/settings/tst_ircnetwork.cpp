#include "platform/menus.h"
#include "platform/window.h"
#include "settings/ircnetwork.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

namespace {
const QMargins Frame(4, 30, 4, 4); // the frame assumed around a window

// A connection window stand-in: 620 x 400 of content below a menu bar, that,
// like the real one, saves its frame into its network whenever it is moved
// or resized.
class ConnectionWindow : public KWindow
{
public:
    explicit ConnectionWindow(IRCNetwork* net = nullptr)
    {
        Properties p;
        p.width = 620;
        p.height = 400;
        p.minWidth = 200;
        p.minHeight = 100;
        p.menuBar = true;
        applyProperties(p);
        if (net) {
            Moved = [net](KWindow& w) { net->SaveFromWindow(&w); };
            Resized = [net](KWindow& w) { net->SaveFromWindow(&w); };
        }
        openWindow();
    }
};

QPoint screenCentre()
{
    return QGuiApplication::primaryScreen()->geometry().center();
}
} // namespace

class TestIRCNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Menus& menus = Menus::instance();
        menus.addMenu(QStringLiteral("Filemenu"), QStringLiteral("File"));
        menus.addItem(QStringLiteral("Filemenu"), QStringLiteral("FileClose"), QStringLiteral("Close"),
                      QStringLiteral("Cmd+W"), true);
        Placement::setAssumedFrameMargins(Frame);
    }
    void constructor_setsFourFieldsOnly();
    void restoreToWindow_data();
    void restoreToWindow();
    void saveFromWindow_copiesFrame();
    void restore_survivesSavesFromFrameReports();
    void sharedRecord_seenByAllHolders();
};

void TestIRCNetwork::constructor_setsFourFieldsOnly()
{
    const IRCNetwork n(QStringLiteral("Net"), QStringLiteral("irc.example.org"), 6697, true);
    QCOMPARE(n.name, QStringLiteral("Net"));
    QCOMPARE(n.address, QStringLiteral("irc.example.org"));
    QCOMPARE(n.port, 6697);
    QVERIFY(n.ssl);
    QVERIFY(n.joinchannels.isEmpty() && n.diffIRCNick.isEmpty() && n.diffIRCName.isEmpty() && n.nickServPass.isEmpty());
    QVERIFY(!n.useDiffIdent && !n.identWithNickServ && !n.autoConnect);
    QCOMPARE(n.left, 0);
    QCOMPARE(n.top, 0);
    QCOMPARE(n.width, 0);
    QCOMPARE(n.height, 0);
}

void TestIRCNetwork::restoreToWindow_data()
{
    QTest::addColumn<QRect>("saved"); // left, top, width, height
    QTest::addColumn<bool>("applied");

    QTest::newRow("new record") << QRect(0, 0, 0, 0) << false;
    QTest::newRow("at the thresholds") << QRect(5, 20, 450, 336) << true;
    QTest::newRow("width 449") << QRect(5, 20, 449, 336) << false;
    QTest::newRow("height 335") << QRect(5, 20, 450, 335) << false;
    QTest::newRow("top 19") << QRect(5, 19, 450, 336) << false;
    QTest::newRow("negative top") << QRect(5, -300, 700, 500) << false;
    QTest::newRow("negative left kept") << QRect(-1200, 40, 700, 500) << true;
    QTest::newRow("off the screen kept") << QRect(9000, 7000, 800, 600) << true;
}

void TestIRCNetwork::restoreToWindow()
{
    QFETCH(QRect, saved);
    QFETCH(bool, applied);

    IRCNetwork n(QStringLiteral("Net"), QStringLiteral("irc.example.org"), 6667, false);
    n.left = saved.x();
    n.top = saved.y();
    n.width = saved.width();
    n.height = saved.height();

    // A new connection window, still hidden, at its designed size; its menu
    // bar lies above the content area.
    ConnectionWindow w;
    QVERIFY(w.menuBar() && w.contentOrigin().y() > 0);
    n.RestoreToWindow(&w);

    if (applied) {
        QCOMPARE(w.contentBounds(), saved);
        QCOMPARE(w.contentArea()->size(), saved.size());
    } else {
        // The content area, not the window with its menu bar, is 620 x 400.
        QCOMPARE(w.contentSize(), QSize(620, 400));
        QCOMPARE(w.contentArea()->size(), QSize(620, 400));
        QCOMPARE(w.height(), 400 + w.contentOrigin().y());
        // The frame around it is centred.
        const QPoint centre = Placement::frameRect(&w).center();
        QVERIFY2((centre - screenCentre()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window at %1,%2").arg(w.x()).arg(w.y())));
    }
    // Restoring never rewrites the record.
    QCOMPARE(n.left, saved.x());
    QCOMPARE(n.top, saved.y());
    QCOMPARE(n.width, saved.width());
    QCOMPARE(n.height, saved.height());
}

void TestIRCNetwork::saveFromWindow_copiesFrame()
{
    IRCNetwork n(QStringLiteral("Net"), QStringLiteral("irc.example.org"), 6667, false);
    ConnectionWindow w;
    w.setContentBounds(QRect(-40, 25, 333, 222));
    QVERIFY(w.height() > 222); // the menu bar is not counted
    n.SaveFromWindow(&w);
    QCOMPARE(n.left, -40);
    QCOMPARE(n.top, 25);
    QCOMPARE(n.width, 333);
    QCOMPARE(n.height, 222);

    // What is saved restores to the same place.
    ConnectionWindow other;
    n.width = 640;
    n.height = 480;
    n.top = 60;
    n.RestoreToWindow(&other);
    n.SaveFromWindow(&other);
    QCOMPARE(n.left, -40);
    QCOMPARE(n.top, 60);
    QCOMPARE(n.width, 640);
    QCOMPARE(n.height, 480);
}

void TestIRCNetwork::restore_survivesSavesFromFrameReports()
{
    IRCNetwork n(QStringLiteral("Net"), QStringLiteral("irc.example.org"), 6667, false);
    ConnectionWindow w(&n);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    n.left = 70;
    n.top = 80;
    n.width = 700;
    n.height = 500;
    n.RestoreToWindow(&w);
    QCoreApplication::processEvents();

    // The move and resize reports saved the frame while it was being applied;
    // the record still holds the whole saved frame.
    QCOMPARE(w.pos(), QPoint(70, 80));
    QCOMPARE(w.contentSize(), QSize(700, 500));
    QCOMPARE(n.left, 70);
    QCOMPARE(n.top, 80);
    QCOMPARE(n.width, 700);
    QCOMPARE(n.height, 500);
}

void TestIRCNetwork::sharedRecord_seenByAllHolders()
{
    const IRCNetworkRef inList = std::make_shared<IRCNetwork>(QStringLiteral("Net"), QStringLiteral("a"), 1, false);
    const IRCNetworkRef inWindow = inList;
    inWindow->ssl = true;
    inWindow->joinchannels = QStringLiteral("#x");
    QVERIFY(inList->ssl);
    QCOMPARE(inList->joinchannels, QStringLiteral("#x"));
}

QTEST_MAIN(TestIRCNetwork)
#include "tst_ircnetwork.moc"
