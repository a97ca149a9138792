#include "platform/guard.h"
#include "platform/timer.h"

#include <QtTest>
#include <stdexcept>

class TestTimer : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void singleShotFiresOnce();
    void multipleRunsUntilTurnedOff();
    void throwingActionIsReportedAndTimerGoesOn();
};

void TestTimer::cleanup()
{
    Guard::setUnhandledExceptionHandler({});
}

// Counts firings of a fast repeating timer, so a test can let "plenty of time"
// pass without sleeping for a fixed span.
struct Witness
{
    Witness()
    {
        t.Period = 5;
        t.Action = [this](Timer&) { ++fired; };
        t.setMode(Timer::ModeMultiple);
    }
    Timer t;
    int fired = 0;
};

void TestTimer::singleShotFiresOnce()
{
    Timer t;
    int fired = 0;
    Timer* seen = nullptr;
    t.Period = 10;
    t.Action = [&](Timer& self) {
        ++fired;
        seen = &self;
        QCOMPARE(self.mode(), Timer::ModeOff); // off before the handler runs, so it may re-arm
    };
    QVERIFY(!t.isRunning());
    t.setMode(Timer::ModeSingle);
    QVERIFY(t.isRunning());
    QTRY_COMPARE(fired, 1);
    QCOMPARE(seen, &t);
    QVERIFY(!t.isRunning());

    Witness w;
    QTRY_VERIFY(w.fired >= 10);
    QCOMPARE(fired, 1);

    t.setMode(Timer::ModeSingle); // arming again fires again
    QTRY_COMPARE(fired, 2);
}

void TestTimer::multipleRunsUntilTurnedOff()
{
    Timer t;
    int fired = 0;
    t.Period = 1;
    t.Action = [&](Timer& self) {
        if (++fired == 3)
            self.setMode(Timer::ModeOff);
    };
    t.setMode(Timer::ModeMultiple);
    QTRY_COMPARE(fired, 3);
    QCOMPARE(t.mode(), Timer::ModeOff);
    Witness w;
    QTRY_VERIFY(w.fired >= 10);
    QCOMPARE(fired, 3);
}

void TestTimer::throwingActionIsReportedAndTimerGoesOn()
{
    QStringList reported;
    Guard::setUnhandledExceptionHandler([&](const QString& what) { reported << what; });
    Timer t;
    int fired = 0;
    t.Period = 1;
    t.Action = [&](Timer&) {
        ++fired;
        throw std::runtime_error("boom");
    };
    t.setMode(Timer::ModeMultiple);
    QTRY_VERIFY(fired >= 3);
    t.setMode(Timer::ModeOff);
    QCOMPARE(reported.size(), fired);
    QCOMPARE(reported.first(), QStringLiteral("boom"));

    // The event loop itself is unharmed: a single shot still fires.
    Timer after;
    bool ran = false;
    after.Period = 0;
    after.Action = [&](Timer&) { ran = true; };
    after.setMode(Timer::ModeSingle);
    QTRY_VERIFY(ran);
}

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
