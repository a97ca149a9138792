// The letters of the languages people chat in have glyphs on this system: no
// Chinese, Japanese, Korean, Thai, Devanagari or emoji text shows as boxes in
// the fonts the windows use. The run command installs the fonts that cover them.

#include "platform/fonts.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>
#include <algorithm>

class TestFonts : public QObject
{
    Q_OBJECT
private slots:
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
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
