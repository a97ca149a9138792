#pragma once

// How long a test waits, set once for every test and every helper, for the
// busiest machine the tests run on: twice as many test jobs as cores, with
// every core busy besides. There a test process may get a small share of a
// core for minutes on end, so what takes milliseconds alone can take seconds.
// A passing run waits a small part of these limits; a wait that runs out is a
// fault, not a slow machine. The test's own limit (CTest's, which QtTest's
// limit for one function follows) is set in cmake/KavoTargets.cmake and leaves
// room for every wait of a function to run out and be reported.
//
// Every test program is compiled with this header included first, so QtTest's
// QTRY_ macros without a timeout wait up to WaitLimitMs as well (QtTest's own
// default is five seconds). A wait for something that must NOT happen keeps
// its own short time.
#include <QtTest/qtestcase.h>

namespace TestSupport {

// The most a test waits for one thing it expects: a reply, a window, a
// connection, a peer started. (A QTRY_ that fails waits three times as long
// before it reports.)
constexpr int WaitLimitMs = 120 * 1000;

// The most a test waits for work it set going to be done: a flood read to its
// end, many rounds of a loop. Such a test bounds what the work costs in bytes
// or counts, never in seconds.
constexpr int WorkLimitMs = 600 * 1000;

} // namespace TestSupport

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestSupport::WaitLimitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                                          \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, TestSupport::WaitLimitMs)
