#include "platform/guard.h"
#include "platform/listbox.h"
#include "platform/window.h"
#include "support/contextmenu.h"

#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>

// A shown list of a fixed size with rows 20 high and no header.
class ListFixture
{
public:
    explicit ListFixture(int columns = 1, const QStringList& firstCells = {})
    {
        list = std::make_unique<ListBox>();
        list->setColumnCount(columns);
        list->setDefaultRowHeight(20);
        list->setBorder(false);
        list->resize(300, 200);
        for (const QString& t : firstCells)
            list->AddRow(t);
        list->show();
        exposed = QTest::qWaitForWindowExposed(list.get());
        list->updateLayout();
    }
    QPoint rowPoint(int row, int x = 40) const { return QPoint(x, (row - list->ScrollPosition()) * 20 + 10); }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < list->ListCount(); ++r)
            out << list->Cell(r, c);
        return out;
    }
    std::unique_ptr<ListBox> list;
    bool exposed = false;
};

class TestListBox : public QObject
{
    Q_OBJECT
private slots:
    void marksAndTagsTravelWithTheirRow_data();
    void marksAndTagsTravelWithTheirRow();
    void outOfRangeIsHarmless();
    void sortByText_data();
    void sortByText();
    void compareRowsHookDecidesItsColumns();
    void headerClickSortsUnlessHandled();
    void headerMouseDownCanSwallowTheClick();
    void checkBoxCellsToggleOnClick();
    void singleSelectionAndChange();
    void removingTheSelectedRowRaisesChange_data();
    void removingTheSelectedRowRaisesChange();
    void multipleSelectionWithModifiers();
    void keyDownComesFirstThenArrowsMove();
    void doubleClickAlsoBelowTheRows();
    void dragReorder_data();
    void dragReorder();
    void removeRowsWhereKeepsOrderAndSelection();
    void contextMenuOnlyWithItems();
    void contextMenuOfAClosedWindow();
    void paintHooksSeeCellSetup();
    void helpTagsArePlainText();
    void columnWidthsFromSpec_data();
    void columnWidthsFromSpec();
    void tenThousandRowsFill();
    void sourcedRowsReadTheModelWhenDrawn();
    void inAWindowEachEventComesOnce();
};

// ---------------------------------------------------------------- data

void TestListBox::marksAndTagsTravelWithTheirRow_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("expectedRow"); // where the marked row "b" ends up
    QTest::newRow("insert above") << "insert0" << 2;
    QTest::newRow("insert below") << "insert2" << 1;
    QTest::newRow("remove above") << "remove0" << 0;
    QTest::newRow("move to end") << "move1to2" << 2;
    QTest::newRow("sort descending") << "sortdesc" << 1;
}

void TestListBox::marksAndTagsTravelWithTheirRow()
{
    QFETCH(QString, op);
    QFETCH(int, expectedRow);
    ListFixture f(2, {"a", "b", "c"});
    ListBox& l = *f.list;
    l.setCellBold(1, 0, true);
    l.setCellItalic(1, 1, true);
    l.setCellTag(1, 1, 42);
    l.setRowTag(1, QStringLiteral("row-b"));
    l.setCellCheck(1, 1, true);
    l.setCell(1, 1, "second");

    if (op == "insert0")
        l.InsertRow(0, "new");
    else if (op == "insert2")
        l.InsertRow(2, "new");
    else if (op == "remove0")
        l.RemoveRow(0);
    else if (op == "move1to2")
        l.MoveRow(1, 2);
    else if (op == "sortdesc") {
        l.setColumnSortDirection(0, -1);
        l.setSortedColumn(0);
        l.Sort();
    }

    QCOMPARE(l.Cell(expectedRow, 0), QString("b"));
    QCOMPARE(l.Cell(expectedRow, 1), QString("second"));
    QVERIFY(l.CellBold(expectedRow, 0));
    QVERIFY(!l.CellItalic(expectedRow, 0));
    QVERIFY(l.CellItalic(expectedRow, 1));
    QCOMPARE(l.CellTag(expectedRow, 1).toInt(), 42);
    QCOMPARE(l.RowTag(expectedRow).toString(), QString("row-b"));
    QVERIFY(l.CellCheck(expectedRow, 1));
    // Nothing leaked onto the other rows.
    for (int r = 0; r < l.ListCount(); ++r) {
        if (r == expectedRow)
            continue;
        QVERIFY(!l.CellBold(r, 0));
        QVERIFY(!l.RowTag(r).isValid());
        QVERIFY(!l.CellTag(r, 1).isValid());
    }
}

void TestListBox::outOfRangeIsHarmless()
{
    ListFixture f(2, {"a"});
    ListBox& l = *f.list;
    for (int row : {-1, 1, 1000000}) {
        l.setCell(row, 0, "x");
        l.setCellBold(row, 0, true);
        l.setRowTag(row, 1);
        l.RemoveRow(row);
        l.setSelected(row, true);
        QCOMPARE(l.Cell(row, 0), QString());
        QVERIFY(!l.CellBold(row, 0));
        QVERIFY(!l.RowTag(row).isValid());
        QVERIFY(!l.Selected(row));
    }
    l.setCell(0, -1, "x");
    QCOMPARE(l.Cell(0, 5), QString());
    QCOMPARE(l.ListCount(), 1);
    QCOMPARE(l.ListIndex(), -1);
    // A cell beyond the column count can still be written and read (a row's data).
    l.setCell(0, 3, "extra");
    QCOMPARE(l.Cell(0, 3), QString("extra"));
}

// ---------------------------------------------------------------- sorting

void TestListBox::sortByText_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ascending, case ignored")
        << QStringList{"bob", "Alice", "carol", "alice2"} << 1 << QStringList{"Alice", "alice2", "bob", "carol"};
    QTest::newRow("descending") << QStringList{"bob", "Alice", "carol"} << -1 << QStringList{"carol", "bob", "Alice"};
    QTest::newRow("equal texts keep their order") << QStringList{"X", "x", "a"} << 1 << QStringList{"a", "X", "x"};
    QTest::newRow("numbers are text") << QStringList{"10", "9", "100"} << 1 << QStringList{"10", "100", "9"};
}

void TestListBox::sortByText()
{
    QFETCH(QStringList, rows);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);
    ListFixture f(1, rows);
    f.list->setColumnSortDirection(0, direction);
    f.list->setSortedColumn(0);
    f.list->Sort();
    QCOMPARE(f.column(0), expected);
}

void TestListBox::compareRowsHookDecidesItsColumns()
{
    ListFixture f(3);
    ListBox& l = *f.list;
    l.AddRow(QStringList{"#b", "10", "x"});
    l.AddRow(QStringList{"#a", "9", "y"});
    l.AddRow(QStringList{"#c", "100", "z"});
    l.setListIndex(2); // "#c"
    int calls = 0;
    l.CompareRows = [&](ListBox& lb, int r1, int r2, int column, int& result) {
        ++calls;
        if (column != 1)
            return false;
        const qint64 a = lb.Cell(r1, 1).toLongLong();
        const qint64 b = lb.Cell(r2, 1).toLongLong();
        result = a > b ? 1 : (a < b ? -1 : 0);
        return true;
    };
    l.setSortedColumn(1);
    l.Sort();
    QVERIFY(calls > 0);
    QCOMPARE(f.column(1), (QStringList{"9", "10", "100"}));
    QCOMPARE(l.Text(), QString("#c")); // the selection went with its row
    QCOMPARE(l.ListIndex(), 2);

    l.setSortedColumn(0); // the hook declines: text order
    l.Sort();
    QCOMPARE(f.column(0), (QStringList{"#a", "#b", "#c"}));

    // A hook that throws falls back to the text order and sorting still ends.
    l.CompareRows = [](ListBox&, int, int, int, int&) -> bool { throw std::runtime_error("bad"); };
    l.setColumnSortDirection(0, -1);
    l.Sort();
    QCOMPARE(f.column(0), (QStringList{"#c", "#b", "#a"}));
}

void TestListBox::headerClickSortsUnlessHandled()
{
    ListFixture f(2, {"b", "a", "c"});
    ListBox& l = *f.list;
    l.setHasHeading(true);
    l.setInitialValue("Name\tOther");
    l.setColumnWidths("150,*");
    QTest::qWait(0);
    const QPoint firstHeading(l.header()->sectionViewportPosition(0) + 20, l.header()->height() / 2);
    QList<int> pressed;
    bool swallow = true;
    l.HeaderPressed = [&](ListBox&, int column) {
        pressed << column;
        return swallow;
    };
    QTest::mouseClick(l.header()->viewport(), Qt::LeftButton, {}, firstHeading);
    QCOMPARE(pressed, QList<int>{0});
    QCOMPARE(f.column(0), (QStringList{"b", "a", "c"}));
    QCOMPARE(l.SortedColumn(), -1);

    swallow = false;
    QTest::mouseClick(l.header()->viewport(), Qt::LeftButton, {}, firstHeading);
    QCOMPARE(l.SortedColumn(), 0);
    QCOMPARE(f.column(0), (QStringList{"a", "b", "c"}));
    QTest::mouseClick(l.header()->viewport(), Qt::LeftButton, {}, firstHeading);
    QCOMPARE(l.ColumnSortDirection(0), -1);
    QCOMPARE(f.column(0), (QStringList{"c", "b", "a"}));
}

void TestListBox::headerMouseDownCanSwallowTheClick()
{
    // A window that keeps its saved order takes every press in the top rows.
    ListFixture f(1, {"b", "a"});
    ListBox& l = *f.list;
    l.setHasHeading(true);
    l.setHeading(0, "Network");
    QTest::qWait(0);
    QList<QPoint> downs;
    l.MouseDown = [&](ListBox&, int x, int y) {
        downs << QPoint(x, y);
        return y <= 19;
    };
    bool headerPressed = false;
    l.HeaderPressed = [&](ListBox&, int) { return headerPressed = true; };
    QTest::mouseClick(l.header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(downs.size(), 1);
    QCOMPARE(downs[0], l.header()->viewport()->mapTo(&l, QPoint(10, 5)));
    QVERIFY(!headerPressed);
    QCOMPARE(l.SortedColumn(), -1);
}

// ---------------------------------------------------------------- check boxes

void TestListBox::checkBoxCellsToggleOnClick()
{
    ListFixture f(3, {"net1", "net2"});
    ListBox& l = *f.list;
    l.setColumnWidths("35%,45%,20%");
    l.setColumnType(2, ListBox::CellKind::CheckBox);
    l.setColumnAlignment(2, ListBox::Align::Center);
    QTest::qWait(0);
    QList<QPair<int, int>> actions;
    int changes = 0;
    l.CellAction = [&](ListBox&, int r, int c) { actions << qMakePair(r, c); };
    l.Change = [&](ListBox&) { ++changes; };

    const QRect cell = l.CellRect(1, 2);
    QVERIFY(!cell.isEmpty());
    const QPoint centre = l.viewport()->mapFrom(&l, cell.center());
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(l.CellCheck(1, 2));
    QVERIFY(!l.CellCheck(0, 2));
    QCOMPARE(actions, (QList<QPair<int, int>>{{1, 2}}));
    QCOMPARE(changes, 0); // ticking does not select the row
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(!l.CellCheck(1, 2));
    QCOMPARE(actions.size(), 2);

    // A cell of another kind in the same column is not a check box.
    l.setCellType(0, 2, ListBox::CellKind::Normal);
    QCOMPARE(l.CellType(0, 2), ListBox::CellKind::Normal);
    QCOMPARE(l.CellType(1, 2), ListBox::CellKind::CheckBox);
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, l.viewport()->mapFrom(&l, l.CellRect(0, 2).center()));
    QVERIFY(!l.CellCheck(0, 2));
    QCOMPARE(l.ListIndex(), 0);
}

// ---------------------------------------------------------------- selection

void TestListBox::singleSelectionAndChange()
{
    ListFixture f(1, {"alice", "bob", "carol"});
    ListBox& l = *f.list;
    int changes = 0;
    l.Change = [&](ListBox&) { ++changes; };
    QCOMPARE(l.ListIndex(), -1);
    QCOMPARE(l.Text(), QString());

    l.setListIndex(1);
    QCOMPARE(changes, 1);
    QCOMPARE(l.Text(), QString("bob"));
    l.setListIndex(1); // no change, no event
    QCOMPARE(changes, 1);

    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, f.rowPoint(2));
    QCOMPARE(l.ListIndex(), 2);
    QVERIFY(!l.Selected(1));
    QCOMPARE(l.SelCount(), 1);
    QCOMPARE(changes, 2);

    l.setSelected(0, true); // single selection: replaces
    QCOMPARE(l.ListIndex(), 0);
    QCOMPARE(l.SelCount(), 1);
    QCOMPARE(changes, 3);

    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, QPoint(40, 150)); // below the rows
    QCOMPARE(l.ListIndex(), -1);
    QCOMPARE(changes, 4);

    // Rows inserted above the selection keep it on the same row.
    l.setListIndex(1);
    l.InsertRow(0, "aaron");
    QCOMPARE(l.Text(), QString("bob"));
    QCOMPARE(l.ListIndex(), 2);
}

void TestListBox::removingTheSelectedRowRaisesChange_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("listIndex");
    QTest::newRow("remove selected") << "removeSelected" << 1 << -1;
    QTest::newRow("remove other") << "removeOther" << 0 << 0;
    QTest::newRow("delete all") << "deleteAll" << 1 << -1;
}

void TestListBox::removingTheSelectedRowRaisesChange()
{
    QFETCH(QString, op);
    QFETCH(int, changes);
    QFETCH(int, listIndex);
    ListFixture f(1, {"a", "b", "c"});
    ListBox& l = *f.list;
    l.setListIndex(1);
    int seen = 0;
    int indexInHandler = 99;
    l.Change = [&](ListBox& lb) {
        ++seen;
        indexInHandler = lb.ListIndex();
    };
    if (op == "removeSelected")
        l.RemoveRow(1);
    else if (op == "removeOther")
        l.RemoveRow(0);
    else
        l.DeleteAllRows();
    QCOMPARE(seen, changes);
    QCOMPARE(l.ListIndex(), listIndex);
    if (changes)
        QCOMPARE(indexInHandler, -1);
}

void TestListBox::multipleSelectionWithModifiers()
{
    ListFixture f(1, {"r0", "r1", "r2", "r3", "r4"});
    ListBox& l = *f.list;
    l.setSelectionType(ListBox::Selection::Multiple);
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, f.rowPoint(1));
    QTest::mouseClick(l.viewport(), Qt::LeftButton, Qt::ShiftModifier, f.rowPoint(3));
    QCOMPARE(l.SelCount(), 3);
    QVERIFY(l.Selected(1) && l.Selected(2) && l.Selected(3));
    QTest::mouseClick(l.viewport(), Qt::LeftButton, Qt::ControlModifier, f.rowPoint(2));
    QVERIFY(!l.Selected(2));
    QTest::mouseClick(l.viewport(), Qt::LeftButton, Qt::ControlModifier, f.rowPoint(0));
    QCOMPARE(l.ListIndex(), 0); // the first selected row
    QCOMPARE(l.SelCount(), 3);
    l.setListIndex(4); // selects exactly this row
    QCOMPARE(l.SelCount(), 1);
    l.setSelected(0, true);
    QCOMPARE(l.SelCount(), 2);
    l.setSelectionType(ListBox::Selection::Single);
    QCOMPARE(l.SelCount(), 1);
    QCOMPARE(l.ListIndex(), 0);
}

void TestListBox::keyDownComesFirstThenArrowsMove()
{
    ListFixture f(1, {"a", "b", "c"});
    ListBox& l = *f.list;
    QStringList keys;
    bool consume = false;
    l.KeyDown = [&](ListBox&, const QString& key) {
        keys << key;
        return consume;
    };
    l.setFocus();
    QTest::keyClick(&l, Qt::Key_Down);
    QCOMPARE(l.ListIndex(), 0);
    QTest::keyClick(&l, Qt::Key_Down);
    QCOMPARE(l.ListIndex(), 1);
    QTest::keyClick(&l, Qt::Key_End);
    QCOMPARE(l.ListIndex(), 2);
    consume = true;
    QTest::keyClick(&l, Qt::Key_Up);
    QCOMPARE(l.ListIndex(), 2);
    QTest::keyClick(&l, Qt::Key_Return);
    QCOMPARE(keys, (QStringList{QString(QChar(31)), QString(QChar(31)), QString(QChar(4)), QString(QChar(30)),
                                QStringLiteral("\r")}));
}

void TestListBox::doubleClickAlsoBelowTheRows()
{
    ListFixture f(1, {"a", "b"});
    ListBox& l = *f.list;
    QList<int> seen;
    l.DoubleClick = [&](ListBox& lb) { seen << lb.ListIndex(); };
    // As a real double click arrives: press, release, double click, release.
    auto doubleClick = [&](const QPoint& p) {
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(l.viewport(), Qt::LeftButton, {}, p);
    };
    doubleClick(f.rowPoint(1));
    doubleClick(QPoint(40, 150));
    QCOMPARE(seen, (QList<int>{1, -1}));
}

// ---------------------------------------------------------------- dragging

void TestListBox::dragReorder_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("dropY"); // in the viewport
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("newPosition");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first below the third") << 0 << 58 << false << 2 << QStringList{"b", "c", "a"};
    QTest::newRow("third above the first") << 2 << 2 << false << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("handler keeps the rows") << 0 << 58 << true << 2 << QStringList{"a", "b", "c"};
    QTest::newRow("dropped in place") << 1 << 30 << false << -1 << QStringList{"a", "b", "c"};
}

void TestListBox::dragReorder()
{
    QFETCH(int, from);
    QFETCH(int, dropY);
    QFETCH(bool, handled);
    QFETCH(int, newPosition);
    QFETCH(QStringList, expected);
    ListFixture f(1, {"a", "b", "c"});
    ListBox& l = *f.list;
    l.setEnableDragReorder(true);
    QList<int> positions;
    int selectedAtDrop = -2;
    int parent = 0;
    l.DragReorderRows = [&](ListBox& lb, int pos, int parentRow) {
        positions << pos;
        selectedAtDrop = lb.ListIndex();
        parent = parentRow;
        return handled;
    };
    QWidget* vp = l.viewport();
    const QPoint start = f.rowPoint(from);
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, QPoint(start.x(), (start.y() + dropY) / 2));
    QTest::mouseMove(vp, QPoint(start.x(), dropY));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(start.x(), dropY));
    if (newPosition < 0) {
        QVERIFY(positions.isEmpty());
    } else {
        QCOMPARE(positions, QList<int>{newPosition});
        QCOMPARE(selectedAtDrop, from); // the dragged row is the selected one
        QCOMPARE(parent, -1);
    }
    QCOMPARE(f.column(0), expected);
    if (!handled && newPosition >= 0)
        QCOMPARE(l.ListIndex(), newPosition);
}

void TestListBox::removeRowsWhereKeepsOrderAndSelection()
{
    ListFixture f(1, {"mac", "linux", "macos", "bsd", "imac"});
    ListBox& l = *f.list;
    l.setSelectionType(ListBox::Selection::Multiple);
    l.setSelected(2, true); // macos
    l.setSelected(3, true); // bsd
    int changes = 0;
    l.Change = [&](ListBox&) { ++changes; };
    l.RemoveRowsWhere([&](int row) { return !l.Cell(row, 0).contains("mac"); });
    QCOMPARE(f.column(0), (QStringList{"mac", "macos", "imac"}));
    QCOMPARE(changes, 1); // bsd went with its selection
    QCOMPARE(l.SelCount(), 1);
    QCOMPARE(l.Text(), QString("macos"));
    l.RemoveRowsWhere([](int) { return false; });
    QCOMPARE(changes, 1);
}

// ---------------------------------------------------------------- context menu

void TestListBox::contextMenuOnlyWithItems()
{
    ListFixture f(3);
    ListBox& l = *f.list;
    l.AddRow(QStringList{"#a", "3",
                         "topic \x03"
                         "4red"});
    QStringList chosen;
    int builds = 0;
    l.ConstructContextualMenu = [&](ListBox& lb, QMenu& base, int, int) {
        ++builds;
        if (lb.ListIndex() < 0)
            return false;
        base.addAction("Copy Raw Description");
        return true;
    };
    l.ContextualMenuAction = [&](ListBox& lb, QAction& item) {
        chosen << item.text() + "=" + lb.Cell(lb.ListIndex(), 2);
        return true;
    };
    auto rightClick = [&] {
        // The menu is modal: choose its first item once it is up.
        QTimer::singleShot(0, [] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QTest::keyClick(m, Qt::Key_Down);
                QTest::keyClick(m, Qt::Key_Return);
            }
        });
        QContextMenuEvent ce(QContextMenuEvent::Mouse, f.rowPoint(0), l.viewport()->mapToGlobal(f.rowPoint(0)));
        QApplication::sendEvent(l.viewport(), &ce);
        return ce.isAccepted();
    };
    QVERIFY(!rightClick()); // no selection: no menu, the event goes on
    QCOMPARE(builds, 1);
    QVERIFY(chosen.isEmpty());
    l.setListIndex(0);
    QVERIFY(rightClick());
    QCOMPARE(chosen, QStringList{"Copy Raw Description=topic \x03"
                                 "4red"});
}

// A list whose window closes while its context menu is up takes no command
// from the entry chosen as it goes.
void TestListBox::contextMenuOfAClosedWindow()
{
    QPointer<KWindow> w = new KWindow;
    const auto cleanUp = qScopeGuard([&] { delete w.data(); });
    w->applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    auto* l = w->add<ListBox>(QStringLiteral("L"), QRect(0, 0, 300, 200));
    l->setDefaultRowHeight(20);
    l->AddRow(QStringLiteral("bob"));
    l->setListIndex(0);
    w->openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    l->ConstructContextualMenu = [&](ListBox&, QMenu& base, int, int) {
        base.addAction(QStringLiteral("Kick"));
        return true;
    };
    QStringList chosen;
    l->ContextualMenuAction = [&](ListBox&, QAction& item) {
        chosen << item.text();
        return true;
    };
    QVERIFY(TestSupport::chooseFromMenuOfClosedWindow(l->viewport(), QPoint(40, 10), w));
    QVERIFY(chosen.isEmpty());
    QTRY_VERIFY(w.isNull());
}

// ---------------------------------------------------------------- painting

void TestListBox::paintHooksSeeCellSetup()
{
    ListFixture f(2, {"op", "plain"});
    ListBox& l = *f.list;
    l.setColumnWidths("100,100");
    l.setCellBold(0, 0, true);
    l.setListIndex(1);
    QTest::qWait(0);

    struct Seen
    {
        int row, column, x, y;
        bool bold;
        QRect clip;
        QColor pen;
    };
    QList<Seen> seen;
    QList<int> backgroundRows;
    l.CellTextPaint = [&](ListBox&, QPainter& g, int row, int column, int x, int y) {
        seen << Seen{row, column, x, y, g.font().bold(), g.clipBoundingRect().toRect(), g.pen().color()};
        if (row == 0 && column == 0) {
            g.drawText(x, y, "drawn"); // the handler draws; the list does not
            return true;
        }
        return false;
    };
    // Rows past the last get their background too; the hook hides the
    // selection highlight of column 1.
    l.CellBackgroundPaint = [&](ListBox&, QPainter& g, int row, int column) {
        if (column == 0)
            backgroundRows << row;
        if (column == 1) {
            g.fillRect(g.clipBoundingRect(), Qt::green);
            return true;
        }
        return false;
    };
    const QImage img = l.viewport()->grab().toImage();
    QVERIFY(!seen.isEmpty());
    bool sawBold = false, sawSelected = false;
    for (const Seen& s : seen) {
        QVERIFY(s.row < 2); // text only for rows that exist
        QCOMPARE(s.clip, QRect(0, 0, 100, 20));
        QVERIFY(s.y > 0 && s.y < 20);
        if (s.row == 0 && s.column == 0)
            sawBold = s.bold;
        if (s.row == 1)
            sawSelected = s.pen == l.palette().color(QPalette::Active, QPalette::HighlightedText) ||
                          s.pen == l.palette().color(QPalette::Inactive, QPalette::HighlightedText);
    }
    QVERIFY(sawBold);
    QVERIFY(sawSelected);
    QVERIFY(backgroundRows.contains(5));                     // 200 px of 20 px rows
    QCOMPARE(img.pixelColor(150, 30), QColor(Qt::green));    // hook, no highlight
    QVERIFY(img.pixelColor(2, 30) != img.pixelColor(2, 10)); // the selected row is highlighted
}

void TestListBox::helpTagsArePlainText()
{
    ListFixture f(2, {"<b>nick</b>", "plain"});
    ListBox& l = *f.list;
    l.setColumnWidths("100,100");
    l.setCellHelpTag(0, 0, "<b>nick</b>");
    l.setRowHelpTag(1, "row tag");
    l.setHelpTag("Nick: x\rLast Msg: Never");
    QTest::qWait(0);
    auto tipAt = [&](const QPoint& p) {
        QHelpEvent he(QEvent::ToolTip, p, l.viewport()->mapToGlobal(p));
        QApplication::sendEvent(l.viewport(), &he);
        QString t = QToolTip::isVisible() ? QToolTip::text() : QString();
        return t.replace(QChar::Nbsp, QLatin1Char(' '));
    };
    const QString cellTip = tipAt(f.rowPoint(0, 20));
    QVERIFY(cellTip.contains("&lt;b&gt;nick&lt;/b&gt;"));
    QVERIFY(tipAt(f.rowPoint(1, 150)).contains("row tag"));
    // The carriage return breaks the line; read back as a document shows it.
    QTextDocument doc;
    doc.setHtml(tipAt(f.rowPoint(0, 150)));
    QString shown = doc.toPlainText();
    shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QCOMPARE(shown, QString("Nick: x\nLast Msg: Never"));
}

void TestListBox::columnWidthsFromSpec_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("pixels") << "100,31,169" << QList<int>{100, 31, 169};
    QTest::newRow("percent") << "35%,45%,20%" << QList<int>{105, 135, 60};
    QTest::newRow("star takes the rest") << "44,*,0,130" << QList<int>{44, 126, 0, 130};
    QTest::newRow("missing entries share") << "100" << QList<int>{100, 100, 100};
}

void TestListBox::columnWidthsFromSpec()
{
    QFETCH(QString, spec);
    QFETCH(QList<int>, widths);
    ListFixture f(int(widths.size()));
    f.list->setScrollBarVertical(false);
    f.list->setColumnWidths(spec);
    QCOMPARE(f.list->viewport()->width(), 300);
    for (int i = 0; i < widths.size(); ++i)
        QCOMPARE(f.list->ColumnWidthActual(i), widths[i]);
}

// ---------------------------------------------------------------- volume

void TestListBox::tenThousandRowsFill()
{
    ListFixture f(3);
    ListBox& l = *f.list;
    for (int i = 0; i < 10000; ++i) {
        l.AddRow(QStringLiteral("#chan%1").arg(i));
        l.setCell(l.LastIndex(), 1, QString::number(i % 97));
        l.setCell(l.LastIndex(), 2, QStringLiteral("topic %1").arg(i));
    }
    QCOMPARE(l.ListCount(), 10000);
    QCOMPARE(l.LastIndex(), 9999);
    QCOMPARE(l.Cell(5000, 2), QString("topic 5000"));
    // The scroll range catches up on the next turn of the event loop.
    QTRY_COMPARE(l.verticalScrollBar()->maximum(), 10000 - 200 / 20);
    l.setListIndex(9999);
    QCOMPARE(l.ScrollPosition(), 10000 - 200 / 20);
    QCOMPARE(l.RowFromXY(40, 10 + 9 * 20), 9999);
    l.DeleteAllRows();
    QCOMPARE(l.ListCount(), 0);
    QCOMPARE(l.ScrollPosition(), 0);
}

void TestListBox::sourcedRowsReadTheModelWhenDrawn()
{
    ListFixture f(2);
    ListBox& l = *f.list;
    l.setColumnWidths("150,150");
    // The model: row r of the list shows model[r]; column 1 its length.
    QStringList model;
    for (int i = 0; i < 10000; ++i)
        model << QStringLiteral("row %1").arg(i);
    QList<QPoint> asked;
    l.SourceText = [&](const ListBox&, int row, int column) {
        asked << QPoint(column, row);
        if (row == 3 && column == 1)
            throw std::runtime_error("bad row");
        return column == 0 ? model.value(row) : QString::number(model.value(row).size());
    };
    QStringList reported;
    Guard::setUnhandledExceptionHandler([&](const QString& what) { reported << what; });
    l.AddSourcedRows(int(model.size()));
    QCOMPARE(l.ListCount(), 10000);
    QCOMPARE(l.LastIndex(), 9999);
    QVERIFY(asked.isEmpty()); // nothing copied up front

    // Only the rows on show are asked for when drawing, and they look as rows
    // holding the same texts do; a throwing source answers an empty cell. Both
    // lists are drawn without the focus: its ring is no row.
    l.clearFocus();
    const QImage img = l.viewport()->grab().toImage();
    QVERIFY(!asked.isEmpty());
    for (const QPoint& p : asked)
        QVERIFY2(p.y() < 200 / 20 + 1, qPrintable(QString::number(p.y())));
    QVERIFY(!reported.isEmpty());
    QCOMPARE(reported.first(), QString("bad row"));
    ListFixture copied(2);
    copied.list->setColumnWidths("150,150");
    for (int i = 0; i < 11; ++i)
        copied.list->AddRow(QStringList{model[i], i == 3 ? QString() : QString::number(model[i].size())});
    copied.list->clearFocus();
    QCOMPARE(img, copied.list->viewport()->grab().toImage());
    QCOMPARE(l.Cell(3, 1), QString());
    QCOMPARE(l.Cell(2, 1), QString("5"));

    // Selection stays with the list; the model drops rows together with it.
    l.setSelectionType(ListBox::Selection::Multiple);
    l.setSelected(4, true);
    l.setSelected(9999, true);
    std::vector<char> drop(model.size());
    for (int i = 0; i < int(model.size()); ++i)
        drop[i] = i % 2;
    QStringList kept;
    for (int i = 0; i < int(model.size()); ++i)
        if (!drop[i])
            kept << model[i];
    model = kept;
    l.RemoveRowsWhere([&](int row) { return drop[size_t(row)] != 0; });
    QCOMPARE(l.ListCount(), 5000);
    QCOMPARE(l.SelCount(), 1);
    QCOMPARE(l.Text(), QString("row 4"));
    QCOMPARE(l.Cell(4999, 0), QString("row 9998"));

    // A text given to a sourced cell keeps the row's other texts as they were.
    l.setCell(1, 1, "mine");
    model[1] = "changed";
    QCOMPARE(l.Cell(1, 0), QString("row 2"));
    QCOMPARE(l.Cell(1, 1), QString("mine"));
    QCOMPARE(l.Cell(0, 0), QString("row 0"));
    Guard::setUnhandledExceptionHandler(nullptr);
}

// ---------------------------------------------------------------- in a window

void TestListBox::inAWindowEachEventComesOnce()
{
    KWindow w;
    w.setContentSize(300, 200);
    auto* l = new ListBox;
    l->setDefaultRowHeight(20);
    l->setBorder(false);
    w.placeControl(l, "ListBox1", QRect(0, 0, 300, 200), Edge::All);
    int opens = 0, downs = 0, moves = 0, keys = 0;
    l->Open = [&](ListBox& lb) {
        ++opens;
        lb.AddRow("a");
        lb.AddRow("b");
    };
    l->MouseDown = [&](ListBox&, int, int) {
        ++downs;
        return false;
    };
    l->MouseMove = [&](ListBox&, int, int) { ++moves; };
    l->KeyDown = [&](ListBox&, const QString&) {
        ++keys;
        return false;
    };
    w.openWindow();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(opens, 1);
    QCOMPARE(l->ListCount(), 2);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, QPoint(20, 30));
    QCOMPARE(downs, 1);
    QCOMPARE(l->ListIndex(), 1);
    QTest::mousePress(l->viewport(), Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(l->viewport(), QPoint(25, 32));
    QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, QPoint(25, 32));
    QCOMPARE(moves, 1);
    l->setFocus();
    QTest::keyClick(l, Qt::Key_Up);
    QCOMPARE(keys, 1);
    QCOMPARE(l->ListIndex(), 0);
}

QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
