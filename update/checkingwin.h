#pragma once

#include "platform/window.h"

#include <QPointer>

class Label;
class ProgressBar;

// "Software Update": the small modal window that says a check is under way.
// It is shown without waiting and closed when the check is over.
class CheckingWIN : public KWindow
{
    Q_OBJECT
public:
    // The open window, or a new one, shown, when none is open.
    static CheckingWIN* instance();
    static bool exists();
    // Closes the open window; nothing when none is open.
    static void closeIfOpen();

    Label* StaticText1() const;
    ProgressBar* ProgressBar1() const;

private:
    CheckingWIN();

    static inline QPointer<CheckingWIN> theWindow;
};
