#include "platform/graphemes.h"

#include <QString>
#include <memory>
#include <unicode/ubrk.h>

namespace {

struct IteratorClose
{
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// ICU's character break iterator set on text's own memory. Opening one loads
// and clones the rules, so each thread keeps one and only points it at the
// text asked about; each function here sets the text again before using it.
UBreakIterator* over(QStringView text)
{
    thread_local std::unique_ptr<UBreakIterator, IteratorClose> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        Q_ASSERT(U_SUCCESS(status));
        status = U_ZERO_ERROR;
    }
    static constexpr char16_t kNone[] = u"";
    ubrk_setText(iterator.get(), text.isEmpty() ? kNone : text.utf16(), int32_t(text.size()), &status);
    Q_ASSERT(U_SUCCESS(status));
    return iterator.get();
}

// The number of character boundaries of text after its start and before end.
qsizetype boundariesBefore(QStringView text, qsizetype end)
{
    UBreakIterator* it = over(text);
    qsizetype n = 0;
    for (int32_t p = ubrk_following(it, 0); p != UBRK_DONE && p < end; p = ubrk_next(it))
        ++n;
    return n;
}

} // namespace

namespace Graphemes {

qsizetype count(QStringView text)
{
    return boundariesBefore(text, text.size() + 1);
}

qsizetype next(QStringView text, qsizetype pos)
{
    if (pos < 0)
        return 0;
    if (pos >= text.size())
        return text.size();
    return ubrk_following(over(text), int32_t(pos));
}

qsizetype previous(QStringView text, qsizetype pos)
{
    if (pos <= 0)
        return 0;
    if (pos > text.size())
        return text.size();
    UBreakIterator* it = over(text);
    // ICU moves an offset between the halves of a pair to the pair's start,
    // which may be the boundary asked for.
    if (text[pos - 1].isHighSurrogate() && text[pos].isLowSurrogate() && ubrk_isBoundary(it, int32_t(pos - 1)))
        return pos - 1;
    return ubrk_preceding(it, int32_t(pos));
}

bool isBoundary(QStringView text, qsizetype pos)
{
    if (pos < 0 || pos > text.size())
        return false;
    if (pos == 0 || pos == text.size())
        return true;
    return ubrk_isBoundary(over(text), int32_t(pos));
}

qsizetype fit(QStringView text, qsizetype most)
{
    if (most <= 0 || text.isEmpty())
        return 0;
    UBreakIterator* it = over(text);
    qsizetype kept = 0;
    for (int32_t p = ubrk_following(it, 0); p != UBRK_DONE && most > 0; p = ubrk_next(it), --most)
        kept = p;
    return kept;
}

qsizetype fitUtf8(QStringView text, qsizetype maxBytes)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator* it = over(text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (int32_t p = ubrk_following(it, 0); p != UBRK_DONE; p = ubrk_next(it)) {
        bytes += text.sliced(kept, p - kept).toUtf8().size();
        if (bytes > maxBytes)
            break;
        kept = p;
    }
    return kept;
}

qsizetype fitInsertion(QStringView text, qsizetype from, qsizetype to, qsizetype most)
{
    from = qBound(qsizetype(0), from, text.size());
    to = qBound(from, to, text.size());
    most = qMax(qsizetype(0), most);

    const qsizetype total = count(text);
    if (total <= most)
        return to;

    // A cut at c keeps the text before c (its characters are the text's own
    // up to c: a boundary depends on the text before it and on the one unit
    // after) joined to the text after the insertion. The join never makes a
    // character more and takes at most two away: c's own boundary, and one
    // where an emoji after the join is joined by ZWJ to one before it (a run
    // of regional indicators pairing anew loses one at most in all). So the
    // kept text holds between known - 2 and known characters, where known
    // counts the two parts apart; only cuts in that band need counting whole.
    const QStringView after = text.sliced(to);
    const qsizetype afterCount = count(after);
    qsizetype before = boundariesBefore(text, to); // characters up to the cut at hand
    for (qsizetype c = previous(text, to); c > from; --before) {
        const qsizetype known = before + afterCount;
        if (known <= most)
            return c;
        if (known - 2 <= most && count(QString(text.first(c).toString() + after.toString())) <= most)
            return c;
        c = previous(text, c);
    }
    return from;
}

} // namespace Graphemes
