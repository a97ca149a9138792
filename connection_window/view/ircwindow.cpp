/*
 * Builds the connection window's controls on a three-page panel (console, channel list, shown
 * room), sets their looks, tab order and first focus, and handles the window's own open, move,
 * resize and close events. The constructor adopts or makes the IRC socket, makes a proxy socket
 * and a second TCP socket as children, then builds the menu bar, controls, event bindings and menu
 * handlers in that order before opening the window. Each control is created by name in
 * buildControls and fetched by the same name through a typed accessor. Moves and resizes save the
 * geometry to the saved network when there is one. Closing ends child windows, transfers and
 * sockets, and asks for the connect window when no other window is visible.
 */
#include "connection_window/view/ircwindow.h"

#include "chat/mircstatictext.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircsocket.h"
#include "irc/proxyrelay.h"
#include "irc/proxysock.h"
#include "platform/controls.h"
#include "platform/listbox.h"
#include "platform/media.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "uisupport/menu.h"
#include "uisupport/osxmethods.h"
#include "uisupport/resources.h"

#include <QColor>

namespace {

const QString kPanel = QStringLiteral("TabPanel1");
// Page indices of TabPanel1: console 0, channel list 1, room 2. onPage pairs one of them with the
// panel's name for addControl.
constexpr int kConsolePage = 0;
constexpr int kListPage = 1;
constexpr int kRoomPage = 2;

PageRef onPage(int page)
{
    return PageRef{kPanel, page};
}

// The description column takes what the other two leave of the channel list.
void fitChannelColumns(StripedListbox* list)
{
    // The two fixed columns take 100 + 31 = 131 pixels, so a 622-wide list gives the description
    // 491, the same widths buildControls starts with. A null list is left alone.
    if (list)
        list->setColumnWidths(QStringLiteral("100,31,") + QString::number(list->width() - 131));
}

} // namespace

// With a null parent the window is top-level.
IRCWindow::IRCWindow(IRCSocket* socket) : KWindow(nullptr)
{
    Properties p;
    p.title = QStringLiteral("Brackenhollows IRC");
    p.frame = Frame::Document;
    p.width = 620;
    p.height = 400;
    p.minWidth = 450;
    p.minHeight = 100;
    p.maxWidth = 32000;
    p.maxHeight = 32000;
    p.resizable = true;
    applyProperties(p);

    // setParent also covers a given socket, so the window's QObject tree deletes it along with one
    // made here.
    irc = socket ? socket : new IRCSocket;
    irc->setParent(this);
    // Both sockets are children of this window and go with it.
    socks = new ProxySock(this);
    middle = new TCPSocket(this);

    // The menu bar and the controls exist before bindEvents and AddMenuHandlers run, and
    // openWindow comes last.
    setMenuBar(Menu::instance().buildMenuBar(this));
    buildControls();
    bindEvents();
    AddMenuHandlers();
    openWindow();
}

IRCWindow::~IRCWindow()
{
    // A window destroyed without closing (at the end of the run) still takes
    // its conversations along.
    KillAllChildren();
    // Rooms go before the controls their chat views live in.
    Rooms.clear();
}

// --- Control accessors ---

PagePanel* IRCWindow::TabPanel1() const
{
    // Each accessor looks its control up by the name given to addControl; a renamed control must
    // be renamed in both places, or the lookup finds nothing.
    return control<PagePanel>(QStringLiteral("TabPanel1"));
}
Label* IRCWindow::ChannelsInfo() const
{
    return control<Label>(QStringLiteral("ChannelsInfo"));
}
StripedListbox* IRCWindow::Channels() const
{
    return control<StripedListbox>(QStringLiteral("Channels"));
}
PushButton* IRCWindow::PushButton4() const
{
    return control<PushButton>(QStringLiteral("PushButton4"));
}
ExtendedField* IRCWindow::EditField1() const
{
    return control<ExtendedField>(QStringLiteral("EditField1"));
}
Label* IRCWindow::StaticText1() const
{
    return control<Label>(QStringLiteral("StaticText1"));
}
TextField* IRCWindow::EditField2() const
{
    return control<TextField>(QStringLiteral("EditField2"));
}
Label* IRCWindow::NumChannels() const
{
    return control<Label>(QStringLiteral("NumChannels"));
}
ExtendedField* IRCWindow::EditField3() const
{
    return control<ExtendedField>(QStringLiteral("EditField3"));
}
mIRCStaticText* IRCWindow::topictext() const
{
    return control<mIRCStaticText>(QStringLiteral("topictext"));
}
PushButton* IRCWindow::PushButton2() const
{
    return control<PushButton>(QStringLiteral("PushButton2"));
}
TextField* IRCWindow::TextField1() const
{
    return control<TextField>(QStringLiteral("TextField1"));
}
BevelButton* IRCWindow::BevelButton3() const
{
    return control<BevelButton>(QStringLiteral("BevelButton3"));
}
BevelButton* IRCWindow::BevelButton2() const
{
    return control<BevelButton>(QStringLiteral("BevelButton2"));
}
StripedListbox* IRCWindow::ListBox1() const
{
    return control<StripedListbox>(QStringLiteral("ListBox1"));
}
// index picks one instance of the ChannelField set; buildControls adds instance 0.
ExtendedField* IRCWindow::ChannelField(int index) const
{
    return control<ExtendedField>(QStringLiteral("ChannelField"), index);
}
BevelButton* IRCWindow::BevelButton6() const
{
    return control<BevelButton>(QStringLiteral("BevelButton6"));
}
Rectangle* IRCWindow::Rectangle1() const
{
    return control<Rectangle>(QStringLiteral("Rectangle1"));
}
Rectangle* IRCWindow::Rectangle3() const
{
    return control<Rectangle>(QStringLiteral("Rectangle3"));
}
Rectangle* IRCWindow::Rectangle2() const
{
    return control<Rectangle>(QStringLiteral("Rectangle2"));
}
Toolbar* IRCWindow::IRCToolbar() const
{
    // Returns the window's toolbar, not a lookup of the "IRCToolbar" control by name.
    return toolbar();
}

// --- The chat view of a room ---

IRCWindow::ChannelFieldView::ChannelFieldView(IRCWindow* window)
{
    // A read-only, styled transcript with a vertical scroll bar only. Each view starts hidden, and
    // the window argument is not used here.
    setReadOnly(true);
    setMultiline(true);
    setStyled(true);
    setScrollBars(true, false);
    setBorder(false);
    setBackgroundColor(Qt::white);
    setTextColor(Qt::black);
    setTabMovesFocus(true);
    setFontNamed(QStringLiteral("Lucida Grande"), 11);
    setVisible(false);
    Q_UNUSED(window);
}

// --- Building ---

void IRCWindow::buildControls()
{
    constexpr unsigned L = Edge::L, T = Edge::T, R = Edge::R, B = Edge::B;

    addControl({QStringLiteral("TabPanel1"), Kind::PagePanel, -10, -10, 646, 415, L | T | R | B});
    // The fourth page is never selected; it keeps the page numbers of the layout.
    TabPanel1()->setPageCount(4);
    TabPanel1()->setCurrentIndex(kConsolePage);

    addControl({QStringLiteral("ChannelsInfo"), Kind::Label, 20, 14, 365, 20, L | R, onPage(kListPage)});
    addControl({QStringLiteral("Channels"), ControlMaker::of<StripedListbox>(), -1, 48, 622, 297, L | T | R | B,
                onPage(kListPage)});
    addControl({QStringLiteral("PushButton4"), Kind::PushButton, 390, 360, 129, 20, R | B, onPage(kListPage)});
    addControl({QStringLiteral("EditField1"), ControlMaker::of<ExtendedField>(), 149, 365, 471, 35, L | R | B,
                onPage(kRoomPage)});
    addControl({QStringLiteral("StaticText1"), Kind::Label, 400, 14, 38, 22, R, onPage(kListPage)});
    addControl({QStringLiteral("EditField2"), Kind::TextField, 450, 14, 150, 22, R, onPage(kListPage)});
    addControl({QStringLiteral("NumChannels"), Kind::Label, 20, 360, 358, 20, L | R | B, onPage(kListPage)});
    addControl({QStringLiteral("EditField3"), ControlMaker::of<ExtendedField>(), -1, -1, 622, 370, L | T | R | B,
                onPage(kConsolePage)});
    addControl(
        {QStringLiteral("topictext"), ControlMaker::of<mIRCStaticText>(), 156, 5, 459, 13, L | R, onPage(kRoomPage)});
    addControl({QStringLiteral("PushButton2"), Kind::PushButton, 531, 360, 69, 20, R | B, onPage(kListPage)});
    addControl({QStringLiteral("TextField1"), Kind::TextField, 6, 374, 608, 20, L | R | B, onPage(kConsolePage)});
    addControl({QStringLiteral("BevelButton3"), Kind::BevelButton, 35, 370, 24, 24, B, onPage(kRoomPage)});
    addControl({QStringLiteral("BevelButton2"), Kind::BevelButton, 5, 370, 24, 24, B, onPage(kRoomPage)});
    addControl({QStringLiteral("ListBox1"), ControlMaker::of<StripedListbox>(), -1, -1, 150, 366, L | T | B,
                onPage(kRoomPage)});
    // The maker lambda makes each ChannelField a ChannelFieldView; the trailing 0 is the instance
    // index that ChannelField(0) reads.
    addControl({QStringLiteral("ChannelField"), ControlMaker([this] { return new ChannelFieldView(this); }), 149, 30,
                472, 340, L | T | R | B, onPage(kRoomPage), 0});
    addControl({QStringLiteral("BevelButton6"), Kind::BevelButton, 65, 370, 24, 24, B, onPage(kRoomPage)});
    addControl({QStringLiteral("Rectangle1"), Kind::Rectangle, 149, 23, 490, 1, L | R, onPage(kRoomPage)});
    addControl({QStringLiteral("Rectangle3"), Kind::Rectangle, 148, 350, 1, 60, B, onPage(kRoomPage)});
    addControl({QStringLiteral("Rectangle2"), Kind::Rectangle, -7, 364, 650, 1, L | R | B, onPage(kRoomPage)});
    // The toolbar entry has no geometry of its own.
    addControl({QStringLiteral("IRCToolbar"), Kind::Toolbar, 0, 0, 0, 0});

    // Channel-list page.
    ChannelsInfo()->setFontNamed(QStringLiteral("System"));
    StripedListbox* list = Channels();
    list->setFontNamed(QStringLiteral("SmallSystem"));
    list->setColumnCount(3);
    list->setInitialValue(QStringLiteral("Channel\t #\tDescription"));
    // 100 + 31 + 491 = 622, the list's width at creation; fitChannelColumns recomputes the last
    // column on every resize.
    list->setColumnWidths(QStringLiteral("100,31,491"));
    list->setHasHeading(true);
    list->setBorder(true);
    list->setDefaultRowHeight(18);
    list->setScrollBarVertical(true);
    list->setScrollBarHorizontal(false);
    // The channel list allows several rows selected at once; the member list below allows one.
    list->setSelectionType(ListBox::Selection::Multiple);
    list->setColumnsResizable(false);
    list->setEnableDragReorder(false);
    PushButton4()->setFontNamed(QStringLiteral("System"));
    PushButton4()->setText(QStringLiteral("Other Channel..."));
    StaticText1()->setFontNamed(QStringLiteral("System"));
    StaticText1()->setText(QStringLiteral("Filter:"));
    StaticText1()->setTextAlign(Qt::AlignRight);
    EditField2()->setFontNamed(QStringLiteral("System"));
    EditField2()->setBorder(true);
    EditField2()->setEnabled(false);
    NumChannels()->setFontNamed(QStringLiteral("System"));
    NumChannels()->setText(QStringLiteral("Press \"Reload\" to load the channels list."));
    PushButton2()->setFontNamed(QStringLiteral("System"));
    PushButton2()->setText(QStringLiteral("Reload"));

    // Console page.
    ExtendedField* console = EditField3();
    console->setFontNamed(QStringLiteral("Monaco"), 10);
    console->setReadOnly(true);
    console->setMultiline(true);
    console->setStyled(false);
    console->setBorder(true);
    console->setScrollBars(true, false);
    console->setBackgroundColor(Qt::white);
    console->setTabMovesFocus(true);
    TextField* command = TextField1();
    command->setFontNamed(QStringLiteral("SmallSystem"));
    command->setBorder(true);
    command->setBackgroundColor(Qt::white);

    // Room page.
    ExtendedField* input = EditField1();
    input->setFontNamed(QStringLiteral("SmallSystem"));
    input->setMultiline(true);
    input->setStyled(false);
    input->setBorder(false);
    input->setScrollBars(false, false);
    input->setBackgroundColor(Qt::white);
    input->setTabMovesFocus(true);
    topictext()->setAcceptFocus(false);
    BevelButton3()->setPicture(Pictures::icon(comment_new()));
    BevelButton3()->setEnabled(false);
    BevelButton2()->setPicture(Pictures::icon(spanner_red()));
    BevelButton2()->setHasMenu(true);
    BevelButton2()->setEnabled(false);
    BevelButton6()->setPicture(Pictures::icon(sign_info()));
    BevelButton6()->setEnabled(false);
    // With Qt::NoFocus the three room buttons take no keyboard focus by click or by Tab.
    for (BevelButton* b : {BevelButton3(), BevelButton2(), BevelButton6()})
        b->setFocusPolicy(Qt::NoFocus);
    StripedListbox* members = ListBox1();
    members->setFontNamed(QStringLiteral("SmallSystem"));
    members->setColumnCount(1);
    members->setColumnWidths(QStringLiteral("118"));
    members->setHasHeading(false);
    members->setBorder(true);
    members->setDefaultRowHeight(20);
    members->setScrollBarVertical(false);
    members->setSelectionType(ListBox::Selection::Single);
    // The typing field grows upwards for lines taller than its font's: the
    // transcript and the line over the field give it the rows.
    giveWayTo(ChannelField(0), input);
    giveWayTo(Rectangle2(), input);
    Rectangle1()->setColors(QColor(0xA5A5A5), Qt::white);
    Rectangle3()->setColors(QColor(0xC3C3C3), Qt::white);
    Rectangle2()->setColors(QColor(0xC3C3C3), Qt::white);

    // Binds the edit menu to the room's typing field, the console and the first chat view.
    for (ExtendedField* f : {EditField1(), EditField3(), ChannelField(0)})
        f->BindEditMenu();

    // Keyboard focus order on each page. The window opens on the console,
    // with the keyboard in its command field.
    setTabOrder(console, command);
    command->setFocus(Qt::OtherFocusReason);
    // The channel-list page's order: list, Reload, Other Channel, then the filter field.
    setTabOrder(list, PushButton2());
    setTabOrder(PushButton2(), PushButton4());
    setTabOrder(PushButton4(), EditField2());
    // The room page's order: typing field, member list, then the first chat view.
    setTabOrder(input, members);
    setTabOrder(members, ChannelField(0));
}

// --- The window's own events ---

void IRCWindow::Event_Open()
{
    // Dark mode is forced before the base open runs.
    OSXSpecificMethods::ForceDarkMode(this, true);
    KWindow::Event_Open();
}

bool IRCWindow::Event_MouseDown(int, int)
{
    // Every press gives false; the window does nothing of its own on it.
    return false;
}

void IRCWindow::Event_Moved()
{
    // myNetwork is null for a typed server, and then no geometry is saved.
    if (myNetwork)
        myNetwork->SaveFromWindow(this);
    KWindow::Event_Moved();
}

void IRCWindow::Event_Resizing()
{
    // Live resizing refits the channel columns and the member list but saves nothing;
    // Event_Resized does both and also saves.
    fitChannelColumns(Channels());
    FixListBox();
    KWindow::Event_Resizing();
}

void IRCWindow::Event_Resized()
{
    if (myNetwork)
        myNetwork->SaveFromWindow(this);
    fitChannelColumns(Channels());
    FixListBox();
    KWindow::Event_Resized();
}

void IRCWindow::Event_Close()
{
    // Child windows and transfers end before the connection does, while the socket can still carry
    // what they send on closing.
    KillAllChildren();
    endTransfersOnClose();
    // QUIT goes only on a live connection, with the preferences' quit message.
    if (irc->Connected)
        irc->sndQuit(Preferences::quitmsg);
    // The connection ends with the window, also one still on its way: a window
    // may outlive its closing while a box waits, and then nothing of its
    // connection may reach it any more.
    irc->Close();
    socks->Close();
    middle->Close();
    // The connect window comes back when nothing else is left on screen, but
    // not while the application quits.
    bool othersShown = false;
    // Counts visible windows other than this one; a null slot is skipped.
    for (int i = 0; i < Windows::WindowCount(); ++i) {
        const KWindow* w = Windows::Window(i);
        othersShown = othersShown || (w && w != this && w->isVisible());
    }
    if (!othersShown && !Menus::instance().isQuitting())
        emit connectWindowWanted();
    // The base close runs last, after every socket is closed and the signal has been sent.
    KWindow::Event_Close();
}
