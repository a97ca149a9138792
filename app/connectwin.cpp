#include "app/connectwin.h"

#include "app/app.h"
#include "chat/bettercombobox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircline.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "settings/preferences.h"
#include "uisupport/menu.h"
#include "uisupport/methods.h"
#include "uisupport/osxmethods.h"

#include <QKeyEvent>

void ConnectWIN::follow(IRCWindow* window)
{
    connect(window, &IRCWindow::connectionUp, window, [] { closeIfOpen(); });
    connect(window, &IRCWindow::connectionFailed, window, [] {
        if (Methods::ConnectWinOpen)
            instance()->MakeEnabled(true);
    });
    connect(window, &IRCWindow::connectWindowWanted, window, [] {
        ConnectWIN* connect = instance();
        connect->show();
        connect->raise();
    });
}

void ConnectWIN::rebuildServerBoxIfOpen()
{
    if (Methods::ConnectWinOpen)
        instance()->BuildServerBox();
}

ConnectWIN::ConnectWIN()
{
    Properties p;
    p.title = QStringLiteral("New Connection");
    p.frame = Frame::Document;
    p.width = 340;
    p.height = 127;
    p.resizable = false;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));

    buildControls({
        {QStringLiteral("StaticText1"), Kind::Label, 20, 14, 70, 20},
        {QStringLiteral("ServerBox"), ControlMaker::of<BetterComboBox>(), 98, 14, 222, 22},
        {QStringLiteral("ComboBox2"), ControlMaker::of<BetterComboBox>(), 98, 46, 80, 22},
        {QStringLiteral("StaticText2"), Kind::Label, 20, 46, 70, 20},
        {QStringLiteral("ConnectButton"), Kind::PushButton, 236, 87, 84, 20},
        {QStringLiteral("CheckBox1"), Kind::CheckBox, 190, 46, 80, 22},
    });

    StaticText1()->setText(QStringLiteral("IRC Server:"));
    StaticText1()->setTextAlign(Qt::AlignRight);
    StaticText1()->setFontNamed(QStringLiteral("System"));
    StaticText2()->setText(QStringLiteral("Port:"));
    StaticText2()->setTextAlign(Qt::AlignRight);

    BetterComboBox* ports = ComboBox2();
    for (const char* port : {"6666", "6667", "6668", "6669", "7000"})
        ports->AddRow(QString::fromLatin1(port));
    ports->setListIndex(1);

    PushButton* button = ConnectButton();
    button->setText(QStringLiteral("Connect"));
    button->setDefault(true);
    button->setCancel(false);
    button->setEnabled(false);
    button->Action = [this](PushButton&) { ConnectButton_Action(); };

    CheckBox1()->setText(QStringLiteral("Use SSL"));
    CheckBox1()->setValue(false);

    BetterComboBox* servers = ServerBox();
    servers->Open = [this](ComboBox&) { ServerBox_Open(); };
    servers->Change = [this](ComboBox&) { ServerBox_Change(); };
    servers->TextChanged = [this](ComboBox&) { ServerBox_TextChanged(); };

    // Tab goes as the controls stand: server, port, SSL, then Connect.
    setTabChain({ServerBox(), ComboBox2(), CheckBox1(), button});

    AddMenuHandlers();
    openWindow();
}

ConnectWIN::~ConnectWIN()
{
    // A window destroyed without being closed (at the end of the run) no
    // longer counts as open either.
    if (current() == this)
        Methods::ConnectWinOpen = false;
}

// ---------------------------------------------------------------- controls

Label* ConnectWIN::StaticText1() const
{
    return control<Label>(QStringLiteral("StaticText1"));
}

BetterComboBox* ConnectWIN::ServerBox() const
{
    return control<BetterComboBox>(QStringLiteral("ServerBox"));
}

BetterComboBox* ConnectWIN::ComboBox2() const
{
    return control<BetterComboBox>(QStringLiteral("ComboBox2"));
}

Label* ConnectWIN::StaticText2() const
{
    return control<Label>(QStringLiteral("StaticText2"));
}

PushButton* ConnectWIN::ConnectButton() const
{
    return control<PushButton>(QStringLiteral("ConnectButton"));
}

CheckBox* ConnectWIN::CheckBox1() const
{
    return control<CheckBox>(QStringLiteral("CheckBox1"));
}

// ---------------------------------------------------------------- server box

IRCNetworkRef ConnectWIN::networkOfRow(int row) const
{
    return row >= 1 && row <= rowNetworks.size() ? rowNetworks[row - 1] : nullptr;
}

void ConnectWIN::BuildServerBox()
{
    BetterComboBox* box = ServerBox();
    const QString remembered = box->Text();
    const QString wanted = remembered.trimmed();
    box->DeleteAllRows();
    rowNetworks.clear();
    box->AddRow(QString());
    int row = 1;
    bool found = false;
    // Every matching network is selected in turn, so of several the last one
    // ends selected.
    for (const IRCNetworkRef& network : QList<IRCNetworkRef>(Preferences::Networks)) {
        if (!network)
            continue;
        rowNetworks.append(network);
        box->AddRow(network->name);
        if (network->name.trimmed() == wanted) {
            found = true;
            box->setListIndex(row);
        }
        ++row;
    }
    if (!found) {
        box->setListIndex(0);
        box->setText(remembered);
    }
}

void ConnectWIN::ServerBox_Open()
{
    BuildServerBox();
}

void ConnectWIN::ServerBox_Change()
{
    const int row = ServerBox()->ListIndex();
    if (const IRCNetworkRef network = networkOfRow(row)) {
        myNetwork = network;
        ComboBox2()->setText(QString::number(network->port));
        CheckBox1()->setValue(network->ssl);
    } else {
        myNetwork = nullptr;
    }
    updateButtonEnabled();
}

void ConnectWIN::ServerBox_TextChanged()
{
    BetterComboBox* box = ServerBox();
    const int row = box->ListIndex();
    if (const IRCNetworkRef network = networkOfRow(row)) {
        if (box->Text() == network->name)
            return;
        // Typed over a chosen network: the text is a server address now.
        myNetwork = nullptr;
        const QString typed = box->Text();
        box->setListIndex(0);
        box->setText(typed);
    }
    updateButtonEnabled();
}

void ConnectWIN::updateButtonEnabled()
{
    // A pending attempt can always be cancelled, whatever the box holds.
    if (!inConnectMode()) {
        ConnectButton()->setEnabled(true);
        return;
    }
    ConnectButton()->setEnabled(networkOfRow(ServerBox()->ListIndex()) || !ServerBox()->Text().isEmpty());
}

// ---------------------------------------------------------------- connecting

qint64 ConnectWIN::portFromText(const QString& text)
{
    return IRCNumber::wholeOf(text.trimmed());
}

bool ConnectWIN::inConnectMode() const
{
    return ConnectButton()->isDefault();
}

void ConnectWIN::MakeEnabled(bool connectMode)
{
    PushButton* button = ConnectButton();
    button->setText(connectMode ? QStringLiteral("Connect") : QStringLiteral("Cancel"));
    button->setDefault(connectMode);
    button->setAutoDefault(false);
    button->setCancel(!connectMode);
    if (connectMode)
        updateButtonEnabled();
}

void ConnectWIN::ConnectButton_Action()
{
    if (!inConnectMode()) {
        // Cancel: the attempt ends quietly, nothing is sent to the server.
        if (IRCWindow* pending = myIRCWindow) {
            myIRCWindow = nullptr;
            if (IRCSocket* socket = pending->IRC())
                socket->Close();
            pending->close();
        }
        MakeEnabled(true);
        return;
    }
    app* application = App();
    if (!application)
        return;
    MakeEnabled(false);
    const qint64 port = portFromText(ComboBox2()->Text());
    if (myNetwork) {
        // The box's choice is kept with the network (saved at quit); the port
        // is for this connection only.
        myNetwork->ssl = CheckBox1()->Value();
        myIRCWindow = application->ConnectTo(myNetwork, port);
    } else {
        myIRCWindow = application->ConnectTo(ServerBox()->Text(), port, CheckBox1()->Value());
    }
}

// ---------------------------------------------------------------- menus and events

void ConnectWIN::AddMenuHandlers()
{
    QPointer<ConnectWIN> self(this);
    Menus::instance().bind(this, QStringLiteral("EditSelectAll"),
                           [self] { return self && self->EditSelectAll_Action(); });
    Menus::instance().bind(this, QStringLiteral("FileClose"), [self] { return self && self->FileClose_Action(); });
}

bool ConnectWIN::FileClose_Action()
{
    close();
    return true;
}

void ConnectWIN::keyPressEvent(QKeyEvent* e)
{
    // Escape is the window's Cancel: it stops a pending attempt (the button
    // reads "Cancel" then), and otherwise closes the window without connecting.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && e->key() == Qt::Key_Escape && inConnectMode()) {
        close();
        return;
    }
    KWindow::keyPressEvent(e);
}

bool ConnectWIN::EditSelectAll_Action()
{
    // The box that had the focus when the command was chosen gets it back with
    // its whole text selected.
    BetterComboBox* target = ComboBox2()->hasFocus ? ComboBox2() : ServerBox()->hasFocus ? ServerBox() : nullptr;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        if (QLineEdit* edit = target->lineEdit())
            edit->selectAll();
    }
    return false;
}

void ConnectWIN::Event_EnableMenuItems()
{
    if (ServerBox()->hasFocus || ComboBox2()->hasFocus)
        EditSelectAll()->setEnabled(true);
    KWindow::Event_EnableMenuItems();
}

void ConnectWIN::Event_Open()
{
    Methods::ConnectWinOpen = true;
    Methods::Center(this);
    OSXSpecificMethods::ForceDarkMode(this, true);
    KWindow::Event_Open();
}

void ConnectWIN::Event_Close()
{
    Methods::ConnectWinOpen = false;
    KWindow::Event_Close();
}
