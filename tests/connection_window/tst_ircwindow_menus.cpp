// The connection window's Network and Channel menus: which items the enabling
// pass enables and what it writes on them across the connection's states, the
// nick and direction the per-member items carry, and the commands' effect on a
// real ngircd.

#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/toolbar.h"
#include "support/fakedialogs.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "uisupport/menu.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::IrcBot;

namespace {

// Collects every outgoing byte in wire through its writeBytes override, so a test can see what a
// command would send.
class WireSocket : public IRCSocket
{
public:
    QByteArray wire;

protected:
    void writeBytes(const QByteArray& bytes) override { wire += bytes; }
};

// The thirteen items the tests check, in the order of the enabled string and the caption lists.
const QStringList kItems = {"ServerServerMessages",   "ServerChannelslist",  "ServerGoToChannel", "ServerSendMessage",
                            "ServerDirectDCCMessage", "ServerGetWhois",      "ServerSendFile",    "ServerDisconnect",
                            "ChannelChangeTopic",     "ChannelMakeOperator", "ChannelGiveVoice",  "ChannelKick",
                            "ChannelExitChannel"};

} // namespace

class TestIRCWindowMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Builds the shared menu bar once for all cases.
        Menu::instance();
        // The menus ask front for the window in front, so each case decides which window its pass
        // and its dispatch see.
        Menus::instance().setFrontWindowSource([this]() -> QWidget* { return front; });
    }

    // One row per state: connected, registered, the room shown (none, or #room
    // where we are operator or not), the member selected (by nick; alice is an
    // operator, bob voiced, carol neither). Expected: the enabled items (by
    // letter, in kItems order: "1" enabled, "." disabled) and every caption.
    void enablingMatrix_data()
    {
        // connected and registered go straight onto the socket's Connected and weAreGood flags.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("op");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QStringList>("captions");

        const QStringList fresh = {"Server Messages",
                                   "Channels List",
                                   "Go To Channel\u2026",
                                   "Send Message\u2026",
                                   "Direct (DCC) Message\u2026",
                                   "Get Whois\u2026",
                                   "Send File\u2026",
                                   "Connect",
                                   "Change Topic\u2026",
                                   "Make Operator\u2026",
                                   "Give Voice\u2026",
                                   "Kick\u2026",
                                   "Exit Channel"};
        // Offline, only Server Messages and the item at 7 are on, and that item reads Connect.
        QTest::newRow("offline") << false << false << "" << false << ""
                                 << "1......1....." << fresh;
        // Once registered, Send Message loses its ellipsis and the item at 7 reads Disconnect.
        QStringList online = fresh;
        online[3] = "Send Message";
        online[7] = "Disconnect";
        // All eight Network items are on; with no room shown, the five Channel items are off.
        QTest::newRow("registered, console") << true << true << "" << false << ""
                                             << "11111111....." << online;
        // Connected but not registered: Server Messages and Disconnect are on, and so are the
        // Channel items, which follow the shown room.
        QStringList notRegistered = fresh;
        notRegistered[7] = "Disconnect";
        notRegistered[9] = "Make Operator\u2026";
        QTest::newRow("connected only, room, no selection") << true << false << "#room" << true << ""
                                                            << "1......111111" << notRegistered;
        // With alice selected, the per-member captions carry her nick. She is an operator, so the
        // item reads Demote, not Promote.
        const QStringList alice = {"Server Messages",
                                   "Channels List",
                                   "Go To Channel\u2026",
                                   "Send Message to \"alice\"",
                                   "Direct (DCC) Message \"alice\"",
                                   "Get Whois on \"alice\"",
                                   "Send File to \"alice\"",
                                   "Disconnect",
                                   "Change Topic\u2026",
                                   "Demote \"alice\" From Operator",
                                   "Give \"alice\" Voice",
                                   "Kick \"alice\"",
                                   "Exit Channel"};
        // We are not an operator, so Make Operator, Give Voice and Kick are off while Change Topic
        // and Exit Channel stay on.
        QTest::newRow("room, not operator, operator selected") << true << true << "#room" << false << "alice"
                                                               << "111111111...1" << alice;
        // Bob's captions are alice's with the nick swapped, except that bob is voiced and not an
        // operator.
        QStringList bob = alice;
        for (QString& c : bob)
            c.replace("alice", "bob");
        bob[9] = "Promote \"bob\" To Operator";
        bob[10] = "Remove \"bob\" Voice";
        QTest::newRow("room, operator, voiced selected") << true << true << "#room" << true << "bob"
                                                         << "1111111111111" << bob;
        // Registered but the socket is down: no command that needs the server.
        QStringList down = fresh;
        // The socket is down but we are registered: Channels List stays on beside Server Messages,
        // and the item at 7 reads Connect again.
        QTest::newRow("registered, socket down") << false << true << "" << false << ""
                                                 << "11.....1....." << down;
    }
    void enablingMatrix()
    {
        QFETCH(bool, connected);
        QFETCH(bool, registered);
        QFETCH(QString, room);
        QFETCH(bool, op);
        QFETCH(QString, member);
        QFETCH(QString, enabled);
        QFETCH(QStringList, captions);
        // Each row starts from the built captions, because the menu bar outlives every window.
        resetCaptions();
        auto* socket = new WireSocket;
        IRCWindow window(socket);
        front = &window;
        socket->Connected = connected;
        socket->weAreGood = registered;
        // The toolbar's page buttons are the toolbar's business; here the
        // Channels button follows registration.
        window.ChannelsButton->setEnabled(registered);
        if (!room.isEmpty()) {
            ChatRoomClass* r = window.GetChatRoom(room);
            // alice is operator, bob voiced and carol neither. The list fills later, hence the
            // wait for three rows.
            r->applyNames(QStringLiteral("@alice +bob carol"));
            r->selfOperator = op;
            window.ShowChannel(room);
            QTRY_COMPARE(window.ListBox1()->ListCount(), 3);
        }
        // The member is chosen by nick, because the list decides the order of its rows.
        if (!member.isEmpty())
            window.ListBox1()->setListIndex(rowOf(window, member));
        Menus::instance().runEnablingPass(&window);
        QString on;
        QStringList texts;
        for (const QString& name : kItems) {
            // One letter per kItems entry; the offline row, for example, gives 1......1.....
            on += Menus::instance().item(name)->Enabled() ? "1" : ".";
            texts << Menus::instance().item(name)->Text();
        }
        // FileClose is always there while the window is in front.
        QVERIFY(Menus::instance().item("FileClose")->Enabled());
        QCOMPARE(on, enabled);
        QCOMPARE(texts, captions);
        // Clears front while the stack window is still alive.
        front = nullptr;
    }

    // A pass without registration leaves the per-member Network captions and
    // their nicks as the last pass set them; the nick and the direction travel
    // in the items' data, so a caption is never read back.
    void captionsPersistAndCarryTheirNick()
    {
        resetCaptions();
        auto* socket = new WireSocket;
        IRCWindow window(socket);
        front = &window;
        socket->Connected = socket->weAreGood = true;
        ChatRoomClass* room = window.GetChatRoom(QStringLiteral("#room"));
        // alice holds both marks, so both Channel items offer the undo. The captions show that row
        // 0 is hers.
        room->applyNames(QStringLiteral("@+alice bob"));
        room->selfOperator = true;
        window.ShowChannel(QStringLiteral("#room"));
        QTRY_COMPARE(window.ListBox1()->ListCount(), 2);
        window.ListBox1()->setListIndex(0);
        Menus::instance().runEnablingPass(&window);
        QCOMPARE(ChannelMakeOperator()->Text(), QStringLiteral("Demote \"alice\" From Operator"));
        QCOMPARE(ChannelGiveVoice()->Text(), QStringLiteral("Remove \"alice\" Voice"));
        // Reads the nick and the undo flag from an item's data, for example alice/undo.
        const auto data = [](MenuItem* item) {
            const QVariantMap m = item->data().toMap();
            return m.value("nick").toString() + "/" + (m.value("undo").toBool() ? "undo" : "do");
        };
        QCOMPARE(data(ChannelMakeOperator()), QStringLiteral("alice/undo"));
        QCOMPARE(data(ChannelGiveVoice()), QStringLiteral("alice/undo"));
        QCOMPARE(data(ChannelKick()), QStringLiteral("alice/do"));
        QCOMPARE(data(ServerGetWhois()), QStringLiteral("alice/do"));

        // Without registration or a selection, the pass disables Get Whois but keeps its caption
        // naming alice. The Channel items go back to no nick and their plain captions.
        socket->weAreGood = false;
        window.ListBox1()->setListIndex(-1);
        Menus::instance().runEnablingPass(&window);
        QCOMPARE(ServerGetWhois()->Text(), QStringLiteral("Get Whois on \"alice\""));
        QVERIFY(!ServerGetWhois()->Enabled());
        QCOMPARE(data(ChannelKick()), QStringLiteral("/do"));
        QCOMPARE(ChannelKick()->Text(), QStringLiteral("Kick\u2026"));
        front = nullptr;
    }

    // The shown room is found, never made: a stale name creates no room (and no
    // room named "") and enables no operator item.
    void staleShownRoomCreatesNothing()
    {
        auto* socket = new WireSocket;
        IRCWindow window(socket);
        front = &window;
        // A shown room name that no room in Rooms holds.
        window.Visibleroom = QStringLiteral("#gone");
        Menus::instance().runEnablingPass(&window);
        // Change Topic stays enabled, yet dispatching it returns false, makes no room and writes
        // nothing.
        QVERIFY(ChannelChangeTopic()->Enabled());
        QVERIFY(!ChannelKick()->Enabled());
        QVERIFY(window.Rooms.empty());
        QVERIFY(!Menus::instance().dispatch(QStringLiteral("ChannelChangeTopic"), &window));
        QVERIFY(window.Rooms.empty());
        QVERIFY(socket->wire.isEmpty());
        front = nullptr;
    }

    // "Server Messages" and "Channels List" switch pages as the toolbar does.
    void pageCommands()
    {
        FakeDialogs dialogs;
        auto* socket = new WireSocket;
        IRCWindow window(socket);
        front = &window;
        socket->ircServer = QStringLiteral("irc.test");
        window.GetChatRoom(QStringLiteral("#room"));
        window.ShowChannel(QStringLiteral("#room"));
        // Showing a room puts the tab panel on page 2; page 0 holds server messages and page 1 the
        // channels list.
        QCOMPARE(window.TabPanel1()->Value(), 2);
        Menus::instance().dispatch(QStringLiteral("ServerServerMessages"), &window);
        QCOMPARE(window.TabPanel1()->Value(), 0);
        // Moving to the server page clears the shown room, disables Leave and titles the window
        // with the server name.
        QVERIFY(window.Visibleroom.isEmpty());
        QVERIFY(!window.LeaveButton->Enabled());
        QCOMPARE(window.Title(), QStringLiteral("irc.test"));
        // The channel field is hidden, unless the window was never shown at all.
        QVERIFY(!window.ChannelField(0)->isVisible() || !window.isVisible());
        Menus::instance().dispatch(QStringLiteral("ServerChannelslist"), &window);
        QCOMPARE(window.TabPanel1()->Value(), 1);
        QVERIFY(window.ChannelsButton->Pushed());
        front = nullptr;
    }

    // Against ngircd: the topic prompt (colours stripped from the default, at
    // most 400 characters, an empty answer sent as such), Go To Channel and
    // Exit Channel reach the server as a member of the channel sees them.
    void commandsOnTheWire()
    {
        NgircdFixture server;
        // The server's output becomes the failure message.
        QVERIFY2(server.start(), qPrintable(server.output()));
        FakeDialogs dialogs;
        // bob joins first, so he sees kavo's JOIN, TOPIC and PART as any member of the channel
        // would.
        IrcBot bob(QStringLiteral("bob"), server.plainPort());
        QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));
        QVERIFY(bob.join(QStringLiteral("#kavo")));
        QPointer<IRCWindow> window = connectedWindow(server, QStringLiteral("kavo"));
        QVERIFY(window);
        front = window;

        // The answer has no #, yet bob sees a JOIN for #kavo.
        dialogs.answerPrompt(true, QStringLiteral("kavo"));
        Menus::instance().dispatch(QStringLiteral("ServerGoToChannel"), window);
        QVERIFY2(bob.waitForMatch(QRegularExpression(QStringLiteral("^:kavo!\\S+ JOIN :?#kavo"))),
                 qPrintable(bob.transcript()));

        ChatRoomClass* room = window->GetChatRoom(QStringLiteral("#kavo"));
        // Bold and colour codes in the old topic. The literal is split so that the 4 is not read
        // as part of the \x03 escape.
        room->chatTopic = QStringLiteral("\x02old\x02 \x03"
                                         "4topic");
        window->ShowChannel(QStringLiteral("#kavo"));
        dialogs.answerPrompt(true, QStringLiteral("new topic"));
        // An enabling pass runs before the dispatch, as it would before the menu opens.
        Menus::instance().runEnablingPass(window);
        QVERIFY(ChannelChangeTopic()->Enabled());
        Menus::instance().dispatch(QStringLiteral("ChannelChangeTopic"), window);
        const FakeDialogs::Call prompt = dialogs.callsOf(FakeDialogs::Prompt).last();
        QCOMPARE(prompt.message,
                 QStringLiteral("Change the topic below. Existing colors/formatting will be stripped!"));
        // The prompt's default is the old topic with its formatting codes removed.
        QCOMPARE(prompt.extra, QStringLiteral("old topic"));
        QCOMPARE(prompt.maxLength, 400);
        QVERIFY2(bob.waitForMatch(QRegularExpression(QStringLiteral("^:kavo!\\S+ TOPIC #kavo :new topic$"))),
                 qPrintable(bob.transcript()));
        // An empty answer is still sent, as a TOPIC with nothing after the colon.
        dialogs.answerPrompt(true, QString());
        Menus::instance().dispatch(QStringLiteral("ChannelChangeTopic"), window);
        QVERIFY2(bob.waitForMatch(QRegularExpression(QStringLiteral("^:kavo!\\S+ TOPIC #kavo :$"))),
                 qPrintable(bob.transcript()));

        Menus::instance().dispatch(QStringLiteral("ChannelExitChannel"), window);
        QVERIFY2(bob.waitForMatch(QRegularExpression(QStringLiteral("^:kavo!\\S+ PART #kavo"))),
                 qPrintable(bob.transcript()));

        // Disconnect, whatever the caption, ends with the connect window.
        QSignalSpy connectWindowWanted(window.data(), &IRCWindow::connectWindowWanted);
        Menus::instance().dispatch(QStringLiteral("ServerDisconnect"), window);
        // The window deletes itself, which turns the QPointer null.
        QTRY_VERIFY(!window);
        QVERIFY(!connectWindowWanted.isEmpty());
        front = nullptr;
    }

private:
    // The same list as the enabling matrix's fresh captions, except that the item at 7 was built
    // reading Disconnect.
    void resetCaptions()
    {
        // The menu bar is shared: start each case from the captions it was built with.
        const QStringList fresh = {"Server Messages",
                                   "Channels List",
                                   "Go To Channel\u2026",
                                   "Send Message\u2026",
                                   "Direct (DCC) Message\u2026",
                                   "Get Whois\u2026",
                                   "Send File\u2026",
                                   "Disconnect",
                                   "Change Topic\u2026",
                                   "Make Operator\u2026",
                                   "Give Voice\u2026",
                                   "Kick\u2026",
                                   "Exit Channel"};
        for (int i = 0; i < kItems.size(); ++i)
            Menus::instance().item(kItems[i])->setText(fresh[i]);
    }
    // Finds the row whose first cell holds the nick, or returns -1, which setListIndex takes as no
    // selection.
    static int rowOf(IRCWindow& window, const QString& nick)
    {
        for (int r = 0; r < window.ListBox1()->ListCount(); ++r)
            if (window.ListBox1()->Cell(r, 0) == nick)
                return r;
        return -1;
    }
    // Connects a new window to the local ngircd and waits for registration. On timeout it deletes
    // the window and returns null, which callers check.
    IRCWindow* connectedWindow(NgircdFixture& server, const QString& nick)
    {
        auto* window = new IRCWindow;
        IRCSocket* irc = window->IRC();
        irc->ircServer = server.serverName();
        irc->ircNick = nick;
        irc->ircUser = nick;
        irc->ircName = QStringLiteral("KAVO test");
        irc->Address = QStringLiteral("127.0.0.1");
        irc->Port = server.plainPort();
        irc->Connect();
        if (!QTest::qWaitFor([&] { return irc->weAreGood; }, TestSupport::WaitLimitMs)) {
            delete window;
            return nullptr;
        }
        return window;
    }

    // A QPointer, so a destroyed window reads as null to the front-window source.
    QPointer<QWidget> front;
};

QTEST_MAIN(TestIRCWindowMenus)
#include "tst_ircwindow_menus.moc"
