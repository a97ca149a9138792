#include "platform/graphemes.h"

#include <QString>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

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

// What the code points on either side of a position say of it.
enum class Local
{
    Boundary,
    Inside,
    Unknown // only the rules over the wider text can tell
};

// The code point that starts at i, and the one that ends just before i. A
// lone surrogate stands for itself, as it does for ICU.
char32_t codePointAt(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    return u;
}

char32_t codePointBefore(QStringView text, qsizetype i)
{
    const char16_t u = text[i - 1].unicode();
    if (QChar::isLowSurrogate(u) && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2].unicode(), u);
    return u;
}

// The class of a code point in the rules of characters, and whether it is a
// pictograph, for the code points text uses most: the BMP up to the CJK
// ideographs (every script with marks, the symbols) and the plane of emoji.
// Read from ICU once; asking ICU costs some 60 instructions a code point.
class ClassTable
{
public:
    ClassTable()
    {
        for (char32_t c = 0; c < kLow; ++c)
            low[c] = read(c);
        for (char32_t c = 0; c < kEmojiSize; ++c)
            emoji[c] = read(kEmojiStart + c);
    }

    // The class in the low bits, kPictograph set for a pictograph; -1 for a
    // code point outside the table.
    int find(char32_t c) const
    {
        if (c < kLow)
            return low[c];
        if (c - kEmojiStart < kEmojiSize)
            return emoji[c - kEmojiStart];
        return -1;
    }

    static constexpr int kPictograph = 0x80;

    static int read(char32_t c)
    {
        return u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK) |
               (u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC) ? kPictograph : 0);
    }

private:
    static constexpr char32_t kLow = 0x3000;
    static constexpr char32_t kEmojiStart = 0x1F000;
    static constexpr char32_t kEmojiSize = 0x1000;
    quint8 low[kLow];
    quint8 emoji[kEmojiSize];
};

int classAndPictograph(char32_t c)
{
    static const ClassTable table;
    const int known = table.find(c);
    return known >= 0 ? known : ClassTable::read(c);
}

// The code point's class in the rules of characters.
int breakClass(char32_t c)
{
    if (c < 0x80) {
        if (c == '\r')
            return U_GCB_CR;
        if (c == '\n')
            return U_GCB_LF;
        return c < 0x20 || c == 0x7F ? U_GCB_CONTROL : U_GCB_OTHER;
    }
    return classAndPictograph(c) & ~ClassTable::kPictograph;
}

bool isControl(int k)
{
    return k == U_GCB_CONTROL || k == U_GCB_CR || k == U_GCB_LF;
}

bool isPictographic(char32_t c)
{
    return classAndPictograph(c) & ClassTable::kPictograph;
}

// Whether text before i ends in a pictograph, its marks and a joiner: an
// emoji the one at i joins (one sequence of the family, the rainbow flag).
bool joinsPictograph(QStringView text, qsizetype i)
{
    i -= 1; // the joiner
    while (i > 0) {
        const char32_t c = codePointBefore(text, i);
        i -= QChar::requiresSurrogates(c) ? 2 : 1;
        if (breakClass(c) != U_GCB_EXTEND)
            return isPictographic(c);
    }
    return false;
}

// The number of regional indicators (U+1F1E6 to U+1F1FF, each a pair of
// units) that end at pos in a row, counted back no further than known. A
// unit D83C is always the first half of a pair, so the pairs are read
// directly, a few instructions each: asked inside a run of flags, this
// counts the run back to its start.
qsizetype indicatorsBefore(QStringView text, qsizetype pos, qsizetype known)
{
    const char16_t* u = text.utf16();
    qsizetype i = pos;
    while (i - 2 >= known && u[i - 2] == 0xD83C && u[i - 1] >= 0xDDE6 && u[i - 1] <= 0xDDFF)
        i -= 2;
    return (pos - i) / 2;
}

// The rules of extended grapheme clusters between two code points, where
// they can be read from those two alone (and, for flags and joined emoji,
// from a look back over the text before). Most positions are: the next
// character starts after a letter, a space or an emoji unless a mark, a
// modifier or a joiner continues it. Where ICU's own rules reach further
// (the conjuncts of Indic scripts, after a virama or a joiner) this does
// not say. Asked of ICU, each position costs some thousands of instructions;
// a transcript asks this around every emoji it shows.
//
// `after` is the code point that starts at pos; kb and ka are the classes
// of the code points that end and start there. `known` is a boundary at or
// before pos: a run of flags' indicators is counted from there, not from its
// start, which may lie as far back as the text goes.
Local between(QStringView text, qsizetype pos, char32_t after, int kb, int ka, qsizetype known = 0)
{
    if (kb == U_GCB_CR && ka == U_GCB_LF)
        return Local::Inside;
    if (isControl(kb) || isControl(ka))
        return Local::Boundary;
    if (ka == U_GCB_EXTEND || ka == U_GCB_ZWJ || ka == U_GCB_SPACING_MARK)
        return Local::Inside;
    switch (kb) {
    case U_GCB_PREPEND:
        return Local::Inside;
    case U_GCB_L:
        return ka == U_GCB_L || ka == U_GCB_V || ka == U_GCB_LV || ka == U_GCB_LVT ? Local::Inside : Local::Boundary;
    case U_GCB_LV:
    case U_GCB_V:
        return ka == U_GCB_V || ka == U_GCB_T ? Local::Inside : Local::Boundary;
    case U_GCB_LVT:
    case U_GCB_T:
        return ka == U_GCB_T ? Local::Inside : Local::Boundary;
    case U_GCB_REGIONAL_INDICATOR: {
        if (ka != U_GCB_REGIONAL_INDICATOR)
            return Local::Boundary;
        // Indicators pair from the first of a run: an odd number before
        // pos leaves the last one waiting for this one.
        return indicatorsBefore(text, pos, known) % 2 == 1 ? Local::Inside : Local::Boundary;
    }
    case U_GCB_ZWJ:
        if (isPictographic(after) && joinsPictograph(text, pos))
            return Local::Inside;
        [[fallthrough]];
    case U_GCB_EXTEND:
    case U_GCB_SPACING_MARK:
        // A consonant after a virama (and the marks and joiners around it)
        // may join the consonant before it, in the Indic scripts from
        // Devanagari to Malayalam.
        return after >= 0x900 && after < 0xD80 ? Local::Unknown : Local::Boundary;
    default:
        return Local::Boundary;
    }
}

// The same, of a position (0 < pos < size) alone.
Local local(QStringView text, qsizetype pos)
{
    const char16_t b = text[pos - 1].unicode();
    const char16_t a = text[pos].unicode();
    if (b < 0x80 && a < 0x300) // after ASCII nothing below U+0300 continues a character but LF after CR
        return b == '\r' && a == '\n' ? Local::Inside : Local::Boundary;
    if (QChar::isHighSurrogate(b) && QChar::isLowSurrogate(a))
        return Local::Inside; // no boundary in a pair's middle
    const char32_t after = codePointAt(text, pos);
    return between(text, pos, after, breakClass(codePointBefore(text, pos)), breakClass(after));
}

// The first boundary after pos, known a boundary at or before it.
qsizetype following(QStringView text, qsizetype pos, qsizetype known)
{
    if (pos < 0)
        return 0;
    if (pos >= text.size())
        return text.size();
    // Each code point after pos in turn, its class read once.
    qsizetype q = pos + 1;
    if (q < text.size() && text[q - 1].isHighSurrogate() && text[q].isLowSurrogate())
        ++q;
    if (q >= text.size())
        return text.size();
    int kb = breakClass(codePointBefore(text, q));
    while (q < text.size()) {
        const char32_t after = codePointAt(text, q);
        const int ka = breakClass(after);
        const Local at = between(text, q, after, kb, ka, known);
        if (at == Local::Boundary)
            return q;
        if (at == Local::Unknown)
            return ubrk_following(over(text), int32_t(pos));
        q += after > 0xFFFF ? 2 : 1;
        kb = ka;
    }
    return text.size();
}

} // namespace

namespace Graphemes {

qsizetype count(QStringView text)
{
    return boundariesBefore(text, text.size() + 1);
}

qsizetype next(QStringView text, qsizetype pos)
{
    return following(text, pos, 0);
}

qsizetype characterEnd(QStringView text, qsizetype start)
{
    return following(text, start, qMax(qsizetype(0), start));
}

qsizetype previous(QStringView text, qsizetype pos)
{
    if (pos <= 0)
        return 0;
    if (pos > text.size())
        return text.size();
    for (qsizetype q = pos - 1;; --q) {
        if (q == 0)
            return 0;
        const Local at = local(text, q);
        if (at == Local::Boundary)
            return q;
        if (at == Local::Unknown)
            break;
    }
    UBreakIterator* it = over(text);
    // ICU moves an offset between the halves of a pair to the pair's start,
    // which may be the boundary asked for.
    if (pos < text.size() && text[pos - 1].isHighSurrogate() && text[pos].isLowSurrogate() && ubrk_isBoundary(it, int32_t(pos - 1)))
        return pos - 1;
    return ubrk_preceding(it, int32_t(pos));
}

bool isBoundary(QStringView text, qsizetype pos)
{
    if (pos < 0 || pos > text.size())
        return false;
    if (pos == 0 || pos == text.size())
        return true;
    const Local at = local(text, pos);
    if (at != Local::Unknown)
        return at == Local::Boundary;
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
    // The cuts are walked from the insertion's start, each from the last, up
    // to the band's end: a long paste into a short limit is read no further.
    const qsizetype afterCount = count(text.sliced(to));
    const qsizetype start = isBoundary(text, from) ? from : previous(text, from);
    qsizetype known = boundariesBefore(text, start + 1) + afterCount; // at the cut at hand
    qsizetype fits = from;
    for (qsizetype c = characterEnd(text, start); c < to; c = characterEnd(text, c)) {
        ++known;
        if (c <= from)
            continue;
        if (known - 2 > most)
            break;
        if (known <= most || count(QString(text.first(c).toString() + text.sliced(to).toString())) <= most)
            fits = c;
    }
    return fits;
}

} // namespace Graphemes
