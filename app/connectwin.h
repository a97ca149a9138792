#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"
#include "settings/ircnetwork.h"

#include <QList>
#include <QPointer>

class BetterComboBox;
class CheckBox;
class ComboBox;
class IRCWindow;
class Label;
class PushButton;

// The connect window, "New Connection": the application's default window,
// opened at start-up and by File > New Connection. At most one exists.
//
// The user picks a saved network or types a server, picks or types a port,
// ticks "Use SSL" and presses Connect. While that connection is being made the
// button reads "Cancel" and stops it; it turns back into "Connect" when a
// connection window reports a failure. The window closes when any connection
// comes up, and by Escape, File > Close and its shortcut.
class ConnectWIN : public KWindow, public SingleWindow<ConnectWIN>
{
    Q_OBJECT
    friend class SingleWindow<ConnectWIN>;

public:
    // instance() gives the open window, or a new one (shown) when none is open;
    // exists() whether one is open, for callers that must not create one;
    // closeIfOpen() closes it when one is open and makes none.

    // Follows a new connection window: closes when its connection comes up,
    // lets an open connect window connect again when it fails, and comes
    // forward when the window asks for it.
    static void follow(IRCWindow* window);
    // Fills an open connect window's server box again (the saved networks
    // changed); makes none.
    static void rebuildServerBoxIfOpen();

    // --- State ---
    // The saved network chosen in the server box; null while it holds none.
    IRCNetworkRef myNetwork;
    // The connection window of the last Connect; only Cancel uses it.
    QPointer<IRCWindow> myIRCWindow;

    // --- Controls ---
    Label* StaticText1() const;
    BetterComboBox* ServerBox() const;
    BetterComboBox* ComboBox2() const;
    Label* StaticText2() const;
    PushButton* ConnectButton() const;
    CheckBox* CheckBox1() const;

    // --- Control handlers ---
    void ServerBox_Change();
    void ServerBox_TextChanged();
    void ServerBox_Open();
    void ConnectButton_Action();

    // --- Operations ---
    // True: the button connects (the default button, Return); false: it
    // cancels the pending attempt (the cancel button, Escape).
    void MakeEnabled(bool connectMode);
    // Fills the server box from the saved networks again, keeping its text;
    // the networks window calls it after deleting a network.
    void BuildServerBox();
    bool inConnectMode() const;

    // The number a port text gives: the decimal number it begins with, cut to
    // a whole number ("6697.9" gives 6697); 0 when it begins with none.
    static qint64 portFromText(const QString& text);

    // --- Menus and window events ---
    void AddMenuHandlers();
    bool EditSelectAll_Action();
    bool FileClose_Action();
    void Event_EnableMenuItems() override;
    void Event_Open() override;
    void Event_Close() override;

    ~ConnectWIN() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    ConnectWIN();
    void updateButtonEnabled();
    IRCNetworkRef networkOfRow(int row) const;

    QList<IRCNetworkRef> rowNetworks; // row 1 onwards, in row order
};
