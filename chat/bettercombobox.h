#pragma once

#include "platform/controls.h"

// A combo box that remembers whether it holds the keyboard focus, so its window
// can tell which box the user is typing in. Its focus events go no further: the
// owner reads hasFocus instead.
class BetterComboBox : public ComboBox
{
    Q_OBJECT
public:
    explicit BetterComboBox(QWidget* parent = nullptr);

    // True from the moment the box gains the keyboard focus until it loses it.
    bool hasFocus = false;

    void Event_GotFocus() override { hasFocus = true; }
    void Event_LostFocus() override { hasFocus = false; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
