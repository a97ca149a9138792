#pragma once

#include "platform/control.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QHeaderView;
class QMenu;
class QAction;
class QPainter;
class ListBoxHeaderModel;

// A multi-column list of text rows, drawn by itself.
//
// It holds its rows in a plain vector (with a movable gap, so that removing or
// inserting rows one after another while walking the list stays linear) and
// paints only the visible ones, so a list of 100,000 rows fills in a few
// milliseconds: adding a row never touches a Qt item model, and the scroll
// range is brought up to date once per turn of the event loop (or at once when
// something asks for geometry).
//
// Rows scroll by whole rows (ScrollPosition is the index of the top row), as
// all rows have the same height (DefaultRowHeight).
//
// A list that shows the rows of a model of its own can leave the texts there:
// rows added with AddSourcedRows hold no texts, and SourceText answers them
// whenever the list needs one (painting the rows on show, Cell, Text, the text
// order of a sort). Row r of the list is then whatever the model shows at r, so
// the model changes its rows together with the list's (RemoveRowsWhere,
// DeleteAllRows) and sorts them itself (SortOrder: the list follows the order
// the model answers). Selection, marks and tags stay with the list.
//
// Every text is drawn as plain text. Help tags (tool tips) are shown as plain
// text too; a carriage return or line feed in them breaks the line.
//
// Indexes out of range are never fatal: getters answer empty values, setters do
// nothing.
//
// Events (std::function members, the list first; each runs guarded, and an
// unbound event with a result answers false):
//   Change                the set of selected rows changed (by the user or by
//                         code, including rows removed with their selection)
//   DoubleClick           a double click in the list (also below the last row)
//   CellClick             row, column, x, y (in the cell): true stops the list's
//                         own handling of the click (selection, check boxes)
//   CellAction            row, column: the user ticked or cleared a check box
//                         (a click on it, or Space on its row: the row's first
//                         check box)
//   HeaderPressed         column: true stops the header click from sorting
//   CompareRows           row1, row2, column, result&: true when the handler
//                         set result (-1, 0, 1); false for the list's text order.
//                         A handler that throws is reported once and that sort
//                         falls back to the text order.
//   SortOrder             column, direction, order&: asked first when sorting;
//                         true when the handler filled order with the rows' new
//                         order (order[k] is the row that moves to k), so a list
//                         that mirrors a model sorts as the model does, without
//                         a call per comparison. Anything but a permutation of
//                         the rows falls back to CompareRows and the text order.
//   SourceText            row, column: the text of a cell of a sourced row.
//                         Asked for the rows being drawn, not kept; a handler
//                         that throws is reported and answers an empty text.
//   CellBackgroundPaint   painter, row, column: true suppresses the list's own
//                         background (the selection highlight)
//   CellTextPaint         painter, row, column, x, y: true when the handler drew
//                         the text itself
//   DragReorderRows       newPosition, parentRow (always -1): the user dropped
//                         the dragged row; newPosition is its index after the
//                         move. False lets the list move the row.
//   ConstructContextualMenu  menu, x, y: true when items were added (the menu
//                         is then shown)
//   ContextualMenuAction  the chosen item: true when handled
// plus the generic control events (Open, GotFocus, LostFocus, KeyDown,
// MouseDown, MouseUp, MouseMove) of ControlEvents. KeyDown comes before the
// list's own key handling and MouseDown before any click handling; x, y are
// relative to the list's top-left corner. Inside a KWindow the window raises
// them (for the rows area); the list itself raises MouseDown for presses on its
// header and for the second press of a double click, and raises all of them
// when it is not placed in a KWindow.
//
// The painter handed to the paint events is set up for the cell: its origin is
// the cell's top-left corner, it is clipped to the cell (clipBoundingRect() is
// the cell's rectangle), its font is the list's font with the cell's bold and
// italic marks, and its pen the text colour (the selected-text colour on a
// selected row). x and y are where the list draws the text: its left offset
// and its baseline.
class ListBox : public QAbstractScrollArea, public ControlEvents<ListBox>
{
    Q_OBJECT
public:
    enum class Align
    {
        Default,
        Left,
        Center,
        Right
    };
    enum class CellKind
    {
        Default,
        Normal,
        CheckBox
    };
    enum class Selection
    {
        Single,
        Multiple
    };

    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    // --- events ---
    std::function<void(ListBox&)> Change;
    std::function<void(ListBox&)> DoubleClick;
    std::function<bool(ListBox&, int row, int column, int x, int y)> CellClick;
    std::function<void(ListBox&, int row, int column)> CellAction;
    std::function<bool(ListBox&, int column)> HeaderPressed;
    std::function<bool(ListBox&, int row1, int row2, int column, int& result)> CompareRows;
    std::function<bool(ListBox&, int column, int direction, std::vector<int>& order)> SortOrder;
    std::function<QString(const ListBox&, int row, int column)> SourceText;
    std::function<bool(ListBox&, QPainter& g, int row, int column)> CellBackgroundPaint;
    std::function<bool(ListBox&, QPainter& g, int row, int column, int x, int y)> CellTextPaint;
    std::function<bool(ListBox&, int newPosition, int parentRow)> DragReorderRows;
    std::function<bool(ListBox&, QMenu& base, int x, int y)> ConstructContextualMenu;
    std::function<bool(ListBox&, QAction& item)> ContextualMenuAction;

    // Subclasses (such as a striped list) override these; the defaults run the
    // bound handler.
    virtual bool Event_CellBackgroundPaint(QPainter& g, int row, int column);
    virtual bool Event_CellTextPaint(QPainter& g, int row, int column, int x, int y);
    virtual bool Event_CompareRows(int row1, int row2, int column, int& result);

    // Raises Open once; later calls do nothing. The first showing raises it too
    // when nobody did before.
    void RaiseOpen() { Event_Open(); }
    void Event_Open() override;

    // --- columns ---
    int ColumnCount() const { return int(columns.size()); }
    void setColumnCount(int n);
    // Comma-separated widths: pixels ("100"), percentages of the list's width
    // ("35%") or "*" for a share of what is left; missing entries are "*".
    QString ColumnWidths() const { return widthSpec; }
    void setColumnWidths(const QString& spec);
    int ColumnWidthActual(int column) const;
    bool ColumnsResizable() const { return resizable; }
    void setColumnsResizable(bool on);
    QString Heading(int column) const;
    void setHeading(int column, const QString& text);
    // The headings as one text separated by tabs (a layout's initial value).
    void setInitialValue(const QString& tabbed);
    bool HasHeading() const { return hasHeading; }
    void setHasHeading(bool on);
    Align ColumnAlignment(int column) const;
    void setColumnAlignment(int column, Align a);
    CellKind ColumnType(int column) const;
    void setColumnType(int column, CellKind t);

    // --- rows ---
    void AddRow(const QString& firstCell);
    // A row with its cells given in column order.
    void AddRow(const QStringList& cells);
    // Appends one row per text (first cell only).
    void AddRows(const QStringList& firstCells);
    // Appends count rows whose texts SourceText answers. Giving a cell of such a
    // row a text (setCell) copies the row's texts into the list first.
    void AddSourcedRows(int count);
    // Inserts before row (a row past the end appends).
    void InsertRow(int row, const QString& firstCell);
    void RemoveRow(int row);
    // Removes, in one pass, every row for which remove(row) answers true (rows
    // are asked from the first to the last, by their index before removal).
    void RemoveRowsWhere(const std::function<bool(int row)>& remove);
    void DeleteAllRows();
    // Moves a row so that it ends up at index to.
    void MoveRow(int from, int to);
    int ListCount() const { return rows.size(); }
    // The row added or inserted last; -1 before any.
    int LastIndex() const { return lastIndex; }

    // --- cells ---
    QString Cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    // The first cell of the selected row; empty without a selection.
    QString Text() const;
    QString List(int row) const { return Cell(row, 0); }
    bool CellBold(int row, int column) const;
    void setCellBold(int row, int column, bool on);
    bool CellItalic(int row, int column) const;
    void setCellItalic(int row, int column, bool on);
    QVariant CellTag(int row, int column) const;
    void setCellTag(int row, int column, const QVariant& tag);
    QVariant RowTag(int row) const;
    void setRowTag(int row, const QVariant& tag);
    // A cell's kind; Default follows its column's kind.
    CellKind CellType(int row, int column) const;
    void setCellType(int row, int column, CellKind t);
    bool CellCheck(int row, int column) const;
    void setCellCheck(int row, int column, bool on);
    Align CellAlignment(int row, int column) const;
    void setCellAlignment(int row, int column, Align a);
    QString CellHelpTag(int row, int column) const;
    void setCellHelpTag(int row, int column, const QString& text);
    QString RowHelpTag(int row) const;
    void setRowHelpTag(int row, const QString& text);
    // The list's own help tag, shown where no cell or row has one.
    QString HelpTag() const { return helpTag; }
    void setHelpTag(const QString& text) { helpTag = text; }

    // --- selection ---
    Selection SelectionType() const { return selectionType; }
    void setSelectionType(Selection s);
    // The selected row (the first one when several are); -1 when none.
    int ListIndex() const;
    // Selects exactly this row (-1 clears the selection) and scrolls it into view.
    void setListIndex(int row);
    bool Selected(int row) const;
    void setSelected(int row, bool on);
    int SelCount() const { return selCount; }

    // --- sorting ---
    int SortedColumn() const { return sortedColumn; }
    void setSortedColumn(int column)
    {
        sortedColumn = column;
        updateSortIndicator();
    }
    // 1 ascending, -1 descending.
    int ColumnSortDirection(int column) const;
    void setColumnSortDirection(int column, int direction);
    // Sorts by SortedColumn in its direction (stable); nothing without one.
    void Sort();

    // --- appearance and geometry ---
    int DefaultRowHeight() const;
    void setDefaultRowHeight(int h); // 0 or less: from the font
    int ScrollPosition() const;
    void setScrollPosition(int row);
    bool ScrollBarVertical() const { return vBar; }
    void setScrollBarVertical(bool on); // shown as needed, or never
    bool ScrollBarHorizontal() const { return hBar; }
    void setScrollBarHorizontal(bool on);
    void setBorder(bool on);
    bool EnableDragReorder() const { return dragReorder; }
    void setEnableDragReorder(bool on) { dragReorder = on; }
    // The row and column at x, y of the list; -1 outside rows or columns.
    int RowFromXY(int x, int y) const;
    int ColumnFromXY(int x, int y) const;
    int HeaderHeight() const;
    // The cell's rectangle in the list's coordinates (empty when not shown).
    QRect CellRect(int row, int column) const;
    void Invalidate() { viewport()->update(); }
    void InvalidateCell(int row, int column);
    void Refresh() { viewport()->repaint(); }
    // Brings the scroll range and the header up to date now (normally done once
    // per turn of the event loop after rows were added).
    void updateLayout();

    // The header (for styling by a window); do not change its model.
    QHeaderView* header() const { return head; }

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    enum CellFlag : quint8
    {
        Bold = 1,
        Italic = 2,
        Checked = 4
    };
    struct CellExtra
    {
        QVariant tag;
        QString helpTag;
        CellKind type = CellKind::Default;
        Align align = Align::Default;
    };
    struct CellData
    {
        QString text;
        quint8 flags = 0;
        std::unique_ptr<CellExtra> extra;
    };
    struct RowExtra
    {
        QVariant tag;
        QString helpTag;
    };
    struct Row
    {
        std::vector<CellData> cells;
        std::unique_ptr<RowExtra> extra;
        bool selected = false;
        bool sourced = false; // texts from SourceText, not cells[].text
    };
    // The rows with a gap that follows the latest insertion or removal, so runs
    // of removals or insertions walking through the list (a filter removing rows
    // from the last to the first) move each row at most once.
    class RowStore
    {
    public:
        int size() const { return int(store.size()) - gapLen; }
        Row& operator[](int i) { return store[i < gapStart ? i : i + gapLen]; }
        const Row& operator[](int i) const { return store[i < gapStart ? i : i + gapLen]; }
        void push_back(Row&& r);
        void insert(int i, Row&& r);
        void erase(int i);
        void clear();
        void reserve(int n) { store.reserve(size_t(n) + gapLen); }
        // The rows without the gap, in order, for work on the whole list.
        std::vector<Row>& contiguous();

    private:
        void moveGapTo(int pos);
        std::vector<Row> store;
        int gapStart = 0;
        int gapLen = 0;
    };
    struct Column
    {
        QString heading;
        Align align = Align::Left;
        CellKind type = CellKind::Normal;
        int sortDirection = 1;
    };

    const CellData* cellAt(int row, int column) const;
    QString textAt(int row, int column) const; // a valid row
    QString sourceText(int row, int column) const;
    CellData* cellFor(int row, int column); // grows the row's cells; null when out of range
    CellExtra* extraFor(int row, int column);
    RowExtra* rowExtraFor(int row);
    bool ownsInputEvents() const { return ownerWindow() == nullptr; }
    bool validRow(int row) const { return row >= 0 && row < rows.size(); }
    Row makeRow(const QString& first) const;

    void scheduleLayout();
    void applyColumnWidths();
    void updateHeaderGeometry();
    void updateSortIndicator();
    void updateFonts();
    int visibleRows() const;       // rows that fit wholly
    int rowsTouched() const;       // rows that fit at least partly
    int columnX(int column) const; // in viewport coordinates
    QPoint toList(const QPoint& viewportPos) const;
    void invalidateRow(int row);

    void applyOrder(const std::vector<int>& order); // a permutation of the rows
    bool selectOnly(int row);                       // true when the selection changed
    bool selectRange(int from, int to);
    bool setSelectedSilently(int row, bool on);
    void rowsShifted() { firstSelected = -2; }
    void raiseChange();
    void scrollToRow(int row);
    void headerClicked(int column);
    void moveCursor(int row, Qt::KeyboardModifiers mods);
    // Space: ticks or clears the first check box of the row; false when it has none.
    bool toggleCheckByKey(int row);
    QRect checkBoxRect(int row, int column, const QRect& cell) const;
    bool showToolTip(const QPoint& viewportPos, const QPoint& globalPos);
    int dropGap(int viewportY) const;

    RowStore rows;
    std::vector<Column> columns;
    ListBoxHeaderModel* headerModel = nullptr;
    QHeaderView* head = nullptr;

    QString widthSpec;
    QString helpTag;
    Selection selectionType = Selection::Single;
    int selCount = 0;
    mutable int firstSelected = -1; // cache of ListIndex; -2 when stale
    int anchor = -1;                // the row a shift-click extends from
    int cursorRow = -1;             // the row the keyboard moves from
    int lastIndex = -1;
    int sortedColumn = -1;
    int rowHeight = 0; // 0: from the font
    bool hasHeading = false;
    bool resizable = false;
    bool userResized = false;
    bool applyingWidths = false;
    bool vBar = true;
    bool hBar = false;
    bool dragReorder = false;
    bool opened = false;
    bool layoutPending = false;

    // Dragging a row.
    int pressRow = -1;
    QPoint pressPos;
    bool dragging = false;
    int dragGapRow = -1;

    QFont fonts[4]; // plain, bold, italic, bold italic
    std::unique_ptr<QFontMetrics> metrics[4];
};
