// Every control, toolbar and socket event of the connection window reaches the
// handler named after it, and the three unbound events of the connection reach
// none.

#include "chat/extendedfield.h"
#include "chat/mircstatictext.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "irc/proxysock.h"
#include "platform/controls.h"
#include "platform/toolbar.h"
#include "support/fakedialogs.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <tuple>

namespace {

// Raises one socket event with empty arguments, the way the socket would with a
// line that carries nothing.
template <class R, class... A> void fire(std::function<R(IRCSocket&, A...)>& event, IRCSocket& socket)
{
    // The arguments are value-initialized, so strings are empty, numbers zero and pointers null;
    // they are kept in a tuple so handlers taking non-const references get lvalues.
    std::tuple<std::decay_t<A>...> args{};
    // The socket goes first, then the unpacked arguments.
    std::apply([&](auto&... a) { event(socket, a...); }, args);
}

} // namespace

// Each slot gets a fresh window and no server; socket events and control events are raised
// directly and window->lastHandler shows which handler ran last.
class TestIRCWindowWiring : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        // A new window per test, so bindings made while building it are what each test checks.
        window = new IRCWindow;
    }
    void cleanup()
    {
        // If a handler deleted the window, the QPointer is null here and the delete does nothing.
        delete window.data();
        dialogs.reset();
    }

    void socketEventsReachTheirHandlers_data()
    {
        // One row per bound event, named by the event.
        QTest::addColumn<QString>("event");
        // The 51 bound events: every event E is handled by IRC_E.
        for (const char* e : {"getExternalIP",
                              "Console_Write",
                              "versionRequestReceived",
                              "bannedFromServer",
                              "motdMissing",
                              "userChangedNickReceived",
                              "DCCchatInviteReceived",
                              "DCCchatMsgReceived",
                              "DCCchatConnected",
                              "DCCchatDisconnected",
                              "DCCchatSocketError",
                              "DCCfileInviteReceived",
                              "DCCFileConnected",
                              "DCCFileSentRcvdUpdate",
                              "DCCFileComplete",
                              "DCCFileSocketError",
                              "notChannelOperatorReceived",
                              "inviteOnlyChannelReceived",
                              "areBannedFromChanReceived",
                              "privChatAwayReceived",
                              "kickReceived",
                              "channelBadKeyReceived",
                              "channelsListLoadError",
                              "nickNameInUseError",
                              "whoisTimesReceived",
                              "whoisUserReceived",
                              "actionReceived",
                              "Error",
                              "newUserReceived",
                              "haveBeenKickedReceived",
                              "privChatReceived",
                              "modeChangeReceived",
                              "errorReceived",
                              "networkInfoReceived",
                              "userLeftReceived",
                              "topicReceived",
                              "channelsListEndReceived",
                              "channelsListStart",
                              "channelsListDataReceived",
                              "chatReceived",
                              "whoisChannelReceived",
                              "usersListReceived",
                              "userQuitReceived",
                              "welcomeMsgReceived",
                              "motdEndReceived",
                              "noticeReceived",
                              "Connected",
                              "noSuckNickOrChannelError",
                              "motdDataReceived",
                              "privActionReceived",
                              "DCCchatActionReceived"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }
    void socketEventsReachTheirHandlers()
    {
        QFETCH(QString, event);
        IRCSocket& s = *window->IRC();
        // The table of event callbacks that the window binds to its IRC_ handlers.
        IRCSocketEvents& on = s.on;
        // Each entry raises one event of the table by name.
        const std::map<QString, std::function<void()>> raise = {
#define KAVO_EVENT(E)                                                                                                  \
    {                                                                                                                  \
        QStringLiteral(#E), [&] { fire(on.E, s); }                                                                     \
    }
            KAVO_EVENT(getExternalIP),
            KAVO_EVENT(Console_Write),
            KAVO_EVENT(versionRequestReceived),
            KAVO_EVENT(bannedFromServer),
            KAVO_EVENT(motdMissing),
            KAVO_EVENT(userChangedNickReceived),
            KAVO_EVENT(DCCchatInviteReceived),
            KAVO_EVENT(DCCchatMsgReceived),
            KAVO_EVENT(DCCchatConnected),
            KAVO_EVENT(DCCchatDisconnected),
            KAVO_EVENT(DCCchatSocketError),
            KAVO_EVENT(DCCfileInviteReceived),
            KAVO_EVENT(DCCFileConnected),
            KAVO_EVENT(DCCFileSentRcvdUpdate),
            KAVO_EVENT(DCCFileComplete),
            KAVO_EVENT(DCCFileSocketError),
            KAVO_EVENT(notChannelOperatorReceived),
            KAVO_EVENT(inviteOnlyChannelReceived),
            KAVO_EVENT(areBannedFromChanReceived),
            KAVO_EVENT(privChatAwayReceived),
            KAVO_EVENT(kickReceived),
            KAVO_EVENT(channelBadKeyReceived),
            KAVO_EVENT(channelsListLoadError),
            KAVO_EVENT(nickNameInUseError),
            KAVO_EVENT(whoisTimesReceived),
            KAVO_EVENT(whoisUserReceived),
            KAVO_EVENT(actionReceived),
            KAVO_EVENT(Error),
            KAVO_EVENT(newUserReceived),
            KAVO_EVENT(haveBeenKickedReceived),
            KAVO_EVENT(privChatReceived),
            KAVO_EVENT(modeChangeReceived),
            KAVO_EVENT(errorReceived),
            KAVO_EVENT(networkInfoReceived),
            KAVO_EVENT(userLeftReceived),
            KAVO_EVENT(topicReceived),
            KAVO_EVENT(channelsListEndReceived),
            KAVO_EVENT(channelsListStart),
            KAVO_EVENT(channelsListDataReceived),
            KAVO_EVENT(chatReceived),
            KAVO_EVENT(whoisChannelReceived),
            KAVO_EVENT(usersListReceived),
            KAVO_EVENT(userQuitReceived),
            KAVO_EVENT(welcomeMsgReceived),
            KAVO_EVENT(motdEndReceived),
            KAVO_EVENT(noticeReceived),
            KAVO_EVENT(Connected),
            KAVO_EVENT(noSuckNickOrChannelError),
            KAVO_EVENT(motdDataReceived),
            KAVO_EVENT(privActionReceived),
            KAVO_EVENT(DCCchatActionReceived),
#undef KAVO_EVENT
        };
        // Each data row must have an entry in the map; otherwise the event name is printed.
        QVERIFY2(raise.count(event), qPrintable(event));
        // Cleared first, so a value left from building the window cannot pass the comparison.
        window->lastHandler = nullptr;
        raise.at(event)();
        // The window must survive its handler.
        QVERIFY(window);
        // For the row kickReceived, the handler recorded must be IRC_kickReceived.
        QCOMPARE(QString::fromLatin1(window->lastHandler), QStringLiteral("IRC_") + event);
    }

    // 002, 003, 375 and 312 raise events that the window leaves unbound; the
    // message of the day's lines after 375 still arrive.
    void unboundServerLinesReachNothing_data()
    {
        QTest::addColumn<QString>("line");
        // An empty handler means no handler may run for that line.
        QTest::addColumn<QString>("handler");
        QTest::newRow("002") << ":irc.test 002 me :Your host is irc.test" << QString();
        QTest::newRow("003") << ":irc.test 003 me :This server was created today" << QString();
        QTest::newRow("375") << ":irc.test 375 me :- irc.test Message of the day -" << QString();
        QTest::newRow("312") << ":irc.test 312 me bob irc.test :Test server" << QString();
        QTest::newRow("372 after 375") << ":irc.test 372 me :- hello"
                                       << "IRC_motdDataReceived";
    }
    void unboundServerLinesReachNothing()
    {
        QFETCH(QString, line);
        QFETCH(QString, handler);
        IRCSocket& s = *window->IRC();
        s.ircNick = QStringLiteral("me");
        // The three events that 002, 003, 375 and 312 raise must be unbound.
        QVERIFY(!s.on.serverInfoReceived);
        QVERIFY(!s.on.motdReceived);
        QVERIFY(!s.on.whoisServerReceived);
        // Every line is echoed to the console; apart from that nothing may run.
        s.on.Console_Write = nullptr;
        window->lastHandler = nullptr;
        // The raw line is parsed and dispatched as if the server had sent it.
        s.dispatchLine(line);
        // A null lastHandler converts to an empty string, which equals the rows' empty handler.
        QCOMPARE(QString::fromLatin1(window->lastHandler), handler);
    }

    void controlEventsReachTheirHandlers()
    {
        // The painter's target, for the CellTextPaint events.
        QImage image(10, 10, QImage::Format_ARGB32);
        QPainter g(&image);
        QMenu menu;
        QAction action;
        int result = 0;
        QString reply;
        // A chat view made for a room long after the window was built binds like
        // the layout's own.
        ExtendedField* lateView = window->NewChannelField();
        // The console button serves as the toolbar item passed to IRCToolbar_Action.
        ToolButton* console = window->ConsoleButton;
        QVERIFY(console);

        const struct
        {
            // The name the handler records in lastHandler.
            const char* handler;
            // Raises the control's event with dummy arguments.
            std::function<void()> raise;
        } cases[] = {
            {"TabPanel1_Change", [&] { window->TabPanel1()->Change(*window->TabPanel1()); }},
            {"Channels_KeyDown", [&] { window->Channels()->KeyDown(*window->Channels(), "a"); }},
            {"Channels_CompareRows", [&] { window->Channels()->CompareRows(*window->Channels(), 0, 1, 0, result); }},
            {"Channels_Open", [&] { window->Channels()->Open(*window->Channels()); }},
            {"Channels_DoubleClick", [&] { window->Channels()->DoubleClick(*window->Channels()); }},
            {"Channels_CellTextPaint", [&] { window->Channels()->CellTextPaint(*window->Channels(), g, 0, 0, 0, 0); }},
            {"Channels_SourceText", [&] { window->Channels()->SourceText(*window->Channels(), 0, 0); }},
            {"Channels_ConstructContextualMenu",
             [&] { window->Channels()->ConstructContextualMenu(*window->Channels(), menu, 0, 0); }},
            {"Channels_ContextualMenuAction",
             [&] { window->Channels()->ContextualMenuAction(*window->Channels(), action); }},
            {"PushButton4_Open", [&] { window->PushButton4()->Open(*window->PushButton4()); }},
            {"PushButton4_Action", [&] { window->PushButton4()->Action(*window->PushButton4()); }},
            {"EditField1_KeyDown", [&] { window->EditField1()->KeyDown(*window->EditField1(), "a"); }},
            {"EditField2_TextChange", [&] { window->EditField2()->TextChange(*window->EditField2()); }},
            {"EditField2_Open", [&] { window->EditField2()->Open(*window->EditField2()); }},
            {"PushButton2_Action", [&] { window->PushButton2()->Action(*window->PushButton2()); }},
            {"TextField1_KeyDown", [&] { window->TextField1()->KeyDown(*window->TextField1(), "a"); }},
            {"BevelButton3_Action", [&] { window->BevelButton3()->Action(*window->BevelButton3()); }},
            {"BevelButton2_Open", [&] { window->BevelButton2()->Open(*window->BevelButton2()); }},
            {"BevelButton2_Action", [&] { window->BevelButton2()->Action(*window->BevelButton2()); }},
            {"ListBox1_MouseMove", [&] { window->ListBox1()->MouseMove(*window->ListBox1(), 1, 1); }},
            {"ListBox1_DoubleClick", [&] { window->ListBox1()->DoubleClick(*window->ListBox1()); }},
            {"ListBox1_CellTextPaint", [&] { window->ListBox1()->CellTextPaint(*window->ListBox1(), g, 0, 0, 0, 0); }},
            {"ListBox1_Change", [&] { window->ListBox1()->Change(*window->ListBox1()); }},
            {"ChannelField_ClickedLink", [&] { window->ChannelField(0)->ClickedLink(*window->ChannelField(0), "x"); }},
            {"ChannelField_MouseMove", [&] { window->ChannelField(0)->MouseMove(*window->ChannelField(0), 1, 1); }},
            {"ChannelField_KeyDown", [&] { window->ChannelField(0)->KeyDown(*window->ChannelField(0), "a"); }},
            {"ChannelField_ClickedLink", [&] { lateView->ClickedLink(*lateView, "x"); }},
            {"ChannelField_MouseMove", [&] { lateView->MouseMove(*lateView, 1, 1); }},
            {"ChannelField_KeyDown", [&] { lateView->KeyDown(*lateView, "a"); }},
            {"BevelButton6_Action", [&] { window->BevelButton6()->Action(*window->BevelButton6()); }},
            {"IRCToolbar_Open", [&] { window->IRCToolbar()->Open(*window->IRCToolbar()); }},
            {"IRCToolbar_Action", [&] { window->IRCToolbar()->Action(*window->IRCToolbar(), *console); }},
            {"SOCKS_Connected", [&] { window->SOCKS()->on.Connected(*window->SOCKS()); }},
            {"SOCKS_DataAvailable", [&] { window->SOCKS()->on.DataAvailable(*window->SOCKS()); }},
            {"SOCKS_Error", [&] { window->SOCKS()->handlers.Error(*window->SOCKS(), 61); }},
            {"SOCKS_ProxyConnected", [&] { window->SOCKS()->on.ProxyConnected(*window->SOCKS()); }},
            {"SOCKS_ProxyBadPassword", [&] { window->SOCKS()->on.ProxyBadPassword(*window->SOCKS()); }},
            {"SOCKS_ProxyIncompatibleVersion", [&] { window->SOCKS()->on.ProxyIncompatibleVersion(*window->SOCKS()); }},
            {"MiddleSocket_DataAvailable",
             [&] { window->MiddleSocket()->handlers.DataAvailable(*window->MiddleSocket()); }},
        };
        // The late view repeats three names, so the 39 cases cover 36 distinct handlers.
        QSet<QString> seen;
        for (const auto& c : cases) {
            window->lastHandler = nullptr;
            c.raise();
            // Each case is checked alone, since lastHandler is cleared before it runs.
            QCOMPARE(QString::fromLatin1(window->lastHandler), QString::fromLatin1(c.handler));
            seen.insert(QString::fromLatin1(c.handler));
        }
        QCOMPARE(seen.size(), 36);
        Q_UNUSED(reply);
    }

    // The labels, the console transcript, the topic bar and the lines have no
    // bound events.
    void unboundControlsStayUnbound()
    {
        // The three labels bind none of these events.
        for (Label* l : {window->ChannelsInfo(), window->StaticText1(), window->NumChannels()})
            QVERIFY(!l->Open && !l->KeyDown && !l->MouseMove);
        // The console transcript binds neither key presses nor links.
        QVERIFY(!window->EditField3()->KeyDown && !window->EditField3()->ClickedLink);
        // The topic bar has no Paint handler.
        QVERIFY(!window->topictext()->Paint);
    }

private:
    std::unique_ptr<FakeDialogs> dialogs;
    QPointer<IRCWindow> window;
};

// Creates the application and runs every slot of the test class.
QTEST_MAIN(TestIRCWindowWiring)
#include "tst_ircwindow_wiring.moc"
