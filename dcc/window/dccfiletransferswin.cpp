/*
 * Shows the DCCTransfers model in its single window: a striped list with one row per transfer,
 * plus Cancel and Reveal buttons. The model's Changed callback runs refreshList. refreshList
 * matches list rows to model rows by tags from keyOf, rebuilds only when rows came or went, and
 * copies changed texts into zero-width columns. foo_CellTextPaint reads those hidden columns to
 * draw each row's two lines. The buttons map the selected list row back to its model row by tag,
 * because the list can lag the model. Closing only hides the window unless setAppQuitting was set.
 */
#include "dcc/window/dccfiletransferswin.h"

#include "chat/stripedlistbox.h"
#include "dcc/dcctransfers.h"
#include "platform/controls.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/osxmethods.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

namespace {
constexpr int ContentWidth = 400;
constexpr int ContentHeight = 157;
constexpr int MinWidth = 350;
constexpr int MinHeight = 91;
constexpr int MaxExtent = 32000;
// Used by Event_Open: the window stands 20 pixels in from the left of the screen's available area.
constexpr int LeftOffset = 20;

// With widths "44,*,0,0,0,130,0,0", the status, nick, number, direction and path columns are
// zero-width stores read by the paint hook. Amounts is 130 wide, but the paint hook draws nothing
// in it.
enum Column
{
    IconColumn = 0,
    NameColumn = 1,
    StatusColumn = 2,
    NickColumn = 3,
    UIDColumn = 4,
    AmountsColumn = 5,
    DirectionColumn = 6,
    PathColumn = 7,
    ColumnCount = 8
};

std::function<void(const QString&)>& revealer()
{
    // Empty unless a test sets it; BevelButton2_Action then falls back to Methods::ShowInFinder.
    static std::function<void(const QString&)> reveal;
    return reveal;
}
} // namespace

void DCCFileTransfersWIN::setVisibility(bool visible)
{
    instanceHidden()->setVisible(visible);
}

void DCCFileTransfersWIN::linkSettings()
{
    // The getter reports no value while no window exists, without creating one. The setter goes
    // through setVisibility, and the third entry creates the window.
    Preferences::transfersWindow = {
        [] { return exists() ? std::optional<bool>(instance()->Visible()) : std::nullopt; },
        [](bool shown) { setVisibility(shown); },
        [] { instance(); },
    };
}

void DCCFileTransfersWIN::setAppQuitting(bool q)
{
    quitting = q;
}

bool DCCFileTransfersWIN::appQuitting()
{
    return quitting;
}

void DCCFileTransfersWIN::setRevealForTesting(std::function<void(const QString&)> reveal)
{
    revealer() = std::move(reveal);
}

DCCFileTransfersWIN::DCCFileTransfersWIN() : KWindow(nullptr)
{
    Properties props;
    props.title = QStringLiteral("File Transfers");
    props.frame = Frame::Document;
    props.width = ContentWidth;
    props.height = ContentHeight;
    props.minWidth = MinWidth;
    props.minHeight = MinHeight;
    props.maxWidth = MaxExtent;
    props.maxHeight = MaxExtent;
    props.menuBar = true; // a main window of the application, like the connection windows
    applyProperties(props);
    CreateControls();

    DCCTransfers& model = DCCTransfers::instance();
    // The model has one observer, and this window takes it over.
    model.Changed = [this] { refreshList(); };
    QPointer<DCCFileTransfersWIN> self(this);
    // The binding holds a guarded pointer, so after the window is destroyed the action returns
    // false instead of touching it.
    Menus::instance().bind(this, QStringLiteral("FileClose"), [self] { return self && self->FileClose_Action(); });
    openWindow();
    // Fills the new list with the rows the model already holds.
    refreshList();
}

DCCFileTransfersWIN::~DCCFileTransfersWIN()
{
    // Clears the observer only when current() is this window, so an observer set by another window
    // is left in place.
    if (current() == this)
        DCCTransfers::instance().Changed = nullptr;
    forgetInstance(this);
}

void DCCFileTransfersWIN::CreateControls()
{
    buildControls({
        {QStringLiteral("foo"), ControlMaker::of<StripedListbox>(), -1, -1, 402, 128, Edge::All},
        {QStringLiteral("BevelButton1"), Kind::BevelButton, 5, 132, 50, 20, Edge::L | Edge::B},
        {QStringLiteral("BevelButton2"), Kind::BevelButton, 61, 132, 50, 20, Edge::L | Edge::B},
    });

    StripedListbox* list = foo();
    list->setColumnCount(ColumnCount);
    list->setColumnWidths(QStringLiteral("44,*,0,0,0,130,0,0"));
    list->setHasHeading(false);
    // 42 pixels leave room for the two lines the paint hook draws, 8 pixels above and below y.
    list->setDefaultRowHeight(42);
    list->setSelectionType(ListBox::Selection::Single);
    list->setScrollBarVertical(true);
    list->setScrollBarHorizontal(false);
    list->setBorder(true);
    list->setFont(Fonts::named(QStringLiteral("SmallSystem")));
    list->SwapColors = true;
    list->setColumnsResizable(false);
    list->setEnableDragReorder(false);
    list->HeaderPressed = [this](ListBox& l, int column) { return foo_HeaderPressed(l, column); };
    list->CellTextPaint = [this](ListBox& l, QPainter& g, int row, int column, int x, int y) {
        return foo_CellTextPaint(l, g, row, column, x, y);
    };
    list->Change = [this](ListBox& l) { foo_Change(l); };
    list->KeyDown = [this](ListBox& l, const QString& key) { return foo_KeyDown(l, key); };

    const struct
    {
        BevelButton* button;
        QString caption;
    } buttons[] = {{BevelButton1(), QStringLiteral("Cancel")}, {BevelButton2(), QStringLiteral("Reveal")}};
    for (const auto& b : buttons) {
        b.button->setCaption(b.caption);
        b.button->setEnabled(false);
        b.button->setFont(Fonts::named(QStringLiteral("System"), 11));
        // Reached by Tab from the list; a click leaves the keyboard on the list.
        b.button->setFocusPolicy(Qt::TabFocus);
    }
    // The captions in the 11-point system font are wider here than the buttons
    // were drawn for: widen the buttons to their captions, keeping the gap.
    int left = 5;
    for (const auto& b : buttons) {
        // Each button is at least 50 wide, otherwise its caption plus 16. A 40-pixel caption gives
        // 56, and a 30-pixel one gives 50. The second button starts 6 pixels after the first ends.
        const int width = qMax(50, b.button->fontMetrics().horizontalAdvance(b.caption) + 16);
        setBoundsOf(b.button, QRect(left, 132, width, 20));
        left += width + 6;
    }
    BevelButton1()->Action = [this](BevelButton& b) { BevelButton1_Action(b); };
    BevelButton2()->Action = [this](BevelButton& b) { BevelButton2_Action(b); };
}

void DCCFileTransfersWIN::Event_Open()
{
    // The bottom-left corner: the frame, title bar included, stands on the
    // bottom of the screen's available area.
    Placement::place(this, [](const QRect&, const QRect& available, const QSize& frame) {
        // QRect::bottom() is one less than top plus height, hence the +1. With an available area
        // ending at 899 and a frame 200 tall, y is 700, so the frame fills rows 700 to 899.
        return QPoint(available.left() + LeftOffset, available.bottom() + 1 - frame.height());
    });
    KWindow::Event_Open();
}

bool DCCFileTransfersWIN::Event_CancelClose()
{
    // When quitting, false lets the close go through; otherwise true stops it once the window is
    // hidden.
    if (quitting)
        return false;
    // Closing by the user only hides the window, so the transfers listed in
    // it stay reachable through the Window menu.
    const bool hadKeyboard = isActiveWindow();
    hide();
    // The keyboard goes back to the window in front of the others, where the
    // user was before coming here.
    if (hadKeyboard) {
        // The first window in Windows' order that is visible and not minimized gets the keyboard.
        for (int i = 0; i < Windows::WindowCount(); ++i) {
            KWindow* w = Windows::Window(i);
            if (w && w != this && w->isVisible() && !w->isMinimized()) {
                w->activateWindow();
                break;
            }
        }
    }
    return true;
}

bool DCCFileTransfersWIN::FileClose_Action()
{
    close();
    return true;
}

void DCCFileTransfersWIN::keyPressEvent(QKeyEvent* e)
{
    // Shift is allowed; Escape with Ctrl, Alt or Meta goes on to KWindow like any other key.
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        close();
        return;
    }
    KWindow::keyPressEvent(e);
}

// ---------------------------------------------------------------- rows

void DCCFileTransfersWIN::AddNewListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer)
{
    // The window holds no rows of its own; the list catches up at the model's next notification.
    DCCTransfers::instance().AddNewListing(sock, uid, transfer);
}

void DCCFileTransfersWIN::UpdateListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer)
{
    DCCTransfers::instance().UpdateListing(sock, uid, transfer);
}

void DCCFileTransfersWIN::RemoveListing(IRCSocket* sock, qint64 uid)
{
    DCCTransfers::instance().RemoveListing(sock, uid);
}

int DCCFileTransfersWIN::ListingIndex(const IRCSocket* sock, qint64 uid) const
{
    return DCCTransfers::instance().ListingIndex(sock, uid);
}

QString DCCFileTransfersWIN::keyOf(const IRCSocket* sock, qint64 uid)
{
    // The connection's address in hex, a colon, then the number: pointer 0x7f00a0 with transfer 3
    // gives "7f00a0:3".
    return QString::number(quintptr(sock), 16) + u':' + QString::number(uid);
}

void DCCFileTransfersWIN::refreshList()
{
    const DCCTransfers& model = DCCTransfers::instance();
    StripedListbox* list = foo();
    // The lists count as equal only when the counts match and every tag matches the model row at
    // the same index.
    bool sameRows = list->ListCount() == model.count();
    for (int i = 0; sameRows && i < model.count(); ++i)
        sameRows = list->RowTag(i).toString() == keyOf(model.at(i).key, model.at(i).uid);
    if (!sameRows) {
        // Rows came or went: rebuild, keeping the selected transfer selected.
        const int selected = list->ListIndex();
        const QString selectedKey = selected >= 0 ? list->RowTag(selected).toString() : QString();
        list->DeleteAllRows();
        // If the selected transfer is gone, reselect stays -1 and nothing is selected.
        int reselect = -1;
        for (int i = 0; i < model.count(); ++i) {
            const DCCTransfers::Row& row = model.at(i);
            list->AddRow(QString());
            const QString key = keyOf(row.key, row.uid);
            list->setRowTag(i, key);
            // The number column is set only when rows are rebuilt, since a tag fixes the number of
            // its row.
            list->setCell(i, UIDColumn, QString::number(row.uid));
            if (key == selectedKey)
                reselect = i;
        }
        list->setListIndex(reselect);
    }
    bool repaint = !sameRows;
    for (int i = 0; i < model.count(); ++i) {
        const DCCTransfers::Row& row = model.at(i);
        const std::pair<int, const QString*> cells[] = {
            {NameColumn, &row.fileName},   {StatusColumn, &row.status},       {NickColumn, &row.nick},
            {AmountsColumn, &row.amounts}, {DirectionColumn, &row.direction}, {PathColumn, &row.path}};
        for (const auto& [column, text] : cells) {
            // Only cells that differ are written, and the list is invalidated only when one did or
            // rows were rebuilt.
            if (list->Cell(i, column) != *text) {
                list->setCell(i, column, *text);
                repaint = true;
            }
        }
    }
    if (repaint)
        list->Invalidate();
    // Brings the buttons in line with the selection, which a rebuild may have cleared.
    foo_Change(*list);
}

// ---------------------------------------------------------------- handlers

bool DCCFileTransfersWIN::foo_HeaderPressed(ListBox&, int)
{
    // List rows must stay in model order, because refreshList pairs them by index.
    return true; // never sorted
}

bool DCCFileTransfersWIN::foo_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y)
{
    switch (column) {
    case IconColumn:
        // The icon comes from the hidden path column.
        OSXSpecificMethods::DrawIconPath(list.Cell(row, PathColumn), &g);
        return true;
    case NameColumn: {
        const bool selected = list.Selected(row);
        QFont font = list.font();
        font.setItalic(false);
        g.setFont(font);
        g.setPen(QColor::fromRgb(selected ? 0xFFFFFF : 0x000000));
        // Each part is one line, whatever a name we send holds.
        const QString name = LineBreaks::asOneLine(list.Cell(row, NameColumn));
        Fonts::drawLine(g, QPointF(x, y - 8), name);
        // The name was drawn upright: measured in italics it may come out
        // narrower, and " to bob" would lose its blank under the name's end.
        const int nameWidth = qCeil(Fonts::lineWidth(g.font(), name));
        if (!selected)
            g.setPen(QColor::fromRgb(0x444444));
        font.setItalic(true);
        g.setFont(font);
        Fonts::drawLine(g, QPointF(x + nameWidth, y - 8),
                        LineBreaks::asOneLine(list.Cell(row, DirectionColumn) + list.Cell(row, NickColumn)));
        font.setItalic(false);
        font.setPointSizeF(10);
        g.setFont(font);
        if (!selected)
            g.setPen(QColor::fromRgb(0x777777));
        g.drawText(x, y + 8, list.Cell(row, StatusColumn));
        return true;
    }
    // Returning true suppresses the default text, so the amounts are never drawn.
    case AmountsColumn:
        // The progress hook draws nothing; the column stays blank.
        return true;
    default:
        // Other columns are left to the list's own drawing.
        return false;
    }
}

void DCCFileTransfersWIN::foo_Change(ListBox& list)
{
    // Both buttons are enabled exactly when a row is selected.
    const bool any = list.ListIndex() >= 0;
    BevelButton1()->setEnabled(any);
    BevelButton2()->setEnabled(any);
}

bool DCCFileTransfersWIN::foo_KeyDown(ListBox&, const QString& key)
{
    // Delete on a row does what Cancel does.
    if (key != QStringLiteral("\x7f"))
        return false;
    // "\x7f" is the Delete key's character. The key is consumed even when Cancel is disabled, and
    // with no row selected nothing happens.
    if (BevelButton1()->isEnabled())
        BevelButton1()->click();
    return true;
}

int DCCFileTransfersWIN::selectedTransfer() const
{
    // The list follows the model up to a tenth of a second late, so the
    // selected row's position says nothing about the model: its tag does.
    const int selected = foo()->ListIndex();
    if (selected < 0)
        return -1;
    const QString key = foo()->RowTag(selected).toString();
    const DCCTransfers& model = DCCTransfers::instance();
    for (int i = 0; i < model.count(); ++i) {
        if (keyOf(model.at(i).key, model.at(i).uid) == key)
            return i;
    }
    // The selected transfer has already left the model.
    return -1;
}

void DCCFileTransfersWIN::BevelButton1_Action(BevelButton&)
{
    const int row = selectedTransfer();
    if (row < 0)
        return;
    DCCTransfers::instance().Cancel(row);
    // flush delivers the change now, so the row disappears at once instead of at the next timer
    // tick. If Changed already refreshed the list, the refreshList below finds the rows equal and
    // changes nothing.
    DCCTransfers::instance().flush();
    refreshList();
}

void DCCFileTransfersWIN::BevelButton2_Action(BevelButton&)
{
    const int row = selectedTransfer();
    // With no selection, row is -1 and revealPath returns empty, so nothing is revealed. The path
    // is the transfer's current file, not the row's text.
    const QString path = DCCTransfers::instance().revealPath(row);
    if (path.isEmpty())
        return;
    if (revealer())
        revealer()(path);
    else
        Methods::ShowInFinder(path);
}
