// The letters of the languages people chat in have glyphs on this system: no
// Chinese, Japanese, Korean, Thai, Devanagari or emoji text shows as boxes in
// the fonts the windows use. The run command installs the fonts that cover them.
// Emoji are drawn by the colour emoji font, each sequence one glyph, while
// letters, digits and blanks around them stay in the text font.

#include "platform/controls.h"
#include "platform/fonts.h"
#include "platform/listbox.h"
#include "platform/textblocks.h"
#include "support/drawntext.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {
// The glyphs a layout draws for some characters, each with its font's family
// and whether it leaves ink. A variation selector is drawn as an empty glyph
// of no width by whichever font has it.
struct Ink
{
    QString family;
    quint32 glyph = 0;
    bool inked = false;
};

QList<Ink> glyphsOf(const QTextLayout& layout, int from, int length)
{
    QList<Ink> ink;
    for (const QGlyphRun& run : layout.glyphRuns(from, length)) {
        const QRawFont font = run.rawFont();
        for (quint32 glyph : run.glyphIndexes())
            ink.append({font.familyName(), glyph, !font.boundingRect(glyph).isEmpty()});
    }
    return ink;
}

QString describe(const QList<Ink>& ink)
{
    QStringList parts;
    for (const Ink& i : ink)
        parts << QStringLiteral("%1 #%2").arg(i.family).arg(i.glyph);
    return parts.join(QStringLiteral(", "));
}

// Where the text of a test is laid out: as a one-line text (labels, one-line
// fields, list rows, the topic bar) in a font, or in a text area (transcripts,
// typing fields, the console, the updates notes) whose font is named.
class Placed
{
public:
    virtual ~Placed() = default;
    virtual const QTextLayout& layout() const = 0;
    virtual QString textFamily() const = 0;
};

class OneLine : public Placed
{
public:
    OneLine(const QString& text, const QFont& font) : line(text, font), font(font)
    {
        line.beginLayout();
        while (line.createLine().isValid()) {
        }
        line.endLayout();
    }
    const QTextLayout& layout() const override { return line; }
    QString textFamily() const override { return QFontInfo(font).family(); }

private:
    QTextLayout line;
    QFont font;
};

class InTextArea : public Placed
{
public:
    InTextArea(const QString& text, const QString& fontName)
    {
        area.setFontNamed(fontName);
        area.resize(2000, 60);
        area.setText(text);
        area.show();
        // Lay the line out as the view does when it paints it.
        area.document()->documentLayout()->blockBoundingRect(area.document()->firstBlock());
    }
    const QTextLayout& layout() const override { return *area.document()->firstBlock().layout(); }
    QString textFamily() const override { return QFontInfo(area.font()).family(); }

private:
    TextArea area;
};

// A control that shows text, as the windows use it: transcripts and typing
// fields are text areas (DejaVu Sans for the room's transcript), prompts and
// preferences have one-line fields, the user information window labels, the
// channel and member lists rows.
std::unique_ptr<QWidget> showing(const QString& where, const QString& text)
{
    if (where.startsWith(QLatin1String("text area"))) {
        auto area = std::make_unique<TextArea>();
        area->setFontNamed(where.endsWith(QLatin1String("DejaVu Sans")) ? QStringLiteral("Lucida Grande")
                                                                        : QStringLiteral("SmallSystem"));
        area->resize(400, 60);
        area->setText(text);
        return area;
    }
    if (where == QLatin1String("one-line field")) {
        auto field = std::make_unique<TextField>();
        field->resize(400, 24);
        field->setText(text);
        return field;
    }
    if (where.startsWith(QLatin1String("label"))) {
        auto label = std::make_unique<Label>();
        label->setMultiline(where.contains(QLatin1String("lines")));
        label->setSelectable(where.contains(QLatin1String("selectable")));
        label->resize(400, 60);
        label->setText(text);
        return label;
    }
    auto list = std::make_unique<ListBox>();
    list->setColumnCount(2);
    // A narrow first column cuts the text after the emoji.
    list->setColumnWidths(where.contains(QLatin1String("cut")) ? QStringLiteral("90,*") : QStringLiteral("300,*"));
    list->setColumnAlignment(0, where.contains(QLatin1String("right")) ? ListBox::Align::Right : ListBox::Align::Left);
    list->resize(400, 100);
    list->AddRow(QStringList{text, QStringLiteral("x")});
    return list;
}

// A change to a text area's text: at a position (-1: the end), a number of
// characters taken out and a text put in.
struct Edit
{
    int at = -1;
    int remove = 0;
    QString text;
};

std::unique_ptr<Placed> place(const QString& where, const QString& font, const QString& text)
{
    if (where == QLatin1String("text area"))
        return std::make_unique<InTextArea>(text, font);
    if (font == QLatin1String("default"))
        return std::make_unique<OneLine>(text, QApplication::font());
    return std::make_unique<OneLine>(text, Fonts::named(font, 13));
}
} // namespace

class TestFonts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As the program does at its start, for widgets with no named font.
        Fonts::setUpApplication();
    }

    void chatTextHasGlyphs_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char*, QString>> texts = {
            {"Latin", QStringLiteral(u"Hello, wörld: ça déjà Łódź Ærø")},
            {"Greek", QStringLiteral(u"Καλημέρα κόσμε")},
            {"Cyrillic", QStringLiteral(u"Привет, мир! Ўзбек Ґ")},
            {"Arabic", QStringLiteral(u"مرحبا بالعالم")},
            {"Hebrew", QStringLiteral(u"שלום עולם")},
            {"Thai", QStringLiteral(u"สวัสดีครับ ภาษาไทย")},
            {"Devanagari", QStringLiteral(u"नमस्ते दुनिया हिन्दी")},
            {"Chinese", QStringLiteral(u"你好世界 繁體中文 简体中文")},
            {"Japanese kana and kanji", QStringLiteral(u"こんにちは カタカナ 日本語")},
            {"Korean Hangul", QStringLiteral(u"안녕하세요 한국어")},
            {"emoji", QStringLiteral(u"😀 🎉 👍 ❤️ 🙏 🔥")},
            {"emoji family and flag", QStringLiteral(u"👨‍👩‍👧 🇩🇪 🇯🇵")},
        };
        // The transcripts' and typing fields' fonts, the console's fixed-pitch
        // one, and DejaVu Sans by name.
        for (const char* font : {"SmallSystem", "System", "Monaco", "Lucida Grande"})
            for (const auto& [name, text] : texts)
                QTest::addRow("%s, %s", name, font) << QString::fromLatin1(font) << text;
    }
    void chatTextHasGlyphs()
    {
        QFETCH(QString, font);
        QFETCH(QString, text);
        QTextLayout layout(text, Fonts::named(font, 13));
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        // A letter no font has is drawn as a box (by Qt's box engine, or as a
        // font's "missing glyph", index 0): each letter must be in a real font
        // of a run, and no run may hold glyph 0.
        QList<QRawFont> fonts;
        QStringList boxes;
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun& run : runs) {
            // Qt's box engine, which draws the boxes, has no font tables.
            const QRawFont font = run.rawFont();
            if (font.isValid() && !font.fontTable("cmap").isEmpty())
                fonts << font;
            if (run.glyphIndexes().contains(0))
                boxes << QStringLiteral("glyph 0");
        }
        for (char32_t c : text.toUcs4()) {
            // Joiners and variation selectors are read, not drawn.
            if (c == U' ' || c == 0x200D || c == 0xFE0F)
                continue;
            if (std::none_of(fonts.cbegin(), fonts.cend(),
                             [c](const QRawFont& f) { return f.supportsCharacter(uint(c)); }))
                boxes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        }
        QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("boxes for ") + boxes.join(QStringLiteral(", "))));
    }

    // Which characters a text area hands to the colour font: whole emoji
    // sequences, and never a digit, a symbol shown as text by default, or a
    // letter of a script that uses joiners.
    void emojiRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ranges"); // start, length, start, length...
        QTest::newRow("Latin, digits, '#', '*'") << QStringLiteral(u"Hello 123 #* © ™ →") << QList<int>{};
        QTest::newRow("emoji between letters") << QStringLiteral(u"a😀b") << QList<int>{1, 2};
        QTest::newRow("heart: text, then emoji") << QStringLiteral(u"❤ ❤️") << QList<int>{2, 2};
        QTest::newRow("copyright sign as emoji") << QStringLiteral(u"©️") << QList<int>{0, 2};
        QTest::newRow("text style asked for") << QStringLiteral(u"☺︎ 😀︎") << QList<int>{};
        QTest::newRow("emoji by default in the BMP") << QStringLiteral(u"⚡☕") << QList<int>{0, 1, 1, 1};
        QTest::newRow("keycap, and a digit") << QStringLiteral(u"1️⃣ 1") << QList<int>{0, 3};
        QTest::newRow("skin tone") << QStringLiteral(u"👍🏽") << QList<int>{0, 4};
        QTest::newRow("joined with a skin tone")
            << QStringLiteral(u"👩🏿‍💻👨‍👩‍👧‍👦") << QList<int>{0, 7, 7, 11};
        QTest::newRow("flags") << QStringLiteral(u"🇩🇪🇯🇵") << QList<int>{0, 4, 4, 4};
        QTest::newRow("flag of tag characters")
            << QStringLiteral(u"🏴󠁧󠁢󠁳󠁣󠁴󠁿!") << QList<int>{0, 14};
        QTest::newRow("Devanagari with a joiner") << QStringLiteral(u"क्‍ष") << QList<int>{};
        QTest::newRow("Persian with a non-joiner") << QStringLiteral(u"می‌خواهم") << QList<int>{};
        // Characters are ICU's: after Thai or Devanagari an emoji is still one.
        QTest::newRow("after Thai") << QStringLiteral(u"สวัสดี 😀 👍🏽") << QList<int>{7, 2, 10, 4};
        QTest::newRow("after Devanagari")
            << QStringLiteral(u"नमस्ते 👨‍👩‍👧") << QList<int>{7, 8};
    }
    void emojiRanges()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, ranges);
        QList<int> found;
        for (const Fonts::Range& r : Fonts::emojiRanges(text))
            found << r.start << r.length;
        QCOMPARE(found, ranges);
    }

    // A text area marks its emoji as the text changes: text added at the end
    // in pieces (as a transcript grows, an emoji's sequence split between
    // two), lines broken and joined, text typed before an emoji, emoji and
    // the oldest lines taken out. After each change every line's marks are
    // the emoji of its whole text, and the shown area draws them in colour.
    void emojiMarkedAsTextChanges_data()
    {
        QTest::addColumn<QList<Edit>>("edits");
        const auto add = [](const char16_t* text) { return Edit{-1, 0, QString::fromUtf16(text)}; };
        QTest::newRow("pieces of lines at the end")
            << QList<Edit>{add(u"a"), add(u"😀"), add(u" b\u2028c"), add(u"👍"), add(u"🏽"), add(u"\r"), add(u"x😀")};
        QTest::newRow("text style asked for afterwards") << QList<Edit>{add(u"a😀"), add(u"\uFE0E")};
        QTest::newRow("a mark after an emoji") << QList<Edit>{add(u"😀"), add(u"\u0301 x")};
        QTest::newRow("a keycap in pieces") << QList<Edit>{add(u"1"), add(u"\uFE0F"), add(u"\u20E3")};
        QTest::newRow("a family in pieces") << QList<Edit>{add(u"👨"), add(u"\u200D"), add(u"👩"), add(u"\u200D👧")};
        QTest::newRow("flags in pieces") << QList<Edit>{add(u"🇯"), add(u"🇵🇩"), add(u"🇪")};
        QTest::newRow("after Thai") << QList<Edit>{add(u"สวัสดี"), add(u" 😀")};
        QTest::newRow("a line broken and joined again")
            << QList<Edit>{add(u"😀 x 👍🏽"), Edit{3, 0, QStringLiteral("\r")}, Edit{3, 1, QString()}};
        QTest::newRow("typing before an emoji") << QList<Edit>{add(u"😀 ❤️"), Edit{0, 0, QStringLiteral("ab")}};
        QTest::newRow("an emoji taken out") << QList<Edit>{add(u"a😀b"), Edit{1, 2, QString()}};
        // A flag added after a long odd run of indicators pairs with the
        // run's last one, as in the whole text, however long the run is.
        const QString us = QStringLiteral(u"🇺🇸");
        for (int odd : {17, 33, 35, 41, 301}) {
            QString run = QStringLiteral("x");
            for (int i = 0; i < odd; ++i)
                run += us.sliced(2 * (i % 2), 2);
            QTest::addRow("a flag after %d indicators", odd) << QList<Edit>{Edit{-1, 0, run}, add(u"🇺🇸")};
        }
        QRandomGenerator random(71);
        QList<Edit> indicators{add(u"x")};
        for (int i = 0; i < 60; ++i) {
            QString piece;
            for (int k = 1 + random.bounded(5); k > 0; --k) {
                const char32_t indicator = 0x1F1E6 + char32_t(random.bounded(26));
                piece += QString::fromUcs4(&indicator, 1);
            }
            indicators.append(Edit{-1, 0, piece});
        }
        QTest::newRow("indicators added in pieces") << indicators;
        QTest::newRow("the oldest lines cut")
            << QList<Edit>{add(u"😀\u2028b\u2028c😀\rd 😀"), Edit{0, 3, QString()}, Edit{0, 5, QString()}};
    }
    void emojiMarkedAsTextChanges()
    {
        QFETCH(QList<Edit>, edits);
        TextArea area;
        area.setMultiline(true);
        area.setFontNamed(QStringLiteral("SmallSystem"));
        area.resize(600, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTextDocument* doc = area.document();
        for (const Edit& edit : std::as_const(edits)) {
            QTextCursor c(doc);
            c.setPosition(edit.at < 0 ? doc->characterCount() - 1 : edit.at);
            c.setPosition(c.position() + edit.remove, QTextCursor::KeepAnchor);
            c.insertText(edit.text);
            for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                QList<int> marked, emoji;
                // As the view asks before it lays a block out.
                doc->documentLayout()->blockBoundingRect(block);
                for (const QTextLayout::FormatRange& r : block.layout()->formats()) {
                    if (r.format.fontFamilies().toStringList().contains(Fonts::emojiFamily()))
                        marked << r.start << r.length;
                }
                for (const Fonts::Range& r : Fonts::emojiRanges(block.text()))
                    emoji << r.start << r.length;
                QCOMPARE(marked, emoji);
            }
        }
        // The view laid out what it shows as the text changed, each emoji
        // in the colour font (a mark after one where the text font has it).
        const QTextBlock last = doc->lastBlock();
        for (const Fonts::Range& r : Fonts::emojiRanges(last.text())) {
            QList<Ink> drawn = glyphsOf(*last.layout(), r.start, r.length);
            drawn.removeIf([](const Ink& i) { return !i.inked; });
            QVERIFY2(std::any_of(drawn.cbegin(), drawn.cend(),
                                 [](const Ink& i) { return i.family == Fonts::emojiFamily(); }),
                     qPrintable(describe(drawn)));
        }
    }

    // A transcript's lines get their layouts, and their emoji marks on them,
    // only as the view lays them out; a new width takes the layouts of the
    // lines it does not show away again. Wherever the view goes, it draws
    // each emoji in the colour font, and a new line is the only change the
    // document reports for it.
    void emojiMarkedWhenLaidOut()
    {
        TextArea area;
        area.setMultiline(true);
        area.setReadOnly(true);
        area.setFontNamed(QStringLiteral("SmallSystem"));
        area.resize(400, 160);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTextDocument* doc = area.document();
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral(u"line %1 😀 and 👍🏽").arg(i);
        QTextCursor(doc).insertText(lines.join(QLatin1Char('\r')));
        QScrollBar* bar = area.verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(doc->lastBlock().layout()->lineCount() > 0);
        const auto emojiInColour = [](const QTextBlock& block) {
            const QList<Fonts::Range> ranges = Fonts::emojiRanges(block.text());
            return !ranges.isEmpty() && std::all_of(ranges.cbegin(), ranges.cend(), [&](const Fonts::Range& r) {
                const QList<Ink> drawn = glyphsOf(*block.layout(), r.start, r.length);
                return !drawn.isEmpty() && std::all_of(drawn.cbegin(), drawn.cend(),
                                                       [](const Ink& i) { return i.family == Fonts::emojiFamily(); });
            });
        };
        QVERIFY(emojiInColour(doc->lastBlock()));
        QCOMPARE(TextBlocks::existingLayout(doc->findBlockByNumber(150)), nullptr);

        // Back to the top: laid out, marked.
        bar->setValue(0);
        QTRY_VERIFY(doc->firstBlock().layout()->lineCount() > 0);
        QVERIFY(emojiInColour(doc->firstBlock()));

        // A new width: the view makes every line a layout to clear, and the
        // lines it does not lay out again lose theirs.
        area.resize(320, 160);
        QTRY_VERIFY(doc->firstBlock().layout()->lineCount() > 0);
        QCOMPARE(TextBlocks::existingLayout(doc->findBlockByNumber(150)), nullptr);
        QVERIFY(emojiInColour(doc->firstBlock()));

        // And at the end again, marked again.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(doc->lastBlock().layout()->lineCount() > 0);
        QVERIFY(emojiInColour(doc->lastBlock()));

        // One more line: the change the document reports is that line alone,
        // not the text between it and the lines marked as the view went.
        bar->setValue(0);
        QTRY_VERIFY(doc->firstBlock().layout()->lineCount() > 0);
        QList<std::pair<int, int>> changes;
        connect(doc, &QTextDocument::contentsChange, &area, [&changes](int position, int removed, int) {
            changes.append({position, removed});
        });
        const int end = doc->characterCount() - 1;
        QTextCursor at(doc);
        at.setPosition(end);
        at.insertText(QStringLiteral(u"\rone more 😀"));
        QCOMPARE(changes, (QList<std::pair<int, int>>{{end, 0}}));
    }

    // A new width takes no memory for each line the view does not lay out:
    // while the view clears its lines, the heap holds what it held before,
    // give or take a few bytes a line. Wherever the view is, it then lays out
    // and draws the lines it shows, each line with a layout of its own.
    void newWidthMakesNoLayoutPerLine_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("view at the top") << false;
        QTest::newRow("view at the end") << true;
    }
    void newWidthMakesNoLayoutPerLine()
    {
        QFETCH(bool, atEnd);
        constexpr int kLines = 3000;
        TextArea area;
        area.setMultiline(true);
        area.setReadOnly(true);
        area.resize(400, 160);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTextDocument* doc = area.document();
        QStringList lines;
        for (int i = 0; i < kLines; ++i)
            lines << (i % 2 ? QStringLiteral(u"שורה %1 😀").arg(i) : QStringLiteral("line %1").arg(i));
        QTextCursor(doc).insertText(lines.join(QLatin1Char('\r')));
        QScrollBar* bar = area.verticalScrollBar();
        bar->setValue(atEnd ? bar->maximum() : 0);
        const QTextBlock shown = atEnd ? doc->lastBlock() : doc->firstBlock();
        QTRY_VERIFY(shown.layout()->lineCount() > 0);

        const auto heap = [] { return qint64(mallinfo2().uordblks); };
        const qint64 before = heap();
        qint64 during = -1;
        connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, &area,
                [&] { during = qMax(during, heap()); });
        area.resize(300, 160);
        QVERIFY(during >= 0);
        QVERIFY2(during - before < 32 * kLines, qPrintable(QString::number((during - before) / kLines)));

        bar->setValue(atEnd ? bar->maximum() : 0);
        QTRY_VERIFY(shown.layout()->lineCount() > 0);
        QVERIFY(shown.layout()->lineAt(0).width() <= 300);
        QSet<const QTextLayout*> layouts;
        int withLayout = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (const QTextLayout* layout = TextBlocks::existingLayout(block)) {
                layouts.insert(layout);
                ++withLayout;
            }
        }
        QCOMPARE(layouts.size(), withLayout);
        QVERIFY2(withLayout < kLines / 10, qPrintable(QString::number(withLayout)));
    }

    // Each emoji, and each sequence of an emoji with a skin tone or of several
    // joined, is one glyph of the colour font, between Latin letters, digits,
    // blanks, '#' and '*' in the text font and Chinese in the CJK font, in every
    // font the windows draw text in. The colour font has glyphs for digits,
    // '#', '*' and the blank (parts of its keycaps) and must draw none of them.
    void emojiInColourFont_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("emoji");
        const QList<QPair<const char*, QString>> emoji = {
            {"grinning face", QStringLiteral(u"😀")},
            {"red heart", QStringLiteral(u"❤️")},
            {"thumbs up, skin tone", QStringLiteral(u"👍🏽")},
            {"technologist, skin tone", QStringLiteral(u"👩🏿‍💻")},
            {"family of three", QStringLiteral(u"👨‍👩‍👧")},
            {"family of four", QStringLiteral(u"👨‍👩‍👧‍👦")},
        };
        // One-line texts take the font they are given: labels, fields and
        // rows "System" and "SmallSystem", menus and boxes the default one.
        // Text areas take the named font: transcripts and typing fields
        // "SmallSystem", the room transcript DejaVu Sans, the console the
        // fixed-pitch font, the updates notes "System".
        const QList<QPair<const char*, const char*>> places = {
            {"one-line text", "System"},  {"one-line text", "SmallSystem"}, {"one-line text", "default"},
            {"text area", "SmallSystem"}, {"text area", "System"},          {"text area", "Lucida Grande"},
            {"text area", "Monaco"},
        };
        for (const auto& [where, font] : places)
            for (const auto& [name, text] : emoji)
                QTest::addRow("%s, %s, %s", name, where, font)
                    << QString::fromLatin1(where) << QString::fromLatin1(font) << text;
    }
    void emojiInColourFont()
    {
        QFETCH(QString, where);
        QFETCH(QString, font);
        QFETCH(QString, emoji);
        const QString before = QStringLiteral(u"Hello 123 你好 ");
        const QString after = QStringLiteral(u" 7#* ok");
        const auto placed = place(where, font, before + emoji + after);
        const QTextLayout& layout = placed->layout();
        const QString textFamily = placed->textFamily();
        QVERIFY(!textFamily.isEmpty());
        QVERIFY(textFamily != Fonts::emojiFamily());

        QList<Ink> drawn = glyphsOf(layout, int(before.size()), int(emoji.size()));
        drawn.removeIf([](const Ink& i) { return !i.inked; });
        QVERIFY2(drawn.size() == 1 && drawn.at(0).family == Fonts::emojiFamily() && drawn.at(0).glyph != 0,
                 qPrintable(QStringLiteral("the emoji is drawn as: ") + describe(drawn)));

        // Each letter, digit, blank, '#' and '*' is a glyph of the text family.
        const QString text = before + emoji + after;
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i).unicode() >= 0x80 || (i >= before.size() && i < before.size() + emoji.size()))
                continue;
            const QList<Ink> glyphs = glyphsOf(layout, i, 1);
            QVERIFY2(
                glyphs.size() == 1 && glyphs.at(0).family == textFamily && glyphs.at(0).glyph != 0,
                qPrintable(QStringLiteral("'%1' at %2 is drawn as: %3").arg(text.at(i)).arg(i).arg(describe(glyphs))));
        }
        const QList<Ink> chinese = glyphsOf(layout, 10, 2);
        QVERIFY2(chinese.size() == 2 && chinese.at(0).family.contains(QLatin1String("CJK")) &&
                     chinese.at(1).family == chinese.at(0).family,
                 qPrintable(describe(chinese)));
    }

    // An emoji sequence with a U+FE0F inside is one glyph of the colour font
    // wherever the program shows text: Qt, left to merge fonts, takes the
    // selector from another font and draws the sequence in pieces.
    void sequenceWithSelectorIsOneGlyph_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("sequence");
        for (const char* where : {"text area", "text area, DejaVu Sans", "one-line field", "label", "label, lines",
                                  "label, selectable", "list row", "list row, right", "list row, cut"})
            for (const auto& [name, sequence] : DrawnText::sequencesWithSelector())
                QTest::addRow("%s, %s", name, where) << QString::fromLatin1(where) << sequence;
    }
    void sequenceWithSelectorIsOneGlyph()
    {
        QFETCH(QString, where);
        QFETCH(QString, sequence);
        const QString after = QStringLiteral(" and the words after it go on");
        const auto widget = showing(where, QStringLiteral("ab ") + sequence + after);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        const QList<DrawnText::Run> runs = DrawnText::runsOf(widget.get());
        const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The letters before it are drawn, and a cut row ends in an ellipsis.
        QString drawn;
        for (const DrawnText::Run& run : runs)
            drawn += run.text;
        QVERIFY2(drawn.contains(QStringLiteral("ab ") + sequence), qPrintable(drawn));
        if (where.contains(QLatin1String("cut")))
            QVERIFY2(!drawn.contains(after) && drawn.contains(QChar(0x2026)), qPrintable(drawn));
        else
            QVERIFY2(drawn.contains(sequence + after), qPrintable(drawn));
    }

    // A line edit's emoji are marked through input-method events that commit
    // nothing: editing goes on as in an edit without them (text, caret,
    // selection, undo and redo, step by step), the marks follow the text, a
    // read-only edit stays read-only, and text being composed is left alone.
    void lineEditMarksLeaveEditingAlone()
    {
        const QString flag = QStringLiteral(u"🏳️‍🌈");
        QLineEdit marked, plain;
        Fonts::colourEmojiIn(&marked);
        const auto state = [](const QLineEdit& e) {
            return QStringList{e.text(), QString::number(e.cursorPosition()), e.selectedText(),
                               QString::number(e.isUndoAvailable()), QString::number(e.isRedoAvailable())};
        };
        const QList<std::function<void(QLineEdit&)>> steps = {
            [&](QLineEdit& e) { e.setText(QStringLiteral("ab ") + flag + QStringLiteral(" cd")); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Home); },
            [](QLineEdit& e) { QTest::keyClicks(&e, QStringLiteral("xyz")); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier); },
            [](QLineEdit& e) { QTest::keyClicks(&e, QStringLiteral("Q")); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_End); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Backspace); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier); },
            [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
            [](QLineEdit& e) { e.selectAll(); },
        };
        for (QLineEdit* e : {&marked, &plain}) {
            e->resize(300, 24);
            e->show();
            QVERIFY(QTest::qWaitForWindowExposed(e));
        }
        for (qsizetype i = 0; i < steps.size(); ++i) {
            steps.at(i)(marked);
            steps.at(i)(plain);
            QCOMPARE(state(marked), state(plain));
            const QString why = DrawnText::whyNotOneGlyph(DrawnText::runsOf(&marked), flag);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("after step %1: %2").arg(i).arg(why)));
        }

        // Text being composed stays, also when an input method commits a part
        // and goes on composing; what is committed is marked with the rest.
        marked.setText(QStringLiteral("ab ") + flag);
        marked.end(false);
        const auto drawnText = [&] {
            QString drawn;
            for (const DrawnText::Run& run : DrawnText::runsOf(&marked))
                drawn += run.text;
            return drawn;
        };
        QInputMethodEvent compose(QStringLiteral("ka"), {});
        QCoreApplication::sendEvent(&marked, &compose);
        QCOMPARE(drawnText(), QStringLiteral("ab ") + flag + QStringLiteral("ka"));
        QInputMethodEvent commitAndCompose(QStringLiteral("ki"), {});
        commitAndCompose.setCommitString(QStringLiteral(u"か"));
        QCoreApplication::sendEvent(&marked, &commitAndCompose);
        QCOMPARE(drawnText(), QStringLiteral("ab ") + flag + QStringLiteral(u"かki"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral(u"き"));
        QCoreApplication::sendEvent(&marked, &commit);
        QCOMPARE(marked.text(), QStringLiteral("ab ") + flag + QStringLiteral(u"かき"));
        QVERIFY(DrawnText::whyNotOneGlyph(DrawnText::runsOf(&marked), flag).isEmpty());

        // A read-only edit: marked, and still read-only.
        marked.setReadOnly(true);
        marked.setText(flag + QStringLiteral(" ro"));
        QVERIFY(marked.isReadOnly());
        QTest::keyClicks(&marked, QStringLiteral("no"));
        QCOMPARE(marked.text(), flag + QStringLiteral(" ro"));
        QVERIFY(DrawnText::whyNotOneGlyph(DrawnText::runsOf(&marked), flag).isEmpty());
    }

    // A menu's items and a tool button's caption, which a style draws, over
    // random texts of several scripts, directions, marks, '&' and emoji of
    // every kind (with a mnemonic mark or without), at several sizes (the
    // first text, at a size of its own, has its emoji after Hindi): each emoji is
    // one glyph of the colour font, every character is drawn once and as it
    // stands, and the widget makes room for the text as drawn.
    void styledTextsKeepEmojiWhole()
    {
        const QStringList words = {QStringLiteral("ab"),      QStringLiteral(u"Zoë"),     QStringLiteral(u"สวัสดี"),
                                   QStringLiteral(u"नमस्ते"),   QStringLiteral(u"مرحبا"),   QStringLiteral(u"שלום"),
                                   QStringLiteral(u"한국어"), QStringLiteral("<b>x</b>"), QStringLiteral("&"),
                                   QStringLiteral("&&"),      QStringLiteral(" "),        QStringLiteral(u"e\u0301")};
        QStringList emoji = {QStringLiteral(u"😀"), QStringLiteral(u"👍🏽"), QStringLiteral(u"👨‍👩‍👧"),
                             QStringLiteral(u"🇯🇵"), QStringLiteral(u"❤️")};
        for (const auto& [name, sequence] : DrawnText::sequencesWithSelector())
            emoji << sequence;
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QPixmap picture(32, 32);
        picture.fill(Qt::darkCyan);
        for (int round = 0; round < 40; ++round) {
            QString text;
            QStringList placed;
            if (round == 0) {
                placed = QStringList{QStringLiteral(u"🏳️‍🌈"), QStringLiteral(u"😀")};
                text = QStringLiteral(u"नमस्ते🏳️‍🌈 ab😀");
            }
            for (int pieces = round ? random.bounded(2, 8) : 0; pieces > 0; --pieces) {
                if (random.bounded(3) == 0) {
                    placed << emoji.at(random.bounded(emoji.size()));
                    text += placed.last();
                } else {
                    text += words.at(random.bounded(words.size()));
                }
            }
            QString caption = text;
            caption.replace(u'&', QLatin1String("&&"));
            if (round % 2)
                caption.prepend(u'&');
            const QString context = QStringLiteral("seed %1, round %2, \"%3\"").arg(seed).arg(round).arg(caption);

            QFont font = QApplication::font();
            font.setPixelSize(round ? 10 + round % 10 : 27); // texts fit on the screen
            QMenu menu;
            menu.setFont(font);
            Fonts::colourEmojiIn(&menu);
            QAction* item = menu.addAction(caption);
            menu.resize(menu.sizeHint());
            QToolButton button;
            button.setFont(font);
            Fonts::colourEmojiIn(&button);
            button.setToolButtonStyle(round % 3 ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
            button.setIcon(QIcon(picture));
            button.setText(caption);
            button.resize(button.sizeHint());
            for (QWidget* shown : {static_cast<QWidget*>(&menu), static_cast<QWidget*>(&button)}) {
                const QList<DrawnText::Run> runs = DrawnText::runsOf(shown);
                for (const QString& e : std::as_const(placed)) {
                    const QString why = DrawnText::whyNotOneGlyph(runs, e);
                    QVERIFY2(why.isEmpty(), qPrintable(context + QStringLiteral(": ") + why));
                }
                // Text without emoji is Qt's to draw.
                if (placed.isEmpty())
                    continue;
                QString drawn = DrawnText::textOf(runs);
                QString expected = text;
                std::sort(drawn.begin(), drawn.end());
                std::sort(expected.begin(), expected.end());
                QVERIFY2(drawn.remove(u' ') == expected.remove(u' '), qPrintable(context));
            }
            const qreal wanted = Fonts::lineWidth(menu.font(), text);
            QVERIFY2(menu.actionGeometry(item).width() > wanted, qPrintable(context));
            QVERIFY2(button.width() > wanted, qPrintable(context));
        }
    }

    // Every input method event replaces a line edit's formats with its own,
    // and input methods send events that compose, commit and format nothing
    // (ibus at focus-in and after each commit): the emoji stay marked.
    void lineEditMarksOutlastEmptyInputMethodEvents_data()
    {
        QTest::addColumn<bool>("commitFirst");
        QTest::newRow("at focus-in") << false;
        QTest::newRow("after a commit") << true;
    }
    void lineEditMarksOutlastEmptyInputMethodEvents()
    {
        QFETCH(bool, commitFirst);
        const QString flag = QStringLiteral(u"🏳️‍🌈");
        TextField field;
        field.resize(300, 28);
        field.setText(QStringLiteral("x") + flag);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        if (commitFirst) {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("y"));
            QCoreApplication::sendEvent(&field, &commit);
        }
        QInputMethodEvent empty;
        QCoreApplication::sendEvent(&field, &empty);
        QCOMPARE(field.text(), QStringLiteral("x") + flag + (commitFirst ? QStringLiteral("y") : QString()));
        const QString why = DrawnText::whyNotOneGlyph(DrawnText::runsOf(&field), flag);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A password field draws its dots alike whether it was made one before
    // or after its text was set, and again as text when it is turned back.
    void passwordDotsTakeNoEmojiMarks()
    {
        const QString text = QStringLiteral(u"ab😀cd");
        TextField before, after;
        before.setPassword(true);
        for (TextField* f : {&before, &after}) {
            f->resize(200, 28);
            f->setText(text);
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f));
        }
        after.grab();
        after.setPassword(true);
        QCOMPARE(after.grab().toImage(), before.grab().toImage());
        after.setPassword(false);
        QVERIFY(DrawnText::whyNotOneGlyph(DrawnText::runsOf(&after), QStringLiteral(u"😀")).isEmpty());
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
