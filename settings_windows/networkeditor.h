#pragma once

#include "platform/controls.h"
#include "platform/window.h"
#include "settings/ircnetwork.h"

// The sheet on the networks window in which one saved network is edited, or a
// new one made. Making the editor opens it; it lives until it closes. OK
// writes the form into the record in place (a new network is appended to
// Preferences::Networks first) and brings the networks window's row up to
// date; Cancel writes nothing. The settings file is written at quit.
class NetworkEditor : public KWindow
{
    Q_OBJECT
public:
    // Opens the editor on the record, or on a new network when it is null.
    explicit NetworkEditor(IRCNetworkRef network);

    // The record being edited; null for a new network until OK makes it.
    IRCNetworkRef myNetwork;

    // --- Controls ---
    KWINDOW_CONTROL(Label, StaticText1)
    KWINDOW_CONTROL(TextField, EditField1)
    KWINDOW_CONTROL(Label, StaticText2)
    KWINDOW_CONTROL(TextField, EditField2)
    KWINDOW_CONTROL(Label, StaticText3)
    KWINDOW_CONTROL(ComboBox, ComboBox1)
    KWINDOW_CONTROL(Label, StaticText4)
    KWINDOW_CONTROL(TextArea, EditField3)
    KWINDOW_CONTROL(Label, StaticText5)
    KWINDOW_CONTROL(CheckBox, CheckBox1)
    KWINDOW_CONTROL(Label, StaticText6)
    KWINDOW_CONTROL(TextField, EditField4)
    KWINDOW_CONTROL(Label, StaticText7)
    KWINDOW_CONTROL(TextField, EditField5)
    KWINDOW_CONTROL(CheckBox, IDNickServCheckbox)
    KWINDOW_CONTROL(Label, StaticText8)
    KWINDOW_CONTROL(TextField, NickServPassword)
    KWINDOW_CONTROL(PushButton, OKButton)
    KWINDOW_CONTROL(PushButton, PushButton2)
    KWINDOW_CONTROL(Label, StaticText9)
    KWINDOW_CONTROL(PopupMenu, PopupMenu1)
    KWINDOW_CONTROL(CheckBox, CheckBox3)
    KWINDOW_CONTROL(CheckBox, CheckBox4)

    // --- Handlers ---
    void EditField1_TextChange();
    void EditField2_TextChange();
    bool EditField2_KeyDown(const QString& key);
    void ComboBox1_TextChanged();
    bool EditField3_KeyDown(const QString& key);
    void CheckBox1_Action();
    bool EditField4_KeyDown(const QString& key);
    void IDNickServCheckbox_Action();
    void OKButton_Action();
    void PushButton2_Action();
    void CheckBox4_Action();

    // --- Window events ---
    void Event_Open() override;

    // The most characters a one-line field takes from typing.
    static constexpr int FieldLimit = 63;
    static constexpr int ChannelsLimit = 150000;

private:
    void CreateControls();
    // OK is enabled exactly while name, address and port are all non-empty.
    void UpdateOKButton();
    // A typed blank is refused with the alert sound.
    bool RefuseSpace(const QString& key);
};
