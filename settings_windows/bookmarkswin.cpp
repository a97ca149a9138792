#include "settings_windows/bookmarkswin.h"

#include "chat/stripedlistbox.h"
#include "platform/media.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "settings_windows/networkeditor.h"
#include "uisupport/menu.h"
#include "uisupport/methods.h"
#include "uisupport/osxmethods.h"
#include "uisupport/resources.h"

#include <QPixmap>
#include <QPointer>
#include <QToolButton>

namespace {
constexpr int kHeaderZone = 19; // presses this close to the list's top never select a row
} // namespace

BookmarksWIN::BookmarksWIN()
{
    Properties p;
    p.title = QStringLiteral("Networks");
    p.frame = Frame::Document;
    p.width = 479;
    p.height = 402;
    applyProperties(p);

    buildControls({
        {QStringLiteral("ListBox1"), ControlMaker::of<StripedListbox>(), -2, -2, 481, 404, Edge::All},
        {QStringLiteral("Toolbar1"), Kind::Toolbar},
    });

    StripedListbox* list = ListBox1();
    list->SwapColors = false;
    list->setColumnCount(3);
    list->setInitialValue(QStringLiteral("Network\tServer\tAutoConnect"));
    list->setColumnWidths(QStringLiteral("35%,45%,20%"));
    list->setHasHeading(true);
    list->setDefaultRowHeight(18);
    list->setSelectionType(ListBox::Selection::Single);
    list->setColumnsResizable(true);
    list->setEnableDragReorder(true);
    list->setSortedColumn(-1);
    list->setScrollBarVertical(true);
    list->setScrollBarHorizontal(false);
    list->setBorder(true);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->setFontNamed(QStringLiteral("SmallSystem"));
    list->MouseDown = [this](ListBox&, int x, int y) { return ListBox1_MouseDown(x, y); };
    list->DragReorderRows = [this](ListBox&, int newPosition, int parentRow) {
        return ListBox1_DragReorderRows(newPosition, parentRow);
    };
    list->Open = [this](ListBox&) { ListBox1_Open(); };
    list->Change = [this](ListBox&) { ListBox1_Change(); };
    list->DoubleClick = [this](ListBox&) { ListBox1_DoubleClick(); };
    list->HeaderPressed = [this](ListBox&, int column) { return ListBox1_HeaderPressed(column); };
    list->CellAction = [this](ListBox&, int row, int column) { ListBox1_CellAction(row, column); };
    list->KeyDown = [this](ListBox&, const QString& key) { return ListBox1_KeyDown(key); };

    Toolbar* bar = Toolbar1();
    bar->setButtonsTakeFocus(true);
    bar->Open = [this](Toolbar&) { Toolbar1_Open(); };
    bar->Action = [this](Toolbar&, ToolButton& item) { Toolbar1_Action(item); };

    // A document window: it carries the menu bar, so Close (Ctrl+W) reaches it.
    setMenuBar(Menu::instance().buildMenuBar(this));
    AddMenuHandlers();
    openWindow();

    // Tab goes from the toolbar down to the list, as they stand; the list has
    // the keyboard first.
    QList<QWidget*> order;
    for (const ToolButton* item : {nb, eb, db})
        order.append(item ? item->button() : nullptr);
    setTabChain(order << list);
    list->setFocus(Qt::OtherFocusReason);
}

StripedListbox* BookmarksWIN::ListBox1() const
{
    return control<StripedListbox>(QStringLiteral("ListBox1"));
}

Toolbar* BookmarksWIN::Toolbar1() const
{
    return control<Toolbar>(QStringLiteral("Toolbar1"));
}

// ---------------------------------------------------------------- the list

bool BookmarksWIN::ListBox1_MouseDown(int /*x*/, int y)
{
    // The header takes its own presses: its dividers resize the columns and a
    // click on a title does nothing (ListBox1_HeaderPressed). Below it, a
    // press in the top strip never selects a row.
    return y <= kHeaderZone && y >= ListBox1()->HeaderHeight();
}

bool BookmarksWIN::ListBox1_HeaderPressed(int /*column*/)
{
    // The list always shows the saved order.
    return true;
}

bool BookmarksWIN::ListBox1_DragReorderRows(int newPosition, int /*parentRow*/)
{
    // The dragged row is the selected one; newPosition is its index after the
    // move, so the entry goes to the same index as its row.
    const int from = ListBox1()->ListIndex();
    QList<IRCNetworkRef>& networks = Preferences::Networks;
    if (from < 0 || from >= networks.size() || newPosition < 0 || newPosition >= networks.size())
        return true; // nothing sensible to move: keep rows and entries as they are
    const IRCNetworkRef moved = networks.takeAt(from);
    networks.insert(newPosition, moved);
    return false;
}

void BookmarksWIN::ListBox1_Open()
{
    StripedListbox* list = ListBox1();
    for (const IRCNetworkRef& network : std::as_const(Preferences::Networks)) {
        list->AddRow(network->name);
        list->setCell(list->LastIndex(), 1, network->address);
    }
    list->setColumnType(AutoConnectColumn, ListBox::CellKind::CheckBox);
    list->setColumnAlignment(AutoConnectColumn, ListBox::Align::Center);
    // The column shows each network's own flag, so ticking it means something.
    for (int row = 0; row < list->ListCount(); ++row)
        list->setCellCheck(row, AutoConnectColumn, Preferences::Networks.at(row)->autoConnect);
}

void BookmarksWIN::ListBox1_Change()
{
    const bool selected = ListBox1()->ListIndex() >= 0;
    if (eb)
        eb->setEnabled(selected);
    if (db)
        db->setEnabled(selected);
}

void BookmarksWIN::ListBox1_DoubleClick()
{
    if (ListBox1()->ListIndex() >= 0)
        EditSelected();
}

bool BookmarksWIN::ListBox1_KeyDown(const QString& key)
{
    // Return edits the selected network and Delete deletes it, as the toolbar's
    // Edit and Delete do; Space ticks AutoConnect (the list's own).
    if (ListBox1()->ListIndex() < 0)
        return false;
    if (key == QStringLiteral("\r") || key == QStringLiteral("\x03")) {
        EditSelected();
        return true;
    }
    if (key == QStringLiteral("\x7f")) {
        DeleteSelected();
        return true;
    }
    return false;
}

void BookmarksWIN::ListBox1_CellAction(int row, int column)
{
    if (column != AutoConnectColumn || row < 0 || row >= Preferences::Networks.size())
        return;
    Preferences::Networks.at(row)->autoConnect = ListBox1()->CellCheck(row, column);
}

// ---------------------------------------------------------------- the toolbar

void BookmarksWIN::Toolbar1_Open()
{
    Toolbar* bar = Toolbar1();
    nb = bar->addButton(QStringLiteral("New"), Pictures::icon(icons8addnew64()));
    eb = bar->addButton(QStringLiteral("Edit"), Pictures::icon(icons8compose64()));
    eb->setEnabled(false);
    bar->addFlexibleSpace();
    db = bar->addButton(QStringLiteral("Delete"), Pictures::icon(icons8cancel64()));
    db->setEnabled(false);
}

void BookmarksWIN::Toolbar1_Action(ToolButton& item)
{
    const QString name = item.Name();
    if (name.compare(QLatin1String("New"), Qt::CaseInsensitive) == 0)
        new NetworkEditor(nullptr);
    else if (name.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0)
        EditSelected();
    else if (name.compare(QLatin1String("Delete"), Qt::CaseInsensitive) == 0)
        DeleteSelected();
}

void BookmarksWIN::EditSelected()
{
    const int row = ListBox1()->ListIndex();
    if (row >= 0 && row < Preferences::Networks.size())
        new NetworkEditor(Preferences::Networks.at(row));
}

void BookmarksWIN::DeleteSelected()
{
    const int row = ListBox1()->ListIndex();
    if (row < 0 || row >= Preferences::Networks.size())
        return;
    // Holders of the record (an open connection window) keep using it.
    Preferences::Networks.removeAt(row);
    ListBox1()->RemoveRow(row);
    emit networkDeleted();
}

// ---------------------------------------------------------------- window

void BookmarksWIN::AddMenuHandlers()
{
    QPointer<BookmarksWIN> self(this);
    Menu::instance().registry().bind(this, QStringLiteral("FileClose"),
                                     [self] { return self && self->FileClose_Action(); });
}

bool BookmarksWIN::FileClose_Action()
{
    close();
    return false;
}

void BookmarksWIN::Event_Open()
{
    Methods::Center(this);
    OSXSpecificMethods::ForceDarkMode(this, true);
    KWindow::Event_Open();
}

void BookmarksWIN::Event_Close()
{
    // The next use of the accessor makes a fresh window.
    forgetInstance(this);
    KWindow::Event_Close();
}
