#pragma once

#include "platform/clock.h"

// Replaces the process clock while it lives: microseconds (and so ticks) and
// the wall-clock seconds only move when the test advances them.
class FakeClock
{
public:
    explicit FakeClock(qint64 startMicroseconds = 1'000'000'000, double startSeconds = 1'700'000'000.0)
        : micros(startMicroseconds), seconds(startSeconds)
    {
        Clock::setMicrosecondsSource([this] { return micros; });
        Clock::setSecondsNowSource([this] { return seconds; });
    }
    ~FakeClock()
    {
        Clock::setMicrosecondsSource({});
        Clock::setSecondsNowSource({});
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Moves both clocks forward together.
    void advanceMs(qint64 ms)
    {
        micros += ms * 1000;
        seconds += ms / 1000.0;
    }
    void setSecondsNow(double s) { seconds = s; }

    // A start well after every reading of the clocks made before in this
    // process (the program remembers some, such as when a key was last
    // pressed), for a test that must not see them as recent.
    static qint64 laterStart()
    {
        static qint64 start = 1'000'000'000;
        start += 1'000'000'000;
        return start;
    }

    qint64 micros;
    double seconds;
};
