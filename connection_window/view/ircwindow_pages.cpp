#include "connection_window/view/ircwindow.h"

#include "chat/mircstatictext.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/controls.h"
#include "platform/media.h"
#include "platform/toolbar.h"
#include "platform/yield.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/resources.h"

#include <QPixmap>
#include <QTimer>
#include <algorithm>

// The toolbar, the three pages and the shown room, the room page's geometry,
// and the window's side of the room model (ChatRoomHost).

namespace {

constexpr int kConsolePage = 0;
constexpr int kListPage = 1;
constexpr int kRoomPage = 2;

QIcon chatIcon(qint64 count, bool shown)
{
    return Pictures::icon(Methods::DrawNumberedChatIcon(count, shown));
}

// The member list of the room page, as the room model sees it. Every change of
// its rows adjusts the list's scroll bar.
class MemberRows : public MemberListView
{
public:
    explicit MemberRows(IRCWindow& w) : window(w) {}

    int rowCount() const override { return list()->ListCount(); }
    void insertRow(int row, const MemberRow& m) override
    {
        StripedListbox* l = list();
        l->InsertRow(qBound(0, row, l->ListCount()), m.name);
        const int at = l->LastIndex();
        l->setCellBold(at, 0, m.bold);
        l->setCellItalic(at, 0, m.italic);
        window.FixListBox();
    }
    void removeRow(int row) override
    {
        list()->RemoveRow(row);
        window.FixListBox();
    }
    void setRows(const QList<MemberRow>& rows) override
    {
        StripedListbox* l = list();
        l->setScrollPosition(0);
        l->DeleteAllRows();
        QStringList names;
        names.reserve(rows.size());
        for (const MemberRow& m : rows)
            names.append(m.name);
        l->AddRows(names); // one layout for the lot
        for (int at = 0; at < rows.size(); ++at) {
            if (rows[at].bold)
                l->setCellBold(at, 0, true);
            if (rows[at].italic)
                l->setCellItalic(at, 0, true);
            YieldToNextThread();
        }
        window.FixListBox();
    }
    int selectedRow() const override { return list()->ListIndex(); }
    void selectRow(int row) override { list()->setListIndex(row); }

private:
    StripedListbox* list() const { return window.ListBox1(); }
    IRCWindow& window;
};

class MethodsChatSound : public ChatSoundPlayer
{
public:
    void playChatSound() override { Methods::PlayChatSound(); }
};

} // namespace

// --- Toolbar ---

void IRCWindow::IRCToolbar_Open(Toolbar& bar)
{
    // Room buttons stand between the two spaces; when they run out of room they
    // go behind their own arrow, and Leave stays in view.
    bar.setMiddleOverflows(true);
    ConsoleButton = bar.addButton(QStringLiteral("Console"), Pictures::icon(icons8console()), ToolButton::ToggleStyle);
    ConsoleButton->setPushed(true);
    ChannelsButton =
        bar.addButton(QStringLiteral("Channels"), Pictures::icon(icons8conference64()), ToolButton::ToggleStyle);
    ChannelsButton->setEnabled(false);
    bar.addFlexibleSpace();
    bar.addFlexibleSpace();
    LeaveButton = bar.addButton(QStringLiteral("Leave"), Pictures::icon(icons8exit64()));
    LeaveButton->setEnabled(false);
}

void IRCWindow::IRCToolbar_Action(Toolbar&, ToolButton& item)
{
    if (&item == ConsoleButton || &item == ChannelsButton) {
        item.setPushed(true);
        // The room on view is looked up, never created: a stale name finds nothing.
        if (ChatRoomClass* room = shownRoom())
            static_cast<ChannelFieldView*>(room->baseField)->setVisible(false);
        Visibleroom.clear();
        if (LeaveButton)
            LeaveButton->setEnabled(false);
        TabPanel1()->setValue(&item == ConsoleButton ? kConsolePage : kListPage);
        // The console's keyboard is its command field: a command typed at
        // once goes there, not into the transcript above it.
        if (&item == ConsoleButton)
            TextField1()->setFocus(Qt::OtherFocusReason);
        setTitle(irc->ircServer);
    } else if (&item == LeaveButton) {
        LeaveVisibleChannel();
    } else if (item.style() == ToolButton::ToggleStyle) {
        // A room button: its name holds the channel.
        ShowChannel(item.Name());
    }
}

ToolButton* IRCWindow::roomButton(const ChatRoomClass* room) const
{
    return room ? qobject_cast<ToolButton*>(room->myToolbarItem.data()) : nullptr;
}

// --- Pages and the shown room ---

void IRCWindow::ShowChannel(const QString& channel)
{
    if (!Visibleroom.isEmpty() && TextCompare::equals(channel, Visibleroom))
        return;
    ChatRoomClass* previous = shownRoom();
    ChatRoomClass* room = FindChatRoom(channel);
    if (!room)
        return;
    if (ToolButton* b = roomButton(room))
        b->setPushed(true);
    Visibleroom = room->channel;
    TabPanel1()->setValue(kRoomPage);
    room->PopulateWindow();
    if (previous && previous != room)
        static_cast<ChannelFieldView*>(previous->baseField)->setVisible(false);
    if (LeaveButton)
        LeaveButton->setEnabled(true);
}

void IRCWindow::ClearOffChannel(const QString& channel)
{
    Toolbar* bar = IRCToolbar();
    ToolButton* match = nullptr;
    for (int i = 0; i < bar->Count(); ++i) {
        ToolButton* item = bar->item(i);
        // Room buttons are named after their channel; the fixed buttons carry
        // their captions as names, which no channel name equals.
        if (item && item->style() == ToolButton::ToggleStyle && item != ConsoleButton && item != ChannelsButton &&
            TextCompare::equals(item->Name(), channel)) {
            match = item;
            break;
        }
        YieldToNextThread();
    }
    if (!match)
        return;
    bar->removeItem(match);

    if (ChatRoomClass* room = FindChatRoom(channel)) {
        // The view may be the one whose key handler is running: destroyed later.
        auto* view = static_cast<ChannelFieldView*>(room->baseField);
        room->baseField = nullptr;
        removeControl(view);
        RemoveChatRoom(room);
    }

    if (TextCompare::equals(channel, Visibleroom)) {
        Visibleroom.clear();
        if (LeaveButton)
            LeaveButton->setEnabled(false);
        TabPanel1()->setValue(kListPage);
        if (ChannelsButton)
            ChannelsButton->setPushed(true);
        setTitle(irc->ircServer);
    }
}

void IRCWindow::LeaveVisibleChannel()
{
    if (Visibleroom.isEmpty())
        return;
    const QString channel = Visibleroom;
    irc->sndPart(channel);
    ClearOffChannel(channel);
}

// --- Room page geometry ---

ExtendedField* IRCWindow::NewChannelField()
{
    const QRect layout = boundsOf(ChannelField(0));
    auto* view = new ChannelFieldView(this);
    placeControl(view, QStringLiteral("ChannelField"), layout, Edge::All,
                 PageRef{QStringLiteral("TabPanel1"), kRoomPage},
                 int(controlSet(QStringLiteral("ChannelField")).size()));
    // Sized for the window as it is now, not as the layout was written.
    setBoundsOf(view, QRect(layout.left(), layout.top(), Width() - 148, Height() - 69));
    giveWayTo(view, EditField1());
    view->BindEditMenu();
    bindChannelField(view);
    view->setVisible(false);
    return view;
}

void IRCWindow::SetTopic(const QString& topic, ExtendedField* view)
{
    if (!view)
        return;
    QRect r = boundsOf(view);
    if (topic.trimmed().isEmpty()) {
        r.setTop(-1);
        r.setHeight(Height() - 35);
        setBoundsOf(view, r);
        topictext()->setVisible(false);
        Rectangle1()->setVisible(false);
    } else {
        topictext()->setText(topic);
        r.setTop(24);
        r.setHeight(Height() - 60);
        setBoundsOf(view, r);
        topictext()->setVisible(true);
        Rectangle1()->setVisible(true);
    }
}

void IRCWindow::FixListBox()
{
    StripedListbox* list = ListBox1();
    if (!list)
        return;
    const int height = boundsOf(list).height();
    list->setScrollBarVertical(height - 2 < list->DefaultRowHeight() * list->ListCount());
}

// --- The window's side of the room model ---

bool IRCWindow::isShownRoom(const ChatRoomClass& room) const
{
    return !Visibleroom.isEmpty() && TextCompare::equals(room.channel, Visibleroom);
}

QString IRCWindow::ownNick() const
{
    return irc->ircNick;
}

bool IRCWindow::soundsEnabled() const
{
    return Preferences::SoundsEnabled;
}

ChatSoundPlayer& IRCWindow::chatSound()
{
    if (sound)
        return *sound;
    if (!defaultSound)
        defaultSound = std::make_unique<MethodsChatSound>();
    return *defaultSound;
}

void IRCWindow::setChatSoundPlayer(ChatSoundPlayer* player)
{
    sound = player;
}

void IRCWindow::showUnreadCount(ChatRoomClass& room)
{
    ToolButton* b = roomButton(&room);
    if (!b)
        return;
    // Drawing the badge costs more than taking the line: a burst into a hidden
    // room redraws it only when what it shows changes (every count from 1000
    // on shows "999+").
    const bool shown = isShownRoom(room);
    const qint64 count = std::clamp<qint64>(room.unreadMsgs, 0, 1000);
    const QVariant drawn = QVariant::fromValue(count * 2 + (shown ? 1 : 0));
    if (b->property("kavoBadge") == drawn)
        return;
    b->setProperty("kavoBadge", drawn);
    b->setIcon(chatIcon(count, shown));
}

void IRCWindow::showRoomPage(ChatRoomClass& room)
{
    setTitle(irc->ircServer + QStringLiteral(" - ") + room.channel);
    auto* view = static_cast<ChannelFieldView*>(room.baseField);
    SetTopic(room.chatTopic, view);
    if (view)
        view->setVisible(true);
}

MemberListView& IRCWindow::memberList()
{
    if (!memberRows)
        memberRows = std::make_unique<MemberRows>(*this);
    return *memberRows;
}

void IRCWindow::requestMemberListRebuild(ChatRoomClass& room)
{
    pendingRebuildChannel = room.channel;
    if (rebuildQueued)
        return;
    rebuildQueued = true;
    // Queued behind the rest of the read: a burst of NAMES lines costs one rebuild.
    QTimer::singleShot(0, this, [this] { rebuildPendingMemberList(); });
}

void IRCWindow::rebuildPendingMemberList()
{
    rebuildQueued = false;
    ChatRoomClass* room = shownRoom();
    if (room && TextCompare::equals(room->channel, pendingRebuildChannel))
        room->PopulateUsersListbox(memberList());
    pendingRebuildChannel.clear();
}
