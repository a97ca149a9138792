#pragma once

#include <QString>
#include <functional>

// Shared helpers for the test executables.
namespace TestSupport {
// The source tree (for fixtures shipped with the tests).
QString sourceDir();

// Runs the event loop until done() holds or timeoutMs have passed, checking
// every checkMs; true when done() holds. Unlike QTest::qWaitFor it never
// sleeps between rounds, so benchmarks can time what they wait for.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 600000, int checkMs = 2);
} // namespace TestSupport
