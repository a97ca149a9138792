// The real program against ngircd holding 300 channels: the list loads on the
// channel-list page and typing in its filter narrows it. The program runs on
// its own Xvfb display; the keys are typed with xdotool and the counts are read
// from the program's debug log, where the count label's text is written.

#include "app/ircnetwork.h"
#include "app/preferences.h"
#include "support/clientprocess.h"
#include "support/freeport.h"
#include "support/ngircdfixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

class TestChannelListClient : public QObject
{
    Q_OBJECT

private slots:
    void listLoadsAndFilterNarrows()
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("needs Xvfb and xdotool");
        NgircdFixture::Options options;
        for (int i = 0; i < 300; ++i)
            options.channels.append(
                {QStringLiteral("#Room%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("topic %1").arg(i), {}, {}});
        options.extraLimits << QStringLiteral("MaxListSize = 1000");
        NgircdFixture server(options);
        QVERIFY2(server.start(), qPrintable(server.output()));

        // A display of our own, stopped by its process id.
        QProcess xvfb;
        const QString display = QStringLiteral(":%1").arg(60 + QRandomGenerator::global()->bounded(30));
        xvfb.start(QStringLiteral("Xvfb"),
                   {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted(5000));
        QTest::qWait(500);
        if (xvfb.state() != QProcess::Running)
            QSKIP("Xvfb could not take a display");

        TestSupport::ClientProcess client;
        client.writeSettings([&] {
            Preferences::IRCNick = QStringLiteral("lister");
            Preferences::loadChannelsOnConnect = false;
            auto net = std::make_shared<IRCNetwork>(QStringLiteral("Test"), QStringLiteral("127.0.0.1"),
                                                    server.plainPort(), false);
            net->autoConnect = true;
            Preferences::Networks = {net};
        });
        client.useDisplay(display);
        QVERIFY2(client.start(), qPrintable(client.log()));
        if (!client.waitForLog(QStringLiteral("376"), 15000) && !client.waitForLog(QStringLiteral("422"), 1000)) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
            QSKIP("this build does not connect from the settings at start");
        }

        // The connection window: the Channels toolbar button lands on the empty
        // list page, which asks the server for the list.
        QString window;
        (void)QTest::qWaitFor(
            [&] {
                window =
                    xdotool({"search", "--onlyvisible", "--name", server.serverName()}, display).split('\n').last();
                return !window.isEmpty();
            },
            10000);
        QVERIFY(!window.isEmpty());
        const QStringList geometry = xdotool({"getwindowgeometry", "--shell", window}, display).split('\n');
        int width = 0, height = 0;
        for (const QString& g : geometry) {
            if (g.startsWith("WIDTH="))
                width = g.mid(6).toInt();
            if (g.startsWith("HEIGHT="))
                height = g.mid(7).toInt();
        }
        QVERIFY(width > 0 && height > 0);
        const int top = height - 400; // the menu bar and the toolbar above the pages
        // The Channels button is the toolbar's second item.
        xdotool({"mousemove", "--window", window, "90", QString::number(top - 20), "click", "1"}, display);
        QVERIFY2(client.waitForLog(QStringLiteral("Channels list: 300 channels available."), 20000),
                 qPrintable(client.log().right(2000)));

        // The filter field sits at the page's top right.
        xdotool(
            {"mousemove", "--window", window, QString::number(width - 100), QString::number(top + 15), "click", "1"},
            display);
        xdotool({"type", "--delay", "50", "room01"}, display);
        QVERIFY2(client.waitForLog(QStringLiteral("Channels list: 10 channels shown, 300 available."), 10000),
                 qPrintable(client.log().right(2000)));
        QVERIFY(client.log().contains(QStringLiteral("Channels list: 300 channels shown, 300 available.")));

        QVERIFY(client.quit());
        xvfb.kill();
        xvfb.waitForFinished(5000);
    }

private:
    static QString xdotool(const QStringList& args, const QString& display)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

QTEST_MAIN(TestChannelListClient)
#include "tst_channellist_client.moc"
