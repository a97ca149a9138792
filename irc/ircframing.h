#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cutting the server's byte stream into lines.
//
// The terminator is decided once, from the first received bytes that hold an LF:
// CR LF when the pair occurs anywhere in them, LF alone otherwise. It is never
// changed afterwards, not even by a reconnect. Every LF ends a line, so with
// CR LF a stray bare LF still ends one (and the line is complete at once), and
// with LF a server that later sends CR LF leaves a CR at the end of each line.
//
// The framer holds no bytes of its own: the caller keeps them in the socket's
// buffer and only complete lines are ever taken out.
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

    // Looks at the pending bytes and decides the terminator if it is still open.
    void decide(QByteArrayView pending);

    // Length of the next complete line at the front of pending (without its
    // terminator), or -1 when no LF has arrived (or no terminator is decided).
    // *taken is set to the bytes the line takes up, terminator included.
    qsizetype nextLine(QByteArrayView pending, qsizetype* taken) const;

    // Restores the undecided state; only for tests and tools that reuse a framer.
    void reset() { term = Terminator::Undecided; }

private:
    Terminator term = Terminator::Undecided;
};
