#include "platform/textlimit.h"

#include "platform/graphemes.h"

#include <QList>

namespace TextSpans {

qsizetype countChange(QStringView text, qsizetype from, qsizetype end, QStringView inserted)
{
    from = qBound(qsizetype(0), from, text.size());
    end = qBound(from, end, text.size());
    if (from == end && inserted.isEmpty())
        return 0;
    // A boundary depends on the text before it and on the code point after
    // it, so the last one before the change (and before the code point the
    // change begins in) is one in the changed text too.
    qsizetype start = from;
    if (start > 0 && text[start - 1].isHighSurrogate())
        --start;
    const qsizetype first = Graphemes::previous(text, start);
    // The texts before and after the change, from that boundary on, are
    // walked side by side until a boundary of both stands at the same place
    // of the text after the change; from there on their boundaries are the
    // same. The walk reads the text after the change in growing pieces: a
    // run of regional indicators may pair anew far from the change.
    for (qsizetype extra = 32;; extra *= 4) {
        const qsizetype tailEnd = qMin(text.size(), end + extra);
        const bool toEnd = tailEnd == text.size();
        const QStringView was = text.sliced(first, tailEnd - first);
        QString now;
        now.reserve(from - first + inserted.size() + tailEnd - end);
        now.append(text.sliced(first, from - first)).append(inserted).append(text.sliced(end, tailEnd - end));
        const qsizetype wasEnd = end - first;
        const qsizetype nowEnd = from - first + inserted.size();
        qsizetype pw = 0;
        qsizetype pn = 0;
        qsizetype change = 0;
        for (;;) {
            const qsizetype dw = was.size() - pw;
            const qsizetype dn = now.size() - pn;
            // A boundary is only known with a code point after it, or at the end.
            if (!toEnd && (dw < 2 || dn < 2))
                break;
            if (dw == dn && pw >= wasEnd && pn >= nowEnd)
                return change;
            if (dw >= dn) {
                pw = Graphemes::characterEnd(was, pw);
                --change;
            }
            if (dn >= dw) {
                pn = Graphemes::characterEnd(now, pn);
                ++change;
            }
        }
    }
}

} // namespace TextSpans

void CharacterBudget::recount(QStringView text)
{
    held = Graphemes::count(text);
    refused.clear();
}

void CharacterBudget::changed(QStringView before, qsizetype from, qsizetype end, QStringView after, qsizetype added)
{
    held += TextSpans::countChange(before, from, end, after.sliced(from, added));
}

qsizetype CharacterBudget::most() const
{
    return rule == TextLimit::Always ? limit : qMax(qsizetype(limit), held);
}

qsizetype CharacterBudget::fit(QStringView text, qsizetype from, qsizetype end, QStringView inserted, bool typed)
{
    if (limit <= 0 || inserted.isEmpty())
        return inserted.size();
    const bool atRefusal = typed && from == end && from == refusedAt && !refused.isEmpty();
    if (atRefusal && Graphemes::next(QString(refused).append(inserted), 0) > refused.size()) {
        // It continues the character refused here.
        refused += inserted;
        return 0;
    }
    refused.clear();
    const qsizetype whole = held + TextSpans::countChange(text, from, end, inserted);
    const qsizetype allowed = most();
    if (whole <= allowed)
        return inserted.size();

    // The cuts: boundaries inside the insertion, in the text it makes (a
    // boundary depends on the text before it and the code point after it).
    const qsizetype first = Graphemes::previous(text, from);
    QString local = text.sliced(first, from - first).toString();
    local.append(inserted).append(text.sliced(end, qMin(qsizetype(2), text.size() - end)));
    QList<qsizetype> cuts;
    const qsizetype base = from - first;
    for (qsizetype p = Graphemes::next(local, base); p < base + inserted.size(); p = Graphemes::characterEnd(local, p))
        if (p > base)
            cuts.append(p - base);
    // Leaving out the last j characters of the insertion takes j characters
    // away, one fewer when the last merged with the text after it, and up to
    // two more where the text on either side of the cut joins: the cuts that
    // leave out fewer than whole - allowed - 2 cannot fit.
    const qsizetype skip = qMax(qsizetype(1), whole - allowed - 2);
    qsizetype kept = 0;
    for (qsizetype i = cuts.size() - skip; i >= 0; --i) {
        if (held + TextSpans::countChange(text, from, end, inserted.first(cuts[i])) <= allowed) {
            kept = cuts[i];
            break;
        }
    }
    if (kept == 0 && typed && from == end) {
        // The last character of what was refused, in case the next keys
        // continue it.
        refused = inserted.sliced(Graphemes::previous(inserted, inserted.size())).toString();
        refusedAt = from;
    }
    return kept;
}
