#include "platform/timer.h"

#include "platform/guard.h"

#include <QTimer>

Timer::Timer(QObject* parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] {
        if (currentMode == ModeSingle) {
            currentMode = ModeOff;
        } else if (timer->interval() != qMax(0, Period)) {
            timer->setInterval(qMax(0, Period)); // a new period counts from the next firing
        }
        if (!Action)
            return;
        // The handler may turn this timer off, re-arm it or delete it; a copy
        // keeps the callable alive while it runs.
        const auto action = Action;
        Guard::runGuarded([&] { action(*this); });
    });
}

void Timer::setMode(Mode m)
{
    currentMode = m;
    if (m == ModeOff) {
        timer->stop();
        return;
    }
    // Setting a running mode arms the timer afresh: "start it as a single shot"
    // restarts a timer that is already running.
    timer->setSingleShot(m == ModeSingle);
    timer->start(qMax(0, Period));
}

void Timer::Reset()
{
    if (currentMode != ModeOff)
        timer->start(qMax(0, Period));
}

bool Timer::isRunning() const
{
    return currentMode != ModeOff && timer->isActive();
}
