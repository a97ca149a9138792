// Windows on a real X screen of 1280 x 800 with openbox, frames included: the
// file-transfers window the program places in the bottom-left corner, and the
// connection, whois and direct chat windows the window manager places, all lie
// on the screen. The test runs itself a second time on that screen to show the
// windows; that run prints each window's frame as the window manager drew it.
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "dcc/window/dccfiletransferswin.h"
#include "irc/irctestsocket.h"
#include "support/tempdir.h"
#include "support/xvfbdisplay.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using TestSupport::XvfbDisplay;

namespace {
const char* const ShowingRun = "KAVO_PLACEMENT_SHOWING";
const QSize Screen(1280, 800);

// The run on the X screen: shows the windows, waits until the window manager
// has framed them and the program has placed them, prints their frames.
void showAndReport()
{
    TestSupport::TempDir dir;
    const QString file = dir.writeFile(QStringLiteral("holiday photos.txt"), "photos");
    auto* irc = new TestIRCSocket(false);
    QPointer<IRCWindow> owner = new IRCWindow(irc);
    irc->readyAs(QStringLiteral("me"));
    irc->ircServer = QStringLiteral("Test Net");
    owner->show();
    QList<QPointer<QWidget>> windows;
    windows << owner.data() << owner->GetUserInfo(QStringLiteral("bob"))
            << owner->GetDCCchat(QStringLiteral("bob"), nullptr);
    // A transfer row with its file's icon.
    irc->sndDCCFileInvite(QStringLiteral("bob"), QStringLiteral("10.0.0.1"), 40000, file);
    DCCFileTransfersWIN* transfers = DCCFileTransfersWIN::instance();
    transfers->AddNewListing(irc, 1, irc->DCC_GetDCCFile(1));
    transfers->show();
    windows << transfers;
    const bool framed = QTest::qWaitFor(
        [&] {
            for (const QPointer<QWidget>& w : windows)
                if (!w || !w->windowHandle() || w->windowHandle()->frameMargins().isNull())
                    return false;
            return true;
        },
        20000);
    // The program places again once the frame is known (within half a second).
    QTest::qWait(1500);
    QTextStream out(stdout);
    out << "screen " << QGuiApplication::primaryScreen()->geometry().width() << ' '
        << QGuiApplication::primaryScreen()->geometry().height() << (framed ? "" : " unframed") << '\n';
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue;
        const QRect f = w->frameGeometry();
        out << "frame " << f.x() << ' ' << f.y() << ' ' << f.width() << ' ' << f.height() << ' ' << w->windowTitle()
            << '\n';
    }
    out.flush();
    if (int hold = qEnvironmentVariableIntValue("KAVO_PLACEMENT_HOLD_MS"))
        QTest::qWait(hold); // for a look at the screen
    transfers->RemoveListing(irc, 1);
    delete owner.data();
}
} // namespace

class TestWindowPlacementClient : public QObject
{
    Q_OBJECT
private slots:
    void framesLieOnTheScreen()
    {
        if (qEnvironmentVariableIsSet(ShowingRun)) {
            showAndReport();
            return;
        }
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox or xdotool is not installed");
        XvfbDisplay x;
        QVERIFY2(x.start(Screen), qPrintable(x.error()));
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ShowingRun), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("framesLieOnTheScreen")});
        QVERIFY(run.waitForFinished(TestSupport::WaitLimitMs));
        const QString said = QString::fromLocal8Bit(run.readAllStandardOutput());
        const QString log = said + QString::fromLocal8Bit(run.readAllStandardError());
        QVERIFY2(run.exitCode() == 0, qPrintable(log));
        QVERIFY2(said.contains(QStringLiteral("screen 1280 800\n")), qPrintable(log));

        const QRect screen(QPoint(0, 0), Screen);
        const QRegularExpression frame(QStringLiteral("^frame (-?\\d+) (-?\\d+) (\\d+) (\\d+) (.*)$"),
                                       QRegularExpression::MultilineOption);
        QStringList titles, outside;
        for (const QRegularExpressionMatch& m : frame.globalMatch(said)) {
            const QRect r(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
            titles << m.captured(5);
            if (!screen.contains(r))
                outside << QStringLiteral("%1 at %2,%3 %4x%5")
                               .arg(m.captured(5))
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height());
        }
        QCOMPARE(titles.size(), 4);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestWindowPlacementClient)
#include "tst_windowplacement_client.moc"
