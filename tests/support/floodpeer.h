#pragma once

#include "support/waitlimits.h"

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <thread>

// A peer that sends as fast as the connection takes its bytes: it listens on
// 127.0.0.1 (a free port, from construction on), accepts one connection and
// writes a pattern over and over from a thread of its own with blocking
// writes, so the only thing that ever holds it back is TCP (the client not
// reading). It stops at stop(), after maxBytes, or when the time limit is up;
// then it writes its trailer, ends its side and closes once the client has
// closed too. What it receives is ignored.
//
//   FloodPeer peer("x\n", "end\n");
//   chat.connectTo(peer.port());
//   ... wait for peer.written() to pass some amount, look at the client ...
//   peer.stop();
//   ... wait for the trailer's line ...
class FloodPeer
{
public:
    FloodPeer(const QByteArray& pattern, const QByteArray& trailer, qint64 maxBytes = qint64(1) << 32,
              int timeLimitMs = 2 * TestSupport::WorkLimitMs);
    ~FloodPeer();
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;

    quint16 port() const { return listenPort; }
    bool accepted() const { return hasAccepted; }
    qint64 written() const { return bytesWritten; } // pattern bytes the kernel took
    void stop() { stopAsked = true; }
    // The trailer has gone out and the connection is closed (or has failed).
    bool finished() const { return hasFinished; }
    bool failed() const { return hasFailed; } // a write failed or the time ran out

private:
    void run();

    QByteArray pattern;
    QByteArray trailer;
    qint64 maxBytes;
    int timeLimitMs;
    int listener = -1;
    quint16 listenPort = 0;
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> quitting{false}; // the peer is being destroyed: no more waiting
    std::atomic<bool> hasAccepted{false};
    std::atomic<bool> hasFinished{false};
    std::atomic<bool> hasFailed{false};
    std::atomic<qint64> bytesWritten{0};
    std::thread thread;
};
