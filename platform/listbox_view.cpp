// ListBox: geometry, painting, mouse and keyboard.
#include "platform/listbox.h"

#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "platform/waiting.h"
#include "platform/window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace {
// Pixels kept between a cell's edges and its text, and between a check box and its text.
constexpr int TextPadding = 4;

// Cells show one line: each line break becomes a blank (see LineBreaks), and so
// does every other C0 control character.
QString oneLine(const QString& text)
{
    QString s = LineBreaks::asOneLine(text);
    const auto isControl = [](QChar c) { return c.unicode() < 0x20; };
    // The scan comes first because non-const iteration would give s its own copy even when nothing
    // needs replacing.
    if (std::any_of(s.cbegin(), s.cend(), isControl))
        std::replace_if(s.begin(), s.end(), isControl, QLatin1Char(' '));
    return s;
}
} // namespace

// ---------------------------------------------------------------- geometry

int ListBox::DefaultRowHeight() const
{
    // A rowHeight of 0 means automatic: the plain font's height plus 4, so a 16-pixel font gives
    // 20-pixel rows.
    return rowHeight > 0 ? rowHeight : metrics[0]->height() + 4;
}

void ListBox::setDefaultRowHeight(int h)
{
    // Negative heights clamp to 0, which is automatic; the scroll range is redone later, the
    // repaint at once.
    rowHeight = std::max(0, h);
    scheduleLayout();
    viewport()->update();
}

int ListBox::ScrollPosition() const
{
    return verticalScrollBar()->value();
}

void ListBox::setScrollPosition(int row)
{
    // Positions are counted in rows; the range is brought up to date first so the value is clamped
    // against the current row count.
    updateLayout();
    verticalScrollBar()->setValue(std::max(0, row));
}

void ListBox::setScrollBarVertical(bool on)
{
    vBar = on;
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ListBox::setScrollBarHorizontal(bool on)
{
    hBar = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ListBox::setBorder(bool on)
{
    setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
}

int ListBox::visibleRows() const
{
    // Only whole rows count, and never fewer than one: 110 pixels at 20 per row gives 5.
    return std::max(1, viewport()->height() / DefaultRowHeight());
}

int ListBox::rowsTouched() const
{
    const int rh = DefaultRowHeight();
    // Rounds up to include a partly shown row: 110 pixels at 20 per row gives 6, which bounds what
    // can be painted or hit.
    return (viewport()->height() + rh - 1) / rh;
}

int ListBox::HeaderHeight() const
{
    return hasHeading ? head->sizeHint().height() : 0;
}

int ListBox::columnX(int column) const
{
    // Section start in viewport coordinates, shifted left by the horizontal scroll.
    return head->sectionPosition(column) - horizontalScrollBar()->value();
}

QPoint ListBox::toList(const QPoint& viewportPos) const
{
    // Adds the viewport's offset inside the list, so header and frame count as they do in the
    // mouse handlers' coordinates.
    return viewportPos + viewport()->geometry().topLeft();
}

int ListBox::RowFromXY(int x, int y) const
{
    const QRect vp = viewport()->geometry();
    if (!vp.contains(x, y))
        return -1;
    // x and y are in list coordinates: with the viewport top at 24, rows 20 high and scroll at 10,
    // y = 65 gives 10 + 41 / 20 = 12; points below the last row give -1.
    const int row = ScrollPosition() + (y - vp.top()) / DefaultRowHeight();
    return row < ListCount() ? row : -1;
}

int ListBox::ColumnFromXY(int x, int y) const
{
    const QRect vp = viewport()->geometry();
    if (!vp.contains(x, y))
        return -1;
    return head->logicalIndexAt(x - vp.left());
}

QRect ListBox::CellRect(int row, int column) const
{
    if (!validRow(row) || column < 0 || column >= ColumnCount())
        return {};
    const int rh = DefaultRowHeight();
    const int first = ScrollPosition();
    // Rows scrolled out of view get an empty rectangle; the result is in list coordinates.
    if (row < first || row >= first + rowsTouched())
        return {};
    return QRect(columnX(column), (row - first) * rh, head->sectionSize(column), rh)
        .translated(viewport()->geometry().topLeft());
}

void ListBox::InvalidateCell(int row, int column)
{
    const QRect r = CellRect(row, column);
    // Translated back into viewport coordinates for update().
    if (!r.isEmpty())
        viewport()->update(r.translated(-viewport()->geometry().topLeft()));
}

void ListBox::invalidateRow(int row)
{
    const int first = ScrollPosition();
    // Rows off screen are skipped, since scrolling repaints the whole viewport when they come into
    // view.
    if (row < first || row >= first + rowsTouched())
        return;
    const int rh = DefaultRowHeight();
    viewport()->update(0, (row - first) * rh, viewport()->width(), rh);
}

void ListBox::scheduleLayout()
{
    // Many calls before the event loop runs collapse into one queued updateLayout; a direct
    // updateLayout in between clears layoutPending, so the queued one then does nothing.
    if (layoutPending)
        return;
    layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (layoutPending)
                updateLayout();
        },
        Qt::QueuedConnection);
}

void ListBox::updateLayout()
{
    layoutPending = false;
    const int vis = visibleRows();
    QScrollBar* v = verticalScrollBar();
    // The vertical range is in rows and stops when the last page is full, so 50 rows with 5
    // visible gives 0 to 45; the horizontal range is the header's pixels beyond the viewport.
    v->setRange(0, std::max(0, ListCount() - vis));
    v->setPageStep(vis);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, head->length() - viewport()->width()));
    h->setPageStep(std::max(1, viewport()->width()));
    h->setSingleStep(20);
}

void ListBox::updateHeaderGeometry()
{
    const int hh = HeaderHeight();
    // The top margin reserves room for the header, which is placed just above the viewport;
    // without a heading the margin is 0.
    setViewportMargins(0, hh, 0, 0);
    if (hasHeading) {
        const QRect vp = viewport()->geometry();
        head->setGeometry(vp.left(), vp.top() - hh, vp.width(), hh);
        head->show();
    } else {
        head->hide();
    }
}

void ListBox::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Header geometry first, then column widths, then the scroll ranges that depend on the new
    // viewport size.
    updateHeaderGeometry();
    applyColumnWidths();
    updateLayout();
}

void ListBox::scrollContentsBy(int dx, int)
{
    // Scrolling repaints the viewport rather than shifting pixels; only horizontal moves need the
    // header's offset.
    if (dx != 0)
        head->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void ListBox::scrollToRow(int row)
{
    if (!validRow(row))
        return;
    if (layoutPending)
        updateLayout();
    const int first = ScrollPosition();
    const int vis = visibleRows();
    // Scrolls only as far as needed: with rows 10 to 14 shown, row 17 sets the top to 13 so it
    // becomes the last visible row.
    if (row < first)
        verticalScrollBar()->setValue(row);
    else if (row >= first + vis)
        verticalScrollBar()->setValue(row - vis + 1);
}

void ListBox::updateFonts()
{
    const QFont base = font();
    // Index bit 1 adds bold and bit 2 italic, the same mapping paintEvent uses for a cell's flags.
    for (int i = 0; i < 4; ++i) {
        fonts[i] = base;
        fonts[i].setBold(i & 1);
        fonts[i].setItalic(i & 2);
        metrics[i] = std::make_unique<QFontMetrics>(fonts[i]);
    }
    head->setFont(base);
}

void ListBox::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        updateFonts();
        updateHeaderGeometry();
        scheduleLayout();
    }
    // Colours depend on the palette and on whether the window is active, so these changes repaint
    // too.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::ActivationChange)
        viewport()->update();
    QAbstractScrollArea::changeEvent(e);
}

void ListBox::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    // Runs on each show, after the base class has handled it.
    RaiseOpen();
}

bool ListBox::event(QEvent* e)
{
    // These can change the header's height, so header and margin are placed again.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Polish)
        updateHeaderGeometry();
    return QAbstractScrollArea::event(e);
}

// ---------------------------------------------------------------- painting

QRect ListBox::checkBoxRect(int row, int column, const QRect& cell) const
{
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // Size comes from the style; left, centre or right follows the cell's alignment and the box is
    // centred vertically, so a 13-pixel box in a 100-pixel centred cell starts 43 pixels in.
    int x = TextPadding;
    switch (CellAlignment(row, column)) {
    case Align::Center:
        x = (cell.width() - w) / 2;
        break;
    case Align::Right:
        x = cell.width() - w - TextPadding;
        break;
    default:
        break;
    }
    return QRect(cell.left() + x, cell.top() + (cell.height() - h) / 2, w, h);
}

void ListBox::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QRect clip = e->rect();
    const int rh = DefaultRowHeight();
    const int first = ScrollPosition();
    const int n = ListCount();
    // Rows are chosen from the dirty rectangle: with rows 20 high, a clip from 0 to 99 paints the
    // first five visible rows; rows past the end are still visited, without text.
    const int fromRow = first + std::max(0, clip.top()) / rh;
    const int toRow = first + std::max(0, clip.bottom()) / rh;
    const QPalette::ColorGroup cg = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = palette().color(cg, QPalette::Text);
    const QColor selTextColor = palette().color(cg, QPalette::HighlightedText);
    const QBrush highlight = palette().brush(cg, QPalette::Highlight);

    for (int r = fromRow; r <= toRow; ++r) {
        const int y = (r - first) * rh;
        const Row* row = r < n ? &rows[r] : nullptr;
        const bool selected = row && row->selected;
        for (int c = 0; c < ColumnCount(); ++c) {
            const int w = head->sectionSize(c);
            const int x = columnX(c);
            if (w <= 0 || x + w <= clip.left() || x > clip.right())
                continue;
            p.save();
            p.translate(x, y);
            p.setClipRect(0, 0, w, rh);
            p.setFont(fonts[0]);
            p.setPen(selected ? selTextColor : textColor);
            // A background handler that returns true replaces the selection highlight.
            const bool ownBackground = Event_CellBackgroundPaint(p, r, c);
            if (!ownBackground && selected)
                p.fillRect(0, 0, w, rh, highlight);
            if (row) {
                const CellData* cell = cellAt(r, c);
                // Bold sets bit 1 and Italic bit 2, indexing fonts and metrics as updateFonts
                // built them.
                const int fi = cell ? ((cell->flags & Bold) ? 1 : 0) | ((cell->flags & Italic) ? 2 : 0) : 0;
                p.setFont(fonts[fi]);
                p.setPen(selected ? selTextColor : textColor);
                int left = TextPadding;
                if (CellType(r, c) == CellKind::CheckBox) {
                    QStyleOptionButton opt;
                    opt.initFrom(this);
                    opt.rect = checkBoxRect(r, c, QRect(0, 0, w, rh));
                    opt.state |= (cell && (cell->flags & Checked)) ? QStyle::State_On : QStyle::State_Off;
                    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
                    // Text starts after the box plus padding, whatever the alignment.
                    left = opt.rect.right() + 1 + TextPadding;
                }
                const QFontMetrics& fm = *metrics[fi];
                const QString text = oneLine(textAt(r, c));
                const QString shown = Fonts::elidedLine(fonts[fi], text, std::max(0, w - left - TextPadding));
                int tx = left;
                const Align a = CellAlignment(r, c);
                if (a == Align::Center || a == Align::Right) {
                    const int shownWidth = qRound(Fonts::lineWidth(fonts[fi], shown));
                    // Never left of the check box or padding, even when the text is as wide as the
                    // cell.
                    tx = std::max(left, a == Align::Center ? (w - shownWidth) / 2 : w - TextPadding - shownWidth);
                }
                // Baseline that centres the line: row 20, font height 16 and ascent 12 give 2 + 12
                // = 14.
                const int ty = (rh - fm.height()) / 2 + fm.ascent();
                // A text handler that returns true has drawn the text itself.
                if (!Event_CellTextPaint(p, r, c, tx, ty) && !shown.isEmpty())
                    Fonts::drawLine(p, QPointF(tx, ty), shown);
            }
            p.restore();
        }
    }

    if (dragging && dragGapRow >= 0) {
        // The drop gap is a 2-pixel line across the top edge of the row it falls before.
        const int y = (dragGapRow - first) * rh;
        p.fillRect(0, std::max(0, y - 1), viewport()->width(), 2, palette().brush(cg, QPalette::Highlight));
    }

    // Where the keyboard is: a ring two pixels wide inside the edge while the
    // list has the focus, drawn over the rows. Rows are painted in full on
    // every change (never moved by scrolling), so the ring stays whole.
    if (hasFocus()) {
        const QRect ring = viewport()->rect().adjusted(0, 0, -1, -1);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(cg, QPalette::Highlight), 1));
        p.drawRect(ring);
        p.drawRect(ring.adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------- tool tips

bool ListBox::showToolTip(const QPoint& viewportPos, const QPoint& globalPos)
{
    const QPoint lp = toList(viewportPos);
    const int r = RowFromXY(lp.x(), lp.y());
    const int c = ColumnFromXY(lp.x(), lp.y());
    // Cell help first, then the row's, then the list's own helpTag.
    QString text = CellHelpTag(r, c);
    if (text.isEmpty())
        text = RowHelpTag(r);
    if (text.isEmpty())
        text = helpTag;
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // Escaped, so that a nick or a topic can never be read as markup.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QToolTip::showText(globalPos, Qt::convertFromPlainText(text, Qt::WhiteSpacePre), viewport());
    return true;
}

bool ListBox::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        // The tool tip event is always consumed here, and marked ignored when there was nothing to
        // show.
        if (!showToolTip(he->pos(), he->globalPos()))
            e->ignore();
        return true;
    }
    // A drag leaving the viewport repaints it.
    if (e->type() == QEvent::Leave && dragging)
        viewport()->update();
    return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------- mouse

bool ListBox::eventFilter(QObject* watched, QEvent* e)
{
    // Presses on the header are offered to MouseDown first, in the list's
    // coordinates; a handler that takes them keeps the header from sorting.
    if (watched == head->viewport() &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Mapped into list coordinates, where the header lies above the viewport, the same
        // coordinates MouseDown gets for presses on the rows.
        const QPoint lp = head->viewport()->mapTo(this, me->position().toPoint());
        if (Event_MouseDown(lp.x(), lp.y()))
            return true;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

int ListBox::dropGap(int viewportY) const
{
    const int rh = DefaultRowHeight();
    // Rounds to the nearest row boundary: with rows 20 high and no scroll, y = 29 gives gap 1 and
    // y = 31 gives gap 2; gaps run from 0 to the row count.
    const int gap = ScrollPosition() + (std::max(0, viewportY) + rh / 2) / rh;
    return std::clamp(gap, 0, ListCount());
}

void ListBox::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const QPoint lp = toList(pos);
    pressRow = -1;
    dragging = false;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // Precedence: the MouseDown handler when the list owns input events, then only the left button
    // goes on to CellClick, the check box, and the selection.
    if (ownsInputEvents() && Event_MouseDown(lp.x(), lp.y()))
        return;
    if (e->button() != Qt::LeftButton)
        return;
    const int r = RowFromXY(lp.x(), lp.y());
    const int c = ColumnFromXY(lp.x(), lp.y());
    if (r >= 0 && c >= 0) {
        const QRect cell = CellRect(r, c);
        // CellClick gets coordinates inside the cell; returning true ends the press.
        if (CellClick && runBool([&] { return CellClick(*this, r, c, lp.x() - cell.left(), lp.y() - cell.top()); }))
            return;
        // A press on a check box toggles it and runs CellAction without changing the selection.
        if (CellType(r, c) == CellKind::CheckBox && checkBoxRect(r, c, cell).contains(lp)) {
            setCellCheck(r, c, !CellCheck(r, c));
            if (CellAction)
                run([&] { CellAction(*this, r, c); });
            return;
        }
    }
    bool changed = false;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (r < 0) {
        // A press below the rows clears the selection, except with Ctrl or Shift in Multiple mode.
        if (!(selectionType == Selection::Multiple && (mods & (Qt::ControlModifier | Qt::ShiftModifier))))
            changed = selectOnly(-1);
    } else if (selectionType == Selection::Multiple && (mods & Qt::ShiftModifier) && anchor >= 0) {
        // Shift selects from the anchor to this row and leaves the anchor where it was.
        changed = selectRange(anchor, r);
        cursorRow = r;
    } else if (selectionType == Selection::Multiple && (mods & Qt::ControlModifier)) {
        // Ctrl toggles just this row and moves the anchor to it.
        changed = setSelectedSilently(r, !rows[r].selected);
        anchor = cursorRow = r;
    } else {
        changed = selectOnly(r);
        anchor = cursorRow = r;
        // Only a plain press can start a reordering drag.
        if (dragReorder) {
            pressRow = r;
            pressPos = pos;
        }
    }
    if (changed)
        raiseChange();
}

void ListBox::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    [[maybe_unused]] const QPoint lp = toList(pos);
    if (ownsInputEvents())
        Event_MouseMove(lp.x(), lp.y());
    if (pressRow < 0 || !(e->buttons() & Qt::LeftButton))
        return;
    // A drag begins only once the pointer has moved the platform's drag distance.
    if (!dragging && (pos - pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    dragging = true;
    // Outside the viewport each move event scrolls one row toward the pointer.
    if (pos.y() < 0)
        verticalScrollBar()->setValue(ScrollPosition() - 1);
    else if (pos.y() > viewport()->height())
        verticalScrollBar()->setValue(ScrollPosition() + 1);
    dragGapRow = dropGap(pos.y());
    viewport()->update();
}

void ListBox::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint lp = toList(e->position().toPoint());
    if (ownsInputEvents())
        Event_MouseUp(lp.x(), lp.y());
    // Drag state is cleared on every release, whether or not a drop happens.
    const int from = pressRow;
    const bool dropped = dragging;
    pressRow = -1;
    dragging = false;
    if (!dropped || !validRow(from))
        return;
    viewport()->update();
    // The row's index once it has been taken out and put back at the gap.
    const int newPosition = dragGapRow > from ? dragGapRow - 1 : dragGapRow;
    dragGapRow = -1;
    // From row 2, gap 5 gives 4, while gap 2 or 3 gives 2 and nothing moves.
    if (newPosition == from)
        return;
    // A DragReorderRows handler that returns true takes over the move and MoveRow is skipped.
    if (DragReorderRows && runBool([&] { return DragReorderRows(*this, newPosition, -1); }))
        return;
    MoveRow(from, newPosition);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint lp = toList(e->position().toPoint());
    // Unlike a single press, a double click reaches MouseDown whether or not the list owns input
    // events.
    if (Event_MouseDown(lp.x(), lp.y()))
        return;
    if (e->button() != Qt::LeftButton)
        return;
    const int r = RowFromXY(lp.x(), lp.y());
    const int c = ColumnFromXY(lp.x(), lp.y());
    // A quick second click on a check box is another toggle, not a double click.
    if (r >= 0 && c >= 0 && CellType(r, c) == CellKind::CheckBox && checkBoxRect(r, c, CellRect(r, c)).contains(lp)) {
        setCellCheck(r, c, !CellCheck(r, c));
        if (CellAction)
            run([&] { CellAction(*this, r, c); });
        return;
    }
    // Anywhere else, including empty space, the double click goes to DoubleClick without row or
    // column.
    if (DoubleClick)
        run([&] { DoubleClick(*this); });
}

void ListBox::contextMenuEvent(QContextMenuEvent* e)
{
    // Without a menu of the list's own the window may offer one.
    e->ignore();
    if (!ConstructContextualMenu)
        return;
    const QPoint lp = toList(e->pos());
    QMenu menu(this);
    Fonts::colourEmojiIn(&menu); // items may quote a row's text
    // A handler that returns false, or a menu left empty once separators are tidied, shows nothing
    // and leaves the event ignored.
    if (!runBool([&] { return ConstructContextualMenu(*this, menu, lp.x(), lp.y()); }))
        return;
    MakeDashSeparators(menu);
    if (menu.isEmpty())
        return;
    e->accept();
    // The menu runs its own event loop, so the list may be destroyed before exec returns; the
    // QPointer then reads null.
    QPointer<ListBox> self(this);
    QAction* chosen = nullptr;
    {
        const Waiting::Scope waiting;
        chosen = menu.exec(e->globalPos());
    }
    // A list whose window closed while its menu was up takes no command from it.
    const auto* win = self ? qobject_cast<const KWindow*>(window()) : nullptr;
    if (!self || (win && win->isClosed()))
        return;
    // chosen is null when the menu is dismissed without a choice.
    if (chosen && ContextualMenuAction)
        runBool([&] { return ContextualMenuAction(*this, *chosen); });
}

// ---------------------------------------------------------------- keyboard

void ListBox::keyPressEvent(QKeyEvent* e)
{
    if (ownsInputEvents()) {
        const QString key = keyText(e);
        // A KeyDown handler gets keys that have a name first; returning true consumes the key.
        if (!key.isEmpty() && Event_KeyDown(key))
            return;
    }
    const int n = ListCount();
    if (n == 0) {
        // An empty list ignores keys so a parent widget can use them.
        e->ignore();
        return;
    }
    // Moves start from the keyboard cursor, else the first selected row, else -1, from which
    // arrows and paging go to row 0.
    int from = cursorRow >= 0 && cursorRow < n ? cursorRow : ListIndex();
    // Space without modifiers toggles a check box on the cursor row when that row is selected.
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier && toggleCheckByKey(from))
        return;
    const int page = visibleRows();
    int to;
    switch (e->key()) {
    case Qt::Key_Up:
        to = from < 0 ? 0 : from - 1;
        break;
    case Qt::Key_Down:
        to = from < 0 ? 0 : from + 1;
        break;
    case Qt::Key_PageUp:
        to = from < 0 ? 0 : from - page;
        break;
    case Qt::Key_PageDown:
        to = from < 0 ? 0 : from + page;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = n - 1;
        break;
    case Qt::Key_A:
        if (selectionType == Selection::Multiple && (e->modifiers() & Qt::ControlModifier)) {
            if (selectRange(0, n - 1))
                raiseChange();
            return;
        }
        e->ignore();
        return;
    default:
        e->ignore();
        return;
    }
    // Clamped into range: with 10 rows, PageDown from row 8 with a page of 5 lands on 9.
    moveCursor(std::clamp(to, 0, n - 1), e->modifiers());
}

bool ListBox::toggleCheckByKey(int row)
{
    // As a click on the box does: the keyboard's row must be a selected one.
    if (row < 0 || !Selected(row))
        return false;
    // Only the row's first check box column toggles.
    for (int c = 0; c < ColumnCount(); ++c) {
        if (CellType(row, c) != CellKind::CheckBox)
            continue;
        setCellCheck(row, c, !CellCheck(row, c));
        if (CellAction)
            run([&] { CellAction(*this, row, c); });
        return true;
    }
    return false;
}

void ListBox::moveCursor(int row, Qt::KeyboardModifiers mods)
{
    bool changed;
    // Shift extends from the anchor and keeps it; any other move, or Shift in Single mode, selects
    // just the row and makes it the anchor.
    if (selectionType == Selection::Multiple && (mods & Qt::ShiftModifier) && anchor >= 0) {
        changed = selectRange(anchor, row);
    } else {
        changed = selectOnly(row);
        anchor = row;
    }
    cursorRow = row;
    scrollToRow(row);
    if (changed)
        raiseChange();
}

void ListBox::focusInEvent(QFocusEvent* e)
{
    // Focus changes repaint so the focus ring appears or goes.
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void ListBox::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
