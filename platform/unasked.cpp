#include "platform/unasked.h"

#include "platform/clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace Unasked {
namespace {
bool& marked()
{
    static bool m = false;
    return m;
}

struct LastKey
{
    bool seen = false;
    qint64 at = 0;
};

LastKey& lastKey()
{
    static LastKey k;
    return k;
}

void noteKey()
{
    lastKey() = {true, Clock::Microseconds()};
}

// How long no key has come. A reading of another clock (a test's clock that
// started later) counts as long ago.
qint64 quietFor(qint64 now)
{
    const LastKey& k = lastKey();
    if (!k.seen || k.at > now)
        return QuietMicroseconds;
    return now - k.at;
}

// Sees every key before the control it goes to.
class KeyWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            noteKey();
        return false;
    }
};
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

void watchKeys()
{
    static QPointer<KeyWatch> watch;
    if (watch || !qApp)
        return;
    watch = new KeyWatch(qApp);
    qApp->installEventFilter(watch);
}

KeyHold::KeyHold(QWidget* box)
    : box(box ? box->window() : nullptr), typingIn(QApplication::focusWidget()), since(Clock::Microseconds())
{
    watchKeys();
    if (typingIn && inBox(typingIn))
        typingIn = nullptr;
    // On the application: keys go to whichever control inside the box has the
    // focus, and shortcuts are looked up before any control sees its key.
    qApp->installEventFilter(this);
    disableButtons();
    // The buttons come back once the keyboard has been quiet, key or no key.
    check.setInterval(50);
    connect(&check, &QTimer::timeout, this, [this] {
        if (!holding())
            release();
    });
    check.start();
}

KeyHold::~KeyHold()
{
    qApp->removeEventFilter(this);
    for (const QPointer<QWidget>& b : std::as_const(disabled))
        if (b)
            b->setEnabled(true);
}

bool KeyHold::holding() const
{
    if (released || !box)
        return false;
    const qint64 now = Clock::Microseconds();
    return now - since < HoldMicroseconds || quietFor(now) < QuietMicroseconds;
}

bool KeyHold::inBox(QObject* watched) const
{
    if (!box)
        return false;
    if (auto* w = qobject_cast<QWidget*>(watched))
        return w->window() == box.data();
    if (auto* window = qobject_cast<QWindow*>(watched))
        return box->windowHandle() == window;
    return false;
}

void KeyHold::disableButtons()
{
    if (released || !box)
        return;
    // Disabling the button that has the focus moves the focus on: it is put
    // back where it was when the buttons return.
    if (!focusBack)
        focusBack = box->focusWidget();
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
        if (!b->isEnabled())
            continue;
        b->setEnabled(false);
        disabled.append(b);
    }
}

void KeyHold::release()
{
    if (released)
        return;
    released = true;
    check.stop();
    for (const QPointer<QWidget>& b : std::as_const(disabled))
        if (b)
            b->setEnabled(true);
    disabled.clear();
    if (box && focusBack && inBox(focusBack) && (!box->focusWidget() || box->focusWidget() == box.data()))
        focusBack->setFocus(Qt::OtherFocusReason);
}

bool KeyHold::passOn(QEvent* e)
{
    if (!typingIn || !typingIn->isVisible() || !typingIn->isEnabled() || inBox(typingIn))
        return false;
    const std::unique_ptr<QEvent> copy(e->clone());
    QCoreApplication::sendEvent(typingIn, copy.get());
    return true;
}

bool KeyHold::eventFilter(QObject* watched, QEvent* e)
{
    if (!box)
        return false;
    const QEvent::Type type = e->type();
    if (watched == box.data()) {
        if (type == QEvent::Paint && !painted) {
            // On screen only once drawn: a busy machine may show it late.
            painted = true;
            since = Clock::Microseconds();
            return false;
        }
        // Some boxes make their buttons only as they are shown.
        if (type == QEvent::Show)
            disableButtons();
    }
    if (type == QEvent::FocusIn && released && inBox(watched)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
            reason == Qt::ShortcutFocusReason)
            movedTo = qobject_cast<QWidget*>(watched);
        return false;
    }
    const bool keyEvent = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    if ((!keyEvent && type != QEvent::InputMethod) || !inBox(watched))
        return false;

    bool hold = holding();
    if (!hold && !released)
        release();
    const auto* key = keyEvent ? static_cast<QKeyEvent*>(e) : nullptr;
    if (hold) {
        // This filter sees a key before the one that notes keys: a key that
        // comes while the box holds starts the quiet wait again.
        if (type == QEvent::KeyPress) {
            noteKey();
            keysDown.insert(key->key());
        }
    } else if (key && keysDown.contains(key->key())) {
        // Held down across the end of the hold: its repeats and its release
        // still belong to the keys typed before the box was seen. A fresh
        // press means its release was lost (another window had it).
        hold = key->isAutoRepeat() || type == QEvent::KeyRelease;
        if (!key->isAutoRepeat() && type != QEvent::ShortcutOverride)
            keysDown.remove(key->key());
    } else if (key && key->key() == Qt::Key_Space && qobject_cast<QAbstractButton*>(watched) && watched != movedTo) {
        // Space typed on after a long pause must not press the button the
        // box gave the focus to; Return answers with the default button.
        if (type == QEvent::ShortcutOverride)
            return false;
        return true;
    }
    if (!hold)
        return false;
    // An accepted override keeps the key from every shortcut.
    if (type == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    passOn(e);
    return true;
}

} // namespace Unasked
