#include "platform/clock.h"
#include "support/fakeclock.h"

#include <QtTest>

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void ticksAreSixtiethsOfMicroseconds_data();
    void ticksAreSixtiethsOfMicroseconds();
    void realClockIsMonotonicAndRestored();
    void randomFractionStaysInRange();
};

void TestClock::ticksAreSixtiethsOfMicroseconds_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<qint64>("ticks");
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("just under one tick") << qint64(16666) << qint64(0);
    QTest::newRow("one tick") << qint64(16667) << qint64(1);
    QTest::newRow("one second") << qint64(1'000'000) << qint64(60);
    QTest::newRow("a year of uptime") << qint64(31'536'000) * 1'000'000 << qint64(31'536'000) * 60;
    QTest::newRow("near the top") << std::numeric_limits<qint64>::max() / 2
                                  << (std::numeric_limits<qint64>::max() / 2 / 1'000'000) * 60 +
                                         (std::numeric_limits<qint64>::max() / 2 % 1'000'000) * 60 / 1'000'000;
}

void TestClock::ticksAreSixtiethsOfMicroseconds()
{
    QFETCH(qint64, micros);
    QFETCH(qint64, ticks);
    FakeClock clock(micros);
    QCOMPARE(Clock::Microseconds(), micros);
    QCOMPARE(Clock::Ticks(), ticks);
}

void TestClock::realClockIsMonotonicAndRestored()
{
    {
        FakeClock clock(5'000'000, 100.0);
        clock.advanceMs(1500);
        QCOMPARE(Clock::Microseconds(), qint64(6'500'000));
        QCOMPARE(Clock::Ticks(), qint64(390));
        QCOMPARE(Clock::SecondsNow(), 101.5);
    }
    // The fake is gone: the real clock moves on its own.
    const qint64 a = Clock::Microseconds();
    QTRY_VERIFY(Clock::Microseconds() > a);
    QVERIFY(Clock::Ticks() >= a / 16667);
    const double now = Clock::SecondsNow();
    QVERIFY(qAbs(now - QDateTime::currentSecsSinceEpoch()) < 5);
}

void TestClock::randomFractionStaysInRange()
{
    double low = 1, high = 0;
    for (int i = 0; i < 10000; ++i) {
        const double f = RandomFraction();
        QVERIFY(f >= 0.0 && f < 1.0);
        low = qMin(low, f);
        high = qMax(high, f);
    }
    // Spread over the range, not stuck (the chance of failing is negligible).
    QVERIFY(low < 0.01 && high > 0.99);
}

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
