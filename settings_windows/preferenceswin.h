#pragma once

#include "chat/extendedfield.h"
#include "platform/controls.h"
#include "platform/singlewindow.h"
#include "platform/window.h"

#include <QPoint>
#include <QSize>

// The preferences window, "Preferences": five tabs of application-wide
// settings. Every control shows one setting of Preferences when the window
// opens and writes it back the moment the user changes it; there is nothing to
// apply or undo, and closing only closes. The settings file is written at quit.
//
// At most one exists: instance() makes one (on the "Identity" tab, filled from
// the settings) or hands out the open one untouched.
class PreferencesWIN : public KWindow, public SingleWindow<PreferencesWIN>
{
    Q_OBJECT
    friend class SingleWindow<PreferencesWIN>;

public:
    // Where the window goes on a screen of the given size: centred across,
    // its middle a third of the way down. Each coordinate is cut toward zero.
    static QPoint placement(const QSize& screen, const QSize& window);

    // --- Controls ---
    KWINDOW_CONTROL(TabPanel, TabPanel1)
    KWINDOW_CONTROL(Label, StaticText2)
    RadioButton* Permission(int index) const { return control<RadioButton>(QStringLiteral("Permission"), index); }
    KWINDOW_CONTROL(Label, StaticText3)
    KWINDOW_CONTROL(PushButton, PushButton1)
    KWINDOW_CONTROL(Label, StaticText5)
    KWINDOW_CONTROL(CheckBox, CheckBox1)
    KWINDOW_CONTROL(CheckBox, CheckBox3)
    KWINDOW_CONTROL(CheckBox, CheckBox4)
    KWINDOW_CONTROL(Label, StaticText1)
    KWINDOW_CONTROL(Label, StaticText6)
    KWINDOW_CONTROL(Label, StaticText7)
    KWINDOW_CONTROL(CheckBox, CheckBox2)
    KWINDOW_CONTROL(CheckBox, ChkUpdates)
    KWINDOW_CONTROL(Label, StaticText4)
    KWINDOW_CONTROL(ExtendedField, NickField)
    KWINDOW_CONTROL(Label, StaticText8)
    KWINDOW_CONTROL(Label, StaticText9)
    KWINDOW_CONTROL(ExtendedField, ExtendedField1)
    KWINDOW_CONTROL(Label, StaticText10)
    KWINDOW_CONTROL(Label, StaticText11)
    KWINDOW_CONTROL(Label, StaticText12)
    KWINDOW_CONTROL(ExtendedField, ExtendedField2)
    KWINDOW_CONTROL(Label, StaticText13)
    KWINDOW_CONTROL(Label, StaticText14)
    KWINDOW_CONTROL(CheckBox, stripchanmsg)
    KWINDOW_CONTROL(CheckBox, stripprivmsg)
    KWINDOW_CONTROL(CheckBox, stripdcc)
    KWINDOW_CONTROL(CheckBox, CheckBox5)
    KWINDOW_CONTROL(Label, StaticText16)
    KWINDOW_CONTROL(CheckBox, CheckBox6)
    KWINDOW_CONTROL(Label, StaticText17)
    KWINDOW_CONTROL(ExtendedField, SocksServerField)
    KWINDOW_CONTROL(Label, StaticText18)
    KWINDOW_CONTROL(ExtendedField, NickField11)
    KWINDOW_CONTROL(Label, StaticText19)

    // --- Handlers (the plain check boxes share one rule, bound in CreateControls) ---
    void Permission_Action(RadioButton& button);
    void PushButton1_Action();
    void CheckBox1_Open();
    void CheckBox1_Action();
    void NickField_TextChange();
    void NickField_Open();
    bool NickField_KeyDown(const QString& key);
    void ExtendedField1_TextChange();
    void ExtendedField1_Open();
    void ExtendedField2_TextChange();
    void ExtendedField2_Open();
    void SocksServerField_TextChange();
    void SocksServerField_Open();
    bool SocksServerField_KeyDown(const QString& key);
    void NickField11_TextChange();
    void NickField11_Open();
    bool NickField11_KeyDown(const QString& key);
    void AddMenuHandlers();
    bool FileClose_Action();
    // Shows the save folder in StaticText3, or "None selected".
    void FillInSavePathText();

    // --- Window events ---
    void Event_Open() override;
    void Event_Close() override;

private:
    PreferencesWIN();
    void CreateControls();
    void CreateControls0(); // tab panel, File Transfers, Chatting, Updates
    void CreateControls1(); // Identity, Network
    // The windows of the connections redraw their channel lists, so the
    // description column follows DisplayChannelColors at once.
    void RefreshChannelLists();
};
