/*
 * A sheet for adding or editing one saved network. Built with a null record, it makes a new
 * IRCNetwork on OK and appends it to Preferences::Networks and, when the networks window is open,
 * to that window's list. Built with a record, it edits that record in place. Event_Open fills the
 * fields from the record, the two identity check boxes enable their fields, and OK stays disabled
 * while the name, address or port is empty. OK copies the fields back and refreshes the networks
 * window's selected row; Cancel just closes.
 */
#include "settings_windows/networkeditor.h"

#include "chat/stripedlistbox.h"
#include "platform/dialogs.h"
#include "settings/preferences.h"
#include "settings_windows/bookmarkswin.h"
#include "settings_windows/fieldrules.h"

namespace {
// The networks window becomes the sheet's parent when it is open. exists() is checked first
// because instance() would make a fresh window when none is open.
QWidget* networksWindow()
{
    return BookmarksWIN::exists() ? BookmarksWIN::instance() : nullptr;
}
} // namespace

// The record is moved in; a null record means OK creates a new network. Properties are applied
// before the controls are built and the window is opened.
NetworkEditor::NetworkEditor(IRCNetworkRef network) : KWindow(networksWindow()), myNetwork(std::move(network))
{
    Properties p;
    p.title = QString();
    p.frame = Frame::Sheet;
    p.width = 350;
    p.height = 532;
    p.minWidth = 350;
    p.minHeight = 419;
    applyProperties(p);
    CreateControls();
    openWindow();
    // A sheet: the networks window takes no input while it is open, so the
    // row selected there stays the one being edited.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void NetworkEditor::CreateControls()
{
    // RB anchors OK and Cancel to the right and bottom edges, so the two buttons follow the
    // sheet's corner when it is resized.
    constexpr unsigned RB = Edge::R | Edge::B;
    buildControls({
        {QStringLiteral("StaticText1"), Kind::Label, 20, 14, 100, 20},
        {QStringLiteral("EditField1"), Kind::TextField, 132, 14, 198, 22},
        {QStringLiteral("StaticText2"), Kind::Label, 20, 47, 100, 20},
        {QStringLiteral("EditField2"), Kind::TextField, 132, 47, 198, 22},
        {QStringLiteral("StaticText3"), Kind::Label, 87, 80, 33, 20},
        {QStringLiteral("ComboBox1"), Kind::ComboBox, 132, 80, 80, 22},
        {QStringLiteral("StaticText4"), Kind::Label, 20, 146, 100, 20},
        {QStringLiteral("EditField3"), Kind::TextArea, 132, 146, 198, 75},
        {QStringLiteral("StaticText5"), Kind::Label, 132, 227, 198, 28},
        {QStringLiteral("CheckBox1"), Kind::CheckBox, 20, 275, 310, 20},
        {QStringLiteral("StaticText6"), Kind::Label, 20, 305, 100, 20},
        {QStringLiteral("EditField4"), Kind::TextField, 132, 305, 198, 22},
        {QStringLiteral("StaticText7"), Kind::Label, 20, 338, 100, 20},
        {QStringLiteral("EditField5"), Kind::TextField, 132, 338, 198, 22},
        {QStringLiteral("IDNickServCheckbox"), Kind::CheckBox, 20, 380, 310, 20},
        {QStringLiteral("StaticText8"), Kind::Label, 20, 410, 100, 20},
        {QStringLiteral("NickServPassword"), Kind::TextField, 132, 410, 198, 22},
        {QStringLiteral("OKButton"), Kind::PushButton, 261, 492, 69, 20, RB},
        {QStringLiteral("PushButton2"), Kind::PushButton, 180, 492, 69, 20, RB},
        {QStringLiteral("StaticText9"), Kind::Label, 20, 113, 100, 20},
        {QStringLiteral("PopupMenu1"), Kind::PopupMenu, 131, 113, 199, 22},
        {QStringLiteral("CheckBox3"), Kind::CheckBox, 224, 80, 72, 22},
        {QStringLiteral("CheckBox4"), Kind::CheckBox, 20, 452, 310, 20},
    });

    // Each caption is right-aligned, so its text ends just left of its field at x=132.
    const auto label = [](Label* l, const QString& text) {
        l->setText(text);
        l->setTextAlign(Qt::AlignRight);
    };
    label(StaticText1(), QStringLiteral("Network:"));
    label(StaticText2(), QStringLiteral("Address:"));
    label(StaticText3(), QStringLiteral("Port:"));
    label(StaticText4(), QStringLiteral("Join channels:"));
    label(StaticText6(), QStringLiteral("IRC Nickname:"));
    label(StaticText7(), QStringLiteral("Real name:"));
    label(StaticText8(), QStringLiteral("Password:"));
    label(StaticText9(), QStringLiteral("Text Encoding:"));

    Label* hint = StaticText5();
    hint->setText(QStringLiteral("Enter one channel per line to join upon connection to the network"));
    hint->setTextAlign(Qt::AlignLeft);
    hint->setMultiline(true);
    hint->setFontNamed(QStringLiteral("SmallSystem"));

    // One FieldLimit caps typing in all five single-line fields. Values loaded later through
    // SetStoredText are not cut.
    for (TextField* f : {EditField1(), EditField2(), EditField4(), EditField5(), NickServPassword()})
        FieldRules::LimitTyping(f, FieldLimit);
    // The identity fields and the password start disabled; CheckBox1_Action and
    // IDNickServCheckbox_Action enable them.
    EditField4()->setEnabled(false);
    EditField5()->setEnabled(false);
    // The password is a secret: it is never shown on screen.
    NickServPassword()->setPassword(true);
    NickServPassword()->setEnabled(false);

    TextArea* channels = EditField3();
    channels->setMultiline(true);
    channels->setStyled(false);
    channels->setScrollBars(true, false);
    channels->setBorder(true);
    FieldRules::LimitTyping(channels, ChannelsLimit);

    ComboBox* port = ComboBox1();
    for (const char* row : {"6666", "6667", "6668", "6669", "6697", "7000"})
        port->AddRow(QString::fromLatin1(row));
    // Index 1 is 6667, the default port for a new network; for an existing record, Event_Open
    // overwrites the box's text with the stored port.
    port->setListIndex(1);

    PopupMenu* encoding = PopupMenu1();
    for (const char* row : {"ISO Latin 1", "DOS Latin 1", "Mac Roman", "Windows Latin 1", "Windows ANSI", "-", "UTF-7",
                            "UTF-8", "UTF-16"})
        encoding->AddRow(QString::fromLatin1(row));
    // Index 7 is UTF-8, counting the separator row "-" at index 5.
    encoding->setListIndex(7);
    // Shown for information only: connections always speak UTF-8.
    encoding->setEnabled(false);

    CheckBox1()->setText(QStringLiteral("Use a different identity on this network:"));
    IDNickServCheckbox()->setText(QStringLiteral("Identify with NickServ:"));
    CheckBox3()->setText(QStringLiteral("Use SSL"));
    CheckBox4()->setText(QStringLiteral("Automatically connect when opening KAVO IRC"));

    PushButton* ok = OKButton();
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    // OK starts disabled until UpdateOKButton sees text in the name, address and port.
    ok->setEnabled(false);
    PushButton* cancel = PushButton2();
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setCancel(true);

    // Keyboard order: the table's order, which the sheet reads top to bottom
    // apart from the encoding pop-up, "Use SSL" and the auto-connect box.
    QWidget* order[] = {
        EditField1(),         EditField2(),       port, channels, CheckBox1(), EditField4(), EditField5(),
        IDNickServCheckbox(), NickServPassword(), ok,   cancel,   encoding,    CheckBox3(),  CheckBox4()};
    // Each control is chained to the one before it, so Tab runs through the array from first to
    // last.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The three required fields re-check OK on every change. The address, channel and nickname
    // fields refuse the space key.
    EditField1()->TextChange = [this](TextField&) { EditField1_TextChange(); };
    EditField2()->TextChange = [this](TextField&) { EditField2_TextChange(); };
    EditField2()->KeyDown = [this](TextField&, const QString& key) { return EditField2_KeyDown(key); };
    port->TextChanged = [this](ComboBox&) { ComboBox1_TextChanged(); };
    channels->KeyDown = [this](TextArea&, const QString& key) { return EditField3_KeyDown(key); };
    CheckBox1()->Action = [this](CheckBox&) { CheckBox1_Action(); };
    EditField4()->KeyDown = [this](TextField&, const QString& key) { return EditField4_KeyDown(key); };
    IDNickServCheckbox()->Action = [this](CheckBox&) { IDNickServCheckbox_Action(); };
    ok->Action = [this](PushButton&) { OKButton_Action(); };
    cancel->Action = [this](PushButton&) { PushButton2_Action(); };
    CheckBox4()->Action = [this](CheckBox&) { CheckBox4_Action(); };
}

// ---------------------------------------------------------------- handlers

void NetworkEditor::EditField1_TextChange()
{
    UpdateOKButton();
}

void NetworkEditor::EditField2_TextChange()
{
    UpdateOKButton();
}

bool NetworkEditor::EditField2_KeyDown(const QString& key)
{
    // True swallows the key, so a typed space never reaches the address.
    return RefuseSpace(key);
}

void NetworkEditor::ComboBox1_TextChanged()
{
    UpdateOKButton();
}

bool NetworkEditor::EditField3_KeyDown(const QString& key)
{
    return RefuseSpace(key);
}

void NetworkEditor::CheckBox1_Action()
{
    // The labels follow the box too, so unticking it greys the whole identity group.
    const bool on = CheckBox1()->Value();
    StaticText6()->setEnabled(on);
    StaticText7()->setEnabled(on);
    EditField4()->setEnabled(on);
    EditField5()->setEnabled(on);
}

bool NetworkEditor::EditField4_KeyDown(const QString& key)
{
    return RefuseSpace(key);
}

void NetworkEditor::IDNickServCheckbox_Action()
{
    const bool on = IDNickServCheckbox()->Value();
    StaticText8()->setEnabled(on);
    NickServPassword()->setEnabled(on);
}

void NetworkEditor::CheckBox4_Action()
{
    // Stored only by OK.
}

void NetworkEditor::UpdateOKButton()
{
    // Only emptiness is checked here. Whether the port is a usable number is decided at OK, and a
    // port like "0" still enables the button.
    OKButton()->setEnabled(!EditField1()->Text().isEmpty() && !EditField2()->Text().isEmpty() &&
                           !ComboBox1()->Text().isEmpty());
}

bool NetworkEditor::RefuseSpace(const QString& key)
{
    // Only the space key is refused; any other key returns false and is typed normally.
    if (key != QLatin1String(" "))
        return false;
    Dialogs::instance().beep();
    return true;
}

void NetworkEditor::OKButton_Action()
{
    // A port the settings file cannot hold, or that would have to be wrapped
    // into another port, is refused; the sheet stays open to correct it.
    const std::optional<quint16> port = FieldRules::PortFromText(ComboBox1()->Text());
    if (!port) {
        Dialogs::instance().beep();
        ComboBox1()->setFocus();
        return;
    }

    // The networks window is looked up when OK is pressed. Without it, only Preferences::Networks
    // changes.
    BookmarksWIN* networks = BookmarksWIN::exists() ? BookmarksWIN::instance() : nullptr;
    StripedListbox* list = networks ? networks->ListBox1() : nullptr;
    if (!myNetwork) {
        // A new record gets its name, address, port and SSL flag from its constructor. Appending
        // it to both the saved list and the list's end keeps row i matched to entry i. Selecting
        // the new row lets the block below fill its AutoConnect tick.
        myNetwork =
            std::make_shared<IRCNetwork>(EditField1()->Text(), EditField2()->Text(), *port, CheckBox3()->Value());
        Preferences::Networks.append(myNetwork);
        if (list) {
            list->AddRow(EditField1()->Text());
            list->setCell(list->LastIndex(), 1, EditField2()->Text());
            list->setListIndex(list->LastIndex());
        }
    } else {
        // An existing record is changed in place, so every holder of the shared pointer sees the
        // new values.
        myNetwork->name = EditField1()->Text();
        myNetwork->address = EditField2()->Text();
        myNetwork->port = *port;
    }

    IRCNetwork& n = *myNetwork;
    n.joinchannels = EditField3()->Text();
    n.useDiffIdent = CheckBox1()->Value();
    n.ssl = CheckBox3()->Value();
    // The alternate nick and real name are written only while the box is ticked. Unticking it
    // leaves the old values in the record. The NickServ password follows the same rule.
    if (n.useDiffIdent) {
        n.diffIRCNick = EditField4()->Text();
        n.diffIRCName = EditField5()->Text();
    }
    n.identWithNickServ = IDNickServCheckbox()->Value();
    if (n.identWithNickServ)
        n.nickServPass = NickServPassword()->Text();
    n.autoConnect = CheckBox4()->Value();

    // The row refreshed is the selected one: either the new row selected above, or the row being
    // edited, which the window-modal sheet kept from changing.
    if (list) {
        const int row = list->ListIndex();
        if (row >= 0) {
            list->setCell(row, 0, EditField1()->Text());
            list->setCell(row, 1, EditField2()->Text());
            list->setCellCheck(row, BookmarksWIN::AutoConnectColumn, n.autoConnect);
        }
    }
    close();
}

void NetworkEditor::PushButton2_Action()
{
    // Cancel discards every edit, since only OK copies the fields back into the record.
    close();
}

// ---------------------------------------------------------------- window

void NetworkEditor::Event_Open()
{
    if (!myNetwork) {
        // A new network starts with this placeholder name and the controls' defaults: port 6667,
        // UTF-8, and all boxes unticked.
        EditField1()->setText(QStringLiteral("Untitled Network"));
    } else {
        const IRCNetwork& n = *myNetwork;
        // SetStoredText keeps values longer than the typing limit whole.
        FieldRules::SetStoredText(EditField1(), n.name);
        FieldRules::SetStoredText(EditField2(), n.address);
        // The port goes in as text, so it need not be one of the listed rows.
        ComboBox1()->setText(QString::number(n.port));
        FieldRules::SetStoredText(EditField3(), n.joinchannels);
        CheckBox1()->setValue(n.useDiffIdent);
        // The identity and password fields are filled only when their box is ticked, so they stay
        // empty while disabled.
        if (CheckBox1()->Value()) {
            FieldRules::SetStoredText(EditField4(), n.diffIRCNick);
            FieldRules::SetStoredText(EditField5(), n.diffIRCName);
        }
        IDNickServCheckbox()->setValue(n.identWithNickServ);
        if (IDNickServCheckbox()->Value())
            FieldRules::SetStoredText(NickServPassword(), n.nickServPass);
        CheckBox3()->setValue(n.ssl);
        CheckBox4()->setValue(n.autoConnect);
    }
    // Fields and boxes report values set by code too; the rules are applied
    // once more so the sheet opens in step with the record either way. A box
    // left unticked keeps its labels enabled and its fields disabled.
    UpdateOKButton();
    if (CheckBox1()->Value())
        CheckBox1_Action();
    if (IDNickServCheckbox()->Value())
        IDNickServCheckbox_Action();
    KWindow::Event_Open();
}
