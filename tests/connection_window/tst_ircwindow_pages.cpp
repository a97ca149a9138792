// The toolbar and its pages, the shown room, unread badges and the chat sound,
// and the registry of rooms and child windows, driven on a real window whose
// socket talks to a scripted server.

#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/scriptedserver.h"
#include "uisupport/methods.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

class CountingSound : public ChatSoundPlayer
{
public:
    int played = 0;
    void playChatSound() override { ++played; }
};

QImage iconImage(const ToolButton* b)
{
    return b->Icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage badge(qint64 count)
{
    return QPixmap::fromImage(Methods::DrawNumberedChatIcon(count, false))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestIRCWindowPages : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        savedSwitch = Preferences::switchToChans;
        savedSounds = Preferences::SoundsEnabled;
        savedQuit = Preferences::quitmsg;
        Preferences::switchToChans = false;
        Preferences::SoundsEnabled = true;
        window = new IRCWindow;
        window->IRC()->ircServer = QStringLiteral("irc.test");
    }
    void cleanup()
    {
        delete window.data();
        Preferences::switchToChans = savedSwitch;
        Preferences::SoundsEnabled = savedSounds;
        Preferences::quitmsg = savedQuit;
        dialogs.reset();
    }

    void toolbarIsBuiltOnOpen()
    {
        Toolbar* bar = window->IRCToolbar();
        QCOMPARE(captions(), (QStringList{"Console", "Channels", "", "", "Leave"}));
        QCOMPARE(bar->item(2)->style(), ToolButton::FlexibleSpace);
        QCOMPARE(bar->item(3)->style(), ToolButton::FlexibleSpace);
        QVERIFY(window->ConsoleButton->Pushed() && window->ConsoleButton->Enabled());
        QVERIFY(!window->ChannelsButton->Enabled());
        QCOMPARE(window->LeaveButton->style(), ToolButton::PushStyle);
        QVERIFY(!window->LeaveButton->Enabled());
    }

    // Room buttons stand between the two spaces in creation order; a second
    // get finds the room without a second button.
    void roomButtonsKeepTheirOrder()
    {
        ChatRoomClass* a = window->GetChatRoom("#a");
        window->GetChatRoom("#b");
        window->GetChatRoom("#c");
        QCOMPARE(window->GetChatRoom("#A"), a);
        QCOMPARE(captions(), (QStringList{"Console", "Channels", "", "#a", "#b", "#c", "", "Leave"}));
        window->ClearOffChannel("#b");
        QCOMPARE(captions(), (QStringList{"Console", "Channels", "", "#a", "#c", "", "Leave"}));
        window->GetChatRoom("#d");
        QCOMPARE(captions(), (QStringList{"Console", "Channels", "", "#a", "#c", "#d", "", "Leave"}));
        QCOMPARE(window->Rooms.size(), size_t(3));
        QVERIFY(!window->FindChatRoom("#b"));
        QVERIFY(window->FindChatRoom("#C"));
        // A new room stays hidden unless the setting says to switch.
        QVERIFY(window->Visibleroom.isEmpty());
        QVERIFY(!window->roomButton(a)->Pushed());
        QCOMPARE(iconImage(window->roomButton(a)), badge(0));
    }

    // The page state machine: after each step, the page, the shown room, the
    // pushed button, the Leave button and the title.
    void pageStateMachine()
    {
        window->GetChatRoom("#a");
        window->GetChatRoom("#b");
        const struct
        {
            const char* step;
            int page;
            const char* shown;
            const char* pushed;
            bool leave;
            const char* title;
        } steps[] = {
            {"start", 0, "", "Console", false, "Brackenhollows IRC"},
            {"#a", 2, "#a", "#a", true, "irc.test - #a"},
            {"#a", 2, "#a", "#a", true, "irc.test - #a"},
            {"Channels", 1, "", "Channels", false, "irc.test"},
            {"#b", 2, "#b", "#b", true, "irc.test - #b"},
            {"#a", 2, "#a", "#a", true, "irc.test - #a"},
            {"Console", 0, "", "Console", false, "irc.test"},
            {"Console", 0, "", "Console", false, "irc.test"},
            {"#b", 2, "#b", "#b", true, "irc.test - #b"},
            {"clear #a", 2, "#b", "#b", true, "irc.test - #b"},
            {"clear #nothing", 2, "#b", "#b", true, "irc.test - #b"},
            {"clear #b", 1, "", "Channels", false, "irc.test"},
        };
        window->ChannelsButton->setEnabled(true);
        for (const auto& s : steps) {
            const QString step = QString::fromLatin1(s.step);
            if (step.startsWith("clear "))
                window->ClearOffChannel(step.mid(6));
            else if (step != "start")
                QVERIFY2(window->IRCToolbar()->click(step), s.step);
            QCOMPARE(window->TabPanel1()->Value(), s.page);
            QCOMPARE(window->Visibleroom, QString::fromLatin1(s.shown));
            QCOMPARE(pushedCaption(), QString::fromLatin1(s.pushed));
            QCOMPARE(window->LeaveButton->Enabled(), s.leave);
            QCOMPARE(window->Title(), QString::fromLatin1(s.title));
            // Only the shown room's view is visible.
            for (const auto& room : window->Rooms) {
                auto* view = dynamic_cast<QWidget*>(room->baseField);
                QCOMPARE(!view->isHidden(), room->channel == window->Visibleroom);
            }
        }
        QVERIFY(window->Rooms.empty());
        QCOMPARE(window->controlSet("ChannelField").size(), 1);
    }

    // The console's keyboard is its command field, when the window opens and
    // each time Server Messages comes back to it: a command typed at once
    // goes to the server, not into the transcript, which takes no typing.
    void consoleTypesIntoItsCommandField()
    {
        ScriptedServer server;
        connectTo(server);
        window->GetChatRoom("#a");
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        for (const char* way : {"opened", "Server Messages"}) {
            if (QLatin1String(way) == QLatin1String("Server Messages")) {
                QVERIFY(window->IRCToolbar()->click("#a"));
                QCOMPARE(window->TabPanel1()->Value(), 2);
                Menus::instance().dispatch(QStringLiteral("ServerServerMessages"), window);
                QCOMPARE(window->TabPanel1()->Value(), 0);
            }
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->TextField1()));
            const QByteArray line = QByteArray("PING ") + way;
            QTest::keyClicks(QApplication::focusWidget(), "/quote " + QString::fromLatin1(line));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(server.waitForReceived(line + "\r\n"));
        }
    }

    void switchToChansShowsANewRoom()
    {
        Preferences::switchToChans = true;
        ChatRoomClass* a = window->GetChatRoom("#a");
        QCOMPARE(window->Visibleroom, QStringLiteral("#a"));
        QVERIFY(window->roomButton(a)->Pushed());
        window->GetChatRoom("#b");
        QCOMPARE(window->Visibleroom, QStringLiteral("#b"));
        // Getting an existing room does not show it.
        window->GetChatRoom("#a");
        QCOMPARE(window->Visibleroom, QStringLiteral("#b"));
    }

    // Captions show "&" as it stands, and the channel is found by its name, not
    // by the caption Qt draws.
    void ampersandInChannelNames()
    {
        ChatRoomClass* room = window->GetChatRoom("&local&chan");
        ToolButton* b = window->roomButton(room);
        QCOMPARE(b->Caption(), QStringLiteral("&local&chan"));
        QVERIFY(window->IRCToolbar()->click(b));
        QCOMPARE(window->Visibleroom, QStringLiteral("&local&chan"));
        QCOMPARE(window->Title(), QStringLiteral("irc.test - &local&chan"));
        window->ClearOffChannel("&local&chan");
        QVERIFY(window->Rooms.empty());
    }

    // Leave sends PART for the shown room and clears it at once; the server's
    // later echo finds no room.
    void leaveSendsPart()
    {
        ScriptedServer server;
        connectTo(server);
        if (QTest::currentTestFailed())
            return;
        window->GetChatRoom("#x");
        window->GetChatRoom("#y");
        window->ShowChannel("#x");
        server.clearReceived();
        QVERIFY(window->IRCToolbar()->click(window->LeaveButton));
        QVERIFY(server.waitForReceived("PART #x\r\n"));
        QCOMPARE(window->TabPanel1()->Value(), 1);
        QVERIFY(!window->FindChatRoom("#x"));
        QVERIFY(window->FindChatRoom("#y"));
        QCOMPARE(pushedCaption(), QStringLiteral("Channels"));
        QTest::qWait(50);
        // Landing on the empty channel list asks for the list.
        QCOMPARE(server.received(), QByteArray("PART #x\r\nLIST\r\n"));
    }

    // Lines into a hidden room count on its button; showing it clears the count.
    // The chat sound plays only for the shown room.
    void unreadBadgeAndSound()
    {
        CountingSound sound;
        window->setChatSoundPlayer(&sound);
        ChatRoomClass* shown = window->GetChatRoom("#shown");
        ChatRoomClass* hidden = window->GetChatRoom("#hidden");
        window->ShowChannel("#shown");
        for (int i = 1; i <= 3; ++i) {
            hidden->AddChat("bob", "hi", false);
            QCOMPARE(hidden->unreadMsgs, i);
            QCOMPARE(iconImage(window->roomButton(hidden)), badge(i));
        }
        QCOMPARE(sound.played, 0);
        // The badge is drawn again only when what it shows changes: a burst
        // into a hidden room does not draw it per line ("999+" from 1000 on).
        const qint64 drawnAt3 = window->roomButton(hidden)->Icon().cacheKey();
        hidden->unreadMsgs = 998;
        hidden->AddChat("bob", "hi", false);
        QCOMPARE(iconImage(window->roomButton(hidden)), badge(999));
        QVERIFY(window->roomButton(hidden)->Icon().cacheKey() != drawnAt3);
        hidden->AddChat("bob", "hi", false);
        const qint64 drawnAt1000 = window->roomButton(hidden)->Icon().cacheKey();
        QCOMPARE(iconImage(window->roomButton(hidden)), badge(1000));
        for (int i = 0; i < 50; ++i)
            hidden->AddChat("bob", "hi", false);
        QCOMPARE(hidden->unreadMsgs, 1050);
        QCOMPARE(window->roomButton(hidden)->Icon().cacheKey(), drawnAt1000);
        shown->AddChat("bob", "hi", false);
        shown->AddEmote("me", "waves", true);
        QCOMPARE(sound.played, 2);
        QCOMPARE(shown->unreadMsgs, 0);
        Preferences::SoundsEnabled = false;
        shown->AddChat("bob", "hi", false);
        QCOMPARE(sound.played, 2);

        window->ShowChannel("#hidden");
        QCOMPARE(hidden->unreadMsgs, 0);
        QCOMPARE(iconImage(window->roomButton(hidden)), badge(0));
        window->setChatSoundPlayer(nullptr);
    }

    // The member list follows the shown room: rebuilt on showing, rows placed
    // while shown, untouched for hidden rooms; NAMES bursts rebuild once.
    void memberListFollowsTheShownRoom()
    {
        ChatRoomClass* a = window->GetChatRoom("#a");
        ChatRoomClass* b = window->GetChatRoom("#b");
        a->applyNames("@op +v plain");
        b->applyNames("x y");
        window->ShowChannel("#a");
        StripedListbox* list = window->ListBox1();
        QCOMPARE(rows(), (QStringList{"op", "v", "plain"}));
        QVERIFY(list->CellBold(0, 0) && !list->CellItalic(0, 0));
        QVERIFY(list->CellItalic(1, 0) && !list->CellBold(1, 0));
        b->addMember("z", true, false);
        a->addMember("new", false, true);
        QCOMPARE(rows(), (QStringList{"op", "new", "v", "plain"}));
        list->setListIndex(2);
        a->SetOperator("v", true);
        QCOMPARE(rows(), (QStringList{"op", "v", "new", "plain"}));
        QCOMPARE(list->ListIndex(), 1);
        // Two NAMES lines in one read: nothing until the read is done, then one rebuild.
        a->applyNames("@op +v plain new");
        a->applyNames("late1 late2");
        QCOMPARE(list->ListCount(), 4);
        QTRY_COMPARE(list->ListCount(), 6);
        QCOMPARE(rows(), (QStringList{"op", "v", "late1", "late2", "new", "plain"}));
        window->ShowChannel("#b");
        QCOMPARE(rows(), (QStringList{"z", "x", "y"}));
    }

    // A room cleared from inside its own chat view's key event: the view goes
    // once the event has returned.
    void clearingARoomInsideItsViewsEvent()
    {
        ChatRoomClass* room = window->GetChatRoom("#x");
        window->ShowChannel("#x");
        window->show();
        QPointer<QWidget> view = dynamic_cast<QWidget*>(room->baseField);
        auto* field = static_cast<ExtendedField*>(view.data());
        field->KeyDown = [this](TextArea&, const QString&) {
            window->ClearOffChannel("#x");
            return true;
        };
        QTest::keyClick(field, Qt::Key_A);
        QVERIFY(window->Rooms.empty());
        QTRY_VERIFY(!view);
        QCOMPARE(window->TabPanel1()->Value(), 1);
    }

    // The room on view is looked up without creating one: the Console button
    // with a stale name leaves the registry alone.
    void shownRoomIsNeverCreated()
    {
        window->Visibleroom = QString();
        QVERIFY(window->IRCToolbar()->click(window->ConsoleButton));
        window->ChannelsButton->setEnabled(true);
        QVERIFY(window->IRCToolbar()->click(window->ChannelsButton));
        QVERIFY(window->Rooms.empty());
        QVERIFY(!window->shownRoom());
        QVERIFY(!window->FindUserClass(nullptr, "bob"));
        window->LeaveVisibleChannel(); // nothing shown: nothing to leave
        QVERIFY(window->Rooms.empty());
    }

    void removeUnknownRoomIsReported()
    {
        ChatRoomClass* room = window->GetChatRoom("#a");
        ChatRoomClass stranger(*room->roomwindow, nullptr);
        window->RemoveChatRoom(&stranger);
        QCOMPARE(dialogs->count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs->last().message, QStringLiteral("Invalid room passed to RemoveChatRoom"));
        QCOMPARE(window->Rooms.size(), size_t(1));
    }

    // Conversations, direct chats and user information windows: get, find,
    // remove, titles, and closing takes a window out of its list.
    void childWindows()
    {
        PrivateMessageWindow* bob = window->GetPMsg("bob");
        PrivateMessageWindow* carol = window->GetPMsg("carol");
        QCOMPARE(window->GetPMsg("BOB"), bob);
        QCOMPARE(window->PMsgs.size(), 2);
        QCOMPARE(bob->Title(), QStringLiteral("Message: bob on irc.test"));
        QCOMPARE(bob->Toolbar1()->Count(), 3); // no Disconnect for a query
        QVERIFY(bob->isVisible());

        PrivateMessageWindow* chat = window->GetDCCchat("bob", nullptr);
        QVERIFY(chat != bob);
        QVERIFY(chat->isDCC);
        QCOMPARE(chat->Title(), QStringLiteral("DCC: bob on irc.test"));
        QCOMPARE(chat->Toolbar1()->item(3)->Caption(), QStringLiteral("Disconnect"));
        QVERIFY(!chat->EditField1()->isEnabled());
        QCOMPARE(window->FindPMsg("bob"), bob);
        QCOMPARE(window->FindDCCchat("bob"), chat);
        QVERIFY(!window->FindDCCchat("carol"));

        UserinfoWindow* info = window->GetUserInfo("bob");
        QCOMPARE(info->Title(), QStringLiteral("Whois: bob on irc.test"));
        info->hide();
        QCOMPARE(window->GetUserInfo("bob"), info);
        QVERIFY(info->isVisible()); // shown again
        QCOMPARE(window->FindUserInfo("Bob"), info);

        // Closing by the user: the window leaves its list, the others keep their order.
        PrivateMessageWindow* dave = window->GetPMsg("dave");
        carol->close();
        QCOMPARE(window->PMsgs, (QList<PrivateMessageWindow*>{bob, dave}));
        info->close();
        QVERIFY(window->UserInfos.isEmpty());
        window->RemovePMsg(carol); // not listed any more: nothing happens
        QCOMPARE(window->PMsgs.size(), 2);
    }

    void killAllChildrenClosesInOrder()
    {
        window->KillAllChildren(); // nothing open: nothing happens
        QStringList closed;
        auto record = [&](KWindow& w) { closed << w.Title(); };
        window->GetDCCchat("d1", nullptr)->Close = record;
        window->GetUserInfo("u1")->Close = record;
        window->GetPMsg("p1")->Close = record;
        window->GetPMsg("p2")->Close = record;
        window->GetUserInfo("u2")->Close = record;
        window->KillAllChildren();
        QCOMPARE(closed, (QStringList{"Message: p1 on irc.test", "Message: p2 on irc.test", "Whois: u1 on irc.test",
                                      "Whois: u2 on irc.test", "DCC: d1 on irc.test"}));
        QVERIFY(window->PMsgs.isEmpty() && window->UserInfos.isEmpty() && window->DCCchats.isEmpty());

        // A window that refuses to close still leaves the list, so the loop ends.
        PrivateMessageWindow* stubborn = window->GetPMsg("stubborn");
        stubborn->CancelClose = [](KWindow&) { return true; };
        window->KillAllChildren();
        QVERIFY(window->PMsgs.isEmpty());
        QVERIFY(stubborn->isVisible());
        delete stubborn;
    }

    // Without a connection Disconnect sends nothing, still closes the window and
    // its children, and asks for the connect window.
    void disconnectWhileNotConnected()
    {
        QPointer<PrivateMessageWindow> bob = window->GetPMsg("bob");
        QSignalSpy connectWindowWanted(window.data(), &IRCWindow::connectWindowWanted);
        window->Disconnect();
        QVERIFY(window->PMsgs.isEmpty());
        QVERIFY(!connectWindowWanted.isEmpty());
        QTRY_VERIFY(!window);
        QTRY_VERIFY(!bob);
    }

    // Run inside one of the socket's own events, Disconnect sends its QUIT once
    // and the window (with the socket) goes only after the event has returned.
    void disconnectInsideASocketEvent()
    {
        ScriptedServer server;
        connectTo(server);
        if (QTest::currentTestFailed())
            return;
        Preferences::quitmsg = QStringLiteral("see you");
        bool alive = false;
        QSignalSpy connectWindowWanted(window.data(), &IRCWindow::connectWindowWanted);
        window->IRC()->on.errorReceived = [&](IRCSocket& s, const QString&, const QVariant&) {
            window->Disconnect();
            alive = !s.Connected && window;
        };
        server.clearReceived();
        server.send("ERROR :Closing link\r\n");
        QTRY_VERIFY(!window);
        QVERIFY(alive);
        QVERIFY(!connectWindowWanted.isEmpty());
        QVERIFY(server.waitForDisconnected());
        QCOMPARE(server.received(), QByteArray("QUIT :see you\r\n"));
    }

private:
    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < window->IRCToolbar()->Count(); ++i)
            out << window->IRCToolbar()->item(i)->Caption();
        return out;
    }
    QString pushedCaption() const
    {
        QString pushed;
        for (int i = 0; i < window->IRCToolbar()->Count(); ++i)
            if (window->IRCToolbar()->item(i)->Pushed())
                pushed += window->IRCToolbar()->item(i)->Caption();
        return pushed;
    }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < window->ListBox1()->ListCount(); ++i)
            out << window->ListBox1()->List(i);
        return out;
    }
    void connectTo(ScriptedServer& server)
    {
        IRCSocket* irc = window->IRC();
        irc->ircNick = QStringLiteral("me");
        irc->ircUser = QStringLiteral("me");
        irc->ircName = QStringLiteral("Me");
        irc->Address = QStringLiteral("127.0.0.1");
        irc->Port = server.port();
        irc->Connect();
        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForReceived("USER"));
        QTRY_VERIFY(irc->Connected);
    }

    std::unique_ptr<FakeDialogs> dialogs;
    QPointer<IRCWindow> window;
    bool savedSwitch = false;
    bool savedSounds = true;
    QString savedQuit;
};

QTEST_MAIN(TestIRCWindowPages)
#include "tst_ircwindow_pages.moc"
