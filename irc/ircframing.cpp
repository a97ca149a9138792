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

void IRCFraming::decide(QByteArrayView pending)
{
    if (term != Terminator::Undecided || !pending.contains('\n'))
        return;
    term = pending.indexOf(QByteArrayView("\r\n", 2)) >= 0 ? Terminator::CRLF : Terminator::LF;
}

qsizetype IRCFraming::nextLine(QByteArrayView pending, qsizetype* taken) const
{
    if (term == Terminator::Undecided)
        return -1;
    const qsizetype lf = pending.indexOf('\n');
    if (lf < 0)
        return -1;
    *taken = lf + 1;
    // With CR LF, the CR before the LF belongs to the terminator; before a bare
    // LF there is none.
    return term == Terminator::CRLF && lf > 0 && pending[lf - 1] == '\r' ? lf - 1 : lf;
}
