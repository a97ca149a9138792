#pragma once

#include "platform/window.h"

#include <QPointer>

// The updates window, "Updates": shown modally when the update check found a
// newer version. One exists at a time. The release notes and the install
// button are still to come.
class SoftwareUpdateWIN : public KWindow
{
    Q_OBJECT
public:
    // The open window, or a new one (not yet shown) when none is open.
    static SoftwareUpdateWIN* instance();
    static bool exists();

private:
    SoftwareUpdateWIN();

    static inline QPointer<SoftwareUpdateWIN> theWindow;
};
