#pragma once

#include "platform/singlewindow.h"

#include <QWidget>

class QCloseEvent;

// The one "File Transfers" window, listing the DCC file transfers of every
// connection. It is created on first use, visible from then on, and closing it
// only hides it (its rows stay) unless the application is quitting.
class DCCFileTransfersWIN : public QWidget, public SingleWindow<DCCFileTransfersWIN>
{
    Q_OBJECT
    friend class SingleWindow<DCCFileTransfersWIN>;

public:
    // Shows or hides the window, creating it when needed; a window created
    // here to be hidden is never shown on the way (no flash at start-up).
    static void setVisibility(bool visible);

    // While the application quits, a close really closes the window instead
    // of hiding it. Set by the quit path before it closes the windows.
    static void setAppQuitting(bool quitting);
    static bool appQuitting();

    // Whether the window is shown. setVisible(false) hides it and keeps its rows.
    bool Visible() const { return isVisible(); }

    ~DCCFileTransfersWIN() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DCCFileTransfersWIN();
    // Puts the window in the bottom-left corner of the main screen.
    void placeAtOpen();

    static inline bool quitting = false;
};
