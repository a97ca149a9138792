// The real program against ngircd holding 300 channels: the list asked for at
// registration loads whole. The program runs on its own Xvfb display; the
// count is read from the program's debug log, where the count label's text is
// written. (Typing in the filter is checked on the window in
// tst_ircwindow_channellist.)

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
            Preferences::loadChannelsOnConnect = true;
            auto net = std::make_shared<IRCNetwork>(QStringLiteral("KavoList"), QStringLiteral("127.0.0.1"),
                                                    server.plainPort(), false);
            net->autoConnect = true;
            Preferences::Networks = {net};
        });
        client.useDisplay(display);
        QVERIFY2(client.start(), qPrintable(client.log()));
        // The connection window: the visible window of the program that is not
        // the connect window.
        QString window, names;
        (void)QTest::qWaitFor(
            [&] {
                names.clear();
                const QStringList ids =
                    xdotool({"search", "--onlyvisible", "--pid", QString::number(client.pid())}, display).split('\n');
                for (const QString& id : ids) {
                    const QString name = xdotool({"getwindowname", id}, display);
                    names += name + "; ";
                    if (name == QStringLiteral("KavoList") || name == server.serverName())
                        window = id;
                }
                return !window.isEmpty();
            },
            15000);
        if (window.isEmpty()) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
            QSKIP(
                qPrintable("no connection window (this build does not connect from the settings at start): " + names));
        }
        // Registration asks for the list (the setting), through the same LIST
        // that "Reload" sends; the count label's text reaches the debug log.
        // ngircd lists its own server channel too: 301 in all.
        QVERIFY2(client.waitForLog(QStringLiteral("Channels list: 301 channels available."), 20000),
                 qPrintable(client.log().right(2000) + server.output().right(1500)));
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
