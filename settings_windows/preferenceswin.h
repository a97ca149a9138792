#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

// The preferences window, "Preferences". One exists at a time. Its tabs of
// settings are still to come.
class PreferencesWIN : public KWindow, public SingleWindow<PreferencesWIN>
{
    Q_OBJECT
    friend class SingleWindow<PreferencesWIN>;

public:
    bool FileClose_Action();

private:
    PreferencesWIN();
};
