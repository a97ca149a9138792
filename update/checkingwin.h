#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

class Label;
class ProgressBar;

// "Software Update": the small modal window that says a check is under way.
// It is shown without waiting and closed when the check is over.
class CheckingWIN : public KWindow, public SingleWindow<CheckingWIN>
{
    Q_OBJECT
    friend class SingleWindow<CheckingWIN>;

public:
    Label* StaticText1() const;
    ProgressBar* ProgressBar1() const;

private:
    CheckingWIN();
    // Modal to the user, but showing it does not wait: the check runs next.
    static void showNew(CheckingWIN& window);
};
