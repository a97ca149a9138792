#include "irc/ircframing.h"

QByteArray IRCFraming::terminatorText() const
{
    switch (term) {
    case Terminator::LF:
        return QByteArrayLiteral("\n");
    case Terminator::CRLF:
        return QByteArrayLiteral("\r\n");
    case Terminator::Undecided:
        break;
    }
    return {};
}

qsizetype IRCFraming::terminatorLength() const
{
    return term == Terminator::CRLF ? 2 : term == Terminator::LF ? 1 : 0;
}

void IRCFraming::decide(QByteArrayView pending)
{
    if (term != Terminator::Undecided || !pending.contains('\n'))
        return;
    term = pending.indexOf(QByteArrayView("\r\n", 2)) >= 0 ? Terminator::CRLF : Terminator::LF;
}

qsizetype IRCFraming::nextChunk(QByteArrayView pending) const
{
    switch (term) {
    case Terminator::LF:
        return pending.indexOf('\n');
    case Terminator::CRLF:
        return pending.indexOf(QByteArrayView("\r\n", 2));
    case Terminator::Undecided:
        break;
    }
    return -1;
}
