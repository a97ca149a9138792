#include "platform/graphemes.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace {

// Whether a boundary reported at p falls between the halves of a surrogate pair.
bool splitsPair(QStringView text, qsizetype p)
{
    return p > 0 && p < text.size() && text[p - 1].isHighSurrogate() && text[p].isLowSurrogate();
}

// Calls f with each character boundary of text after its start, in order, up
// to and including its end, until f returns false.
template <class F> void forEachBoundary(QStringView text, F f)
{
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        if (!splitsPair(text, p) && !f(p))
            return;
    }
}

} // namespace

namespace Graphemes {

qsizetype count(QStringView text)
{
    qsizetype n = 0;
    forEachBoundary(text, [&n](qsizetype) {
        ++n;
        return true;
    });
    return n;
}

qsizetype fit(QStringView text, qsizetype most)
{
    return fitInsertion(text, 0, text.size(), most);
}

qsizetype fitUtf8(QStringView text, qsizetype maxBytes)
{
    qsizetype kept = 0;
    qsizetype bytes = 0;
    forEachBoundary(text, [&](qsizetype p) {
        bytes += text.sliced(kept, p - kept).toUtf8().size();
        if (bytes > maxBytes)
            return false;
        kept = p;
        return true;
    });
    return kept;
}

qsizetype fitInsertion(QStringView text, qsizetype from, qsizetype to, qsizetype most)
{
    from = qBound(qsizetype(0), from, text.size());
    to = qBound(from, to, text.size());
    most = qMax(qsizetype(0), most);

    // The boundaries inside the insertion, each with the number of characters
    // before it; the whole text's count comes with them.
    QList<qsizetype> cuts;
    QList<qsizetype> before;
    qsizetype total = 0;
    forEachBoundary(text, [&](qsizetype p) {
        ++total;
        if (p > from && p < to) {
            cuts.append(p);
            before.append(total);
        }
        return true;
    });
    if (total <= most)
        return to;

    // A cut joins what is kept of the insertion to the text after it, which
    // may merge the characters on either side (a mark or joiner after the
    // insertion, regional indicators pairing anew) by one at most; counting
    // the two parts apart only skips cuts that cannot fit. Each cut left is
    // counted whole, and the text kept is about `most` characters long.
    const QStringView after = text.sliced(to);
    const qsizetype afterCount = count(after);
    for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
        if (before[i] + afterCount > most + 1)
            continue;
        const QString kept = text.first(cuts[i]).toString() + after.toString();
        if (count(kept) <= most)
            return cuts[i];
    }
    return from;
}

} // namespace Graphemes
