// The real client on an X display with a window manager, on a scripted server,
// where something the client holds changes while one of its boxes waits.
// Channel > Change Topic… in #room, and an operator kicks us (OK on the kick
// sheet) or the server parts us: OK on the prompt sends no TOPIC, and the
// client goes on (while the room stays, it sends the topic). Channel > Kick…
// in #room, and the answer to an earlier JOIN shows #two: the kick is for
// #room, never for #two. Send File in bob's conversation window, and bob
// changes his nick while the chooser is up and eve takes the old one: the
// offer goes to bob's new nick. Send File in bob's conversation window, or
// DCC Chat in his whois window, and bob quits while the chooser or the
// outside-address look-up waits, and eve takes his nick: no offer goes out.
// The same when bob wrote from outside our rooms and eve takes his nick
// while the chooser is up. NickServ refuses the password and quits, or eve
// takes its nick, while the client asks for it again: the password goes
// nowhere.
// Each time the client then quits with Ctrl+Q and exit code 0.

#include "platform/unasked.h"
#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/scriptedserver.h"
#include "support/tempdir.h"
#include "support/xvfbdisplay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QByteArray kNick = "kavo";
const QByteArray kRoom = "#room";
const QString kRoomWindow = QStringLiteral("^Test Net - #room$");
// The program's boxes (alerts, sheets) carry its name as title.
const QString kBox = QStringLiteral("^KAVO IRC$");
// The "Send File" button in a conversation window's toolbar, and "DCC Chat"
// in a whois window's: the second button of each. The toolbars' buttons take
// no keyboard focus and have no shortcut, so they are clicked.
constexpr int kSendFileX = 90;
constexpr int kDccChatX = 90;
constexpr int kToolbarY = 50;

enum class Command
{
    ChangeTopic,
    Kick,
};
enum class Offer
{
    FileFromConversation, // Send File in the conversation window; the chooser waits
    ChatFromWhois,        // DCC Chat in the whois window; the address look-up waits
};
enum class Meanwhile
{
    Nothing,      // the room stays: the command goes out as chosen
    KickedThenOk, // an operator kicks us; OK pressed on the kick sheet
    ServerPart,   // the server parts us
    JoinShowsTwo, // the answer to an earlier JOIN of #two shows #two
};

} // namespace

Q_DECLARE_METATYPE(Offer)
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Meanwhile)

class TestHeldAcrossWaitClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> x;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<ClientProcess> client;
    int syncs = 0;

    QString why()
    {
        QString text = clientReport(client.get(), x.get());
        if (server)
            text += QString::fromUtf8(server->received().right(1500));
        return text;
    }

    bool clientWaitsFor(const std::function<bool()>& ready, int ms = TestSupport::WaitLimitMs)
    {
        return waitWhileRunning(*client, ready, ms);
    }
    QString clientWindow(const QString& titlePattern, int ms = TestSupport::WaitLimitMs)
    {
        return newestWindow(*x, *client, titlePattern, ms);
    }

    // A PING the client answers once it has read everything sent before it.
    bool synced()
    {
        const QByteArray token = "sync" + QByteArray::number(++syncs);
        server->send("PING :" + token + "\r\n");
        return server->waitForReceived("PONG", 0, TestSupport::WaitLimitMs) &&
               server->waitForReceived(token, 0, TestSupport::WaitLimitMs);
    }

    void send(const QByteArray& lines) { server->send(lines); }

    // Our JOIN of channel as the server answers it, with us as its operator.
    void joinAnswer(const QByteArray& channel, const QByteArray& others)
    {
        send(":" + kNick + "!~" + kNick + "@127.0.0.1 JOIN :" + channel + "\r\n:irc.test 353 " + kNick + " = " +
             channel + " :@" + kNick + " " + others + "\r\n:irc.test 366 " + kNick + " " + channel +
             " :End of NAMES list\r\n");
    }

    // identify: the saved network identifies with NickServ, password s3cret.
    bool startInRoom(const QUrl& lookUp = QUrl(), bool identify = false)
    {
        server = std::make_unique<ScriptedServer>();
        client = std::make_unique<ClientProcess>();
        if (!lookUp.isEmpty())
            client->setEnv(QStringLiteral("KAVO_ADDRESS_LOOKUP_URL"), lookUp.toString());
        client->writeSettings([&] {
            auto network = autoConnectNetwork(server->port(), QString::fromUtf8(kNick), QStringLiteral("Kavo Held"),
                                              QString::fromUtf8(kRoom));
            network->identWithNickServ = identify;
            network->nickServPass = identify ? QStringLiteral("s3cret") : QString();
            Preferences::Networks = {network};
            Preferences::switchToChans = true;
            Preferences::loadChannelsOnConnect = false;
        });
        client->useDisplay(x->display());
        if (!client->start() || !server->waitForReceived("USER ", 0, TestSupport::WaitLimitMs))
            return false;
        send(":irc.test 001 " + kNick + " :Welcome\r\n:irc.test 376 " + kNick + " :End\r\n");
        if (!server->waitForReceived("JOIN " + kRoom, 0, TestSupport::WaitLimitMs))
            return false;
        send(":irc.test 332 " + kNick + " " + kRoom + " :the old topic\r\n");
        joinAnswer(kRoom, "carol");
        return !clientWindow(kRoomWindow).isEmpty() && synced();
    }

    // Channel > the item, by the keys alone, so that no font moves a place to
    // click: Alt alone puts the menu bar under the keyboard on its first
    // title (File), Right goes on to Channel (File, Edit, Network, Channel),
    // Down opens it on its first item (Change Topic), Up goes round to the
    // last (Exit Channel) and Up again to Kick, and Return chooses. The
    // prompt's id, or empty when none came.
    QString choose(const QString& window, Command command)
    {
        if (window.isEmpty() || !x->activate(window) || !x->key(QStringLiteral("alt")))
            return QString();
        for (int i = 0; i < 3; ++i)
            if (!x->key(QStringLiteral("Right")))
                return QString();
        if (!x->key(QStringLiteral("Down")))
            return QString();
        const bool keyed =
            command == Command::ChangeTopic || (x->key(QStringLiteral("Up")) && x->key(QStringLiteral("Up")));
        if (!keyed || !x->key(QStringLiteral("Return")))
            return QString();
        QString prompt;
        clientWaitsFor([&] {
            const QString active = x->activeWindow();
            prompt = active != window ? active : QString();
            return !prompt.isEmpty();
        });
        x->saveScreenIfAsked();
        return prompt;
    }

    bool keyIn(const QString& window, const QString& key)
    {
        return !window.isEmpty() && x->activate(window) && x->key(key);
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        x = std::make_unique<XvfbDisplay>();
        QVERIFY2(x->start(), qPrintable(x->error()));
    }

    void cleanup()
    {
        client.reset(); // killed if it still runs
        server.reset();
    }

    void roomChangesWhileThePromptWaits_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QByteArray>("expected"); // sent after OK; empty: nothing for the room
        QTest::newRow("Change Topic, the room stays")
            << Command::ChangeTopic << Meanwhile::Nothing << QByteArray("TOPIC #room :the old topic");
        QTest::newRow("Change Topic, kicked") << Command::ChangeTopic << Meanwhile::KickedThenOk << QByteArray();
        QTest::newRow("Change Topic, parted") << Command::ChangeTopic << Meanwhile::ServerPart << QByteArray();
        QTest::newRow("Kick, JOIN shows #two")
            << Command::Kick << Meanwhile::JoinShowsTwo << QByteArray("KICK #room carol");
    }
    void roomChangesWhileThePromptWaits()
    {
        QFETCH(Command, command);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QByteArray, expected);

        QVERIFY2(startInRoom(), qPrintable(why()));
        const QString room = clientWindow(kRoomWindow);
        const QString prompt = choose(room, command);
        QVERIFY2(!prompt.isEmpty(), qPrintable(QStringLiteral("no prompt came up\n") + why()));
        server->clearReceived();

        switch (meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::KickedThenOk: {
            send(":carol!~carol@127.0.0.1 KICK " + kRoom + " " + kNick + " :Out you go\r\n");
            const QString sheet = clientWindow(kBox);
            QVERIFY2(!sheet.isEmpty(), qPrintable(QStringLiteral("no kick sheet came up\n") + why()));
            QVERIFY2(keyIn(sheet, QStringLiteral("Return")), qPrintable(why()));
            QVERIFY2(clientWaitsFor([&] { return x->visibleWindows(kBox).isEmpty(); }), qPrintable(why()));
            break;
        }
        case Meanwhile::ServerPart:
            send(":" + kNick + "!~" + kNick + "@127.0.0.1 PART " + kRoom + " :Parted by the server\r\n");
            break;
        case Meanwhile::JoinShowsTwo:
            joinAnswer("#two", "dave");
            QVERIFY2(!clientWindow(QStringLiteral("^Test Net - #two$")).isEmpty(), qPrintable(why()));
            break;
        }
        QVERIFY2(synced(), qPrintable(why()));

        // OK on the prompt: the topic as it stands, or the nick typed.
        if (command == Command::Kick)
            QVERIFY2(x->activate(prompt) && x->type(QStringLiteral("carol")), qPrintable(why()));
        QVERIFY2(keyIn(prompt, QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(clientWaitsFor([&] { return !x->visibleWindows(".*").contains(prompt); }),
                 qPrintable(QStringLiteral("the prompt stayed\n") + why()));
        QVERIFY2(synced(), qPrintable(why()));

        const QByteArray received = server->received();
        if (expected.isEmpty())
            QVERIFY2(!received.contains("TOPIC"), received.constData());
        QVERIFY2(!received.contains("#two carol"), received.constData());
        if (!expected.isEmpty())
            QVERIFY2(received.contains(expected), received.constData());
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));

        // The client goes on: it quits as asked, with exit code 0.
        const QStringList windows = x->visibleWindows(QStringLiteral("^Test Net"));
        QVERIFY2(!windows.isEmpty(), qPrintable(why()));
        QVERIFY2(keyIn(windows.last(), QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
    }

    // Send File in bob's conversation window; while the chooser is up, bob
    // becomes bob2 and eve takes the nick bob. The offer goes to bob2, whom
    // the window names now, never to eve.
    void nickChangesWhileTheChooserWaits()
    {
        TempDir files;
        const QString path = files.writeFile(QStringLiteral("secret.txt"), "not for eve");
        QVERIFY2(startInRoom(), qPrintable(why()));
        send(":bob!~bob@127.0.0.1 PRIVMSG " + kNick + " :hello\r\n");
        const QString conversation = clientWindow(QStringLiteral("^Message: bob on Test Net$"));
        QVERIFY2(!conversation.isEmpty(), qPrintable(why()));
        QVERIFY2(x->activate(conversation), qPrintable(why()));
        QVERIFY2(x->click(conversation, kSendFileX, kToolbarY), qPrintable(why()));
        const QString chooser = clientWindow(QStringLiteral("^Select a file to send$"));
        QVERIFY2(!chooser.isEmpty(), qPrintable(QStringLiteral("no chooser came up\n") + why()));

        send(":bob!~bob@127.0.0.1 NICK :bob2\r\n:eve!~eve@127.0.0.1 NICK :bob\r\n");
        QVERIFY2(!clientWindow(QStringLiteral("^Message: bob2 on Test Net$")).isEmpty(), qPrintable(why()));
        QVERIFY2(synced(), qPrintable(why()));
        server->clearReceived();

        QVERIFY2(x->activate(chooser) && x->type(path) && x->key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(server->waitForReceived("DCC SEND secret.txt", 0, TestSupport::WaitLimitMs), qPrintable(why()));
        QVERIFY2(synced(), qPrintable(why()));
        const QByteArray received = server->received();
        QVERIFY2(received.contains("PRIVMSG bob2 :\x01"
                                   "DCC SEND secret.txt "),
                 received.constData());
        QVERIFY2(!received.contains("PRIVMSG bob :"), received.constData());

        QVERIFY2(keyIn(conversation, QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
    }

    // bob, who shares #room with us, sends a private message (or the server
    // answers a whois on him); the offer is made in his window, and while the
    // chooser or the outside-address look-up waits, bob quits and eve takes
    // the nick bob. Or bob writes from outside our rooms (the server tells us
    // of no QUIT of his), and eve, a member of #room, takes the nick bob. The
    // window still says bob, but the person it named is gone: nothing is
    // offered, to eve least of all.
    void personWhoLeftIsGone_data()
    {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<bool>("bobInRoom");
        QTest::addColumn<QByteArray>("meanwhile");
        const QByteArray quitAndTaken = ":bob!~bob@127.0.0.1 QUIT :gone\r\n:eve!~eve@127.0.0.1 NICK :bob\r\n";
        QTest::newRow("Send File, chooser") << Offer::FileFromConversation << true << quitAndTaken;
        QTest::newRow("DCC Chat, address look-up") << Offer::ChatFromWhois << true << quitAndTaken;
        QTest::newRow("Send File, chooser, from outside, nick taken")
            << Offer::FileFromConversation << false << QByteArray(":eve!~eve@127.0.0.1 NICK :bob\r\n");
    }
    void personWhoLeftIsGone()
    {
        QFETCH(Offer, offer);
        QFETCH(bool, bobInRoom);
        QFETCH(QByteArray, meanwhile);
        TempDir files;
        const QString path = files.writeFile(QStringLiteral("secret.txt"), "not for eve");
        // The outside-address page: it takes the connection and says nothing
        // until the test hangs up, so the look-up waits as long as the test
        // needs; the client then falls back to its own address.
        QTcpServer page;
        QVERIFY(page.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> asked;
        const auto takeAsks = [&] {
            while (QTcpSocket* s = page.nextPendingConnection())
                asked.append(s);
            return !asked.isEmpty();
        };
        const auto hangUp = [&] {
            takeAsks();
            for (QTcpSocket* s : std::as_const(asked))
                s->abort();
        };
        QVERIFY2(startInRoom(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(page.serverPort()))), qPrintable(why()));
        if (bobInRoom)
            send(":bob!~bob@127.0.0.1 JOIN :" + kRoom + "\r\n");
        send(":eve!~eve@127.0.0.1 JOIN :" + kRoom + "\r\n");

        QString chooser;
        QString bobsWindow;
        if (offer == Offer::FileFromConversation) {
            send(":bob!~bob@127.0.0.1 PRIVMSG " + kNick + " :hello\r\n");
            bobsWindow = clientWindow(QStringLiteral("^Message: bob on Test Net$"));
            QVERIFY2(!bobsWindow.isEmpty(), qPrintable(why()));
            QVERIFY2(x->activate(bobsWindow) && x->click(bobsWindow, kSendFileX, kToolbarY), qPrintable(why()));
            chooser = clientWindow(QStringLiteral("^Select a file to send$"));
            QVERIFY2(!chooser.isEmpty(), qPrintable(QStringLiteral("no chooser came up\n") + why()));
        } else {
            send(":irc.test 311 " + kNick + " bob ~bob 127.0.0.1 * :Bob\r\n:irc.test 318 " + kNick +
                 " bob :End of WHOIS list\r\n");
            bobsWindow = clientWindow(QStringLiteral("^Whois: bob on Test Net$"));
            QVERIFY2(!bobsWindow.isEmpty(), qPrintable(why()));
            QVERIFY2(x->activate(bobsWindow) && x->click(bobsWindow, kDccChatX, kToolbarY), qPrintable(why()));
            QVERIFY2(clientWaitsFor([&] { return page.waitForNewConnection(100) || takeAsks(); }),
                     qPrintable(QStringLiteral("the address look-up did not begin\n") + why()));
        }

        send(meanwhile);
        QVERIFY2(synced(), qPrintable(why()));
        server->clearReceived();
        if (offer == Offer::FileFromConversation) {
            QVERIFY2(x->activate(chooser) && x->type(path) && x->key(QStringLiteral("Return")), qPrintable(why()));
            QVERIFY2(clientWaitsFor([&] { return !x->visibleWindows(".*").contains(chooser); }),
                     qPrintable(QStringLiteral("the chooser stayed\n") + why()));
        }
        hangUp();

        // Keys wait while the client waits: the QUIT of Ctrl+Q comes after
        // anything the offer would have sent. A look-up that begins after the
        // chooser (a file offered after all) is hung up on too.
        QVERIFY2(keyIn(bobsWindow, QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         hangUp();
                         return server->received().contains("QUIT");
                     },
                     30000),
                 qPrintable(QStringLiteral("no QUIT after Ctrl+Q\n") + why()));
        const QByteArray received = server->received();
        QVERIFY2(!received.contains("DCC"), received.constData());
        QVERIFY2(!received.contains("PRIVMSG bob :"), received.constData());
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
        qDeleteAll(asked);
    }

    // NickServ refuses the password, and while the client asks for it again
    // NickServ quits and eve takes its nick: the new password goes nowhere
    // (the server would hand it to eve). While NickServ stays, it gets it.
    void nickServWhoGoesGetsNoPassword_data()
    {
        QTest::addColumn<QByteArray>("meanwhile");
        QTest::newRow("NickServ stays") << QByteArray();
        QTest::newRow("quit, then nick taken")
            << QByteArray(":NickServ!s@services QUIT :split\r\n:eve!~eve@127.0.0.1 NICK :NickServ\r\n");
        QTest::newRow("nick taken") << QByteArray(":eve!~eve@127.0.0.1 NICK :NickServ\r\n");
    }
    void nickServWhoGoesGetsNoPassword()
    {
        QFETCH(QByteArray, meanwhile);
        QVERIFY2(startInRoom(QUrl(), true), qPrintable(why()));
        const QString room = clientWindow(kRoomWindow);
        send(":NickServ!s@services NOTICE " + kNick + " :Please choose a different nickname, or identify\r\n");
        QVERIFY2(server->waitForReceived("PRIVMSG NickServ :IDENTIFY s3cret", 0, TestSupport::WaitLimitMs),
                 qPrintable(why()));
        send(":eve!~eve@127.0.0.1 JOIN :" + kRoom + "\r\n");
        send(":NickServ!s@services NOTICE " + kNick + " :Password Incorrect\r\n");
        // The prompt has no title of its own: it is the window that takes the
        // keyboard from the room.
        QString prompt;
        clientWaitsFor([&] {
            const QString active = x->activeWindow();
            prompt = active != room ? active : QString();
            return !prompt.isEmpty();
        });
        QVERIFY2(!prompt.isEmpty(), qPrintable(QStringLiteral("no password prompt came up\n") + why()));

        send(meanwhile);
        QVERIFY2(synced(), qPrintable(why())); // answered behind the prompt: the lines are in
        server->clearReceived();
        // A prompt the server raised takes keys only once it has been up a
        // while and the keyboard has been quiet.
        QTest::qWait(Unasked::QuietMicroseconds / 1000 + 500);
        QVERIFY2(x->activate(prompt) && x->type(QStringLiteral("n3w")) && x->key(QStringLiteral("Return")),
                 qPrintable(why()));
        QVERIFY2(clientWaitsFor([&] { return !x->visibleWindows(".*").contains(prompt); }),
                 qPrintable(QStringLiteral("the prompt stayed\n") + why()));
        QVERIFY2(synced(), qPrintable(why()));
        const QByteArray received = server->received();
        if (meanwhile.isEmpty())
            QVERIFY2(received.contains("PRIVMSG NickServ :IDENTIFY n3w\r\n"), received.constData());
        else
            QVERIFY2(!received.contains("n3w"), received.constData());

        QVERIFY2(keyIn(room, QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
    }
};

QTEST_GUILESS_MAIN(TestHeldAcrossWaitClient)
#include "tst_heldacrosswait_client.moc"
