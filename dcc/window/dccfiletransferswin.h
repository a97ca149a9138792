#pragma once

#include "chat/stripedlistbox.h"
#include "platform/controls.h"
#include "platform/singlewindow.h"
#include "platform/window.h"

#include <QString>
#include <functional>

class DCCFileLink;
class IRCSocket;
class QPainter;

// The one "File Transfers" window, listing the DCC file transfers of every
// connection, newest on top. It shows the transfers model (DCCTransfers), which
// tells it of changes at most 10 times a second. It is created on first use,
// visible from then on, and closing it only hides it (its rows stay) unless the
// application is quitting. From the keyboard, Tab goes from the list to Cancel
// and Reveal, and Delete on a row cancels its transfer as Cancel does.
class DCCFileTransfersWIN : public KWindow, public SingleWindow<DCCFileTransfersWIN>
{
    Q_OBJECT
    friend class SingleWindow<DCCFileTransfersWIN>;

public:
    // Shows or hides the window, creating it when needed; a window created
    // here to be hidden is never shown on the way (no flash at start-up).
    static void setVisibility(bool visible);
    // Lets the settings file keep the window's visibility
    // (Preferences::transfersWindow). The start-up calls it before the
    // settings load.
    static void linkSettings();

    // While the application quits, a close really closes the window instead
    // of hiding it. Set by the quit path before it closes the windows.
    static void setAppQuitting(bool quitting);
    static bool appQuitting();

    // How Reveal shows a file; the desktop's file manager unless a test says otherwise.
    static void setRevealForTesting(std::function<void(const QString& path)> reveal);

    // Whether the window is shown. setVisible(false) hides it and keeps its rows.
    bool Visible() const { return isVisible(); }

    ~DCCFileTransfersWIN() override;

    // --- Controls
    KWINDOW_CONTROL(StripedListbox, foo)
    KWINDOW_CONTROL(BevelButton, BevelButton1)
    KWINDOW_CONTROL(BevelButton, BevelButton2)

    // --- Rows (kept by the transfers model; the list follows it)
    void AddNewListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer);
    void UpdateListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer);
    void RemoveListing(IRCSocket* sock, qint64 uid);
    int ListingIndex(const IRCSocket* sock, qint64 uid) const;
    // Brings the list up to the model now.
    void refreshList();

    // --- Handlers
    bool foo_HeaderPressed(ListBox& list, int column);
    bool foo_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y);
    void foo_Change(ListBox& list);
    bool foo_KeyDown(ListBox& list, const QString& key);
    void BevelButton1_Action(BevelButton& button);
    void BevelButton2_Action(BevelButton& button);
    bool Event_CancelClose() override;
    void Event_Open() override;
    bool FileClose_Action();

protected:
    // Escape closes the window, as File > Close does.
    void keyPressEvent(QKeyEvent* e) override;

private:
    DCCFileTransfersWIN();
    void CreateControls();
    // Each row's tag: its transfer's identity (connection and number).
    static QString keyOf(const IRCSocket* sock, qint64 uid);
    // The model's row of the transfer shown in the selected row; -1 when none.
    int selectedTransfer() const;

    static inline bool quitting = false;
};
