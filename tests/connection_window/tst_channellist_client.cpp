// The real program against ngircd holding 300 channels, driven on an X display
// as a user would: the list asked for at registration loads whole, "Reload"
// fills it again, and typing in the filter narrows it. The count label's text
// is read from the program's debug log, where every update of it is written.

#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;

class TestChannelListClient : public QObject
{
    Q_OBJECT

private slots:
    void reloadFillsTheListAndFilterNarrowsIt();
};

void TestChannelListClient::reloadFillsTheListAndFilterNarrowsIt()
{
    if (!XvfbDisplay::available())
        QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
    XvfbDisplay x;
    QVERIFY2(x.start(), qPrintable(x.error()));

    NgircdFixture::Options options;
    for (int i = 0; i < 300; ++i)
        options.channels.append(
            {QStringLiteral("#Room%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("topic %1").arg(i), {}, {}});
    options.extraLimits << QStringLiteral("MaxListSize = 1000");
    NgircdFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.output()));

    ClientProcess client;
    client.writeSettings([&] {
        Preferences::IRCNick = QStringLiteral("lister");
        Preferences::loadChannelsOnConnect = true;
        auto net = std::make_shared<IRCNetwork>(QStringLiteral("KavoList"), QStringLiteral("127.0.0.1"),
                                                server.plainPort(), false);
        net->autoConnect = true;
        Preferences::Networks = {net};
    });
    client.useDisplay(x.display());
    QVERIFY2(client.start(), qPrintable(client.log()));
    const auto why = [&] { return x.error() + QLatin1Char('\n') + client.log().right(3000); };

    // Registration asks for the list (the setting). ngircd lists its own
    // server channel too: 301 in all.
    const QString all = QStringLiteral("Channels list: 301 channels available.");
    QVERIFY2(client.waitForLog(all, TestSupport::WaitLimitMs), qPrintable(why() + server.output().right(1500)));

    // The connection window, titled after the network. xdotool places the
    // pointer relative to the window's own area (below the frame), which holds
    // the menu bar and the toolbar above the 620 x 400 page area of the
    // layout table; the Reload button and the filter field are anchored to
    // the right (and Reload to the bottom) of that area.
    const QString window = x.waitForWindow(QStringLiteral("^KavoList$"));
    QVERIFY2(!window.isEmpty(), qPrintable(why()));
    QVERIFY2(x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}), qPrintable(why()));
    QString geometry;
    QVERIFY2(x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &geometry),
             qPrintable(why()));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("WIDTH=(\\d+)\\s+HEIGHT=(\\d+)")).match(geometry);
    QVERIFY2(size.hasMatch(), qPrintable(geometry));
    const int width = size.captured(1).toInt(), height = size.captured(2).toInt();
    const int pageTop = height - 400;
    const auto click = [&](int cx, int cy) {
        return x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(cx),
                          QString::number(cy), QStringLiteral("click"), QStringLiteral("1")});
    };

    // "Channels", the second toolbar button, shows the list page.
    QVERIFY2(click(105, pageTop - 32), qPrintable(why()));
    QTest::qWait(300);
    // "Reload" (531, 360, 69 x 20) asks again: the list is emptied and
    // filled anew, so a second load starts and ends with the full count. (The
    // count is also shown while rows arrive, so on a slow machine it can come
    // up more than once per load.)
    const QString loading = QStringLiteral("Channels list: Loading");
    QVERIFY2(click(width - (620 - 565), height - (400 - 370)), qPrintable(why()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     client.waitForLog(QString(), 0); // takes in what the client has written
                     const QString log = client.log();
                     return log.count(loading) == 2 && log.lastIndexOf(all) > log.lastIndexOf(loading);
                 },
                 60000),
             qPrintable(why() + server.output().right(1500)));

    // The filter field (450, 14, 150 x 22): typing narrows the list to
    // #room010 ... #room019, the names matched without regard to case.
    QVERIFY2(click(width - (620 - 525), pageTop + 25), qPrintable(why()));
    QVERIFY2(
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Room01")}),
        qPrintable(why()));
    QVERIFY2(
        client.waitForLog(QStringLiteral("Channels list: 10 channels shown, 301 available."), TestSupport::WaitLimitMs),
        qPrintable(why()));

    QVERIFY2(client.quit(), qPrintable(client.log()));
}

QTEST_GUILESS_MAIN(TestChannelListClient)
#include "tst_channellist_client.moc"
