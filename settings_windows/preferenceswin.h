#pragma once

#include "platform/window.h"

#include <QPointer>

// The preferences window, "Preferences". One exists at a time. Its tabs of
// settings are still to come.
class PreferencesWIN : public KWindow
{
    Q_OBJECT
public:
    // The open window, or a new one (visible) when none is open.
    static PreferencesWIN* instance();
    static bool exists();

    bool FileClose_Action();

private:
    PreferencesWIN();

    static inline QPointer<PreferencesWIN> theWindow;
};
