// What repeated use leaves behind, as a user repeats it: connecting to the
// same network again and again (the connect window, a saved network on a real
// ngircd, its channel joined, Leave, then Server > Disconnect, which brings the
// connect window back), and asking for updates again and again from a server
// that closes without answering (the check, its failure alert). What a
// connection or a check made belongs to it and goes with it; what is kept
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
constexpr int SettleMs = 30000;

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

        int threads = 0;
        Use tenth;
        for (int cycle = 1; cycle <= 50; ++cycle) {
            ConnectWIN* connect = ConnectWIN::instance();
            connect->ServerBox()->setListIndex(1);
            connect->ComboBox2()->setText(QString::number(irc.plainPort()));
            connect->ConnectButton()->click();
            QPointer<IRCWindow> window = connect->myIRCWindow.data();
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
            // Threads that the first connection started and that stay (Qt's
            // pool keeps its idle threads a while) count as the first's.
            if (cycle == 1)
                threads = threadCount();
            if (cycle == 10)
                QVERIFY(settledUse(threads, &tenth));
        }
        Use last;
        const bool settled = settlesNear(tenth, ConnectionsBound, &last);
        qInfo("after 10 connections %s; after 50 %s", qPrintable(tenth.text()), qPrintable(last.text()));
        QVERIFY2(settled,
                 qPrintable(QStringLiteral("after 10 connections %1; after 50 %2").arg(tenth.text(), last.text())));
        ConnectWIN::closeIfOpen();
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

        int threads = 0;
        Use tenth;
        for (int check = 1; check <= 100; ++check) {
            // Chosen from the menu, so from the event loop, as the user does.
            QTimer::singleShot(0, this,
                               [] { Menu::instance().registry().dispatch(QStringLiteral("AppleCheckforUpdates")); });
            QTRY_COMPARE_WITH_TIMEOUT(alerts, check, SettleMs);
            if (check == 1)
                threads = threadCount();
            if (check == 10)
                QVERIFY(settledUse(threads, &tenth));
        }
        Use last;
        const bool settled = settlesNear(tenth, ChecksBound, &last);
        qInfo("after 10 checks %s; after 100 %s", qPrintable(tenth.text()), qPrintable(last.text()));
        answer.stop();
        QApplication::setStyle(styleName);
        TCPSocket::setExtraCaCertificates({});
        SoftwareUpdate::setUpdateServerForTesting(QUrl());
        QVERIFY2(said.contains(QStringLiteral("failed")), qPrintable(said));
        QVERIFY2(settled,
                 qPrintable(QStringLiteral("after 10 checks %1; after 100 %2").arg(tenth.text(), last.text())));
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
