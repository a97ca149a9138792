#include "irc/sendpacer.h"

#include "platform/clock.h"
#include "platform/timer.h"

#include <cmath>

SendPacer::SendPacer(QObject* parent) : QObject(parent), timer(new Timer(this))
{
    timer->Action = [this](Timer&) { drain(); };
}

SendPacer::~SendPacer() = default;

void SendPacer::refill()
{
    const qint64 now = Clock::Microseconds();
    if (credit < 0) {
        credit = Burst;
    } else if (IntervalMs > 0) {
        credit = qMin<double>(Burst, credit + double(now - lastRefillUs) / (IntervalMs * 1000.0));
    } else {
        credit = Burst;
    }
    lastRefillUs = now;
}

void SendPacer::enqueue(Step step)
{
    queue.push_back(std::move(step));
    if (queue.size() == 1)
        drain();
}

void SendPacer::clear()
{
    queue.clear();
    timer->setMode(Timer::ModeOff);
}

void SendPacer::drain()
{
    // A step that queues more (a typed command) leaves it to the loop below.
    if (draining)
        return;
    draining = true;
    refill();
    while (!queue.empty() && credit >= 1.0) {
        Step step = std::move(queue.front());
        queue.pop_front();
        // A step may clear the queue (the connection ended).
        if (step())
            credit -= 1.0;
    }
    draining = false;
    if (queue.empty()) {
        timer->setMode(Timer::ModeOff);
        return;
    }
    // Wake when the allowance has one whole line again.
    timer->Period = qMax(1, int(std::ceil((1.0 - credit) * IntervalMs)));
    timer->setMode(Timer::ModeSingle);
}
