// The window's life (opening, modal showing, closing) and its input and events.
#include "platform/window.h"

#include "platform/control.h"
#include "platform/controls.h"
#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/menus.h"
#include "platform/ownerwatch.h"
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
#include <QUrl>
#include <optional>

// ---------------------------------------------------------------- life

void KWindow::openWindow()
{
    if (opened)
        return;
    opened = true;
    // Copy: an Open handler may add controls (which open themselves).
    std::vector<QPointer<QWidget>> order;
    for (const auto& p : placed)
        order.push_back(p->widget);
    for (const QPointer<QWidget>& w : order)
        if (w)
            if (auto* c = dynamic_cast<Control*>(w.data()))
                c->Event_Open();
    refreshChrome(); // the toolbar's Open usually fills it
    Event_Open();
}

bool KWindow::showModal(QWidget* owner)
{
    QWidget* parentWin = parentWidget() ? parentWidget()->window() : nullptr;
    const bool unasked = Unasked::take();
    if (!isVisible())
        setWindowModality(frameKind == Frame::Sheet && parentWin ? Qt::WindowModal : Qt::ApplicationModal);
    std::optional<Unasked::KeyHold> hold;
    if (unasked)
        hold.emplace(this);
    show();
    raise();
    activateWindow();
    QPointer<KWindow> self(this);
    const Waiting::Scope waiting;
    QEventLoop loop;
    // Each wait has a loop of its own: a second showModal of this window (the
    // update check opened while its window waits) must not take the place of
    // the first, whose caller would then never return.
    modalLoops.append(&loop);
    {
        // Answered with its cancel button (or just hidden) when the window it
        // was asked for goes, as the boxes of the Dialogs service are.
        const OwnerWatch watch(owner ? owner : parentWin, [self] {
            if (!self || !self->isVisible())
                return;
            if (PushButton* b = self->cancelButton(); b && b->isEnabled())
                b->click();
            if (self && self->isVisible())
                self->hide();
        });
        if (isVisible())
            loop.exec(QEventLoop::DialogExec);
    }
    if (!self)
        return false;
    modalLoops.removeOne(&loop);
    return true;
}

void KWindow::quitModalLoops()
{
    for (QEventLoop* loop : std::as_const(modalLoops))
        loop->quit();
}

void KWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        quitModalLoops();
}

void KWindow::closeEvent(QCloseEvent* e)
{
    if (Event_CancelClose()) {
        e->ignore();
        return;
    }
    // The window still counts as open while its Close handler runs.
    Event_Close();
    e->accept();
    closed = true;
    leaveOpenList();
    quitModalLoops();
    // Deleted through the waiting rule instead of by Qt straight after this
    // event: code that waits in a box may still be running for this window.
    if (testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        going = true;
        Waiting::deleteLater(this);
    }
}

void KWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        bringToFrontOfList();
    if (e->type() == QEvent::ActivationChange && opened) {
        if (isActiveWindow())
            Event_Activate();
        else
            Event_Deactivate();
    }
}

// ---------------------------------------------------------------- input

void KWindow::keyPressEvent(QKeyEvent* e)
{
    // Keys the focused control did not take: Return/Enter and Escape press the
    // default and cancel buttons.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        if (PushButton* b = defaultButton(); b && b->isEnabled() && b->isVisibleTo(this)) {
            b->click();
            return;
        }
    } else if (plain && e->key() == Qt::Key_Escape) {
        if (PushButton* b = cancelButton(); b && b->isEnabled() && b->isVisibleTo(this)) {
            b->click();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

bool KWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        if (watched == menus.data() || watched == tools.data())
            refreshChrome();
        break;
    case QEvent::Move:
    case QEvent::Resize: {
        // A page of a panel settled (tab panels lay their pages out when shown):
        // put its controls where the layout says.
        if (inRelayout || !pages.contains(watched))
            break;
        for (const auto& p : placed)
            if (p->widget && p->widget->parentWidget() == watched)
                applyGeometry(*p);
        break;
    }
    case QEvent::KeyPress: {
        auto* c = dynamic_cast<Control*>(watched);
        auto* ke = static_cast<QKeyEvent*>(event);
        // Command (Ctrl) combinations are menu shortcuts, not typing.
        if (!c || (ke->modifiers() & Qt::ControlModifier))
            break;
        const QString key = Control::keyText(ke);
        if (!key.isEmpty() && c->Event_KeyDown(key))
            return true;
        break;
    }
    case QEvent::FocusIn:
        if (auto* c = dynamic_cast<Control*>(watched))
            c->Event_GotFocus();
        break;
    case QEvent::FocusOut:
        if (auto* c = dynamic_cast<Control*>(watched))
            c->Event_LostFocus();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* w = qobject_cast<QWidget*>(watched);
        Control* c = dynamic_cast<Control*>(watched);
        QWidget* cw = w;
        if (!c && w && w->parentWidget()) {
            // The viewport of a scrolling control.
            auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            if (area && area->viewport() == w) {
                c = dynamic_cast<Control*>(area);
                cw = area;
            }
        }
        if (!c || !w)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = w->mapTo(cw->window(), me->position().toPoint()) - cw->mapTo(cw->window(), QPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            if (c->Event_MouseDown(pos.x(), pos.y()))
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            c->Event_MouseUp(pos.x(), pos.y());
        } else {
            c->Event_MouseMove(pos.x(), pos.y());
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void KWindow::contentPressed(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    Event_MouseDown(pos.x(), pos.y());
}

void KWindow::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls()) {
        for (const QUrl& u : e->mimeData()->urls()) {
            if (u.isLocalFile()) {
                e->acceptProposedAction();
                return;
            }
        }
    }
    e->ignore();
}

void KWindow::dropEvent(QDropEvent* e)
{
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            files.append(u.toLocalFile());
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    Event_DropObject(files);
}

bool KWindow::runContextualMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    Fonts::colourEmojiIn(&menu); // items may quote a file's or a nick's name
    const QPoint pos = content->mapFromGlobal(globalPos);
    if (!Event_ConstructContextualMenu(menu, pos.x(), pos.y()))
        return false;
    MakeDashSeparators(menu);
    if (menu.isEmpty())
        return true;
    QPointer<KWindow> self(this);
    QAction* chosen = nullptr;
    {
        const Waiting::Scope waiting;
        chosen = menu.exec(globalPos);
    }
    // A window closed while its menu was up takes no command from it.
    if (chosen && self && !isClosed())
        Event_ContextualMenuAction(*chosen);
    return true;
}

void KWindow::contextMenuEvent(QContextMenuEvent* e)
{
    if (!runContextualMenu(e->globalPos()))
        e->ignore();
}

// ---------------------------------------------------------------- events

void KWindow::Event_Open()
{
    if (Open)
        Guard::runGuarded([&] { Open(*this); });
}

bool KWindow::Event_CancelClose()
{
    return CancelClose && Control::runBool([&] { return CancelClose(*this); });
}

void KWindow::Event_Close()
{
    if (Close)
        Guard::runGuarded([&] { Close(*this); });
}

void KWindow::Event_Activate()
{
    if (Activate)
        Guard::runGuarded([&] { Activate(*this); });
}

void KWindow::Event_Deactivate()
{
    if (Deactivate)
        Guard::runGuarded([&] { Deactivate(*this); });
}

void KWindow::Event_Resizing()
{
    if (Resizing)
        Guard::runGuarded([&] { Resizing(*this); });
}

void KWindow::Event_Resized()
{
    if (Resized)
        Guard::runGuarded([&] { Resized(*this); });
}

void KWindow::Event_Moved()
{
    if (Moved)
        Guard::runGuarded([&] { Moved(*this); });
}

bool KWindow::Event_MouseDown(int x, int y)
{
    return MouseDown && Control::runBool([&] { return MouseDown(*this, x, y); });
}

void KWindow::Event_DropObject(const QStringList& files)
{
    if (DropObject)
        Guard::runGuarded([&] { DropObject(*this, files); });
}

bool KWindow::Event_ConstructContextualMenu(QMenu& menu, int x, int y)
{
    return ConstructContextualMenu && Control::runBool([&] { return ConstructContextualMenu(*this, menu, x, y); });
}

bool KWindow::Event_ContextualMenuAction(QAction& item)
{
    return ContextualMenuAction && Control::runBool([&] { return ContextualMenuAction(*this, item); });
}

void KWindow::Event_EnableMenuItems()
{
    if (EnableMenuItems)
        Guard::runGuarded([&] { EnableMenuItems(*this); });
}
