#include "platform/unasked.h"

#include "platform/clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace Unasked {
namespace {
bool& marked()
{
    static bool m = false;
    return m;
}
} // namespace

Box::Box()
{
    marked() = true;
}

Box::~Box()
{
    marked() = false;
}

bool take()
{
    const bool was = marked();
    marked() = false;
    return was;
}

KeyHold::KeyHold(QWidget* box) : box(box ? box->window() : nullptr), since(Clock::Microseconds())
{
    // On the application: keys go to whichever control inside the box has the
    // focus, and shortcuts are looked up before any control sees its key.
    qApp->installEventFilter(this);
}

KeyHold::~KeyHold()
{
    qApp->removeEventFilter(this);
}

bool KeyHold::inBox(QObject* watched) const
{
    if (auto* w = qobject_cast<QWidget*>(watched))
        return w->window() == box.data();
    if (auto* window = qobject_cast<QWindow*>(watched))
        return box->windowHandle() == window;
    return false;
}

bool KeyHold::eventFilter(QObject* watched, QEvent* e)
{
    if (!box)
        return false;
    const QEvent::Type type = e->type();
    if (type == QEvent::Paint && !painted && watched == box.data()) {
        // On screen only once drawn: a busy machine may show it late.
        painted = true;
        since = Clock::Microseconds();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!inBox(watched))
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    bool hold = Clock::Microseconds() - since < HoldMicroseconds;
    if (hold) {
        if (type == QEvent::KeyPress)
            keysDown.insert(key->key());
    } else if (keysDown.contains(key->key())) {
        // Held down across the end of the hold: its repeats and its release
        // still belong to the keys typed before the box was seen. A fresh
        // press means its release was lost (another window had it).
        hold = key->isAutoRepeat() || type == QEvent::KeyRelease;
        if (!key->isAutoRepeat() && type != QEvent::ShortcutOverride)
            keysDown.remove(key->key());
    }
    if (!hold)
        return false;
    // An accepted override keeps the key from every shortcut, and the key
    // itself is then stopped here.
    if (type == QEvent::ShortcutOverride)
        e->accept();
    return true;
}

} // namespace Unasked
