#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

// The updates window, "Updates": shown modally when the update check found a
// newer version. One exists at a time. The release notes and the install
// button are still to come.
class SoftwareUpdateWIN : public KWindow, public SingleWindow<SoftwareUpdateWIN>
{
    Q_OBJECT
    friend class SingleWindow<SoftwareUpdateWIN>;

private:
    SoftwareUpdateWIN();
    // instance() makes the window without showing it: the caller shows it modally.
    static void showNew(SoftwareUpdateWIN&) {}
};
