#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// The one rule for a box whose window goes while it waits, shared by the
// boxes of the Dialogs service and the program's own modal windows (the
// prompt): when the window the box was opened for closes (is hidden by the
// program rather than minimised) or is destroyed, the box is answered with its
// cancel answer, since the question is moot once its window is gone.
class OwnerWatch : public QObject
{
public:
    // Watches owner's window (nothing when owner is null) and runs cancel once
    // it goes.
    OwnerWatch(QWidget* owner, std::function<void()> cancel)
        : owner(owner ? owner->window() : nullptr), cancel(std::move(cancel))
    {
        if (!this->owner)
            return;
        this->owner->installEventFilter(this);
        connect(this->owner, &QObject::destroyed, this, [this] { goneNow(); });
    }

    ~OwnerWatch() override
    {
        if (owner)
            owner->removeEventFilter(this);
    }

    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && watched == owner.data() && !e->spontaneous())
            goneNow();
        return false;
    }

private:
    void goneNow()
    {
        if (cancel)
            cancel();
    }

    QPointer<QWidget> owner;
    std::function<void()> cancel;
};
