#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

// The networks window, "Networks", where the saved networks are managed. One
// exists at a time. Its list and toolbar are still to come.
class BookmarksWIN : public KWindow, public SingleWindow<BookmarksWIN>
{
    Q_OBJECT
    friend class SingleWindow<BookmarksWIN>;

public:
    bool FileClose_Action();

private:
    BookmarksWIN();
};
