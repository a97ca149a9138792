#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <type_traits>

// Cutting the server's byte stream into lines.
//
// The terminator is decided once, from the first received bytes that hold an LF:
// CR LF when the pair occurs anywhere in them, LF alone otherwise. It is never
// changed afterwards, not even by a reconnect. A chunk is the bytes before the
// next terminator; a chunk is further split at every bare LF, so with CR LF a
// stray LF still ends a line, and with LF a server that later sends CR LF leaves
// a CR at the end of each line.
//
// The framer holds no bytes of its own: the caller keeps them in the socket's
// buffer and only complete chunks are ever taken out.
class IRCFraming
{
public:
    enum class Terminator
    {
        Undecided,
        LF,
        CRLF
    };

    Terminator terminator() const { return term; }
    bool decided() const { return term != Terminator::Undecided; }
    // The terminator as text ("\n" or "\r\n"), empty while undecided.
    QByteArray terminatorText() const;
    qsizetype terminatorLength() const;

    // Looks at the pending bytes and decides the terminator if it is still open.
    void decide(QByteArrayView pending);

    // Length of the next complete chunk at the front of pending (not counting its
    // terminator), or -1 when no terminator has arrived (or none is decided).
    qsizetype nextChunk(QByteArrayView pending) const;

    // Calls f(QByteArrayView) for each line of a chunk, in order. When f returns
    // a bool, false stops the walk.
    template <typename F> static void forEachLine(QByteArrayView chunk, F&& f)
    {
        qsizetype start = 0;
        for (;;) {
            const qsizetype lf = chunk.indexOf('\n', start);
            const QByteArrayView line = lf < 0 ? chunk.sliced(start) : chunk.sliced(start, lf - start);
            if constexpr (std::is_same_v<decltype(f(line)), bool>) {
                if (!f(line))
                    return;
            } else {
                f(line);
            }
            if (lf < 0)
                return;
            start = lf + 1;
        }
    }

    // Restores the undecided state; only for tests and tools that reuse a framer.
    void reset() { term = Terminator::Undecided; }

private:
    Terminator term = Terminator::Undecided;
};
