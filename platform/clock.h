#pragma once

#include <QtGlobal>
#include <functional>

// One process-wide monotonic clock. Ticks are 1/60 s. Tests may replace the
// clock with their own source of microseconds.
namespace Clock {
qint64 Microseconds();
qint64 Ticks();
// Seconds since 1970 of the wall clock (dates, update check).
double SecondsNow();

void setMicrosecondsSource(std::function<qint64()> src); // empty restores the real clock
void setSecondsNowSource(std::function<double()> src);
} // namespace Clock

// A uniformly distributed fraction in [0, 1).
double RandomFraction();
