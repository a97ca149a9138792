#pragma once

#include "support/waitlimits.h"

#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

// Shared helpers for the test executables.
namespace TestSupport {
// The source tree (for fixtures shipped with the tests).
QString sourceDir();

// Runs the event loop until done() holds or timeoutMs have passed, checking
// every checkMs; true when done() holds. Unlike QTest::qWaitFor it never
// sleeps between rounds, so benchmarks can time what they wait for.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = WorkLimitMs, int checkMs = 2);

// This process's memory in bytes from /proc/self/status: resident now
// ("VmRSS") or its peak ("VmHWM"); -1 when it cannot be read.
qint64 memoryBytes(const char* field);
// Starts the peak over from the memory resident now; false when the kernel
// does not allow it (then the peak is the process's whole life's).
bool resetMemoryPeak();

// Calls giveUp once, ms after it is made, unless it is gone first: a test
// that waits in a box which should go by itself closes it that way, so that
// it ends (and fails on passed()) instead of hanging.
class GiveUpAfter
{
public:
    GiveUpAfter(int ms, std::function<void()> giveUp)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, giveUp = std::move(giveUp)] {
            hasPassed = true;
            giveUp();
        });
        timer.start(ms);
    }
    bool passed() const { return hasPassed; }

private:
    QTimer timer;
    bool hasPassed = false;
};
} // namespace TestSupport
