#include "platform/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QSyntaxHighlighter>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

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

// One grapheme cluster: is it an emoji the colour font draws?
bool isEmojiCluster(const QString& text, int start, int end, const QRawFont& emoji)
{
    const QList<uint> cluster = QStringView(text).mid(start, end - start).toUcs4();
    const char32_t first = cluster.value(0);
    if (!emoji.supportsCharacter(uint(first)))
        return false;
    bool selector = false, keycap = false, sequence = false;
    for (qsizetype i = 1; i < cluster.size(); ++i) {
        const char32_t c = cluster.at(i);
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

// Marks the emoji of each line with the colour font; the document's own
// formats (colours, bold) stay underneath.
class ColourEmoji : public QSyntaxHighlighter
{
public:
    explicit ColourEmoji(QTextDocument* doc) : QSyntaxHighlighter(doc)
    {
        setObjectName(QStringLiteral("colourEmoji"));
        emoji = emojiFormat();
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const Range& r : emojiRanges(text))
            setFormat(r.start, r.length, emoji);
    }

private:
    QTextCharFormat emoji;
};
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
    // Every emoji has a character from U+00A9 up (a keycap its U+20E3).
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0xA9; }))
        return ranges;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ranges;
    // The colour font alone, without the fonts Qt would fall back to.
    const QRawFont emoji = QRawFont::fromFont(QFont(emojiFamily()));
    if (!emoji.isValid() || emoji.familyName() != emojiFamily())
        return ranges; // not installed: the text fonts draw what they have
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    for (int end = int(clusters.toNextBoundary()); end > start; end = int(clusters.toNextBoundary())) {
        if (isEmojiCluster(text, start, end, emoji))
            ranges.append({start, end - start});
        start = end;
    }
    return ranges;
}

void colourEmojiIn(QTextDocument* doc)
{
    if (!doc || doc->findChild<QSyntaxHighlighter*>(QStringLiteral("colourEmoji"), Qt::FindDirectChildrenOnly))
        return;
    new ColourEmoji(doc);
}
} // namespace Fonts
