#include "platform/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {
struct MonotonicClock
{
    MonotonicClock()
    {
        timer.start();
        // Counted from the system's monotonic reference (boot on Linux), as the
        // Mac's tick and microsecond counters are, so no reading is ever near zero.
        baseMicroseconds = timer.msecsSinceReference() * 1000;
    }
    qint64 microseconds() const { return baseMicroseconds + timer.nsecsElapsed() / 1000; }

    QElapsedTimer timer;
    qint64 baseMicroseconds = 0;
};

const MonotonicClock& realClock()
{
    static const MonotonicClock clock;
    return clock;
}

// Started with the process so every reading shares one origin.
[[maybe_unused]] const MonotonicClock& startedAtLoad = realClock();

std::function<qint64()>& microsecondsSource()
{
    static std::function<qint64()> src;
    return src;
}

std::function<double()>& secondsNowSource()
{
    static std::function<double()> src;
    return src;
}
} // namespace

namespace Clock {
qint64 Microseconds()
{
    if (const auto& src = microsecondsSource())
        return src();
    return realClock().microseconds();
}

qint64 Ticks()
{
    // Whole sixtieths of a second, without overflowing the intermediate product.
    const qint64 us = Microseconds();
    return (us / 1000000) * 60 + (us % 1000000) * 60 / 1000000;
}

double SecondsNow()
{
    if (const auto& src = secondsNowSource())
        return src();
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void setMicrosecondsSource(std::function<qint64()> src)
{
    microsecondsSource() = std::move(src);
}

void setSecondsNowSource(std::function<double()> src)
{
    secondsNowSource() = std::move(src);
}
} // namespace Clock

double RandomFraction()
{
    return QRandomGenerator::global()->generateDouble();
}
