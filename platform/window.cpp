/*
 * Holds a top-level window whose optional menu bar and toolbar stack at the top, above a content
 * area where every other control is placed. Controls come from layout rows: a ControlMaker builds
 * the widget, and placeControl records it in a Placed entry owned by placed and found through
 * byWidget and byName. Each entry keeps a rectangle in content coordinates plus edge anchors, and
 * relayout moves or stretches it whenever the content size changes. Chrome changes keep the
 * content size and resize the window instead. Every window made and not yet closed sits in a
 * front-most-first list, and removed controls are freed through Waiting::deleteLater.
 */
#include "platform/window.h"

#include "platform/control.h"
#include "platform/controls.h"
#include "platform/guard.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "platform/unasked.h"
#include "platform/waiting.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QShowEvent>
#include <QUrl>

namespace {
// Gives the page widget at index page of a stacked or tab panel; gives null for any other widget,
// for a null panel, or for an index the panel does not have.
QWidget* pageOf(QWidget* panel, int page)
{
    if (auto* s = qobject_cast<QStackedWidget*>(panel))
        return s->widget(page);
    if (auto* t = qobject_cast<QTabWidget*>(panel))
        return t->widget(page);
    return nullptr;
}
} // namespace

// The widget the layout coordinates refer to; clicks on its background are the
// window's MouseDown.
class KWindow::ContentArea : public QWidget
{
public:
    explicit ContentArea(KWindow* w) : QWidget(w), win(w) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Presses a control left unhandled bubble up here; only the background counts.
        if (!childAt(e->position().toPoint()))
            win->contentPressed(e);
    }

private:
    KWindow* win;
};

// ---------------------------------------------------------------- ControlMaker

ControlMaker::ControlMaker(Kind k)
{
    // Captures the kind by value, so each make() call builds a new widget of that kind.
    factory = [k]() -> QWidget* {
        switch (k) {
        case Kind::Label:
            return new Label;
        case Kind::PushButton:
            return new PushButton;
        case Kind::BevelButton:
            return new BevelButton;
        case Kind::TextField:
            return new TextField;
        case Kind::TextArea:
            return new TextArea;
        case Kind::ComboBox:
            return new ComboBox;
        case Kind::PopupMenu:
            return new PopupMenu;
        case Kind::CheckBox:
            return new CheckBox;
        case Kind::RadioButton:
            return new RadioButton;
        case Kind::Canvas:
            return new Canvas;
        case Kind::PagePanel:
            return new PagePanel;
        case Kind::TabPanel:
            return new TabPanel;
        case Kind::ProgressBar:
            return new ProgressBar;
        case Kind::Rectangle:
            return new Rectangle;
        case Kind::Toolbar:
            return new Toolbar;
        }
        // Reached only for a Kind value outside the cases above.
        return new QWidget;
    };
}

ControlMaker::ControlMaker(std::function<QWidget*()> f) : factory(std::move(f)) {}

ControlMaker::ControlMaker(QWidget* existing)
{
    // Held through a QPointer: once the widget is destroyed, make() gives null and addControl
    // places nothing. Every call hands out the same widget, and placeControl ignores one that is
    // already placed.
    QPointer<QWidget> w(existing);
    factory = [w]() -> QWidget* { return w.data(); };
}

QWidget* ControlMaker::make() const
{
    // A maker with no factory makes nothing.
    return factory ? factory() : nullptr;
}

// ---------------------------------------------------------------- KWindow

namespace {
// Every window made and not yet closed, front-most first.
QList<KWindow*>& openList()
{
    static QList<KWindow*> list;
    return list;
}
} // namespace

namespace Windows {
int WindowCount()
{
    return int(openList().size());
}

KWindow* Window(int index)
{
    // An index out of range gives null.
    return index >= 0 && index < openList().size() ? openList().at(index) : nullptr;
}
} // namespace Windows

void KWindow::bringToFrontOfList()
{
    // Removing before prepending keeps a single entry for the window.
    openList().removeOne(this);
    openList().prepend(this);
}

void KWindow::leaveOpenList()
{
    openList().removeOne(this);
}

KWindow::KWindow(QWidget* parentWindow) : QWidget(parentWindow, Qt::Window)
{
    // A new window counts as front-most.
    openList().prepend(this);
    // A box that comes up later must know how long ago the user typed.
    Unasked::watchKeys();
    // Closing the window deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    content = new ContentArea(this);
    content->setObjectName(QStringLiteral("contentArea"));
    // Before any chrome exists, the content area fills the window at the applied size.
    content->setGeometry(0, 0, applied.width(), applied.height());
    resize(applied);
    applyFlags();
    updateSizeLimits();
}

KWindow::~KWindow()
{
    // Taken off the list first, so Windows::Window no longer hands out a window that is being
    // destroyed.
    leaveOpenList();
    quitModalLoops();
    // Controls die with their parents; stop watching them first.
    for (const auto& p : placed) {
        if (p->widget) {
            p->widget->removeEventFilter(this);
            disconnect(p->widget, &QObject::destroyed, this, nullptr);
        }
    }
    for (const QObject* pg : std::as_const(pages)) {
        const_cast<QObject*>(pg)->removeEventFilter(this);
        disconnect(pg, &QObject::destroyed, this, nullptr);
    }
    pages.clear();
    byWidget.clear();
    byName.clear();
    placed.clear();
}

void KWindow::setTitle(const QString& t)
{
    setWindowTitle(LineBreaks::asOneLine(t));
}

void KWindow::applyProperties(const Properties& p)
{
    // Flags are set before the size, because setContentSize pins the limits to the given size when
    // the window is not resizable. The menu bar is only ever turned on here, never off.
    setTitle(p.title);
    frameKind = p.frame;
    closeBtn = p.closeButton;
    minBtn = p.minimizeButton;
    zoomBtn = p.zoomButton;
    resizable = p.resizable;
    applyFlags();
    minContent = QSize(p.minWidth, p.minHeight);
    maxContent = QSize(p.maxWidth, p.maxHeight);
    if (p.menuBar)
        setCarriesMenuBar(true);
    setContentSize(p.width, p.height);
}

void KWindow::setFrame(Frame f)
{
    frameKind = f;
    applyFlags();
}

void KWindow::setTitleBarButtons(bool close, bool minimize, bool zoom)
{
    closeBtn = close;
    minBtn = minimize;
    zoomBtn = zoom;
    applyFlags();
}

void KWindow::applyFlags()
{
    // A Document frame is a plain window; every other frame is made a dialog.
    Qt::WindowFlags f = frameKind == Frame::Document ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint makes the title bar show only the buttons added below.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (closeBtn)
        f |= Qt::WindowCloseButtonHint;
    if (minBtn)
        f |= Qt::WindowMinimizeButtonHint;
    // A window that cannot be resized gets no maximize button, whatever zoomBtn says.
    if (zoomBtn && resizable)
        f |= Qt::WindowMaximizeButtonHint;
    // setWindowFlags hides a visible widget, so a window that was shown is shown again.
    const bool wasVisible = isVisible();
    setWindowFlags(f);
    if (wasVisible)
        show();
}

void KWindow::setContentSize(int w, int h)
{
    // The design size is recorded only while no control is placed and the window has not opened.
    // Rows are written against it, and placeControl adds the difference from it.
    if (placed.empty() && !opened)
        design = QSize(w, h); // rows added from now on are written for this size
    if (resizable) {
        // Example: with min 200x100 and max 800x600, a request for 1000x50 becomes 800x100. A
        // fixed window instead pins both limits to the requested size.
        w = qBound(minContent.width(), w, maxContent.width());
        h = qBound(minContent.height(), h, maxContent.height());
    } else {
        minContent = maxContent = QSize(w, h);
    }
    updateSizeLimits();
    const int chrome = chromeHeight();
    // Placed at once: a hidden window gets its resize event only when shown.
    content->setGeometry(0, chrome, w, h);
    // Moves the anchored controls by the difference from the previous content size.
    relayout(QSize(w, h));
    // The window's height includes the chrome, so the content keeps exactly h rows.
    resize(w, h + chrome);
}

void KWindow::setContentBounds(const QRect& r)
{
    move(r.topLeft());
    setContentSize(r.width(), r.height());
}

QRect KWindow::contentBounds() const
{
    // Pairs the window's position with the content size; the content area's own offset below the
    // chrome is not added.
    return QRect(pos(), applied);
}

void KWindow::setMinContentSize(int w, int h)
{
    minContent = QSize(w, h);
    updateSizeLimits();
}

void KWindow::setMaxContentSize(int w, int h)
{
    maxContent = QSize(w, h);
    updateSizeLimits();
}

void KWindow::setResizable(bool on)
{
    resizable = on;
    // A window made fixed keeps its current content size as both limits.
    if (!on)
        minContent = maxContent = applied;
    applyFlags();
    updateSizeLimits();
}

void KWindow::updateSizeLimits()
{
    const int chrome = chromeHeight();
    setMinimumSize(minContent.width(), minContent.height() + chrome);
    // Adding the chrome to an unlimited maximum would go past QWIDGETSIZE_MAX, so the sum is
    // clamped.
    setMaximumSize(maxContent.width(), qMin(QWIDGETSIZE_MAX, maxContent.height() + chrome));
}

QPoint KWindow::contentOrigin() const
{
    return content->pos();
}

int KWindow::chromeHeight() const
{
    int h = 0;
    if (menus)
        h += menus->sizeHint().height();
    // isHidden() rather than isVisible(), so the toolbar of a window not shown yet still takes its
    // room.
    if (tools && !tools->isHidden())
        h += tools->sizeHint().height();
    return h;
}

void KWindow::layoutChrome()
{
    int y = 0;
    if (menus) {
        const int h = menus->sizeHint().height();
        menus->setGeometry(0, y, width(), h);
        y += h;
    }
    if (tools && !tools->isHidden()) {
        const int h = tools->sizeHint().height();
        tools->setGeometry(0, y, width(), h);
        y += h;
    }
    // The content area gets whatever height is left below the chrome, never less than zero.
    content->setGeometry(0, y, width(), qMax(0, height() - y));
}

QMenuBar* KWindow::menuBar() const
{
    return menus.data();
}

Toolbar* KWindow::toolbar() const
{
    return tools.data();
}

void KWindow::setCarriesMenuBar(bool on)
{
    if (on == carriesMenus)
        return;
    carriesMenus = on;
#ifndef Q_OS_MACOS
    // On macOS no per-window bar is built, but the flag is still recorded.
    setMenuBar(on ? Menus::instance().buildMenuBar(this) : nullptr);
#endif
}

void KWindow::showWithoutActivating()
{
    // An already visible window is left as it is, and is not raised.
    if (isVisible())
        return;
    // Read when the window is mapped; cleared after, so that a later show the
    // user asks for activates as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void KWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, such as a restore. Only a show by the
    // program, made while the window is not going, clears closed.
    if (!e->spontaneous() && !going)
        closed = false; // a window kept after closing is shown again
    // Without a menu bar of its own the window carries the menus' items that
    // have shortcuts, so Ctrl+W and the others work here too. Done at each
    // show: items may have been added since.
    if (!menus) {
        // Each shortcut item is added once; items the window already carries are skipped.
        const QList<QAction*> mine = actions();
        for (MenuItem* it : Menus::instance().shortcutItems())
            if (!mine.contains(it))
                addAction(it);
    }
}

void KWindow::setMenuBar(QMenuBar* bar)
{
    if (menus == bar)
        return;
    // The old bar is freed later, not at once, since it may be in the middle of handling an event.
    if (menus)
        menus->deleteLater();
    menus = bar;
    if (bar) {
        bar->setParent(this);
        bar->installEventFilter(this); // its height changes as items come and go
        bar->show();
    }
    // The window changes height so that the content size stays the same.
    refreshChrome();
}

void KWindow::setToolbar(Toolbar* bar)
{
    if (tools == bar)
        return;
    // The old toolbar is freed later, as the old menu bar is in setMenuBar.
    if (tools)
        tools->deleteLater();
    tools = bar;
    if (bar) {
        bar->setParent(this);
        bar->installEventFilter(this); // its height changes as items come and go
        bar->show();
    }
    refreshChrome();
}

void KWindow::refreshChrome()
{
    // Keep the content size: the window grows or shrinks by the chrome's change.
    updateSizeLimits();
    const int chrome = chromeHeight();
    // Example: with content 400x300 and a newly shown toolbar 30 high, the window becomes 400x330.
    // When nothing changed, no resize is made.
    if (content->y() != chrome || height() != applied.height() + chrome)
        resize(applied.width(), applied.height() + chrome);
    // Placed at once, because a hidden window gets no resize event to lay out its chrome.
    layoutChrome();
}

// ---------------------------------------------------------------- building

void KWindow::buildControls(std::initializer_list<LayoutRow> rows)
{
    for (const LayoutRow& r : rows)
        addControl(r);
}

QWidget* KWindow::addControl(const LayoutRow& row)
{
    QWidget* w = row.kind.make();
    // When the maker gives nothing, the row places nothing and the result is null.
    if (!w)
        return nullptr;
    placeControl(w, row.name, QRect(row.left, row.top, row.width, row.height), row.edges, row.page, row.index);
    return w;
}

void KWindow::placeControl(QWidget* w, const QString& name, const QRect& r, unsigned edges, const PageRef& page,
                           int index)
{
    if (!w)
        return;
    // Placing the same widget again changes neither its name nor its rectangle.
    if (byWidget.contains(w))
        return; // already placed
    // The entry is owned by placed, while byWidget and byName hold raw pointers to it. forget()
    // drops it from all three together.
    auto entry = std::make_unique<Placed>();
    Placed& p = *entry;
    p.widget = w;
    p.raw = w;
    p.control = dynamic_cast<Control*>(w);
    p.name = name;
    p.index = index;
    p.edges = edges;
    // The row is written for the layout's size; the window may have grown since.
    const int dW = applied.width() - design.width();
    const int dH = applied.height() - design.height();
    p.rect = r;
    if ((edges & Edge::L) && (edges & Edge::R))
        p.rect.setWidth(r.width() + dW);
    else if (edges & Edge::R)
        p.rect.moveLeft(r.left() + dW);
    if ((edges & Edge::T) && (edges & Edge::B))
        p.rect.setHeight(r.height() + dH);
    else if (edges & Edge::B)
        p.rect.moveTop(r.top() + dH);

    // A control learns its name, index and owning window, so it can find its window again.
    if (p.control) {
        p.control->name = name;
        p.control->index = index;
        p.control->owner = this;
    }

    // A toolbar goes to the window's chrome and keeps no rectangle in the content area.
    if (auto* bar = qobject_cast<Toolbar*>(w)) {
        setToolbar(bar);
    } else {
        QWidget* parent = content;
        // A control on a page becomes that page's child. If the panel is not found or has no such
        // page, the control stays in the content area.
        if (!page.panel.isEmpty()) {
            if (QWidget* pg = pageOf(findControl(page.panel), page.page)) {
                parent = pg;
                // Each page is watched once, and dropped from pages when it is destroyed.
                if (!pages.contains(pg)) {
                    pages.insert(pg);
                    pg->installEventFilter(this); // re-place its controls when it moves
                    connect(pg, &QObject::destroyed, this, [this](QObject* o) { pages.remove(o); });
                }
            }
        }
        w->setParent(parent);
        w->installEventFilter(this);
        // A scroll area receives its mouse events on its viewport, so the viewport is watched too.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            area->viewport()->installEventFilter(this);
        w->setMouseTracking(true);
    }
    connect(w, &QObject::destroyed, this, [this](QObject* o) { forget(o); });
    byWidget.insert(w, &p);
    // Several controls may share a name, telling each other apart by index.
    byName[name].append(&p);
    placed.push_back(std::move(entry));
    if (!qobject_cast<Toolbar*>(w)) {
        applyGeometry(p);
        // The control is shown unless code hid it explicitly before placing it.
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide) || !w->isHidden())
            w->show();
    }
    // A control placed after the window opened gets its Open event at once.
    if (opened && p.control)
        p.control->Event_Open();
}

void KWindow::removeControl(QWidget* w)
{
    if (!w)
        return;
    // Forgotten first, so lookups stop finding the control before its deletion runs.
    forget(w);
    w->removeEventFilter(this);
    w->hide();
    // A box may wait on the stack for this control (a link's address, say).
    Waiting::deleteLater(w);
}

void KWindow::setTabChain(const QList<QWidget*>& chain)
{
    QWidget* previous = nullptr;
    // Null entries are skipped, and the chain carries on across them; with fewer than two widgets
    // nothing changes.
    for (QWidget* w : chain) {
        if (!w)
            continue;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

void KWindow::forget(QObject* o)
{
    Placed* p = byWidget.take(o);
    if (!p)
        return;
    auto it = byName.find(p->name);
    if (it != byName.end()) {
        it->removeOne(p);
        // An emptied name is erased, so findControl reports it missing.
        if (it->isEmpty())
            byName.erase(it);
    }
    // The Placed entry is freed last, after the maps have dropped their pointers to it.
    std::erase_if(placed, [p](const std::unique_ptr<Placed>& e) { return e.get() == p; });
}

// ---------------------------------------------------------------- access

KWindow::Placed* KWindow::placedFor(const QWidget* w)
{
    return byWidget.value(w, nullptr);
}

const KWindow::Placed* KWindow::placedFor(const QWidget* w) const
{
    return byWidget.value(w, nullptr);
}

QWidget* KWindow::findControl(const QString& name, int index) const
{
    const auto it = byName.constFind(name);
    if (it == byName.cend())
        return nullptr;
    // A negative index matches the first live control of that name, in placement order. Entries
    // whose widget is gone are skipped.
    for (const Placed* p : *it)
        if (p->widget && (index < 0 || p->index == index))
            return p->widget;
    return nullptr;
}

QList<QWidget*> KWindow::controlSet(const QString& name) const
{
    std::vector<const Placed*> members;
    for (const Placed* p : byName.value(name))
        if (p->widget)
            members.push_back(p);
    // A stable sort keeps placement order among members with equal indexes.
    std::stable_sort(members.begin(), members.end(),
                     [](const Placed* a, const Placed* b) { return a->index < b->index; });
    QList<QWidget*> out;
    for (const Placed* p : members)
        out.append(p->widget);
    return out;
}

QList<QWidget*> KWindow::controls() const
{
    QList<QWidget*> out;
    for (const auto& p : placed)
        if (p->widget)
            out.append(p->widget);
    return out;
}

QString KWindow::nameOf(const QWidget* w) const
{
    const Placed* p = placedFor(w);
    return p ? p->name : QString();
}

QRect KWindow::boundsOf(const QWidget* w) const
{
    const Placed* p = placedFor(w);
    // For a placed control this is the recorded rectangle in content coordinates, which can differ
    // from its real geometry on a page or once grown. An unplaced widget gives its real geometry.
    return p ? p->rect : (w ? w->geometry() : QRect());
}

void KWindow::setBoundsOf(QWidget* w, const QRect& r)
{
    Placed* p = placedFor(w);
    if (!p) {
        // An unplaced widget is set directly, in its parent's coordinates.
        if (w)
            w->setGeometry(r);
        return;
    }
    p->rect = r;
    applyGeometry(*p);
}

void KWindow::placeAgain(QWidget* w)
{
    if (const Placed* p = placedFor(w))
        applyGeometry(*p);
}

void KWindow::giveWayTo(QWidget* w, QWidget* grower)
{
    Placed* p = placedFor(w);
    Placed* g = placedFor(grower);
    if (!p || !g || p == g)
        return;
    // From now on w gives up the rows grower reaches beyond its layout box. Givers that were
    // destroyed are dropped, and a repeated call adds w only once.
    p->grower = grower;
    g->givers.removeAll(nullptr);
    if (!g->givers.contains(w))
        g->givers.append(w);
    applyGeometry(*p);
}

unsigned KWindow::edgesOf(const QWidget* w) const
{
    const Placed* p = placedFor(w);
    return p ? p->edges : 0;
}

PushButton* KWindow::defaultButton() const
{
    for (const auto& p : placed)
        if (auto* b = qobject_cast<PushButton*>(p->widget.data()); b && b->isDefault())
            return b;
    return nullptr;
}

PushButton* KWindow::cancelButton() const
{
    for (const auto& p : placed)
        if (auto* b = qobject_cast<PushButton*>(p->widget.data()); b && b->isCancel())
            return b;
    return nullptr;
}

// ---------------------------------------------------------------- placement

void KWindow::applyGeometry(const Placed& p)
{
    QWidget* w = p.widget;
    if (!w || qobject_cast<Toolbar*>(w))
        return;
    // The rectangle is in content coordinates; a control on a page lies inside
    // the page's panel, so take away where that page sits.
    QPoint offset;
    // Example: a page at (0,25) inside a panel at (20,40) gives an offset of (20,65), so a
    // rectangle at (50,100) is set at (30,35).
    for (QWidget* a = w->parentWidget(); a && a != content; a = a->parentWidget())
        offset += a->pos();
    QRect g = layoutBox(p).translated(-offset);
    // What a control needs beyond its bounds is asked anew from them each time,
    // never kept: whoever sets the bounds gets the same box for them.
    if (const int more = rowsBeyond(p); more > 0) {
        // A control anchored to the bottom but not to the top grows upward; any other grows
        // downward.
        if ((p.edges & Edge::B) && !(p.edges & Edge::T))
            g.setTop(g.top() - more);
        else
            g.setHeight(g.height() + more);
    }
    w->setGeometry(g);
    // Givers are placed again after their grower, since their layout box depends on how much the
    // grower takes.
    for (const QPointer<QWidget>& giver : p.givers)
        if (const Placed* q = giver ? placedFor(giver) : nullptr; q && q != &p)
            applyGeometry(*q);
}

QRect KWindow::layoutBox(const Placed& p) const
{
    QRect r = p.rect;
    // Negative sizes count as zero.
    r.setWidth(qMax(0, r.width()));
    r.setHeight(qMax(0, r.height()));
    // The rows a neighbour below grows up into are taken from this one.
    if (const Placed* grower = p.grower ? placedFor(p.grower) : nullptr;
        grower && grower != &p && (grower->edges & Edge::B) && !(grower->edges & Edge::T)) {
        if (const int taken = rowsBeyond(*grower); taken > 0) {
            if ((p.edges & Edge::T) && (p.edges & Edge::B))
                r.setHeight(qMax(0, r.height() - taken));
            else
                r.translate(0, -taken);
        }
    }
    return r;
}

QRect KWindow::layoutBoxOf(const QWidget* w) const
{
    const Placed* p = placedFor(w);
    return p ? layoutBox(*p) : (w ? w->geometry() : QRect());
}

int KWindow::rowsBeyond(const Placed& p) const
{
    // The control is asked with its layout box size; a widget that is not a Control needs no rows.
    return p.control ? p.control->rowsBeyondLayout(layoutBox(p).size()) : 0;
}

void KWindow::relayout(const QSize& newContent)
{
    const int dW = newContent.width() - applied.width();
    const int dH = newContent.height() - applied.height();
    // An unchanged size moves nothing and raises no events.
    if (dW == 0 && dH == 0)
        return;
    applied = newContent;
    inRelayout = true;
    for (const auto& e : placed) {
        Placed& p = *e;
        // Each control follows its anchors: with both sides anchored it stretches by the change;
        // with only the far side anchored it moves by it.
        if ((p.edges & Edge::L) && (p.edges & Edge::R))
            p.rect.setWidth(p.rect.width() + dW);
        else if (p.edges & Edge::R)
            p.rect.moveLeft(p.rect.left() + dW);
        if ((p.edges & Edge::T) && (p.edges & Edge::B))
            p.rect.setHeight(p.rect.height() + dH);
        else if (p.edges & Edge::B)
            p.rect.moveTop(p.rect.top() + dH);
        applyGeometry(p);
    }
    inRelayout = false;
    // Before the window opens, a resize raises no events; after that, Resizing comes before
    // Resized.
    if (opened) {
        Event_Resizing();
        Event_Resized();
    }
}

void KWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The chrome is placed first, so the content area's size is the window's size less the chrome
    // when relayout reads it.
    layoutChrome();
    relayout(content->size());
}

void KWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves made before the window opened raise no Moved event.
    if (opened)
        Event_Moved();
}
