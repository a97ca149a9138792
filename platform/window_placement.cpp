#include "platform/window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

// ---------------------------------------------------------------- Window menu

namespace Windows {

void Minimize(QWidget* window)
{
    if (window && window->isWindow() && window->isVisible())
        window->showMinimized();
}

void Zoom(QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void BringAllToFront(QWidget* front)
{
    // Raised back to front: the open-window list is front-most first; windows
    // that are not KWindows (and so not in the list) go first.
    QList<QWidget*> order;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || w->isMinimized() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        if (!qobject_cast<KWindow*>(w))
            order.append(w);
    }
    for (int i = WindowCount() - 1; i >= 0; --i)
        if (KWindow* w = Window(i); w && w->isVisible() && !w->isMinimized())
            order.append(w);
    if (front && order.removeOne(front))
        order.append(front);
    for (QWidget* w : order)
        w->raise();
    if (front && front->isVisible())
        front->activateWindow();
}

} // namespace Windows

// ---------------------------------------------------------------- placement

namespace Placement {
namespace {
// A title bar and thin borders, as most window managers draw them.
QMargins& assumed()
{
    static QMargins m(4, 30, 4, 4);
    return m;
}

QMargins& lastSeen()
{
    static QMargins m;
    return m;
}

bool framed(const QWidget* w, QMargins* margins)
{
    if (!w->isVisible() || !w->windowHandle())
        return false;
    const QMargins m = w->windowHandle()->frameMargins();
    if (m.isNull())
        return false;
    *margins = m;
    return true;
}

bool isFrameless(const QWidget* w)
{
    return w->windowFlags() & Qt::FramelessWindowHint;
}
} // namespace

void setAssumedFrameMargins(const QMargins& m)
{
    assumed() = m;
    lastSeen() = QMargins();
}

QMargins frameMargins(const QWidget* window)
{
    if (!window || isFrameless(window))
        return {};
    QMargins m;
    if (framed(window, &m)) {
        lastSeen() = m;
        return m;
    }
    // Another framed window tells what this window manager draws.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && !isFrameless(other) && framed(other, &m)) {
            lastSeen() = m;
            return m;
        }
    return lastSeen().isNull() ? assumed() : lastSeen();
}

QRect frameRect(const QWidget* window)
{
    if (!window)
        return {};
    const QMargins m = frameMargins(window);
    return QRect(window->pos(), window->size().grownBy(m));
}

QPoint fitted(const QRect& frame, const QRect& area)
{
    QPoint p = frame.topLeft();
    // Right and bottom first, so that a frame larger than the area keeps its
    // title bar and left edge inside.
    if (p.x() + frame.width() > area.x() + area.width())
        p.setX(area.x() + area.width() - frame.width());
    if (p.y() + frame.height() > area.y() + area.height())
        p.setY(area.y() + area.height() - frame.height());
    p.setX(qMax(p.x(), area.x()));
    p.setY(qMax(p.y(), area.y()));
    return p;
}

namespace {
void applyRule(QWidget* window, const Rule& rule)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen || !rule)
        return;
    const QRect whole = screen->geometry();
    const QRect available = screen->availableGeometry();
    const QSize frame = window->size().grownBy(frameMargins(window));
    const QPoint wanted = rule(whole, available, frame);
    const QPoint p = fitted(QRect(wanted, frame), available);
    if (window->pos() != p || !window->testAttribute(Qt::WA_Moved))
        window->move(p);
}

// Applies the rule again once the window is shown and the window manager has
// put its frame around it (which it does after the window is mapped). Stops
// after the first real frame, or soon after showing, so a window the user
// moves is never moved back.
class Keeper : public QObject
{
public:
    Keeper(QWidget* w, Rule r) : QObject(w), window(w), rule(std::move(r))
    {
        w->installEventFilter(this);
        if (w->isVisible())
            start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == window && e->type() == QEvent::Show && !started)
            start();
        return QObject::eventFilter(watched, e);
    }

private:
    void start()
    {
        started = true;
        for (int ms : {0, 50, 150, 400}) {
            QTimer::singleShot(ms, this, [this, ms] {
                QMargins m;
                if (window && framed(window, &m)) {
                    applyRule(window, rule);
                    deleteLater();
                } else if (ms == 400) {
                    deleteLater();
                }
            });
        }
    }

    QPointer<QWidget> window;
    Rule rule;
    bool started = false;
};
} // namespace

void place(QWidget* window, Rule rule)
{
    if (!window)
        return;
    // A later placement replaces an earlier one still waiting for the frame.
    for (QObject* c : window->children())
        if (auto* k = dynamic_cast<Keeper*>(c))
            delete k;
    applyRule(window, rule);
    new Keeper(window, std::move(rule));
}

QPoint centeredPosition(const QSize& screen, const QSize& frame)
{
    // Conversion to int cuts toward zero.
    const int left = static_cast<int>(screen.width() * 0.5 - frame.width() * 0.5);
    const int top = static_cast<int>(screen.height() * 0.5 - frame.height() * 0.5);
    return {left, top};
}

void center(QWidget* window)
{
    place(window, [](const QRect& screen, const QRect&, const QSize& frame) {
        return screen.topLeft() + centeredPosition(screen.size(), frame);
    });
}

} // namespace Placement
