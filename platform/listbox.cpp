#include "platform/listbox.h"

#include "platform/guard.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

// The header needs a model; this one only answers the column headings.
class ListBoxHeaderModel final : public QAbstractTableModel
{
public:
    explicit ListBoxHeaderModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& = {}) const override { return 0; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || section < 0 || section >= count)
            return {};
        if (role == Qt::DisplayRole)
            return section < headings.size() ? headings[section] : QString();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(
                Qt::Alignment((section < aligns.size() ? aligns[section] : Qt::AlignLeft) | Qt::AlignVCenter));
        return {};
    }

    void setCount(int n)
    {
        beginResetModel();
        count = n;
        headings.resize(n);
        aligns.resize(n, Qt::AlignLeft);
        endResetModel();
    }
    void setHeading(int i, const QString& text, Qt::Alignment a)
    {
        if (i < 0 || i >= count)
            return;
        headings[i] = text;
        aligns[i] = a;
        emit headerDataChanged(Qt::Horizontal, i, i);
    }

private:
    int count = 0;
    QStringList headings;
    QList<Qt::Alignment> aligns;
};

namespace {
Qt::Alignment qtAlign(ListBox::Align a)
{
    switch (a) {
    case ListBox::Align::Center:
        return Qt::AlignHCenter;
    case ListBox::Align::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}
} // namespace

ListBox::ListBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    headerModel = new ListBoxHeaderModel(this);
    head = new QHeaderView(Qt::Horizontal, this);
    head->setModel(headerModel);
    head->setSectionsClickable(true);
    head->setHighlightSections(false);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(0);
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setFocusPolicy(Qt::NoFocus);
    head->setTextElideMode(Qt::ElideRight);
    head->viewport()->installEventFilter(this);
    head->hide();
    connect(head, &QHeaderView::sectionClicked, this, [this](int c) { headerClicked(c); });
    connect(head, &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (!applyingWidths)
            userResized = true;
        scheduleLayout();
        viewport()->update();
    });

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    updateFonts();
    setColumnCount(1);
}

ListBox::~ListBox() = default;

// ---------------------------------------------------------------- events

void ListBox::Event_Open()
{
    if (opened)
        return;
    opened = true;
    ControlEvents<ListBox>::Event_Open();
}

bool ListBox::Event_CellBackgroundPaint(QPainter& g, int row, int column)
{
    return CellBackgroundPaint && runBool([&] { return CellBackgroundPaint(*this, g, row, column); });
}

bool ListBox::Event_CellTextPaint(QPainter& g, int row, int column, int x, int y)
{
    return CellTextPaint && runBool([&] { return CellTextPaint(*this, g, row, column, x, y); });
}

// Called once per comparison while sorting, so it runs unguarded: Sort()
// guards the whole sort instead.
bool ListBox::Event_CompareRows(int row1, int row2, int column, int& result)
{
    return CompareRows && CompareRows(*this, row1, row2, column, result);
}

void ListBox::raiseChange()
{
    if (Change)
        run([&] { Change(*this); });
}

// ---------------------------------------------------------------- columns

void ListBox::setColumnCount(int n)
{
    n = std::max(1, n);
    if (n == ColumnCount())
        return;
    columns.resize(n);
    headerModel->setCount(n);
    for (int i = 0; i < n; ++i)
        headerModel->setHeading(i, columns[i].heading, qtAlign(columns[i].align));
    if (sortedColumn >= n)
        sortedColumn = -1;
    head->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    userResized = false;
    applyColumnWidths();
    updateSortIndicator();
    viewport()->update();
}

void ListBox::setColumnWidths(const QString& spec)
{
    widthSpec = spec;
    userResized = false;
    applyColumnWidths();
}

int ListBox::ColumnWidthActual(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    return head->sectionSize(column);
}

void ListBox::setColumnsResizable(bool on)
{
    resizable = on;
    head->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

QString ListBox::Heading(int column) const
{
    return column >= 0 && column < ColumnCount() ? columns[column].heading : QString();
}

void ListBox::setHeading(int column, const QString& text)
{
    if (column < 0 || column >= ColumnCount())
        return;
    columns[column].heading = text;
    headerModel->setHeading(column, text, qtAlign(columns[column].align));
}

void ListBox::setInitialValue(const QString& tabbed)
{
    const QStringList parts = tabbed.split(QLatin1Char('\t'));
    if (parts.size() > ColumnCount())
        setColumnCount(int(parts.size()));
    for (int i = 0; i < parts.size(); ++i)
        setHeading(i, parts[i]);
}

void ListBox::setHasHeading(bool on)
{
    hasHeading = on;
    updateHeaderGeometry();
}

ListBox::Align ListBox::ColumnAlignment(int column) const
{
    return column >= 0 && column < ColumnCount() ? columns[column].align : Align::Default;
}

void ListBox::setColumnAlignment(int column, Align a)
{
    if (column < 0 || column >= ColumnCount())
        return;
    columns[column].align = a == Align::Default ? Align::Left : a;
    headerModel->setHeading(column, columns[column].heading, qtAlign(columns[column].align));
    viewport()->update();
}

ListBox::CellKind ListBox::ColumnType(int column) const
{
    return column >= 0 && column < ColumnCount() ? columns[column].type : CellKind::Normal;
}

void ListBox::setColumnType(int column, CellKind t)
{
    if (column < 0 || column >= ColumnCount())
        return;
    columns[column].type = t == CellKind::Default ? CellKind::Normal : t;
    viewport()->update();
}

void ListBox::applyColumnWidths()
{
    if (userResized)
        return;
    const int n = ColumnCount();
    const int avail = std::max(0, viewport()->width());
    const QStringList parts = widthSpec.split(QLatin1Char(','));
    std::vector<int> widths(n, -1);
    int used = 0;
    int stars = 0;
    for (int i = 0; i < n; ++i) {
        const QString p = i < parts.size() ? parts[i].trimmed() : QString();
        bool ok = false;
        if (p.endsWith(QLatin1Char('%'))) {
            const double pct = p.chopped(1).trimmed().toDouble(&ok);
            if (ok)
                widths[i] = std::max(0, int(std::floor(avail * pct / 100.0)));
        } else if (!p.isEmpty() && p != QLatin1String("*")) {
            const int px = p.toInt(&ok);
            if (ok)
                widths[i] = std::max(0, px);
        }
        if (widths[i] < 0)
            ++stars;
        else
            used += widths[i];
    }
    int rest = std::max(0, avail - used);
    applyingWidths = true;
    for (int i = 0; i < n; ++i) {
        int w = widths[i];
        if (w < 0) {
            w = rest / stars;
            rest -= w;
            --stars;
        }
        if (head->sectionSize(i) != w)
            head->resizeSection(i, w);
    }
    applyingWidths = false;
    scheduleLayout();
    viewport()->update();
}

// ---------------------------------------------------------------- row store

void ListBox::RowStore::moveGapTo(int pos)
{
    if (gapLen == 0) {
        gapStart = pos;
        return;
    }
    if (pos < gapStart)
        std::move_backward(store.begin() + pos, store.begin() + gapStart, store.begin() + gapStart + gapLen);
    else if (pos > gapStart)
        std::move(store.begin() + gapStart + gapLen, store.begin() + pos + gapLen, store.begin() + gapStart);
    gapStart = pos;
}

void ListBox::RowStore::push_back(Row&& r)
{
    if (gapLen == 0) {
        store.push_back(std::move(r));
        gapStart = int(store.size());
        return;
    }
    insert(size(), std::move(r));
}

void ListBox::RowStore::insert(int i, Row&& r)
{
    if (gapLen == 0) {
        // Open a gap at the end, then bring it to the insertion point.
        const int n = size();
        const int grow = std::max(16, n / 8);
        store.resize(size_t(n) + grow);
        gapStart = n;
        gapLen = grow;
    }
    moveGapTo(i);
    store[gapStart] = std::move(r);
    ++gapStart;
    --gapLen;
}

void ListBox::RowStore::erase(int i)
{
    moveGapTo(i + 1);
    store[i] = Row{};
    gapStart = i;
    ++gapLen;
    // A gap much larger than the rows is given back.
    if (gapLen > 1024 && gapLen > 2 * size())
        contiguous().shrink_to_fit();
}

void ListBox::RowStore::clear()
{
    std::vector<Row>().swap(store);
    gapStart = gapLen = 0;
}

std::vector<ListBox::Row>& ListBox::RowStore::contiguous()
{
    const int n = size();
    moveGapTo(n);
    store.resize(n);
    gapStart = n;
    gapLen = 0;
    return store;
}

// ---------------------------------------------------------------- rows

ListBox::Row ListBox::makeRow(const QString& first) const
{
    Row r;
    r.cells.resize(std::max<size_t>(1, columns.size()));
    r.cells[0].text = first;
    return r;
}

void ListBox::AddRow(const QString& firstCell)
{
    rows.push_back(makeRow(firstCell));
    lastIndex = rows.size() - 1;
    invalidateRow(lastIndex);
    scheduleLayout();
}

void ListBox::AddRow(const QStringList& cells)
{
    Row r;
    r.cells.resize(std::max<size_t>({size_t(1), columns.size(), size_t(cells.size())}));
    for (int i = 0; i < cells.size(); ++i)
        r.cells[i].text = cells[i];
    rows.push_back(std::move(r));
    lastIndex = rows.size() - 1;
    invalidateRow(lastIndex);
    scheduleLayout();
}

void ListBox::AddRows(const QStringList& firstCells)
{
    rows.reserve(rows.size() + int(firstCells.size()));
    for (const QString& t : firstCells)
        rows.push_back(makeRow(t));
    lastIndex = rows.size() - 1;
    scheduleLayout();
    viewport()->update();
}

void ListBox::AddSourcedRows(int count)
{
    if (count <= 0)
        return;
    // No reserve: rows arrive in many small batches, and the store's own growth
    // keeps appending them linear.
    for (int i = 0; i < count; ++i) {
        Row r;
        r.sourced = true;
        rows.push_back(std::move(r));
    }
    lastIndex = rows.size() - 1;
    scheduleLayout();
    viewport()->update();
}

void ListBox::InsertRow(int row, const QString& firstCell)
{
    row = std::clamp(row, 0, ListCount());
    rows.insert(row, makeRow(firstCell));
    lastIndex = row;
    if (anchor >= row)
        ++anchor;
    if (cursorRow >= row)
        ++cursorRow;
    rowsShifted();
    scheduleLayout();
    viewport()->update();
}

void ListBox::RemoveRow(int row)
{
    if (!validRow(row))
        return;
    const bool wasSelected = rows[row].selected;
    if (wasSelected)
        --selCount;
    rows.erase(row);
    if (anchor == row)
        anchor = -1;
    else if (anchor > row)
        --anchor;
    if (cursorRow == row)
        cursorRow = -1;
    else if (cursorRow > row)
        --cursorRow;
    if (lastIndex >= ListCount())
        lastIndex = ListCount() - 1;
    rowsShifted();
    scheduleLayout();
    viewport()->update();
    if (wasSelected)
        raiseChange();
}

void ListBox::RemoveRowsWhere(const std::function<bool(int row)>& remove)
{
    const int n = ListCount();
    std::vector<char> drop(n, 0);
    bool any = false;
    // Ask first, then compact, so the predicate sees the rows by their old index
    // (and a predicate that throws leaves the list as it was).
    for (int i = 0; i < n; ++i)
        if (remove(i)) {
            drop[i] = 1;
            any = true;
        }
    if (!any)
        return;
    bool selectionChanged = false;
    int out = 0;
    std::vector<int> newIndex(n, -1);
    std::vector<Row>& all = rows.contiguous();
    for (int i = 0; i < n; ++i) {
        if (drop[i]) {
            if (all[i].selected) {
                --selCount;
                selectionChanged = true;
            }
            continue;
        }
        newIndex[i] = out;
        if (out != i)
            all[out] = std::move(all[i]);
        ++out;
    }
    all.resize(out);
    anchor = anchor >= 0 && anchor < n ? newIndex[anchor] : -1;
    cursorRow = cursorRow >= 0 && cursorRow < n ? newIndex[cursorRow] : -1;
    lastIndex = std::min(lastIndex, ListCount() - 1);
    rowsShifted();
    scheduleLayout();
    viewport()->update();
    if (selectionChanged)
        raiseChange();
}

void ListBox::DeleteAllRows()
{
    const bool hadSelection = selCount > 0;
    rows.clear();
    selCount = 0;
    anchor = cursorRow = lastIndex = -1;
    rowsShifted();
    verticalScrollBar()->setValue(0);
    scheduleLayout();
    viewport()->update();
    if (hadSelection)
        raiseChange();
}

void ListBox::MoveRow(int from, int to)
{
    if (!validRow(from))
        return;
    to = std::clamp(to, 0, ListCount() - 1);
    if (from == to)
        return;
    Row moving = std::move(rows[from]);
    rows.erase(from);
    rows.insert(to, std::move(moving));
    auto remap = [&](int i) {
        if (i == from)
            return to;
        if (from < to && i > from && i <= to)
            return i - 1;
        if (to < from && i >= to && i < from)
            return i + 1;
        return i;
    };
    anchor = remap(anchor);
    cursorRow = remap(cursorRow);
    rowsShifted();
    viewport()->update();
}

// ---------------------------------------------------------------- cells

const ListBox::CellData* ListBox::cellAt(int row, int column) const
{
    if (!validRow(row) || column < 0)
        return nullptr;
    const auto& cells = rows[row].cells;
    return column < int(cells.size()) ? &cells[column] : nullptr;
}

ListBox::CellData* ListBox::cellFor(int row, int column)
{
    if (!validRow(row) || column < 0 || column >= std::max(ColumnCount(), 64))
        return nullptr;
    auto& cells = rows[row].cells;
    if (column >= int(cells.size()))
        cells.resize(column + 1);
    return &cells[column];
}

ListBox::CellExtra* ListBox::extraFor(int row, int column)
{
    CellData* c = cellFor(row, column);
    if (!c)
        return nullptr;
    if (!c->extra)
        c->extra = std::make_unique<CellExtra>();
    return c->extra.get();
}

ListBox::RowExtra* ListBox::rowExtraFor(int row)
{
    if (!validRow(row))
        return nullptr;
    auto& e = rows[row].extra;
    if (!e)
        e = std::make_unique<RowExtra>();
    return e.get();
}

QString ListBox::sourceText(int row, int column) const
{
    if (!SourceText)
        return {};
    // Asked once per cell drawn (and per row when sorting by text), so it is
    // guarded here rather than through a std::function wrapper per call.
    try {
        return SourceText(*this, row, column);
    } catch (const std::exception& e) {
        Guard::reportUnhandled(QString::fromUtf8(e.what()));
    } catch (...) {
        Guard::reportUnhandled(QStringLiteral("unknown exception"));
    }
    return {};
}

QString ListBox::textAt(int row, int column) const
{
    if (rows[row].sourced)
        return sourceText(row, column);
    const auto& cells = rows[row].cells;
    return column < int(cells.size()) ? cells[column].text : QString();
}

QString ListBox::Cell(int row, int column) const
{
    return validRow(row) && column >= 0 ? textAt(row, column) : QString();
}

void ListBox::setCell(int row, int column, const QString& text)
{
    if (validRow(row) && rows[row].sourced) {
        // The row keeps its texts from now on, the others' as the source has them.
        const int n = std::max(ColumnCount(), int(rows[row].cells.size()));
        std::vector<QString> texts(n);
        for (int c = 0; c < n; ++c)
            texts[c] = sourceText(row, c);
        rows[row].sourced = false;
        for (int c = 0; c < n; ++c)
            if (CellData* d = cellFor(row, c))
                d->text = texts[c];
    }
    if (CellData* c = cellFor(row, column)) {
        c->text = text;
        invalidateRow(row);
    }
}

QString ListBox::Text() const
{
    return Cell(ListIndex(), 0);
}

bool ListBox::CellBold(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    return c && (c->flags & Bold);
}

void ListBox::setCellBold(int row, int column, bool on)
{
    if (CellData* c = cellFor(row, column)) {
        c->flags = on ? (c->flags | Bold) : (c->flags & ~Bold);
        invalidateRow(row);
    }
}

bool ListBox::CellItalic(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    return c && (c->flags & Italic);
}

void ListBox::setCellItalic(int row, int column, bool on)
{
    if (CellData* c = cellFor(row, column)) {
        c->flags = on ? (c->flags | Italic) : (c->flags & ~Italic);
        invalidateRow(row);
    }
}

QVariant ListBox::CellTag(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    return c && c->extra ? c->extra->tag : QVariant();
}

void ListBox::setCellTag(int row, int column, const QVariant& tag)
{
    if (CellExtra* e = extraFor(row, column))
        e->tag = tag;
}

QVariant ListBox::RowTag(int row) const
{
    return validRow(row) && rows[row].extra ? rows[row].extra->tag : QVariant();
}

void ListBox::setRowTag(int row, const QVariant& tag)
{
    if (RowExtra* e = rowExtraFor(row))
        e->tag = tag;
}

ListBox::CellKind ListBox::CellType(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    if (c && c->extra && c->extra->type != CellKind::Default)
        return c->extra->type;
    return ColumnType(column);
}

void ListBox::setCellType(int row, int column, CellKind t)
{
    if (CellExtra* e = extraFor(row, column)) {
        e->type = t;
        invalidateRow(row);
    }
}

bool ListBox::CellCheck(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    return c && (c->flags & Checked);
}

void ListBox::setCellCheck(int row, int column, bool on)
{
    if (CellData* c = cellFor(row, column)) {
        c->flags = on ? (c->flags | Checked) : (c->flags & ~Checked);
        invalidateRow(row);
    }
}

ListBox::Align ListBox::CellAlignment(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    if (c && c->extra && c->extra->align != Align::Default)
        return c->extra->align;
    const Align a = ColumnAlignment(column);
    return a == Align::Default ? Align::Left : a;
}

void ListBox::setCellAlignment(int row, int column, Align a)
{
    if (CellExtra* e = extraFor(row, column)) {
        e->align = a;
        invalidateRow(row);
    }
}

QString ListBox::CellHelpTag(int row, int column) const
{
    const CellData* c = cellAt(row, column);
    return c && c->extra ? c->extra->helpTag : QString();
}

void ListBox::setCellHelpTag(int row, int column, const QString& text)
{
    if (CellExtra* e = extraFor(row, column))
        e->helpTag = text;
}

QString ListBox::RowHelpTag(int row) const
{
    return validRow(row) && rows[row].extra ? rows[row].extra->helpTag : QString();
}

void ListBox::setRowHelpTag(int row, const QString& text)
{
    if (RowExtra* e = rowExtraFor(row))
        e->helpTag = text;
}
