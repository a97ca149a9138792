#pragma once

#include <QObject>
#include <deque>
#include <functional>

class Timer;

// Paces what the user sends in a burst (a paste of many lines, a long line cut
// into pieces) the way servers' flood limits expect, so a paste does not get
// the client disconnected for flooding: up to Burst lines go at once, then one
// line every IntervalMs. The allowance refills at that rate while nothing is
// sent, so ordinary typing is never held back.
//
// Each queued step sends one line and echoes it, in order. A step answers
// whether a line went out; one that sent nothing (its window or room is gone)
// costs no allowance, and the next step runs in its place. Destroying the
// pacer (its connection window closing) drops the steps still queued.
class SendPacer : public QObject
{
    Q_OBJECT
public:
    using Step = std::function<bool()>;

    explicit SendPacer(QObject* parent = nullptr);
    ~SendPacer() override;

    // Runs the step now when the allowance has room and nothing is waiting,
    // else queues it behind the others.
    void enqueue(Step step);
    // Drops every queued step.
    void clear();
    qsizetype pending() const { return qsizetype(queue.size()); }

    // Runs the queued steps the allowance has room for now, and arms the timer
    // for the next one. The timer calls this; tests with a fake clock may too.
    void drain();

    int Burst = 4;
    int IntervalMs = 1000;

private:
    void refill();

    std::deque<Step> queue;
    double credit = -1; // lines that may go now; -1 until first used (then Burst)
    qint64 lastRefillUs = 0;
    bool draining = false;
    Timer* timer;
};
