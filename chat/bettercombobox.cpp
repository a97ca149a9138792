#include "chat/bettercombobox.h"

BetterComboBox::BetterComboBox(QWidget* parent) : ComboBox(parent) {}

// The window raises the focus events of its controls; the box also follows its
// own focus, so it is right when it lives outside such a window.
void BetterComboBox::focusInEvent(QFocusEvent* e)
{
    Event_GotFocus();
    ComboBox::focusInEvent(e);
}

void BetterComboBox::focusOutEvent(QFocusEvent* e)
{
    Event_LostFocus();
    ComboBox::focusOutEvent(e);
}
