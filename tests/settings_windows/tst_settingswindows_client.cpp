// The real client on an X display: a preference and a saved network changed
// through its windows with keys and clicks reach the settings file at quit.

#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using namespace TestSupport;

class TestSettingsWindowsClient : public QObject
{
    Q_OBJECT

private slots:
    void changesThroughTheWindowsAreSavedAtQuit();
};

void TestSettingsWindowsClient::changesThroughTheWindowsAreSavedAtQuit()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));

    ClientProcess client;
    client.writeSettings([] {
        Preferences::IRCNick = QStringLiteral("oldnick");
        Preferences::Networks = {
            std::make_shared<IRCNetwork>(QStringLiteral("Alpha"), QStringLiteral("irc.alpha.example"), 6667, false),
            std::make_shared<IRCNetwork>(QStringLiteral("Beta"), QStringLiteral("irc.beta.example"), 6697, true)};
    });
    client.useDisplay(x.display());
    QVERIFY2(client.start(), qPrintable(client.log()));
    // Brings the window to the front and runs the xdotool command there.
    const auto inWindow = [&](const QString& title, const QStringList& args) {
        const QString id = x.waitForWindow(title);
        return !id.isEmpty() && x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}) &&
               x.xdotool(args);
    };
    const auto why = [&] { return x.error() + QLatin1Char('\n') + client.log(); };

    // Preferences (Ctrl+,): the selected nickname is typed over, then the
    // window is closed with Ctrl+W.
    QVERIFY2(inWindow(QStringLiteral("^New Connection$"), {QStringLiteral("key"), QStringLiteral("ctrl+comma")}),
             qPrintable(why()));
    QVERIFY2(inWindow(QStringLiteral("^Preferences$"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                        QStringLiteral("30"), QStringLiteral("newnick")}),
             qPrintable(why()));
    QVERIFY2(x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")}), qPrintable(why()));

    // Networks (Ctrl+K): a double click on the first row opens the editor,
    // whose name field has the focus; the new name is confirmed with Return.
    QVERIFY2(inWindow(QStringLiteral("^New Connection$"), {QStringLiteral("key"), QStringLiteral("ctrl+k")}),
             qPrintable(why()));
    const QString networks = x.waitForWindow(QStringLiteral("^Networks$"));
    QVERIFY(!networks.isEmpty());
    QVERIFY(x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), networks}));
    // The rows start below the menu bar, the toolbar and the list's header:
    // the window is 402 high without them.
    QString geometry;
    QVERIFY2(x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), networks}, &geometry),
             qPrintable(why()));
    const qsizetype at = geometry.indexOf(QStringLiteral("HEIGHT="));
    QVERIFY2(at >= 0, qPrintable(geometry));
    const int chrome = geometry.mid(at + 7).section(QLatin1Char('\n'), 0, 0).toInt() - 402;
    QVERIFY2(chrome > 0, qPrintable(geometry));
    const int firstRowY = chrome - 2 + 24 + 9;
    QVERIFY(x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), networks, QStringLiteral("60"),
                       QString::number(firstRowY), QStringLiteral("click"), QStringLiteral("--repeat"),
                       QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
    // The editor is a sheet without a title: wait until something other than
    // the networks window is active.
    QString active;
    for (QDeadlineTimer opened(30000); (active.isEmpty() || active == networks) && !opened.hasExpired();) {
        QThread::msleep(50);
        x.xdotool({QStringLiteral("getactivewindow")}, &active);
    }
    QVERIFY2(!active.isEmpty() && active != networks, "the network editor did not open");
    QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    QVERIFY(x.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Renamed")}));
    QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    // The orderly quit on SIGTERM writes the settings file once.
    QVERIFY2(client.quit(), qPrintable(client.log()));
    client.readSettings();
    QCOMPARE(Preferences::IRCNick, QStringLiteral("newnick"));
    QCOMPARE(Preferences::Networks.size(), 2);
    QCOMPARE(Preferences::Networks.at(0)->name, QStringLiteral("Renamed"));
    QCOMPARE(Preferences::Networks.at(0)->address, QStringLiteral("irc.alpha.example"));
    QCOMPARE(Preferences::Networks.at(1)->name, QStringLiteral("Beta"));
    QCOMPARE(Preferences::Networks.at(1)->port, 6697);
}

QTEST_MAIN(TestSettingsWindowsClient)
#include "tst_settingswindows_client.moc"
