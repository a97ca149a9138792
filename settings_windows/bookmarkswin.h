#pragma once

#include "platform/window.h"

#include <QPointer>

// The networks window, "Networks", where the saved networks are managed. One
// exists at a time. Its list and toolbar are still to come.
class BookmarksWIN : public KWindow
{
    Q_OBJECT
public:
    // The open window, or a new one (visible) when none is open.
    static BookmarksWIN* instance();
    static bool exists();

    bool FileClose_Action();

private:
    BookmarksWIN();

    static inline QPointer<BookmarksWIN> theWindow;
};
