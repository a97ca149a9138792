#include "connection_window/view/ircwindow.h"

#include "chat/models/chatroomclass.h"
#include "connection_window/view/heldperson.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/dialogs.h"
#include "platform/media.h"
#include "platform/toolbar.h"
#include "platform/yield.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"

#include <QPixmap>

// The registry of the connection's rooms and child windows: the only way to a
// room or a child window by name. Get finds or creates, Find only finds (and
// answers null), Remove forgets. Names compare ASCII letters without regard to
// case.

namespace {

template <class W, class Key> W* findByKey(const QList<W*>& list, const QString& name, Key key)
{
    for (W* w : list) {
        if (w && TextCompare::equals(key(*w), name))
            return w;
        YieldToNextThread();
    }
    return nullptr;
}

// Takes a child window out of its list when it is there; closes it unless it is
// closing already (the usual caller is its own close handler).
template <class W> void removeChild(QList<W*>& list, W* window)
{
    const qsizetype i = list.indexOf(window);
    if (i < 0)
        return;
    list.removeAt(i);
    // Qt ignores a close of a window that is closing already.
    if (window)
        window->close();
}

// Closes every window of a list, first to last. A window's close handler takes
// it out of the list; one that stays (its close was refused) is taken out here,
// so the loop always ends.
template <class W> void closeAll(QList<W*>& list)
{
    while (!list.isEmpty()) {
        W* first = list.first();
        if (first)
            first->close();
        if (!list.isEmpty() && list.first() == first)
            list.removeFirst();
        YieldToNextThread();
    }
}

} // namespace

void IRCWindow::AddStatusText(const QString&)
{
    // Raw lines are shown on the console page, not here.
}

// --- Rooms ---

ChatRoomClass* IRCWindow::FindChatRoom(const QString& channel) const
{
    for (const auto& room : Rooms) {
        if (TextCompare::equals(room->channel, channel))
            return room.get();
        YieldToNextThread();
    }
    return nullptr;
}

ChatRoomClass* IRCWindow::GetChatRoom(const QString& channel)
{
    if (ChatRoomClass* found = FindChatRoom(channel))
        return found;

    auto* view = static_cast<ChannelFieldView*>(NewChannelField());
    auto room = std::make_unique<ChatRoomClass>(static_cast<ChatRoomHost&>(*this), view);
    ChatRoomClass* r = room.get();
    r->channel = channel;
    Rooms.push_back(std::move(room));

    Toolbar* bar = IRCToolbar();
    const QIcon icon = Pictures::icon(Methods::DrawNumberedChatIcon(0, TextCompare::equals(channel, Visibleroom)));
    // The button's name holds the channel; its caption is only shown (a "&" in
    // it stays a "&").
    ToolButton* button = bar->insertButton(bar->Count() - 2, channel, icon, ToolButton::ToggleStyle, channel);
    button->setEnabled(true);
    r->myToolbarItem = button;

    if (Preferences::switchToChans)
        ShowChannel(channel);
    return r;
}

void IRCWindow::RemoveChatRoom(ChatRoomClass* room)
{
    for (auto it = Rooms.begin(); it != Rooms.end(); ++it) {
        if (it->get() == room) {
            const QString channel = room->channel;
            Rooms.erase(it);
            // Members of the room held across a wait are gone with it.
            tellHeldPeople([&](HeldPerson& person) { person.roomGone(channel); });
            return;
        }
        YieldToNextThread();
    }
    Dialogs::instance().alert(QStringLiteral("Invalid room passed to RemoveChatRoom"), this);
}

void IRCWindow::tellHeldPeople(const std::function<void(HeldPerson&)>& tell)
{
    for (HeldPerson* person : std::as_const(heldPeople))
        tell(*person);
}

ChatRoomUserClass* IRCWindow::FindUserClass(ChatRoomClass* room, const QString& nick) const
{
    return room ? room->findMember(nick) : nullptr;
}

ChatRoomClass* IRCWindow::shownRoom() const
{
    return Visibleroom.isEmpty() ? nullptr : FindChatRoom(Visibleroom);
}

// --- Conversations ---

PrivateMessageWindow* IRCWindow::FindPMsg(const QString& nick) const
{
    return findByKey(PMsgs, nick, [](const PrivateMessageWindow& w) { return w.PrivNick; });
}

PrivateMessageWindow* IRCWindow::GetPMsg(const QString& nick, OpenedBy by)
{
    if (PrivateMessageWindow* found = FindPMsg(nick))
        return found;
    auto* w = new PrivateMessageWindow;
    // A conversation through the server has no direct chat to disconnect.
    if (Toolbar* bar = w->Toolbar1(); bar && bar->Count() > 3)
        bar->removeItem(3);
    w->Mom = this;
    w->PrivNick = nick;
    w->SetTitle();
    PMsgs.append(w);
    if (by == OpenedBy::User)
        w->show();
    else
        w->showWithoutActivating();
    return w;
}

void IRCWindow::RemovePMsg(PrivateMessageWindow* window)
{
    removeChild(PMsgs, window);
}

// --- User information ---

UserinfoWindow* IRCWindow::FindUserInfo(const QString& nick) const
{
    return findByKey(UserInfos, nick, [](const UserinfoWindow& w) { return w.nick; });
}

UserinfoWindow* IRCWindow::GetUserInfo(const QString& nick, OpenedBy by)
{
    UserinfoWindow* w = FindUserInfo(nick);
    if (!w) {
        w = new UserinfoWindow;
        w->mom = this;
        w->nick = nick;
        w->SetTitle();
        UserInfos.append(w);
    }
    if (by == OpenedBy::User)
        w->show();
    else
        w->showWithoutActivating();
    return w;
}

void IRCWindow::RemoveUserInfo(UserinfoWindow* window)
{
    removeChild(UserInfos, window);
}

// --- Direct chats ---

PrivateMessageWindow* IRCWindow::FindDCCchat(const QString& nick) const
{
    return findByKey(DCCchats, nick, [](const PrivateMessageWindow& w) { return w.PrivNick; });
}

PrivateMessageWindow* IRCWindow::GetDCCchat(const QString& nick, DCCChatLink*, OpenedBy by)
{
    // The chat's socket is held by the connection under the nick, not here.
    PrivateMessageWindow* w = FindDCCchat(nick);
    if (!w) {
        w = new PrivateMessageWindow;
        w->Mom = this;
        w->PrivNick = nick;
        w->isDCC = true;
        // Typing waits until the chat connects.
        w->EditField1()->setEnabled(false);
        w->SetTitle();
        DCCchats.append(w);
    }
    if (by == OpenedBy::User)
        w->show();
    else
        w->showWithoutActivating();
    return w;
}

void IRCWindow::RemoveDCCchat(PrivateMessageWindow* window)
{
    removeChild(DCCchats, window);
}

// --- Ending ---

void IRCWindow::KillAllChildren()
{
    closeAll(PMsgs);
    closeAll(UserInfos);
    closeAll(DCCchats);
}

void IRCWindow::Disconnect()
{
    // Closed already, by the user while a box of this connection waited.
    if (isClosed())
        return;
    if (irc->Connected)
        irc->sndQuit(Preferences::quitmsg);
    KillAllChildren();
    // Closing deletes the window (and its socket) later, so Disconnect may run
    // inside one of the socket's own events.
    close();
    emit connectWindowWanted();
}
