// The real client on an X display with a window manager: a box waits for the
// user while the window it belongs to goes away. A link's box is up in a room
// when the server parts us from the room, or when an operator kicks us and we
// press OK on the kick sheet; a direct chat's Accept/Deny question is up when
// the connection window is closed (Ctrl+W) or disconnected (Network >
// Disconnect). Each time the client keeps running and answers, then quits with
// Ctrl+Q and exit code 0; a chat question goes with its connection, answered
// by the client, and irssi gets no connection. Its error output holds no
// AddressSanitizer report (which a build with -fsanitize=address writes where
// it finds a bad access; the suite runs this test against such a build of the
// client too), and its debug log no note of something the waiting rule ended
// being freed while a box waited. Two networks then have a kick sheet up each,
// and one's window is closed while the other's sheet waits: its socket is
// closed at once and freed only once the waits have returned.
//
// ngircd has no command that parts another user from a channel, so the row
// with the server's PART runs against a scripted server; the others run
// against ngircd, with a bot as the channel's operator and irssi offering the
// direct chat.

#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/xvfbdisplay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavo");
const QString kChannel = QStringLiteral("#waiting");
const QString kChannelWindow = QStringLiteral("^Test Net - #waiting$");
// The program's boxes (alerts, questions, sheets) carry its name as title.
const QString kBox = QStringLiteral("^KAVO IRC$");
const QString kLink = QStringLiteral("https://example.invalid/waiting-box/") + QString(160, u'x');
// Where a click lands in the room's transcript (window coordinates, below the
// menu bar and the toolbar) once links fill it.
constexpr int kTranscriptX = 400;
constexpr int kTranscriptY = 200;
// What the client's debug log says when something a box's code may still use
// was freed while the box waited (the fault itself often goes unseen).
const QString kFreedInAWait = QStringLiteral("was freed while a box waited");

// The box that waits, and what takes its window away meanwhile.
enum class Box
{
    Link,         // a link clicked in a room's transcript: the box with its address
    ChatQuestion, // a direct chat offered: Accept or Deny, on the new chat window
};
enum class Removal
{
    ServerPart,     // the server parts us from the room
    KickThenOk,     // an operator kicks us; OK pressed on the kick sheet
    CloseWindow,    // Ctrl+W on the connection window
    MenuDisconnect, // Network > Disconnect in the connection window
};

} // namespace

Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(Removal)

class TestWaitingBoxesClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> x;
    // Per row: the server (ngircd, or a scripted one), the bot that is the
    // room's operator, irssi, the client.
    std::unique_ptr<NgircdFixture> irc;
    std::unique_ptr<ScriptedServer> scripted;
    std::unique_ptr<IrcBot> bob;
    std::unique_ptr<IrssiPeer> irssi;
    std::unique_ptr<ClientProcess> client;

    QString why()
    {
        QString text = clientReport(client.get(), x.get());
        if (bob)
            text += bob->transcript().right(1200) + QLatin1Char('\n');
        if (scripted)
            text += QString::fromUtf8(scripted->received().right(1200)) + QLatin1Char('\n');
        if (irssi)
            text += irssi->output();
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

    // A line from bob to target (the room, or us), through whichever server
    // the row has.
    void bobSays(const QString& target, const QString& text)
    {
        if (scripted)
            scripted->send(QStringLiteral(":bob!~bob@127.0.0.1 PRIVMSG %1 :%2\r\n").arg(target, text).toUtf8());
        else
            bob->privmsg(target, text);
    }

    // The client in the room: on ngircd, where bob made the room and so is its
    // operator, or on the scripted server, which registers it and lets it in.
    bool startInRoom(bool onScriptedServer)
    {
        client = std::make_unique<ClientProcess>();
        if (onScriptedServer) {
            scripted = std::make_unique<ScriptedServer>();
            if (!startClientJoining(*client, x->display(), scripted->port(), kNick, QStringLiteral("Kavo Waiting"),
                                    kChannel) ||
                !scripted->waitForReceived("USER ", 0, TestSupport::WaitLimitMs))
                return false;
            const QByteArray nick = kNick.toUtf8();
            scripted->send(":irc.test 001 " + nick + " :Welcome\r\n:irc.test 376 " + nick + " :End\r\n");
            if (!scripted->waitForReceived("JOIN " + kChannel.toUtf8(), 0, TestSupport::WaitLimitMs))
                return false;
            scripted->send(":" + nick + "!~" + nick + "@127.0.0.1 JOIN :" + kChannel.toUtf8() + "\r\n:irc.test 353 " +
                           nick + " = " + kChannel.toUtf8() + " :" + nick + " @bob\r\n:irc.test 366 " + nick + " " +
                           kChannel.toUtf8() + " :End of NAMES list\r\n");
        } else {
            irc = std::make_unique<NgircdFixture>();
            if (!irc->start())
                return false;
            bob = std::make_unique<IrcBot>(QStringLiteral("bob"), irc->plainPort());
            if (!bob->connectAndRegister() || !bob->join(kChannel) ||
                !startClientInChannel(*client, x->display(), irc->plainPort(), kNick, QStringLiteral("Kavo Waiting"),
                                      kChannel, *bob))
                return false;
        }
        return !clientWindow(kChannelWindow).isEmpty();
    }

    // Links fill the room's transcript, and a click into it opens the box
    // with the link's address. Its id, or empty when it never came.
    QString openLinkBox()
    {
        const QString window = clientWindow(kChannelWindow);
        if (window.isEmpty())
            return QString();
        for (int i = 0; i < 30; ++i)
            bobSays(kChannel, kLink);
        QString box;
        // Until the lines are shown, the click lands on an empty transcript.
        clientWaitsFor(
            [&] {
                x->activate(window);
                x->click(window, kTranscriptX, kTranscriptY);
                box = clientWindow(kBox, 5000);
                return !box.isEmpty();
            },
            120000);
        return box;
    }

    // A direct chat offered by irssi: its window and the Accept/Deny question
    // come up. The question's id, or empty when it never came.
    QString openChatQuestion()
    {
        irssi = std::make_unique<IrssiPeer>(QStringLiteral("irpeer"));
        if (!irssi->start(irc->plainPort()))
            return QString();
        irssi->type(QStringLiteral("/dcc chat ") + kNick);
        if (clientWindow(QStringLiteral("^DCC: irpeer on Test Net$")).isEmpty())
            return QString();
        const QString box = clientWindow(kBox);
        x->saveScreenIfAsked();
        return box;
    }

    // Presses key in the window (activated first).
    bool keyIn(const QString& window, const QString& key)
    {
        return !window.isEmpty() && x->activate(window) && x->key(key);
    }

    // Network > Disconnect in the window, by the keys alone, so that no font
    // moves a place to click: Alt alone puts the menu bar under the keyboard
    // on its first title (File), Right twice goes on to Network, Down opens
    // it on its first item, Up goes round to its last (Disconnect) and Return
    // chooses it.
    bool chooseDisconnect(const QString& window)
    {
        return !window.isEmpty() && x->activate(window) && x->key(QStringLiteral("alt")) &&
               x->key(QStringLiteral("Right")) && x->key(QStringLiteral("Right")) && x->key(QStringLiteral("Down")) &&
               x->key(QStringLiteral("Up")) && x->key(QStringLiteral("Return"));
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available() || !IrssiPeer::available())
            QSKIP("Xvfb, openbox, xdotool, irssi and tmux are needed (scripts/install-deps.sh)");
        // The run against a sanitizer build must not pass on a plain one.
        if (qEnvironmentVariableIsSet("KAVO_CLIENT_SANITIZED")) {
            QFile exe(ClientProcess::executable());
            QVERIFY2(exe.open(QIODevice::ReadOnly) && exe.readAll().contains("libasan"),
                     qPrintable(ClientProcess::executable() + QStringLiteral(" is not built with AddressSanitizer")));
        }
        x = std::make_unique<XvfbDisplay>();
        QVERIFY2(x->start(), qPrintable(x->error()));
    }

    void cleanup()
    {
        client.reset(); // killed if it still runs
        irssi.reset();
        bob.reset();
        scripted.reset();
        irc.reset();
    }

    void windowGoesWhileABoxWaits_data()
    {
        QTest::addColumn<Box>("box");
        QTest::addColumn<Removal>("removal");
        QTest::newRow("link box, the server parts us") << Box::Link << Removal::ServerPart;
        QTest::newRow("link box, kicked, OK on the sheet") << Box::Link << Removal::KickThenOk;
        QTest::newRow("chat question, Ctrl+W") << Box::ChatQuestion << Removal::CloseWindow;
        QTest::newRow("chat question, Network > Disconnect") << Box::ChatQuestion << Removal::MenuDisconnect;
    }

    void windowGoesWhileABoxWaits()
    {
        QFETCH(Box, box);
        QFETCH(Removal, removal);

        QVERIFY2(startInRoom(removal == Removal::ServerPart), qPrintable(why()));
        if (removal == Removal::CloseWindow) {
            // The connect window comes back once the closed window was the
            // last one shown: the user puts the transfers window away first
            // (Window > File Transfers, Ctrl+1).
            QVERIFY2(keyIn(clientWindow(kChannelWindow), QStringLiteral("ctrl+1")), qPrintable(why()));
            QVERIFY2(clientWaitsFor([&] { return x->visibleWindows(QStringLiteral("^File Transfers$")).isEmpty(); }),
                     qPrintable(why()));
        }
        const QString boxWindow = box == Box::Link ? openLinkBox() : openChatQuestion();
        QVERIFY2(!boxWindow.isEmpty(), qPrintable(QStringLiteral("no box came up\n") + why()));

        // The window goes while the box waits; the client then shows the
        // window that answers the user: bob's private line, or the connect
        // window.
        QString answering = QStringLiteral("^Message: bob on Test Net$");
        switch (removal) {
        case Removal::ServerPart:
            scripted->send(
                (QStringLiteral(":%1!~%1@127.0.0.1 PART %2 :Parted by the server\r\n").arg(kNick, kChannel)).toUtf8());
            break;
        case Removal::KickThenOk: {
            bob->send(QStringLiteral("KICK %1 %2 :Out you go").arg(kChannel, kNick));
            QString sheet;
            QVERIFY2(clientWaitsFor([&] {
                         const QStringList boxes = x->visibleWindows(kBox);
                         for (const QString& id : boxes)
                             if (id != boxWindow)
                                 sheet = id;
                         return !sheet.isEmpty();
                     }),
                     qPrintable(QStringLiteral("no kick sheet came up\n") + why()));
            QVERIFY2(keyIn(sheet, QStringLiteral("Return")), qPrintable(why()));
            break;
        }
        case Removal::CloseWindow:
            QVERIFY2(keyIn(clientWindow(kChannelWindow), QStringLiteral("ctrl+w")), qPrintable(why()));
            answering = QStringLiteral("^New Connection$");
            break;
        case Removal::MenuDisconnect:
            QVERIFY2(chooseDisconnect(clientWindow(kChannelWindow)), qPrintable(why()));
            answering = QStringLiteral("^New Connection$");
            break;
        }
        if (answering.startsWith(QStringLiteral("^Message")))
            bobSays(kNick, QStringLiteral("still there?"));
        const QString shown = clientWindow(answering);
        QVERIFY2(!shown.isEmpty(), qPrintable(QStringLiteral("the client did not go on\n") + why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
        QVERIFY2(!client->log().contains(kFreedInAWait), qPrintable(why()));
        if (box == Box::ChatQuestion) {
            // The question went with its connection, answered by the client
            // itself: no box is left, and irssi never got a connection.
            QVERIFY2(clientWaitsFor([&] { return x->visibleWindows(kBox).isEmpty(); }),
                     qPrintable(QStringLiteral("the chat question stayed\n") + why()));
            QTest::qWait(1000); // a connection made now would show in irssi's window by then
            QVERIFY2(!irssi->screen().contains(QStringLiteral("DCC CHAT connection with")), qPrintable(why()));
        }

        // The user answers what is still waiting, then quits.
        QVERIFY2(clientWaitsFor([&] {
                     const QStringList boxes = x->visibleWindows(kBox);
                     if (boxes.isEmpty())
                         return true;
                     keyIn(boxes.last(), QStringLiteral("Return"));
                     return false;
                 }),
                 qPrintable(why()));
        QVERIFY2(keyIn(shown, QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
        QVERIFY2(!client->log().contains(kFreedInAWait), qPrintable(why()));
    }

    // Two networks, a kick sheet up on each: A's first, then B's inside it.
    // The user answers A, closes A's window (Ctrl+W) while B's sheet still
    // waits, and answers B a few seconds later. A's connection is closed at
    // once (its server sees it end), but its socket may be freed only once
    // both waits have returned: A's own sheet was opened from inside that
    // socket's read, which is still on the stack. The client writes a line to
    // its debug log should a socket be freed while a box waits.
    void socketsOutliveTheWaits()
    {
        scripted = std::make_unique<ScriptedServer>();
        auto other = std::make_unique<ScriptedServer>();
        client = std::make_unique<ClientProcess>();
        client->writeSettings([&] {
            auto a = autoConnectNetwork(scripted->port(), kNick, QStringLiteral("Kavo Waiting"), kChannel);
            a->name = QStringLiteral("Net A");
            auto b = autoConnectNetwork(other->port(), kNick, QStringLiteral("Kavo Waiting"), kChannel);
            b->name = QStringLiteral("Net B");
            Preferences::Networks = {a, b};
            Preferences::switchToChans = true;
            Preferences::loadChannelsOnConnect = false;
        });
        client->useDisplay(x->display());
        QVERIFY2(client->start(), qPrintable(why()));
        const QByteArray nick = kNick.toUtf8();
        const QByteArray room = kChannel.toUtf8();
        for (ScriptedServer* server : {scripted.get(), other.get()}) {
            QVERIFY2(server->waitForReceived("USER ", 0, TestSupport::WaitLimitMs), qPrintable(why()));
            server->send(":irc.test 001 " + nick + " :Welcome\r\n:irc.test 376 " + nick + " :End\r\n");
            QVERIFY2(server->waitForReceived("JOIN " + room, 0, TestSupport::WaitLimitMs), qPrintable(why()));
            server->send(":" + nick + "!~" + nick + "@127.0.0.1 JOIN :" + room + "\r\n:irc.test 353 " + nick + " = " +
                         room + " :" + nick + " @bob\r\n:irc.test 366 " + nick + " " + room +
                         " :End of NAMES list\r\n");
        }
        const QString windowA = clientWindow(QStringLiteral("^Net A - #waiting$"));
        const QString windowB = clientWindow(QStringLiteral("^Net B - #waiting$"));
        QVERIFY2(!windowA.isEmpty() && !windowB.isEmpty(), qPrintable(why()));

        // The kick sheets: A's, then B's while A's waits.
        const QByteArray kick = ":bob!~bob@127.0.0.1 KICK " + room + " " + nick + " :Out you go\r\n";
        scripted->send(kick);
        QString sheetA;
        QVERIFY2(clientWaitsFor([&] {
                     const QStringList boxes = x->visibleWindows(kBox);
                     sheetA = boxes.isEmpty() ? QString() : boxes.last();
                     return !sheetA.isEmpty();
                 }),
                 qPrintable(QStringLiteral("no kick sheet on A\n") + why()));
        other->send(kick);
        QString sheetB;
        QVERIFY2(clientWaitsFor([&] {
                     for (const QString& id : x->visibleWindows(kBox))
                         if (id != sheetA)
                             sheetB = id;
                     return !sheetB.isEmpty();
                 }),
                 qPrintable(QStringLiteral("no kick sheet on B\n") + why()));

        // A answered, then closed while B's sheet waits.
        QVERIFY2(keyIn(sheetA, QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(clientWaitsFor([&] { return !x->visibleWindows(kBox).contains(sheetA); }), qPrintable(why()));
        QVERIFY2(keyIn(windowA, QStringLiteral("ctrl+w")), qPrintable(why()));
        QVERIFY2(clientWaitsFor([&] { return x->visibleWindows(QStringLiteral("^Net A - ")).isEmpty(); }),
                 qPrintable(QStringLiteral("A's window stayed\n") + why()));
        // Closed at once: A's server sees the connection end while B's sheet
        // is still up.
        QVERIFY2(scripted->waitForDisconnected(0, TestSupport::WaitLimitMs), qPrintable(why()));
        QVERIFY2(x->visibleWindows(kBox).contains(sheetB), qPrintable(why()));
        QTest::qWait(4000); // the user takes a while over B's sheet
        QVERIFY2(keyIn(sheetB, QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(clientWaitsFor([&] { return x->visibleWindows(kBox).isEmpty(); }), qPrintable(why()));

        // The client goes on: B's room answers bob's line.
        other->send(":bob!~bob@127.0.0.1 PRIVMSG " + nick + " :still there?\r\n");
        const QString shown = clientWindow(QStringLiteral("^Message: bob on Net B$"));
        QVERIFY2(!shown.isEmpty(), qPrintable(QStringLiteral("the client did not go on\n") + why()));
        QVERIFY2(!client->log().contains(kFreedInAWait), qPrintable(why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
        QVERIFY2(keyIn(shown, QStringLiteral("ctrl+q")), qPrintable(why()));
        QVERIFY2(client->waitForQuit(), qPrintable(why()));
        QVERIFY2(!client->log().contains(kFreedInAWait), qPrintable(why()));
        QVERIFY2(client->sanitizerReport().isEmpty(), qPrintable(client->sanitizerReport()));
    }
};

QTEST_GUILESS_MAIN(TestWaitingBoxesClient)
#include "tst_waitingboxes_client.moc"
