/*
 * Builds and runs the preferences window. Two passes lay out the controls of five tabs from
 * position tables, then tie each control to one static setting of Preferences. Each control's Open
 * handler copies its setting in, and its Action or TextChange handler writes a change straight
 * back, so the window keeps no copy of the settings. The text fields skip that write while their
 * own Open runs, three of them refuse typed blanks, and the port field stores only numbers in the
 * port range. Event_Open places the window and turns on the stored file-transfer choice, and
 * Event_Close drops the single instance so the next request builds a new window.
 */
#include "settings_windows/preferenceswin.h"

#include "platform/dialogs.h"
#include "platform/listbox.h"
#include "settings/preferences.h"
#include "settings_windows/fieldrules.h"
#include "uisupport/menu.h"
#include "uisupport/osxmethods.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <optional>

namespace {

// The tab indexes follow the order of the captions given to setTabs in CreateControls0, and onTab
// turns each one into a page of TabPanel1. Reordering one list without the other puts controls on
// the wrong tab.
enum Tab
{
    Identity,
    Chatting,
    FileTransfers,
    Updates,
    Network
};

// A page reference on TabPanel1 by name and index; for example, onTab(FileTransfers) is page 2.
PageRef onTab(Tab t)
{
    return PageRef{QStringLiteral("TabPanel1"), int(t)};
}

// Row labels stand in a right-aligned column left of their controls.
void rowLabel(Label* l, const QString& text)
{
    l->setText(text);
    l->setTextAlign(Qt::AlignRight);
}

// Help texts wrap, in the small font.
void helpText(Label* l, const QString& text)
{
    l->setText(text);
    l->setTextAlign(Qt::AlignLeft);
    l->setMultiline(true);
    l->setFontNamed(QStringLiteral("SmallSystem"));
}

// One-line entry fields with a border; what the user types is held to the
// limit, a longer stored value is shown whole.
void entryField(ExtendedField* f, int limit)
{
    f->setMultiline(false);
    f->setBorder(true);
    f->setStyled(false);
    FieldRules::LimitTyping(f, limit);
    f->BindEditMenu();
}

// Goes through FieldRules::SetStoredText, so the typing limit does not cut a longer stored value.
// With selectAll, at most the first 255 characters are selected, ready to be typed over.
void showStored(ExtendedField* f, const QString& value, bool selectAll)
{
    FieldRules::SetStoredText(f, value);
    if (selectAll)
        f->setSelection(0, qMin(255, f->textLength()));
}

// The message of the folder chooser opened by PushButton1_Action.
constexpr const char* kSaveFolderPrompt = "Select the location to save file transfers to.";

} // namespace

// Worked example: a 1920×1080 screen and the 436×261 window give left 960 − 218 = 742 and top 360
// − 130.5 = 229.5, cut to 229. On a screen 200 pixels high, top is 66.67 − 130.5 = −63.83, cut to
// −63 rather than −64.
QPoint PreferencesWIN::placement(const QSize& screen, const QSize& window)
{
    // int() cuts toward zero, also for a window larger than the screen.
    const int left = int(screen.width() * 0.5 - window.width() * 0.5);
    const int top = int(screen.height() / 3.0 - window.height() * 0.5);
    return QPoint(left, top);
}

// openWindow comes last, after every control is built, its handlers are bound and the menu bar is
// attached, so the window never shows half made.
PreferencesWIN::PreferencesWIN()
{
    Properties p;
    p.title = QStringLiteral("Preferences");
    p.frame = Frame::Document;
    p.width = 436;
    p.height = 261;
    p.resizable = false;
    p.closeButton = true;
    p.minimizeButton = false;
    p.zoomButton = false;
    applyProperties(p);
    CreateControls();
    // A document window: it carries the menu bar, so Close (Ctrl+W) reaches it.
    setMenuBar(Menu::instance().buildMenuBar(this));
    AddMenuHandlers();
    openWindow();
}

// CreateControls0 makes TabPanel1, whose pages every later entry is placed on, so it runs first.
// The tab order is set only after both passes have made all the controls it names.
void PreferencesWIN::CreateControls()
{
    CreateControls0();
    CreateControls1();

    // Keyboard order within each tab.
    const QList<QList<QWidget*>> orders = {
        {NickField(), ExtendedField1(), ExtendedField2()},
        {CheckBox1(), CheckBox3(), CheckBox4(), CheckBox2(), stripchanmsg(), stripprivmsg(), stripdcc()},
        {Permission(0), Permission(1), Permission(2), PushButton1(), CheckBox5()},
        {CheckBox6(), SocksServerField(), NickField11()},
    };
    // Chains neighbours only: a list of three fields makes two calls, first to second and second
    // to third. The Updates tab holds a single control and is not listed.
    for (const QList<QWidget*>& order : orders)
        for (qsizetype i = 1; i < order.size(); ++i)
            setTabOrder(order[i - 1], order[i]);
}

void PreferencesWIN::CreateControls0()
{
    // Each entry gives a name, kind, left, top, width and height; the later entries add anchored
    // edges, a tab page and, for the radio buttons, an index.
    buildControls({
        {QStringLiteral("TabPanel1"), Kind::TabPanel, -2, 10, 440, 253},
    });
    TabPanel1()->setTabs({QStringLiteral("Identity"), QStringLiteral("Chatting"), QStringLiteral("File Transfers"),
                          QStringLiteral("Updates"), QStringLiteral("Network")});
    // The window always opens on the Identity tab.
    TabPanel1()->setValue(Identity);

    buildControls({
        {QStringLiteral("StaticText2"), Kind::Label, 18, 54, 114, 18, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("Permission"), Kind::RadioButton, 141, 54, 195, 20, Edge::L | Edge::T, onTab(FileTransfers), 0},
        {QStringLiteral("Permission"), Kind::RadioButton, 141, 76, 195, 20, Edge::L | Edge::T, onTab(FileTransfers), 1},
        {QStringLiteral("Permission"), Kind::RadioButton, 141, 98, 195, 20, Edge::L | Edge::T, onTab(FileTransfers), 2},
        {QStringLiteral("StaticText3"), Kind::Label, 149, 147, 206, 20, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("PushButton1"), Kind::PushButton, 357, 147, 59, 19, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("StaticText5"), Kind::Label, 141, 123, 257, 20, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("CheckBox1"), Kind::CheckBox, 141, 174, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("CheckBox3"), Kind::CheckBox, 141, 54, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("CheckBox4"), Kind::CheckBox, 141, 76, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("StaticText1"), Kind::Label, 18, 54, 114, 18, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("StaticText6"), Kind::Label, 18, 54, 114, 18, Edge::L | Edge::T, onTab(Updates)},
        {QStringLiteral("StaticText7"), Kind::Label, 18, 206, 114, 18, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("CheckBox2"), Kind::CheckBox, 141, 206, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("ChkUpdates"), Kind::CheckBox, 141, 54, 257, 20, Edge::L | Edge::T, onTab(Updates)},
    });

    rowLabel(StaticText2(), QStringLiteral("File Transfers:"));
    // The caption order fixes what each stored value means: 0 asks, 1 accepts all, 2 denies all.
    const char* permissions[] = {"Ask permission every time", "Accept all", "Deny all"};
    for (int i = 0; i < 3; ++i) {
        Permission(i)->setText(QString::fromLatin1(permissions[i]));
        Permission(i)->Action = [this](RadioButton& b) { Permission_Action(b); };
    }
    StaticText3()->setFontNamed(QStringLiteral("SmallSystem"));
    StaticText3()->setTextAlign(Qt::AlignLeft);
    // The label fills itself from SaveFilesTo when it opens, and PushButton1_Action refills it
    // after a folder is chosen.
    StaticText3()->Open = [this](Label&) { FillInSavePathText(); };
    PushButton1()->setText(QStringLiteral("Select…"));
    PushButton1()->setFontNamed(QStringLiteral("SmallSystem"));
    PushButton1()->Action = [this](PushButton&) { PushButton1_Action(); };
    StaticText5()->setText(QStringLiteral("Save incoming files to:"));
    StaticText5()->setTextAlign(Qt::AlignLeft);

    CheckBox1()->setText(QStringLiteral("Strip from channel topics"));
    // CheckBox1 is wired by hand rather than through bindBox because its meaning is inverted:
    // ticked means DisplayChannelColors is false.
    CheckBox1()->Open = [this](CheckBox&) { CheckBox1_Open(); };
    CheckBox1()->Action = [this](CheckBox&) { CheckBox1_Action(); };
    rowLabel(StaticText1(), QStringLiteral("Channels List:"));
    rowLabel(StaticText6(), QStringLiteral("Updates:"));
    rowLabel(StaticText7(), QStringLiteral("Sound:"));
}

void PreferencesWIN::CreateControls1()
{
    buildControls({
        {QStringLiteral("StaticText4"), Kind::Label, 18, 54, 114, 18, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("NickField"), ControlMaker::of<ExtendedField>(), 141, 53, 240, 22, Edge::L | Edge::T,
         onTab(Identity)},
        {QStringLiteral("StaticText8"), Kind::Label, 141, 81, 240, 14, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("StaticText9"), Kind::Label, 18, 110, 114, 18, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("ExtendedField1"), ControlMaker::of<ExtendedField>(), 141, 109, 240, 22, Edge::L | Edge::T,
         onTab(Identity)},
        {QStringLiteral("StaticText10"), Kind::Label, 141, 137, 240, 28, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("StaticText11"), Kind::Label, 143, 79, 267, 57, Edge::L | Edge::T, onTab(Updates)},
        {QStringLiteral("StaticText12"), Kind::Label, 18, 179, 114, 18, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("ExtendedField2"), ControlMaker::of<ExtendedField>(), 141, 178, 240, 22, Edge::L | Edge::T,
         onTab(Identity)},
        {QStringLiteral("StaticText13"), Kind::Label, 141, 206, 240, 28, Edge::L | Edge::T, onTab(Identity)},
        {QStringLiteral("StaticText14"), Kind::Label, 18, 108, 114, 18, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("stripchanmsg"), Kind::CheckBox, 141, 108, 259, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("stripprivmsg"), Kind::CheckBox, 141, 130, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("stripdcc"), Kind::CheckBox, 141, 152, 257, 20, Edge::L | Edge::T, onTab(Chatting)},
        {QStringLiteral("CheckBox5"), Kind::CheckBox, 141, 178, 277, 20, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("StaticText16"), Kind::Label, 143, 203, 267, 42, Edge::L | Edge::T, onTab(FileTransfers)},
        {QStringLiteral("CheckBox6"), Kind::CheckBox, 141, 54, 257, 20, Edge::L | Edge::T, onTab(Network)},
        {QStringLiteral("StaticText17"), Kind::Label, 18, 54, 114, 18, Edge::L | Edge::T, onTab(Network)},
        {QStringLiteral("SocksServerField"), ControlMaker::of<ExtendedField>(), 141, 88, 240, 22, Edge::L | Edge::T,
         onTab(Network)},
        {QStringLiteral("StaticText18"), Kind::Label, 18, 89, 114, 18, Edge::L | Edge::T, onTab(Network)},
        {QStringLiteral("NickField11"), ControlMaker::of<ExtendedField>(), 141, 123, 60, 22, Edge::L | Edge::T,
         onTab(Network)},
        {QStringLiteral("StaticText19"), Kind::Label, 18, 124, 114, 18, Edge::L | Edge::T, onTab(Network)},
    });

    rowLabel(StaticText4(), QStringLiteral("IRC Nickname:"));
    helpText(StaticText8(), QStringLiteral("Used to identify you on IRC networks."));
    rowLabel(StaticText9(), QStringLiteral("Real name:"));
    helpText(StaticText10(),
             QStringLiteral("Your real (given) name. If you are concerned about privacy, put something else."));
    helpText(StaticText11(), QStringLiteral("If any updates are available, you will have the option of installing "
                                            "them automatically from within KAVO IRC."));
    rowLabel(StaticText12(), QStringLiteral("Quit message:"));
    helpText(StaticText13(), QStringLiteral("This is sent to the channels you are in when you close a network or "
                                            "quit IRC."));
    rowLabel(StaticText14(), QStringLiteral("Text Styling:"));
    helpText(StaticText16(), QStringLiteral("Check this box if you cannot accept incoming connections. This allows "
                                            "you to initiate file transfers with compatible clients."));
    rowLabel(StaticText17(), QStringLiteral("Use SOCKS Proxy:"));
    rowLabel(StaticText18(), QStringLiteral("SOCKS Server:"));
    rowLabel(StaticText19(), QStringLiteral("Port:"));

    // The plain check boxes: Open shows the setting, Action stores the box.
    const auto bindBox = [](CheckBox* box, const QString& caption, bool& setting) {
        box->setText(caption);
        box->Open = [&setting](CheckBox& b) { b.setValue(setting); };
        box->Action = [&setting](CheckBox& b) { setting = b.Value(); };
    };
    bindBox(CheckBox3(), QStringLiteral("Automatically load after connecting"), Preferences::loadChannelsOnConnect);
    bindBox(CheckBox4(), QStringLiteral("Switch to channel upon entering it"), Preferences::switchToChans);
    bindBox(CheckBox2(), QStringLiteral("Enabled"), Preferences::SoundsEnabled);
    bindBox(ChkUpdates(), QStringLiteral("Check for updates at launch time"), Preferences::checkForUpdates);
    bindBox(stripchanmsg(), QStringLiteral("Strip from channel messages"), Preferences::stripChannelMsgs);
    bindBox(stripprivmsg(), QStringLiteral("Strip from private messages"), Preferences::stripPrivMsgs);
    bindBox(stripdcc(), QStringLiteral("Strip from DCC chats"), Preferences::stripDCCMsgs);
    bindBox(CheckBox5(), QStringLiteral("Use Passive DCC File Transfers"), Preferences::passivedcc);
    bindBox(CheckBox6(), QStringLiteral("Yes"), Preferences::UseSocks);
    // The server always strips these; the boxes only show it.
    for (CheckBox* box : {stripchanmsg(), stripprivmsg(), stripdcc()})
        box->setEnabled(false);

    // Typing limits: 63 characters for the nickname, real name and quit message, 254 for the proxy
    // host, and 5 for the port, enough for 65535.
    entryField(NickField(), 63);
    entryField(ExtendedField1(), 63);
    entryField(ExtendedField2(), 63);
    entryField(SocksServerField(), 254);
    entryField(NickField11(), 5);
    // Every field gets Open to fill it and TextChange to store it; only the nickname, proxy host
    // and port fields also take KeyDown to refuse blanks.
    NickField()->Open = [this](TextArea&) { NickField_Open(); };
    NickField()->TextChange = [this](TextArea&) { NickField_TextChange(); };
    NickField()->KeyDown = [this](TextArea&, const QString& key) { return NickField_KeyDown(key); };
    ExtendedField1()->Open = [this](TextArea&) { ExtendedField1_Open(); };
    ExtendedField1()->TextChange = [this](TextArea&) { ExtendedField1_TextChange(); };
    ExtendedField2()->Open = [this](TextArea&) { ExtendedField2_Open(); };
    ExtendedField2()->TextChange = [this](TextArea&) { ExtendedField2_TextChange(); };
    SocksServerField()->Open = [this](TextArea&) { SocksServerField_Open(); };
    SocksServerField()->TextChange = [this](TextArea&) { SocksServerField_TextChange(); };
    SocksServerField()->KeyDown = [this](TextArea&, const QString& key) { return SocksServerField_KeyDown(key); };
    NickField11()->Open = [this](TextArea&) { NickField11_Open(); };
    NickField11()->TextChange = [this](TextArea&) { NickField11_TextChange(); };
    NickField11()->KeyDown = [this](TextArea&, const QString& key) { return NickField11_KeyDown(key); };
}

// ---------------------------------------------------------------- handlers

namespace {
// A typed blank is refused with the system beep.
bool refuseSpace(const QString& key)
{
    // Returning false lets every other key through; true refuses the blank.
    if (key != QLatin1String(" "))
        return false;
    Dialogs::instance().beep();
    return true;
}
} // namespace

void PreferencesWIN::Permission_Action(RadioButton& button)
{
    // Only a button whose value is on stores its index, so a button being turned off leaves the
    // setting alone.
    if (button.Value())
        Preferences::fileTransferPermission = button.controlIndex();
}

void PreferencesWIN::PushButton1_Action()
{
    // An empty answer leaves both the stored folder and the label as they were.
    const QString folder = Dialogs::instance().chooseFolder(this, QString::fromLatin1(kSaveFolderPrompt), QString());
    if (folder.isEmpty())
        return;
    Preferences::SaveFilesTo = folder;
    FillInSavePathText();
}

void PreferencesWIN::CheckBox1_Open()
{
    // Inverted: the box is ticked when colours are not displayed.
    CheckBox1()->setValue(!Preferences::DisplayChannelColors);
}

void PreferencesWIN::CheckBox1_Action()
{
    // The setting is written before the redraw, so the channel lists draw with the new value.
    Preferences::DisplayChannelColors = !CheckBox1()->Value();
    RefreshChannelLists();
}

void PreferencesWIN::RefreshChannelLists()
{
    // The count is read on every pass: a window may go while this runs.
    for (int i = 0; i < Windows::WindowCount(); ++i) {
        KWindow* w = Windows::Window(i);
        // Windows with no control named Channels, and empty slots, are passed over.
        if (ListBox* channels = w ? w->control<ListBox>(QStringLiteral("Channels")) : nullptr)
            channels->Invalidate();
    }
}

void PreferencesWIN::NickField_TextChange()
{
    // Open's own setting of the text also raises TextChange. While the field's Open runs, the
    // write is skipped, so only edits reach IRCNick.
    if (!NickField()->InOpenEvent)
        Preferences::IRCNick = NickField()->Text();
}

void PreferencesWIN::NickField_Open()
{
    // The nickname is shown selected because Event_Open gives this field the focus.
    showStored(NickField(), Preferences::IRCNick, true);
}

bool PreferencesWIN::NickField_KeyDown(const QString& key)
{
    return refuseSpace(key);
}

void PreferencesWIN::ExtendedField1_TextChange()
{
    if (!ExtendedField1()->InOpenEvent)
        Preferences::ircuser = ExtendedField1()->Text();
}

void PreferencesWIN::ExtendedField1_Open()
{
    showStored(ExtendedField1(), Preferences::ircuser, false);
}

void PreferencesWIN::ExtendedField2_TextChange()
{
    if (!ExtendedField2()->InOpenEvent)
        Preferences::quitmsg = ExtendedField2()->Text();
}

void PreferencesWIN::ExtendedField2_Open()
{
    showStored(ExtendedField2(), Preferences::quitmsg, false);
}

void PreferencesWIN::SocksServerField_TextChange()
{
    if (SocksServerField()->InOpenEvent)
        return;
    Preferences::SocksProxy = SocksServerField()->Text();
    Dialogs::instance().beep();
}

void PreferencesWIN::SocksServerField_Open()
{
    showStored(SocksServerField(), Preferences::SocksProxy, true);
}

bool PreferencesWIN::SocksServerField_KeyDown(const QString& key)
{
    return refuseSpace(key);
}

void PreferencesWIN::NickField11_TextChange()
{
    if (NickField11()->InOpenEvent)
        return;
    // As in the network editor: a port outside 1 to 65535, or no number, is
    // refused and never wrapped onto another port; the stored one stays.
    if (const std::optional<quint16> port = FieldRules::PortFromText(NickField11()->Text()))
        Preferences::SocksPort = *port;
    else
        Dialogs::instance().beep();
}

void PreferencesWIN::NickField11_Open()
{
    // The port is shown as decimal text and selected, so typing replaces it.
    showStored(NickField11(), QString::number(Preferences::SocksPort), true);
}

bool PreferencesWIN::NickField11_KeyDown(const QString& key)
{
    return refuseSpace(key);
}

void PreferencesWIN::FillInSavePathText()
{
    Label* label = StaticText3();
    const QString path = Preferences::SaveFilesTo;
    // With no folder stored, the label reads "None selected" and any earlier help tag is cleared.
    if (path.isEmpty()) {
        label->setText(QStringLiteral("None selected"));
        label->setHelpTag(QString());
        return;
    }
    // One line: a long path loses its middle rather than running under the
    // button; the whole path is in the help tag.
    const QString shown = QFontMetrics(label->font()).elidedText(path, Qt::ElideMiddle, label->width());
    label->setText(shown);
    // The help tag is set only when the middle was cut. A path that fits clears it, so no stale
    // tag from a longer earlier path remains.
    label->setHelpTag(shown == path ? QString() : path);
}

// ---------------------------------------------------------------- window

void PreferencesWIN::AddMenuHandlers()
{
    // The QPointer becomes null when the window is destroyed, so a FileClose dispatched after that
    // yields false instead of calling into a deleted window.
    QPointer<PreferencesWIN> self(this);
    Menu::instance().registry().bind(this, QStringLiteral("FileClose"),
                                     [self] { return self && self->FileClose_Action(); });
}

bool PreferencesWIN::FileClose_Action()
{
    close();
    return false;
}

void PreferencesWIN::Event_Open()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The offset is added to the screen's top-left corner, so a screen whose origin is not
        // (0,0) still gets the window on it.
        move(area.topLeft() + placement(area.size(), contentSize()));
    }
    // A value outside 0 to 2 can only come from a damaged settings file; the
    // cautious choice is to ask.
    const qint64 permission = Preferences::fileTransferPermission;
    // Worked example: a stored 1 turns on "Accept all", while 5 or −1 turns on button 0, "Ask
    // permission every time".
    Permission(permission >= 0 && permission <= 2 ? int(permission) : 0)->setValue(true);
    // The nickname is selected for typing over at once.
    NickField()->setFocus();
    OSXSpecificMethods::ForceDarkMode(this, true);
    // The base handler runs only after the window is placed, the radio choice is set and the focus
    // is given.
    KWindow::Event_Open();
}

void PreferencesWIN::Event_Close()
{
    // The next use of the accessor makes a fresh window.
    forgetInstance(this);
    KWindow::Event_Close();
}
