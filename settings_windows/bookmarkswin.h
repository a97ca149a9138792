#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

class StripedListbox;
class ToolButton;
class Toolbar;

// The networks window, "Networks": the saved networks (Preferences::Networks)
// one row each, in list order, with name, server and whether the network is
// connected to at start. The toolbar adds ("New"), edits ("Edit", or a double
// click on a row) and deletes ("Delete") networks; dragging a row reorders the
// list. From the keyboard: Tab reaches the toolbar's buttons, and on the list
// Return edits, Delete deletes and Space ticks AutoConnect. Everything here changes the list in memory; the settings
// file is written at quit.
//
// Row i of ListBox1 always shows entry i of Preferences::Networks: every
// operation here and in the network editor adds, removes and moves rows and
// entries together.
//
// At most one exists: instance() shows the open one or makes a fresh one,
// filled from the saved list.
class BookmarksWIN : public KWindow, public SingleWindow<BookmarksWIN>
{
    Q_OBJECT
    friend class SingleWindow<BookmarksWIN>;

public:
    // The toolbar buttons "New", "Edit" and "Delete"; Edit and Delete are
    // enabled exactly while a row is selected.
    ToolButton* nb = nullptr;
    ToolButton* eb = nullptr;
    ToolButton* db = nullptr;

    // --- Controls ---
    StripedListbox* ListBox1() const;
    Toolbar* Toolbar1() const;

    // --- Handlers ---
    bool ListBox1_MouseDown(int x, int y);
    bool ListBox1_DragReorderRows(int newPosition, int parentRow);
    void ListBox1_Open();
    void ListBox1_Change();
    void ListBox1_DoubleClick();
    bool ListBox1_HeaderPressed(int column);
    void ListBox1_CellAction(int row, int column);
    bool ListBox1_KeyDown(const QString& key);
    void Toolbar1_Open();
    void Toolbar1_Action(ToolButton& item);
    void AddMenuHandlers();
    bool FileClose_Action();

    // --- Window events ---
    void Event_Open() override;
    void Event_Close() override;

    // The column of the auto-connect check boxes.
    static constexpr int AutoConnectColumn = 2;

signals:
    // A saved network was deleted; the application has the connect window's
    // server box follow.
    void networkDeleted();

private:
    BookmarksWIN();
    void EditSelected();
    void DeleteSelected();
};
