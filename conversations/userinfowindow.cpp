/*
 * Builds and runs the Whois window for one nick. A table lays out each caption and value label,
 * and three refresh buttons send CTCP PING, TIME and VERSION requests. The toolbar's buttons hand
 * the nick to the owning connection window for a message, a direct chat, a file send or a fresh
 * WHOIS. Value labels are found by control name through their accessors, so those names must stay
 * as the table gives them. Closing the window, and destroying it, both leave the owner's list, but
 * only once between them.
 */
#include "conversations/userinfowindow.h"

#include "irc/ircsocket.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/media.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "uisupport/menu.h"
#include "uisupport/resources.h"

#include <QPixmap>
#include <QToolButton>

namespace {

// One row of the window: a right-aligned caption at x 15, 74 wide, and its value label at x 101,
// whose name is the key its accessor looks up.
struct InfoRow
{
    const char* caption;
    const char* captionText;
    int captionTop;
    int captionHeight;
    const char* value;
    int valueTop;
    int valueWidth;
    int valueHeight;
};

// Rows run top to bottom, with wider gaps between groups (Real Name ends at 73, IP Address starts
// at 89). Ping, Local Time and Client Info are 199 wide instead of 224, so their values end at
// 300, clear of the refresh buttons at x 308.
constexpr InfoRow kRows[] = {
    {"StaticText18", "Nick Name:", 15, 14, "nickname", 15, 224, 14},
    {"StaticText8", "User Name:", 37, 14, "UserName", 37, 224, 14},
    {"StaticText2", "Real Name:", 59, 14, "realname", 59, 224, 14},
    {"StaticText19", "IP Address:", 89, 14, "ip", 89, 224, 14},
    {"StaticText4", "Hostname:", 111, 14, "domain", 111, 224, 14},
    {"StaticText6", "Idle Time:", 141, 14, "idletime", 141, 224, 14},
    {"StaticText9", "Signon Time:", 163, 14, "signontime", 163, 224, 14},
    {"StaticText20", "Ping:", 190, 20, "ping", 190, 199, 20},
    {"StaticText10", "Local Time:", 218, 20, "localtime", 218, 199, 20},
    {"StaticText11", "Client Info:", 246, 20, "version", 246, 199, 20},
    {"StaticText5", "In Channels:", 275, 16, "inrooms", 276, 224, 32},
};

} // namespace

UserinfoWindow::UserinfoWindow() : KWindow(nullptr)
{
    Properties p;
    p.frame = Frame::Document;
    p.width = 340;
    p.height = 348;
    p.minWidth = 340;
    p.minHeight = 348;
    p.maxWidth = 800;
    p.maxHeight = 600;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));

    for (const InfoRow& r : kRows) {
        auto* caption = static_cast<Label*>(
            addControl({QString::fromLatin1(r.caption), Kind::Label, 15, r.captionTop, 74, r.captionHeight}));
        caption->setText(QString::fromLatin1(r.captionText));
        caption->setFontNamed(QStringLiteral("SmallSystem"), 0, true);
        caption->setTextAlign(Qt::AlignRight);
        // Only "inrooms" matches: it is multiline and anchored on all edges, so it grows both ways
        // with the window; every other value stretches only in width.
        const bool many = QLatin1String(r.value) == QLatin1String("inrooms");
        auto* value =
            static_cast<Label*>(addControl({QString::fromLatin1(r.value), Kind::Label, 101, r.valueTop, r.valueWidth,
                                            r.valueHeight, many ? Edge::All : (Edge::L | Edge::T | Edge::R)}));
        value->setFontNamed(QStringLiteral("SmallSystem"));
        value->setMultiline(many);
        // Plain labels, as the captions: nothing here takes a selection.
        value->setSelectable(false);
        // Every value but "inrooms" starts as a single space; "inrooms" starts empty.
        value->setText(many ? QString() : QStringLiteral(" "));
    }
    auto* footer = static_cast<Label*>(
        addControl({QStringLiteral("StaticText7"), Kind::Label, 101, 319, 250, 14, Edge::L | Edge::B}));
    footer->setFontNamed(QStringLiteral("SmallSystem"));
    footer->setText(QStringLiteral("* denotes operator status"));

    const QIcon refresh = Pictures::icon(reload());
    const struct
    {
        const char* name;
        int top;
    } buttons[] = {{"BevelButton3", 188}, {"BevelButton1", 216}, {"BevelButton2", 244}};
    for (const auto& b : buttons) {
        auto* button = static_cast<BevelButton*>(
            addControl({QString::fromLatin1(b.name), Kind::BevelButton, 308, b.top, 22, 23, Edge::R | Edge::T}));
        button->setPicture(refresh);
        // Reached by Tab, as the toolbar's buttons are.
        button->setFocusPolicy(Qt::TabFocus);
    }
    // The buttons are fetched again by name after the loop, so these names must match those given
    // to addControl above.
    BevelButton1()->Action = [this](BevelButton& b) { BevelButton1_Action(b); };
    BevelButton2()->Action = [this](BevelButton& b) { BevelButton2_Action(b); };
    BevelButton3()->Action = [this](BevelButton& b) { BevelButton3_Action(b); };

    // The toolbar gets no buttons here; Toolbar1_Open adds them once the Open handler runs, which
    // is why it is bound before openWindow.
    auto* bar = static_cast<Toolbar*>(addControl({QStringLiteral("Toolbar1"), Kind::Toolbar, 0, 0, 0, 0}));
    bar->setButtonsTakeFocus(true);
    bar->Open = [this](Toolbar& t) { Toolbar1_Open(t); };
    bar->Action = [this](Toolbar& t, ToolButton& item) { Toolbar1_Action(t, item); };
    AddMenuHandlers();
    openWindow();

    // Tab follows the window from the top: the toolbar, then the buttons
    // beside Ping, Local Time and Client Info.
    QList<QWidget*> order;
    // msb, dcb, sfb and rfb are set by Toolbar1_Open, so this runs after openWindow; a button that
    // is not there puts nullptr in its place in the order.
    for (const ToolButton* item : {msb.data(), dcb.data(), sfb.data(), rfb.data()})
        order.append(item ? item->button() : nullptr);
    setTabChain(order << BevelButton3() << BevelButton1() << BevelButton2());
}

void UserinfoWindow::showEvent(QShowEvent* e)
{
    KWindow::showEvent(e);
    // The first of the toolbar has the keyboard when the window comes up; it
    // can be given it only once the toolbar has shown its buttons.
    if (QWidget* first = msb ? msb->button() : nullptr; first && !focusWidget())
        first->setFocus(Qt::OtherFocusReason);
}

UserinfoWindow::~UserinfoWindow()
{
    leaveOwner();
}

Label* UserinfoWindow::nickname() const
{
    return control<Label>(QStringLiteral("nickname"));
}
Label* UserinfoWindow::UserName() const
{
    return control<Label>(QStringLiteral("UserName"));
}
Label* UserinfoWindow::realname() const
{
    return control<Label>(QStringLiteral("realname"));
}
Label* UserinfoWindow::ip() const
{
    return control<Label>(QStringLiteral("ip"));
}
Label* UserinfoWindow::domain() const
{
    return control<Label>(QStringLiteral("domain"));
}
Label* UserinfoWindow::idletime() const
{
    return control<Label>(QStringLiteral("idletime"));
}
Label* UserinfoWindow::signontime() const
{
    return control<Label>(QStringLiteral("signontime"));
}
Label* UserinfoWindow::ping() const
{
    return control<Label>(QStringLiteral("ping"));
}
Label* UserinfoWindow::localtime() const
{
    return control<Label>(QStringLiteral("localtime"));
}
Label* UserinfoWindow::version() const
{
    return control<Label>(QStringLiteral("version"));
}
Label* UserinfoWindow::inrooms() const
{
    return control<Label>(QStringLiteral("inrooms"));
}
BevelButton* UserinfoWindow::BevelButton1() const
{
    return control<BevelButton>(QStringLiteral("BevelButton1"));
}
BevelButton* UserinfoWindow::BevelButton2() const
{
    return control<BevelButton>(QStringLiteral("BevelButton2"));
}
BevelButton* UserinfoWindow::BevelButton3() const
{
    return control<BevelButton>(QStringLiteral("BevelButton3"));
}
Toolbar* UserinfoWindow::Toolbar1() const
{
    return toolbar();
}

void UserinfoWindow::SetTitle()
{
    // Without an owner the title ends in " on " with no server.
    const QString server = mom ? mom->IRC()->ircServer : QString();
    setTitle(QStringLiteral("Whois: ") + nick + QStringLiteral(" on ") + server);
}

void UserinfoWindow::RenameNick(const QString& newNick)
{
    nick = newNick;
    nickname()->setText(newNick);
    SetTitle();
}

void UserinfoWindow::sendCTCP(const QString& request)
{
    // Without an owner or a nick the request is dropped without notice.
    if (mom && !nick.isEmpty())
        mom->IRC()->sndCTCPRaw(nick, request);
}

void UserinfoWindow::BevelButton1_Action(BevelButton&)
{
    sendCTCP(QStringLiteral("TIME"));
}

void UserinfoWindow::BevelButton2_Action(BevelButton&)
{
    sendCTCP(QStringLiteral("VERSION"));
}

void UserinfoWindow::BevelButton3_Action(BevelButton&)
{
    // The round trip is measured from the latest press; the request carries no
    // time stamp of its own.
    pingms = double(Clock::Microseconds());
    sendCTCP(QStringLiteral("PING"));
}

void UserinfoWindow::Toolbar1_Open(Toolbar& bar)
{
    msb = bar.addButton(QStringLiteral("Message"), Pictures::icon(icons8collaboration64()));
    dcb = bar.addButton(QStringLiteral("DCC Chat"), Pictures::icon(icons8exchange64()));
    sfb = bar.addButton(QStringLiteral("Send File"), Pictures::icon(icons8uploadtoftp64()));
    bar.addFlexibleSpace();
    rfb = bar.addButton(QStringLiteral("Refresh"), Pictures::icon(icons8synchronize64()));
}

void UserinfoWindow::Toolbar1_Action(Toolbar&, ToolButton& item)
{
    // Every toolbar action needs both an owner and a nick, otherwise nothing happens.
    if (!mom || nick.isEmpty())
        return;
    // Dispatch goes by the button's name, the same text Toolbar1_Open gave it; renaming a button
    // there breaks its action here.
    const QString name = item.Name();
    if (name == QLatin1String("Message"))
        mom->PMsgUser(nick);
    else if (name == QLatin1String("DCC Chat"))
        mom->DCCMsgUser(nick, this);
    else if (name == QLatin1String("Send File"))
        mom->SendDCCFileToNick(nick, this);
    else if (name == QLatin1String("Refresh"))
        mom->IRC()->sndWhois(nick);
}

bool UserinfoWindow::FileClose_Action()
{
    close();
    return false;
}

void UserinfoWindow::AddMenuHandlers()
{
    QPointer<UserinfoWindow> self(this);
    // The handler holds a guarded pointer, so a menu call that arrives after the window is gone
    // returns false instead of touching it.
    Menus::instance().bind(this, QStringLiteral("fileclose"), [self] { return self && self->FileClose_Action(); });
}

void UserinfoWindow::Event_DropObject(const QStringList& files)
{
    // Only the first of several dropped files is offered, without a dialog.
    if (mom && !files.isEmpty() && !nick.isEmpty())
        mom->SendDCCFileToNick(nick, this, files.first());
    // The base handler still runs whether or not a file was offered.
    KWindow::Event_DropObject(files);
}

void UserinfoWindow::Event_Open()
{
    setAcceptFileDrops(true);
    KWindow::Event_Open();
}

void UserinfoWindow::Event_Close()
{
    leaveOwner();
    KWindow::Event_Close();
}

void UserinfoWindow::leaveOwner()
{
    // Called from both Event_Close and the destructor; the flag makes RemoveUserInfo happen at
    // most once.
    if (leftOwner)
        return;
    leftOwner = true;
    if (mom)
        mom->RemoveUserInfo(this);
}
