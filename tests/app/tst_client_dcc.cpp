// The real program receives a file from irssi: the offer is asked about in the
// program's own question dialog, accepted with the keyboard on a private X
// display, and the saved file matches the sent one by SHA-256.
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/tempdir.h"
#include "support/xvfbdisplay.h"

#include <QCryptographicHash>
#include <QtTest>

using TestSupport::ClientProcess;
using TestSupport::IrcBot;
using TestSupport::XvfbDisplay;

using TestSupport::fileSha256;

class TestClientDCC : public QObject
{
    Q_OBJECT
private slots:
    void fileFromIrssiThroughTheQuestion()
    {
        if (!IrssiPeer::available() || !XvfbDisplay::available())
            QSKIP("irssi, tmux, Xvfb, openbox or xdotool is not installed");
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        NgircdFixture irc;
        QVERIFY2(irc.start(), qPrintable(irc.output()));
        IrcBot bot("watcher", irc.plainPort());
        QVERIFY(bot.connectAndRegister());
        QVERIFY(bot.join("#dcc"));
        IrssiPeer irssi("irpeer");
        QVERIFY2(irssi.start(irc.plainPort()), qPrintable(irssi.output()));

        TestSupport::TempDir folders;
        const QString saveTo = folders.makeFolder("saved");
        QByteArray data(400000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 13 + i / 509);
        const QString sent = folders.writeFile("holiday photos.bin", data);

        ClientProcess client;
        client.useDisplay(x.display());
        client.writeSettings([&] {
            auto net = std::make_shared<IRCNetwork>("Test Net", "127.0.0.1", irc.plainPort(), false);
            net->autoConnect = true;
            net->joinchannels = "#dcc";
            Preferences::Networks = {net};
            Preferences::IRCNick = "kavo";
            Preferences::loadChannelsOnConnect = false;
            Preferences::fileTransferPermission = 0;
            Preferences::SaveFilesTo = saveTo;
        });
        QVERIFY2(client.start(), qPrintable(client.log()));
        QVERIFY2(bot.waitForLine(":kavo!~kavo@127.0.0.1 JOIN :#dcc", 20000), qPrintable(bot.transcript()));

        irssi.type(QStringLiteral("/dcc send kavo \"%1\"").arg(sent));
        // The question comes up modal and in front; Return takes its default
        // button, "Accept". Until it is up, Return lands in an empty input
        // line, which sends nothing.
        const QString saved = saveTo + "/holiday photos.bin";
        const bool received = QTest::qWaitFor(
            [&] {
                if (fileSha256(saved) == fileSha256(sent))
                    return true;
                x.xdotool({"key", "Return"});
                QTest::qWait(700);
                return false;
            },
            40000);
        QVERIFY2(received, qPrintable(client.log() + irssi.output()));
        QVERIFY2(client.quit(), qPrintable(client.log()));
    }
};

QTEST_GUILESS_MAIN(TestClientDCC)
#include "tst_client_dcc.moc"
