// ListBox: selection and sorting.
#include "platform/listbox.h"

#include "platform/guard.h"

#include <QHeaderView>
#include <algorithm>
#include <numeric>

// ---------------------------------------------------------------- selection

void ListBox::setSelectionType(Selection s)
{
    // Narrowing to Single while several rows are selected keeps only the row ListIndex reports and
    // raises one change; any other switch leaves the selection as it is.
    selectionType = s;
    if (s == Selection::Single && selCount > 1 && selectOnly(ListIndex()))
        raiseChange();
}

// firstSelected caches the answer and is set to -2 whenever a flag changes; when it is stale the
// lowest selected index is found and stored, so with rows 3 and 5 selected the result is 3.
int ListBox::ListIndex() const
{
    if (selCount == 0)
        return -1;
    // The cache is trusted only while it still names a valid, selected row.
    if (firstSelected >= 0 && validRow(firstSelected) && rows[firstSelected].selected)
        return firstSelected;
    for (int i = 0; i < ListCount(); ++i)
        if (rows[i].selected)
            return firstSelected = i;
    return -1;
}

void ListBox::setListIndex(int row)
{
    // An out-of-range row such as -1 clears the selection; anchor, cursor and scroll move only for
    // a real row, and the change is raised after scrolling.
    const bool changed = selectOnly(validRow(row) ? row : -1);
    if (validRow(row)) {
        anchor = cursorRow = row;
        scrollToRow(row);
    }
    if (changed)
        raiseChange();
}

bool ListBox::Selected(int row) const
{
    return validRow(row) && rows[row].selected;
}

void ListBox::setSelected(int row, bool on)
{
    if (!validRow(row))
        return;
    bool changed;
    // In Single mode turning a row on clears every other row; turning one off, or any change in
    // Multiple mode, touches only that row.
    if (on && selectionType == Selection::Single)
        changed = selectOnly(row);
    else
        changed = setSelectedSilently(row, on);
    if (changed)
        raiseChange();
}

// Expects a valid row. Keeps selCount in step, marks the ListIndex cache stale and repaints the
// row, but raises no change, so callers can set several flags and raise once.
bool ListBox::setSelectedSilently(int row, bool on)
{
    Row& r = rows[row];
    if (r.selected == on)
        return false;
    r.selected = on;
    selCount += on ? 1 : -1;
    firstSelected = -2;
    invalidateRow(row);
    return true;
}

bool ListBox::selectOnly(int row)
{
    // Both early returns report no change: nothing selected and nothing to select, or the row is
    // already the only one selected.
    if (selCount == 0 && row < 0)
        return false;
    if (selCount == 1 && validRow(row) && rows[row].selected)
        return false;
    bool changed = false;
    if (selCount > 0) {
        // left counts down the selected rows still to be met, so the scan stops early; with rows 1
        // and 4 selected and row 4 kept, row 1 is cleared and the loop ends at 4.
        for (int i = 0, left = selCount; i < ListCount() && left > 0; ++i)
            if (rows[i].selected) {
                --left;
                if (i != row)
                    changed |= setSelectedSilently(i, false);
            }
    }
    if (validRow(row))
        changed |= setSelectedSilently(row, true);
    return changed;
}

bool ListBox::selectRange(int from, int to)
{
    // The range is inclusive and order-free, so (5, 2) selects rows 2 to 5; every row outside it
    // is cleared.
    if (from > to)
        std::swap(from, to);
    bool changed = false;
    for (int i = 0; i < ListCount(); ++i)
        changed |= setSelectedSilently(i, i >= from && i <= to);
    return changed;
}

// ---------------------------------------------------------------- sorting

int ListBox::ColumnSortDirection(int column) const
{
    return column >= 0 && column < ColumnCount() ? columns[column].sortDirection : 1;
}

void ListBox::setColumnSortDirection(int column, int direction)
{
    if (column < 0 || column >= ColumnCount())
        return;
    // Any negative direction means descending and anything else ascending; an out-of-range column
    // reads as ascending.
    columns[column].sortDirection = direction < 0 ? -1 : 1;
    updateSortIndicator();
}

namespace {
// The list's own text order compares ASCII letters without regard to case: the
// texts are compared as UTF-16 units with A-Z taken as a-z. The key is the text
// itself (shared, no copy) unless it holds an upper-case ASCII letter.
QString sortKey(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    // Scans to the first upper-case ASCII letter; text without one is returned as it is and
    // nothing is copied.
    while (i < n && !(p[i].unicode() >= u'A' && p[i].unicode() <= u'Z'))
        ++i;
    if (i == n)
        return text;
    QString key = text;
    // Writing through data() gives the copy its own buffer before any unit changes; adding 32
    // turns 'A' into 'a', and units outside A-Z stay as they are.
    char16_t* q = reinterpret_cast<char16_t*>(key.data());
    for (; i < n; ++i)
        if (q[i] >= u'A' && q[i] <= u'Z')
            q[i] = char16_t(q[i] + 32);
    return key;
}
} // namespace

namespace {
bool isPermutation(const std::vector<int>& order, int n)
{
    // Accepts only exactly n entries, each naming a row from 0 to n-1 once: for n = 3, {2, 0, 1}
    // passes and {0, 0, 2} fails.
    if (int(order.size()) != n)
        return false;
    std::vector<char> seen(n, 0);
    for (int i : order) {
        if (i < 0 || i >= n || seen[i])
            return false;
        seen[i] = 1;
    }
    return true;
}
} // namespace

void ListBox::Sort()
{
    const int column = sortedColumn;
    // No sorted column, or fewer than two rows, leaves the rows alone.
    if (column < 0 || column >= ColumnCount() || rows.size() < 2)
        return;
    const int dir = columns[column].sortDirection;
    const int n = ListCount();
    std::vector<int> given;
    // A SortOrder handler may supply the whole order; it is used only when the call reports true
    // and the result passes isPermutation, otherwise the built-in sort runs.
    if (SortOrder && runBool([&] { return SortOrder(*this, column, dir, given); }) && isPermutation(given, n)) {
        applyOrder(given);
        return;
    }
    std::vector<QString> keys(n);
    for (int i = 0; i < n; ++i)
        keys[i] = sortKey(textAt(i, column));
    auto textOrder = [&](int a, int b) {
        const int r = QStringView(keys[a]).compare(QStringView(keys[b]), Qt::CaseSensitive);
        return dir < 0 ? r > 0 : r < 0;
    };
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Rows stay in place until the order is known, so a CompareRows handler reads
    // them by their current index. A stable merge sort stays within bounds even
    // when a handler's order is inconsistent. A handler that throws is reported
    // once and the list falls back to its own text order.
    try {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            int r = 0;
            // When Event_CompareRows gives no answer the text order decides that pair; otherwise r
            // is read like a compare result, negative putting a first when ascending.
            if (!Event_CompareRows(a, b, column, r))
                return textOrder(a, b);
            return dir < 0 ? r > 0 : r < 0;
        });
    } catch (const std::exception& e) {
        Guard::reportUnhandled(QString::fromUtf8(e.what()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), textOrder);
    } catch (...) {
        Guard::reportUnhandled(QStringLiteral("unknown exception"));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), textOrder);
    }
    applyOrder(order);
}

void ListBox::applyOrder(const std::vector<int>& order)
{
    // order[i] is the old index of the row that ends up at position i; newIndex is its inverse,
    // used to carry anchor, cursor and lastIndex along, so for {2, 0, 1} old row 0 moves to 1.
    const int n = ListCount();
    std::vector<Row>& all = rows.contiguous();
    std::vector<Row> sorted;
    sorted.reserve(n);
    std::vector<int> newIndex(n);
    for (int i = 0; i < n; ++i) {
        newIndex[order[i]] = i;
        sorted.push_back(std::move(all[order[i]]));
    }
    all.swap(sorted);
    if (anchor >= 0)
        anchor = newIndex[anchor];
    if (cursorRow >= 0)
        cursorRow = newIndex[cursorRow];
    if (lastIndex >= 0)
        lastIndex = newIndex[lastIndex];
    rowsShifted();
    viewport()->update();
}

void ListBox::headerClicked(int column)
{
    // A HeaderPressed handler that reports true stops the header from sorting.
    if (HeaderPressed && runBool([&] { return HeaderPressed(*this, column); }))
        return;
    // Clicking the sorted column flips its direction; another column becomes the sorted one with
    // the direction it already holds, and the rows are sorted at once.
    if (column == sortedColumn)
        columns[column].sortDirection = -columns[column].sortDirection;
    else
        sortedColumn = column;
    updateSortIndicator();
    Sort();
}

void ListBox::updateSortIndicator()
{
    // An out-of-range sortedColumn such as -1 hides the indicator.
    const bool on = sortedColumn >= 0 && sortedColumn < ColumnCount();
    head->setSortIndicatorShown(on);
    if (on)
        head->setSortIndicator(sortedColumn,
                               columns[sortedColumn].sortDirection < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}
