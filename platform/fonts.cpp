#include "platform/fonts.h"

#include "platform/glyphmetrics.h"
#include "platform/graphemes.h"
#include "platform/textblocks.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPlainTextDocumentLayout>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Fonts {
namespace {
// The system's fonts come in points; the same size in pixels at the resolution
// of the main screen.
QFont inPixels(QFont f)
{
    if (f.pixelSize() <= 0)
        f.setPixelSize(qMax(1, QFontInfo(f).pixelSize()));
    return f;
}

// Characters of the Basic Multilingual Plane that are shown as emoji by
// default (Unicode's Emoji_Presentation); its other symbols (a heart, a check
// mark, an arrow) are text unless U+FE0F follows.
constexpr char32_t DefaultEmojiInBmp[][2] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
};

// Shown as emoji without a selector. From U+1F000 on that is every character
// the colour font has, its few text-style pictographs (a dove, a desktop
// computer) included: one-line texts, whose second family is the colour font,
// draw those in colour too, and a text area draws them as a label does.
bool emojiByDefault(char32_t c)
{
    if (c >= 0x1F000)
        return true;
    return std::any_of(std::begin(DefaultEmojiInBmp), std::end(DefaultEmojiInBmp),
                       [c](const char32_t(&r)[2]) { return c >= r[0] && c <= r[1]; });
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}

// Whether a UTF-16 unit may belong to an emoji: the copyright and registered
// signs, the symbols from U+203C (double exclamation mark) to U+2BFF, the four
// emoji among the CJK symbols, the joiner, U+FE0F and every character outside
// the BMP. Letters, digits and punctuation of every script, U+2028 and U+2029
// included, are none; a keycap's digit counts through the U+20E3 after it. A
// text without any of these has no emoji, and is not looked at further.
bool mayBeEmoji(char16_t u)
{
    if (u < 0x203C)
        return u == 0xA9 || u == 0xAE || u == 0x200D;
    return u <= 0x2BFF || u == 0x3030 || u == 0x303D || u == 0x3297 || u == 0x3299 || (u >= 0xD800 && u <= 0xDFFF) ||
           u == 0xFE0F;
}

qsizetype firstMaybeEmoji(QStringView text, qsizetype from = 0)
{
    // Most text is ASCII and Latin-1: it is passed over four units at a
    // time where all four are below U+00A9 (adding 0x57 to a unit reaches
    // its high byte just from U+00A9 on).
    const char16_t* units = text.utf16();
    qsizetype i = from;
    for (; i + 4 <= text.size(); i += 4) {
        quint64 four;
        std::memcpy(&four, units + i, sizeof four);
        if (!((four + 0x0057005700570057ULL) & 0xFF00FF00FF00FF00ULL))
            continue;
        // Other scripts below U+2000 (Greek, Cyrillic, Hebrew, Arabic, the
        // Indic scripts, Thai) are passed over too, but for the two signs.
        if (!(four & 0xE000E000E000E000ULL) && units[i] != 0xA9 && units[i] != 0xAE && units[i + 1] != 0xA9 &&
            units[i + 1] != 0xAE && units[i + 2] != 0xA9 && units[i + 2] != 0xAE && units[i + 3] != 0xA9 &&
            units[i + 3] != 0xAE)
            continue;
        for (qsizetype k = i; k < i + 4; ++k) {
            if (mayBeEmoji(units[k]))
                return k;
        }
    }
    for (; i < text.size(); ++i) {
        if (mayBeEmoji(units[i]))
            return i;
    }
    return -1;
}

// The colour font alone, without the fonts Qt would fall back to, or null
// when it is not installed. Made once: making it looks the family up among
// the system's fonts. It is kept to the end of the process, past the font
// database it came from, so it is never freed.
const QRawFont* colourFont()
{
    static const QRawFont* const font = [] {
        auto* raw = new QRawFont(QRawFont::fromFont(QFont(emojiFamily())));
        return raw->isValid() && raw->familyName() == emojiFamily() ? raw : nullptr;
    }();
    return font;
}

// The start of the character holding the unit at pos.
qsizetype clusterStart(QStringView text, qsizetype pos)
{
    return Graphemes::isBoundary(text, pos) ? pos : Graphemes::previous(text, pos);
}

// One grapheme cluster: is it an emoji the colour font draws?
bool isEmojiCluster(QStringView cluster, const QRawFont& emoji)
{
    qsizetype i = 0;
    const auto nextCodePoint = [&cluster, &i]() -> char32_t {
        const char16_t u = cluster[i++].unicode();
        if (QChar::isHighSurrogate(u) && i < cluster.size() && cluster[i].isLowSurrogate())
            return QChar::surrogateToUcs4(u, cluster[i++].unicode());
        return u;
    };
    const char32_t first = nextCodePoint();
    if (!emoji.supportsCharacter(uint(first)))
        return false;
    bool selector = false, keycap = false, sequence = false;
    while (i < cluster.size()) {
        const char32_t c = nextCodePoint();
        if (c == 0xFE0E)
            return false; // text style asked for
        selector = selector || c == 0xFE0F;
        keycap = keycap || c == 0x20E3;
        sequence = sequence || c == 0x200D || isSkinTone(c) || isTag(c);
    }
    // A digit, '#' or '*' is an emoji only as a keycap.
    if (first < 0x80)
        return keycap;
    return emojiByDefault(first) || selector || keycap || sequence;
}

// The emoji of text from `from` on, which starts a character. Only the
// characters that hold a unit that may belong to an emoji are looked at.
void addEmojiRanges(QStringView text, qsizetype from, const QRawFont& emoji, QList<Range>& ranges)
{
    for (qsizetype unit = firstMaybeEmoji(text, from); unit >= 0; unit = firstMaybeEmoji(text, from)) {
        const qsizetype start = unit > from ? clusterStart(text, unit) : unit;
        const qsizetype end = Graphemes::characterEnd(text, start);
        if (isEmojiCluster(text.sliced(start, end - start), emoji))
            ranges.append({int(start), int(end - start)});
        from = end;
    }
}

// The emoji of a block, kept with it: put on its layout, as extra formats,
// when the block is laid out. Blocks without emoji have none of this: a
// layout made for a block only to hold nothing would cost some 300 bytes a
// block, in a transcript of 100,000 lines that nobody scrolls back through;
// and a block of a transcript gets its layout (some 300 bytes, and 24 for
// each emoji's format) only once it is shown.
struct EmojiMarks : TextBlocks::FormatsOnLayout
{
    EmojiMarks() = default;
    EmojiMarks(const EmojiMarks&) = delete;
    EmojiMarks& operator=(const EmojiMarks&) = delete;
    ~EmojiMarks() override;

    QList<Range> ranges; // in the block's text, in order
    int lastEnd = 0;     // where the last one ends

    // The block these are the marks of, once a view has asked where it lies;
    // and its place among the blocks shown last (see showing()).
    QTextBlock block;
    EmojiMarks* older = nullptr;
    EmojiMarks* newer = nullptr;
    int charged = 0; // its length when it went on the list; 0 when off it
};

// The blocks with emoji that views have shown last, the latest last. Their
// layouts keep what they shaped: a view draws every line it shows at each
// change (a new line scrolls them all), and a layout that kept nothing would
// shape each line again, asking the colour font for each emoji's size
// outside the time its sizes are kept (see GlyphMetrics). The others drop it.
// Shaping kept costs some 35 bytes a character, and a transcript's block
// holds many lines: the bound is on characters, many more than the blocks
// every window on a large screen shows hold (some 4.5 MB of shaping).
struct ShownLately
{
    static constexpr qsizetype kCharacters = 128 * 1024;
    EmojiMarks* oldest = nullptr;
    EmojiMarks* latest = nullptr;
    qsizetype characters = 0;

    void unlink(EmojiMarks* m)
    {
        (m->older ? m->older->newer : oldest) = m->newer;
        (m->newer ? m->newer->older : latest) = m->older;
        m->older = m->newer = nullptr;
        characters -= m->charged;
        m->charged = 0;
    }
};

ShownLately& lately()
{
    static ShownLately list;
    return list;
}

EmojiMarks::~EmojiMarks()
{
    if (charged)
        lately().unlink(this);
}

// A view asks where the block of marks lies (to draw it, mostly): its layout
// keeps its shaping, and the blocks shown longest ago drop theirs.
void showing(EmojiMarks* marks, const QTextBlock& block, QTextLayout* layout)
{
    ShownLately& list = lately();
    marks->block = block;
    TextBlocks::keepShaping(layout, true);
    if (marks == list.latest && marks->charged == block.length())
        return;
    if (marks->charged)
        list.unlink(marks);
    marks->older = list.latest;
    (list.latest ? list.latest->newer : list.oldest) = marks;
    list.latest = marks;
    marks->charged = qMax(1, block.length());
    list.characters += marks->charged;
    while (list.characters > ShownLately::kCharacters && list.oldest != marks) {
        EmojiMarks* dropped = list.oldest;
        list.unlink(dropped);
        TextBlocks::keepShaping(TextBlocks::existingLayout(dropped->block), false);
    }
}

const QTextCharFormat& sharedEmojiFormat()
{
    static const QTextCharFormat format = emojiFormat();
    return format;
}

// A layout's formats with its emoji marks replaced by those of ranges; the
// formats of others (an input method's text being composed) stay.
QList<QTextLayout::FormatRange> withMarks(QList<QTextLayout::FormatRange> formats, const QList<Range>& ranges)
{
    const QTextCharFormat& emoji = sharedEmojiFormat();
    formats.removeIf([&](const QTextLayout::FormatRange& r) { return r.format == emoji; });
    formats.reserve(formats.size() + ranges.size());
    for (const Range& r : ranges)
        formats.append({r.start, r.length, emoji});
    return formats;
}

// Loads the colour font in the fonts of the runs of block that hold its
// emoji (a bold run's emoji are the bold colour font), before the emoji go
// onto its layout.
void loadColourFontForMarks(const QTextBlock& block, const QList<Range>& ranges)
{
    const QFont base = block.document()->defaultFont();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        const int end = start + fragment.length();
        if (std::any_of(ranges.begin(), ranges.end(),
                        [&](const Range& r) { return r.start < end && r.start + r.length > start; }))
            loadColourFontFor(fragment.charFormat().font().resolve(base));
    }
}

// The plain-text layout of a text area's document, which puts each block's
// emoji on its layout as a view first asks where the block lies: before it
// is laid out to be shown, measured or hit by a click.
class EmojiPlainLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        const GlyphMetrics::Kept kept; // a block without lines is laid out here
        if (auto* marks = dynamic_cast<EmojiMarks*>(block.userData())) {
            QTextLayout* layout = block.layout();
            if (!marks->onLayout) {
                loadColourFontForMarks(block, marks->ranges);
                TextBlocks::setFormatsQuietly(layout, withMarks(layout->formats(), marks->ranges));
                marks->onLayout = true;
            }
            showing(marks, block, layout);
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

    // A new font lays every block out again, with the marks it has.
    void documentChanged(int from, int removed, int added) override
    {
        const GlyphMetrics::Kept kept; // a block changed alone is laid out here
        const QFont font = document()->defaultFont();
        if (font != laidOutIn) {
            laidOutIn = font;
            for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
                if (auto* marks = dynamic_cast<EmojiMarks*>(block.userData()); marks && marks->onLayout)
                    loadColourFontForMarks(block, marks->ranges);
        }
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

private:
    QFont laidOutIn;
};

// Finds the emoji of each line, to be laid out in the colour font as extra
// formats of the lines' layouts: the document's own formats (colours, bold)
// stay underneath. Each change is read when the document reports it, before
// its layout lays the change out. Text added at the end of a block (a
// transcript's new lines) leaves the emoji before it as they were: only the
// new text is read, from the start of the last character it may continue.
// With a document laid out by an EmojiPlainLayout, a block not laid out gets
// its marks on its layout only when it is; in any other document, at once.
class ColourEmoji : public QObject
{
public:
    explicit ColourEmoji(QTextDocument* doc)
        : QObject(doc), doc(doc), whenLaidOut(dynamic_cast<EmojiPlainLayout*>(doc->documentLayout()))
    {
        setObjectName(QStringLiteral("colourEmoji"));
        // Text already there may be laid out already (a selectable label's
        // document at its first paint): laid out again with its marks.
        if (!doc->isEmpty()) {
            changed(0, 0, doc->characterCount());
            doc->markContentsDirty(0, doc->characterCount());
        }
        connect(doc, &QTextDocument::contentsChange, this, &ColourEmoji::changed);
    }

private:
    void changed(int position, int removed, int added);
    void mark(const QTextBlock& block, const QString& blockText, int from, const QRawFont& emoji);

    QTextDocument* const doc;
    const bool whenLaidOut;
};

void ColourEmoji::changed(int position, int removed, int added)
{
    const QRawFont* emoji = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? colourFont() : nullptr;
    if (!emoji)
        return; // not installed: the text fonts draw what they have
    QTextBlock block = doc->findBlock(position);
    if (!block.isValid())
        return;
    const QTextBlock last = doc->findBlock(qBound(position, position + added, doc->characterCount() - 1));
    // The first block is new text from `position` on when nothing was taken
    // out and the insertion reaches its end, and its emoji all came before
    // (text typed before an emoji, or a line broken there, moves them on).
    const auto* marks = static_cast<const EmojiMarks*>(block.userData());
    const bool appended = removed == 0 && position > block.position() &&
                          block.position() + block.length() - 1 <= position + added &&
                          (!marks || marks->lastEnd <= position - block.position());
    for (;; block = block.next()) {
        const int from = appended && block.position() < position ? position - block.position() : 0;
        const QString text = block.text();
        if (block.userData() || firstMaybeEmoji(text, from) >= 0)
            mark(block, text, from, *emoji);
        if (block == last)
            break;
    }
}

// Sets the emoji marks of block, whose text from `from` on is new. Where
// from > 0 the text before is as it was, and so are its emoji, but for a
// character that the text goes on with.
void ColourEmoji::mark(const QTextBlock& block, const QString& blockText, int from, const QRawFont& emoji)
{
    const QStringView text = QStringView(blockText).sliced(from);
    auto* marks = static_cast<EmojiMarks*>(block.userData());
    const bool anyEmoji = firstMaybeEmoji(text) >= 0;
    // A mark after an emoji that ends where the text begins.
    const bool goesOn = from > 0 && marks && marks->lastEnd == from && !text.isEmpty() && text[0].unicode() >= 0x300;
    if (!anyEmoji && !goesOn && (from > 0 || !marks))
        return;
    QList<Range> found;
    int scanFrom = from;
    if (from == 0) {
        addEmojiRanges(text, 0, emoji, found);
    } else if (anyEmoji || goesOn) {
        // The character before the text may go on into it. Where it starts
        // is asked of the whole text: a run of flags' indicators pairs from
        // the run's start, however far back that lies.
        scanFrom = int(clusterStart(blockText, from));
        addEmojiRanges(blockText, scanFrom, emoji, found);
    }
    if (found.isEmpty() && !marks)
        return;
    QList<Range> ranges;
    if (marks) {
        ranges = std::move(marks->ranges);
        ranges.removeIf([&](const Range& r) { return from == 0 || r.start + r.length > scanFrom; });
    }
    ranges.append(found);
    QTextLayout* layout = TextBlocks::existingLayout(block);
    const bool onLayout = marks && marks->onLayout && layout;
    if (ranges.isEmpty()) {
        if (onLayout)
            layout->setFormats(withMarks(layout->formats(), ranges));
        const_cast<QTextBlock&>(block).setUserData(nullptr);
        return;
    }
    if (!marks) {
        marks = new EmojiMarks;
        const_cast<QTextBlock&>(block).setUserData(marks);
    }
    ranges.squeeze();
    marks->ranges = std::move(ranges);
    marks->lastEnd = 0;
    for (const Range& r : std::as_const(marks->ranges))
        marks->lastEnd = qMax(marks->lastEnd, r.start + r.length);
    // A block laid out, or whose layout has its marks, gets them now (the
    // change is laid out after this); another waits until it is laid out.
    if (!whenLaidOut || onLayout || (layout && layout->lineCount() > 0)) {
        if (!layout)
            layout = block.layout();
        loadColourFontForMarks(block, marks->ranges);
        layout->setFormats(withMarks(layout->formats(), marks->ranges));
        marks->onLayout = true;
    } else {
        marks->onLayout = false;
    }
}
} // namespace

QString emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QTextCharFormat emojiFormat()
{
    // The colour font alone: with fonts merged, Qt takes each character from
    // the first font that has it, and a U+FE0F inside a sequence (a keycap, a
    // rainbow flag, a heart on fire) comes from DejaVu Sans, which the colour
    // font lacks in its character map. The sequence is then shaped in pieces.
    // In the colour font alone it is shaped whole, into its one glyph.
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{emojiFamily()});
    emoji.setFontStyleStrategy(QFont::NoFontMerging);
    return emoji;
}

void loadColourFontFor(const QFont& f)
{
    // Qt takes a character that belongs to no script (an emoji, a blank) into
    // the script of the letters beside it. A font that must not be merged
    // with others gets its glyphs once, for the first script it is asked for,
    // and keeps them for every script; the colour font, first asked for an
    // Indic script (an emoji after Hindi), is refused for lacking that
    // script's OpenType tables, and the font Qt takes instead, with no emoji,
    // then draws the emoji of that size everywhere as empty boxes. Asked for
    // no script first, it draws them for all. The fonts loaded are kept, so
    // that Qt's font cache does not drop the choice and make it again later,
    // and a size loaded before costs one look-up.
    static const QFont emoji = emojiFormat().font();
    static QHash<QString, QFont> loaded;
    const QFont at = emoji.resolve(f);
    const QString key = at.key();
    if (loaded.contains(key))
        return;
    QFontMetricsF(at).height();
    GlyphMetrics::keepFor(at);
    loaded.insert(key, at);
}

QFont withColourEmoji(const QFont& f)
{
    // The real family: an alias ("Sans Serif", "monospace") put first in a list
    // is not found, and the colour font would become the first family.
    const QString text = QFontInfo(f).family();
    QFont out = f;
    if (text == emojiFamily())
        out.setFamilies({text});
    else
        out.setFamilies({text, emojiFamily()});
    return out;
}

QFont named(const QString& name, qreal pixelSize)
{
    QFont f;
    if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0 || name.isEmpty()) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    } else if (name.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setPixelSize(qMax(1, f.pixelSize() - 2));
    } else if (name.compare(QLatin1String("Monaco"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else if (name.compare(QLatin1String("Lucida Grande"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setFamilies({QStringLiteral("DejaVu Sans")});
    } else {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setFamilies({name});
    }
    if (pixelSize > 0)
        f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    return withColourEmoji(f);
}

void setUpApplication()
{
    QApplication::setFont(withColourEmoji(QApplication::font()));
    // A platform theme may set fonts for kinds of widgets (a desktop's menu
    // font); those that differ from the default get the colour font too.
    static const char* const themed[] = {
        "QMenu",          "QMenuBar",         "QMenuItem",
        "QMessageBox",    "QLabel",           "QTipLabel",
        "QStatusBar",     "QPushButton",      "QCheckBox",
        "QRadioButton",   "QToolButton",      "QAbstractItemView",
        "QListView",      "QHeaderView",      "QListBox",
        "QComboMenuItem", "QComboLineEdit",   "QSmallFont",
        "QMiniFont",      "QDockWidgetTitle", "QMdiSubWindowTitleBar",
    };
    for (const char* kind : themed) {
        const QFont f = QApplication::font(kind);
        if (!f.isCopyOf(QApplication::font()))
            QApplication::setFont(withColourEmoji(f), kind);
    }
}

QList<Range> emojiRanges(const QString& text)
{
    QList<Range> ranges;
    if (firstMaybeEmoji(text) < 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ranges;
    if (const QRawFont* emoji = colourFont())
        addEmojiRanges(text, 0, *emoji, ranges);
    return ranges; // none where the colour font is not installed: the text fonts draw what they have
}

QTextDocument* newPlainDocument(QObject* parent)
{
    auto* doc = new QTextDocument(parent);
    doc->setDocumentLayout(new EmojiPlainLayout(doc));
    return doc;
}

void colourEmojiIn(QTextDocument* doc)
{
    if (!doc || doc->findChild<QObject*>(QStringLiteral("colourEmoji"), Qt::FindDirectChildrenOnly))
        return;
    new ColourEmoji(doc);
}
} // namespace Fonts
