// What repeated use leaves behind, as a user repeats it: connecting to the
// same network again and again (the connect window, a saved network on a real
// ngircd, its channel joined, Leave, then Server > Disconnect, which brings the
// connect window back), joining rooms and leaving them on one connection, and
// asking for updates again and again from a server that closes without
// answering (the check, its failure alert). What a connection, a room or a
// check made belongs to it and goes with it; what is kept
// across them (pictures, fonts, icons, caches with stable keys) is made in the
// first rounds. So the heap in use after the last round is where the tenth
// left it, and so are the threads and descriptors.
//
// The figures are glibc's bytes in use. glibc keeps blocks freed by a thread
// in caches of that thread's, which its figures count as in use, so they would
// drift by whatever those caches happen to hold: the test runs itself with
// them off (see main()). ngircd's own log, which the fixture keeps, is dropped
// before each reading.
#include "app/app.h"
#include "app/connectwin.h"
#include "chat/bettercombobox.h"
#include "connection_window/view/ircwindow.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/tcpsocket.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/httpserver.h"
#include "support/ngircdfixture.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "uisupport/menu.h"
#include "update/softwareupdate.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QtTest>
#include <malloc.h>
#include <unistd.h>

namespace {

// Past the tenth round, the heap in use may differ from the tenth's by this
// much: a few hundred bytes now and then, at most 7 KB for a check (what one
// connection or check has under way when it ends). What a connection left
// behind came to 4.6 KB a connection (186 KB over forty), and a failed check
// to 1.7 KB (151 KB over ninety).
constexpr qint64 ConnectionsBound = 8 * 1024;
constexpr qint64 ChecksBound = 32 * 1024;
// Rooms: a few hundred bytes past the tenth round. What twenty rooms joined
// and left left behind came to 21 KB a room (12.7 MB over thirty rounds).
constexpr qint64 RoomsBound = 64 * 1024;
constexpr int SettleMs = TestSupport::WaitLimitMs;

// The heap in use, in bytes, once deferred deletions have run.
qint64 heapInUse()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return qint64(mallinfo2().uordblks);
}

int entryCount(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}
int threadCount()
{
    return entryCount(QStringLiteral("/proc/self/task"));
}
int descriptorCount()
{
    return entryCount(QStringLiteral("/proc/self/fd"));
}

// The heap, threads and descriptors of this process at one moment.
struct Use
{
    qint64 heap = 0;
    int threads = 0;
    int descriptors = 0;
    static Use now() { return {heapInUse(), threadCount(), descriptorCount()}; }
    QString text() const
    {
        return QStringLiteral("%1 bytes, %2 threads, %3 descriptors").arg(heap).arg(threads).arg(descriptors);
    }
};

// Waits until the threads that have ended are gone (a check's lookups end on
// threads of Qt's pool), at most `threads` left, and gives the use then.
bool settledUse(int threads, Use* use)
{
    const bool settled = QTest::qWaitFor([&] { return threadCount() <= threads; }, SettleMs);
    *use = Use::now();
    return settled;
}

// Whether use has come back to within bound of base (threads and descriptors
// to base's), waiting for ended threads and deletions to settle.
bool settlesNear(const Use& base, qint64 bound, Use* last)
{
    return QTest::qWaitFor(
        [&] {
            *last = Use::now();
            return last->heap <= base.heap + bound && last->threads <= base.threads &&
                   last->descriptors <= base.descriptors;
        },
        SettleMs);
}

// Connects from the connect window to the first saved network, on irc's plain
// port, as the user does; the connection window that comes up (null if none).
QPointer<IRCWindow> connectFromConnectWindow(const NgircdFixture& irc)
{
    ConnectWIN* connect = ConnectWIN::instance();
    connect->ServerBox()->setListIndex(1);
    connect->ComboBox2()->setText(QString::number(irc.plainPort()));
    connect->ConnectButton()->click();
    return connect->myIRCWindow.data();
}

// Rounds of one thing a user repeats: the use after the tenth is the base
// that the use after the last must come back to.
class Rounds
{
public:
    explicit Rounds(const char* what) : what(what) {}

    // After each round; false when the threads did not settle after the tenth.
    bool after(int round)
    {
        // Threads that the first round started and that stay (Qt's pool
        // keeps its idle threads a while) count as the first's.
        if (round == 1)
            threads = threadCount();
        return round != 10 || settledUse(threads, &tenth);
    }

    // Whether, after the last round, the use settles within bound of the
    // tenth's; *seen tells both.
    bool endNear(int rounds, qint64 bound, QString* seen)
    {
        Use last;
        const bool settled = settlesNear(tenth, bound, &last);
        *seen = QStringLiteral("after 10 %1 %2; after %3 %4")
                    .arg(QLatin1String(what), tenth.text(), QString::number(rounds), last.text());
        qInfo("%s", qPrintable(*seen));
        return settled;
    }

private:
    const char* what;
    int threads = 0;
    Use tenth;
};

// The style as the desktop themes of X11 have it: dialog buttons with icons.
class ButtonIcons : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

class TestLeftBehind : public QObject
{
    Q_OBJECT

    TestSupport::TempDir home;

private slots:
    void initTestCase()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(".local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
        Startup::InstallFailureHook();
        Startup::EarlyStartup();
        QVERIFY(App());
        Menus::instance().setQuitFunction([] {});
        Preferences::SetDefaults();
        Preferences::IRCNick = QStringLiteral("kavo");
        Preferences::ircuser = QStringLiteral("Kavo Tester");
        Preferences::SoundsEnabled = false;
    }

    // Fifty connections, each to its room and out again.
    void reconnects()
    {
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        auto net =
            std::make_shared<IRCNetwork>(QStringLiteral("Loop"), QStringLiteral("127.0.0.1"), irc.plainPort(), false);
        net->joinchannels = QStringLiteral("#kavo");
        Preferences::Networks = {net};

        Rounds rounds("connections");
        for (int cycle = 1; cycle <= 50; ++cycle) {
            QPointer<IRCWindow> window = connectFromConnectWindow(irc);
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(window && window->isVisible() && window->FindChatRoom(QStringLiteral("#kavo")),
                                     SettleMs);
            window->ShowChannel(QStringLiteral("#kavo"));
            QVERIFY(window->IRCToolbar()->click(window->LeaveButton));
            QTRY_VERIFY_WITH_TIMEOUT(!window || !window->FindChatRoom(QStringLiteral("#kavo")), SettleMs);
            QVERIFY(window);
            Menus::instance().dispatch(QStringLiteral("ServerDisconnect"), window);
            QTRY_VERIFY_WITH_TIMEOUT(!window, SettleMs);
            QTRY_VERIFY_WITH_TIMEOUT(ConnectWIN::exists(), SettleMs);
            irc.dropOutput();
            QVERIFY(rounds.after(cycle));
        }
        QString seen;
        const bool settled = rounds.endNear(50, ConnectionsBound, &seen);
        QVERIFY2(settled, qPrintable(seen));
        ConnectWIN::closeIfOpen();
    }

    // Forty rounds on one connection of twenty rooms joined, each shown and
    // left with the Leave button: what a room had (its page, its members, its
    // toolbar button with the badge drawn on it) goes with the room.
    void roomsJoinedAndLeft()
    {
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        Preferences::Networks = {
            std::make_shared<IRCNetwork>(QStringLiteral("Loop"), QStringLiteral("127.0.0.1"), irc.plainPort(), false)};
        QPointer<IRCWindow> window = connectFromConnectWindow(irc);
        QVERIFY(window);
        // Registered: the Channels button comes on.
        QTRY_VERIFY_WITH_TIMEOUT(window && window->ChannelsButton && window->ChannelsButton->Enabled(), SettleMs);
        QStringList rooms;
        for (int i = 1; i <= 20; ++i)
            rooms << QStringLiteral("#room%1").arg(i);

        Rounds rounds("rounds");
        for (int cycle = 1; cycle <= 40; ++cycle) {
            window->IRC()->sndJoin(rooms.join(u','), {});
            QTRY_VERIFY_WITH_TIMEOUT(!window || window->Rooms.size() == size_t(rooms.size()), SettleMs);
            QVERIFY(window);
            for (const QString& room : std::as_const(rooms)) {
                window->ShowChannel(room);
                QVERIFY(window->IRCToolbar()->click(window->LeaveButton));
            }
            QVERIFY(window->Rooms.empty());
            irc.dropOutput();
            QVERIFY(rounds.after(cycle));
        }
        QString seen;
        const bool settled = rounds.endNear(40, RoomsBound, &seen);
        Menus::instance().dispatch(QStringLiteral("ServerDisconnect"), window);
        QTRY_VERIFY_WITH_TIMEOUT(!window, SettleMs);
        ConnectWIN::closeIfOpen();
        QVERIFY2(settled, qPrintable(seen));
    }

    // A hundred checks for updates that the user asked for, each from a server
    // that closes without answering, each ending in its alert.
    void failedUpdateChecks()
    {
        TestSupport::TestPki pki;
        QVERIFY2(pki.ok, qPrintable(pki.notes));
        TestHttpServer http;
        QVERIFY(http.startTls(pki.serverConfig(QStringLiteral("good"))));
        TCPSocket::setExtraCaCertificates(pki.ca());
        TestHttpServer::Route closes;
        closes.bare = true;
        http.setRoute(QStringLiteral("/dedidez/currentversion.txt"), closes);
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        const QString styleName = QApplication::style()->name();
        QApplication::setStyle(new ButtonIcons(QStyleFactory::create(styleName)));

        // The program's own alert: drawn whole, then answered.
        int alerts = 0;
        QString said;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->result() != 0)
                    continue;
                box->grab();
                ++alerts;
                said = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        answer.start(10);

        Rounds rounds("checks");
        for (int check = 1; check <= 100; ++check) {
            // Chosen from the menu, so from the event loop, as the user does.
            QTimer::singleShot(0, this,
                               [] { Menu::instance().registry().dispatch(QStringLiteral("AppleCheckforUpdates")); });
            QTRY_COMPARE_WITH_TIMEOUT(alerts, check, SettleMs);
            QVERIFY(rounds.after(check));
        }
        QString seen;
        const bool settled = rounds.endNear(100, ChecksBound, &seen);
        answer.stop();
        QApplication::setStyle(styleName);
        TCPSocket::setExtraCaCertificates({});
        SoftwareUpdate::setUpdateServerForTesting(QUrl());
        QVERIFY2(said.contains(QStringLiteral("failed")), qPrintable(said));
        QVERIFY2(settled, qPrintable(seen));
    }
};

int main(int argc, char** argv)
{
    // Once more with glibc's per-thread caches off (see the top of the file).
    const QByteArray off = "glibc.malloc.tcache_count=0";
    QByteArray tunables = qgetenv("GLIBC_TUNABLES");
    if (!tunables.contains(off)) {
        qputenv("GLIBC_TUNABLES", tunables.isEmpty() ? off : tunables + ':' + off);
        execv("/proc/self/exe", argv);
        qWarning("could not run again with glibc's thread caches off: the figures drift a little more");
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLeftBehind test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_leftbehind.moc"
