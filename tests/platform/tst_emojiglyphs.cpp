// The colour emoji font's glyphs are PNG images. Each is decoded a few times
// at most, however many lines show it: a transcript that shows a stream of
// lines with emoji, scrolled back and made narrower, costs about what it
// would without emoji. And the emoji look as
// Qt draws them on its own, where nothing is kept: same places, same pixels.

#include "platform/controls.h"
#include "platform/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
// Glyphs loaded from the colour font, counted as Qt asks FreeType for them.
std::atomic<long> colourGlyphLoads{0};
} // namespace

// Qt's font engines call FreeType through here: the test program's own
// definition comes before the library's.
extern "C" __attribute__((visibility("default"))) FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph, FT_Int32 flags)
{
    using Load = FT_Error (*)(FT_Face, FT_UInt, FT_Int32);
    static const Load real = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "FT_Load_Glyph"));
    if (face && face->family_name && std::strcmp(face->family_name, "Noto Color Emoji") == 0)
        ++colourGlyphLoads;
    return real(face, glyph, flags);
}

namespace {
// Five emoji, each one glyph: a face, a thumb with a skin tone, a family
// joined by ZWJ, a flag and a heart with U+FE0F; and words enough that 600
// lines hold more text than views keep the shaping of.
QString lineWithEmoji(int i)
{
    return QStringLiteral(
               u"line %1 😀 of the burst 👍🏽 with words 👨‍👩‍👧 people type 🇯🇵 and ❤️")
               .arg(i) +
           QStringLiteral(" and then some more of the words that people type in a room when they have a lot to say")
               .repeated(3);
}

// A text area with the view's own geometry in reach.
class Area : public TextArea
{
public:
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
    using QPlainTextEdit::firstVisibleBlock;

    void appendOneATurn(int from, int count)
    {
        for (int i = from; i < from + count; ++i) {
            appendPlainText(lineWithEmoji(i));
            QCoreApplication::processEvents();
        }
    }
    void paintNow()
    {
        viewport()->repaint();
        QCoreApplication::processEvents();
    }
    // Scrolled from the first line to the last a page at a time, each page drawn.
    void scrollThrough()
    {
        QScrollBar* bar = verticalScrollBar();
        for (int v = 0; v <= bar->maximum() + bar->pageStep(); v += bar->pageStep()) {
            bar->setValue(v);
            paintNow();
        }
    }
};

std::unique_ptr<Area> shownArea(const QString& font)
{
    auto area = std::make_unique<Area>();
    area->setMultiline(true);
    area->setReadOnly(true);
    area->setFocusPolicy(Qt::NoFocus); // no focus ring, no caret: the text alone
    area->setFontNamed(font);
    area->resize(620, 400);
    area->show();
    return area;
}

// What Qt itself draws for the lines a view shows, where nothing is kept from
// one drawing to the next: each block laid out anew in a layout of its own,
// with the view's formats and line widths, and drawn where the view draws it.
QImage drawnByQt(Area& area)
{
    QImage image(area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(area.viewport()->palette().color(QPalette::Base));
    QPainter p(&image);
    p.setPen(area.palette().color(QPalette::Text));
    const QTextDocument* doc = area.document();
    for (QTextBlock block = area.firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF where = area.blockBoundingGeometry(block).translated(area.contentOffset());
        if (where.top() > image.height())
            break;
        const QTextLayout* shown = block.layout();
        QTextLayout own(block.text(), doc->defaultFont(), area.viewport());
        own.setTextOption(doc->defaultTextOption());
        own.setFormats(shown->formats());
        own.beginLayout();
        for (int i = 0; i < shown->lineCount(); ++i) {
            QTextLine line = own.createLine();
            line.setLineWidth(shown->lineAt(i).width());
            line.setPosition(shown->lineAt(i).position());
        }
        own.endLayout();
        own.draw(&p, where.topLeft());
    }
    return image;
}

// The pixels where two images differ.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* l = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* r = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differ += l[col] != r[col];
    }
    return differ;
}
} // namespace

class TestEmojiGlyphs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Fonts::setUpApplication();
        if (!QFontDatabase::families().contains(Fonts::emojiFamily()))
            QSKIP("the colour emoji font is not installed");
    }

    // A transcript showing lines as they come, as a room does, hundreds of
    // them (more than the lines whose shaping views keep), scrolled back
    // through, made narrower and scrolled again: each emoji's glyph is decoded
    // a few times in all. Before, every line laid out or drawn decoded each of
    // its emoji again.
    void transcriptDecodesEachGlyphAFewTimes_data()
    {
        QTest::addColumn<QString>("font");
        for (const char* font : {"SmallSystem", "Lucida Grande", "Monaco"})
            QTest::newRow(font) << QString::fromLatin1(font);
    }
    void transcriptDecodesEachGlyphAFewTimes()
    {
        QFETCH(QString, font);
        const auto area = shownArea(font);
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        const long before = colourGlyphLoads;
        area->appendOneATurn(0, 40);
        const long first = colourGlyphLoads - before;
        area->appendOneATurn(40, 560);
        area->scrollThrough();
        area->resize(540, 400);
        area->paintNow();
        area->scrollThrough();
        area->resize(700, 400);
        area->paintNow();
        // Each glyph measured once, and drawn once at each of the few
        // sub-pixel places Qt draws glyphs at (its bounds, then its image).
        const long all = colourGlyphLoads - before;
        QVERIFY2(all <= 5 * 10,
                 qPrintable(QStringLiteral("%1 loads for the first 40 lines, %2 for all").arg(first).arg(all)));
    }

    // The glyphs' sizes are kept while text is laid out, never while it is
    // drawn (Qt would draw kept bitmaps at the font's own size, far too
    // large): what a view shows is, pixel for pixel, what Qt draws for the
    // same lines with nothing kept. At several fonts; after the lines whose
    // shaping was dropped are shown again; after a new width.
    void emojiDrawnAsQtDrawsThem_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("state");
        for (const char* font : {"SmallSystem", "System", "Lucida Grande", "Monaco"})
            for (const char* state : {"at the end", "scrolled back to the top", "narrower"})
                QTest::addRow("%s, %s", font, state) << QString::fromLatin1(font) << QString::fromLatin1(state);
    }
    void emojiDrawnAsQtDrawsThem()
    {
        QFETCH(QString, font);
        QFETCH(QString, state);
        const auto area = shownArea(font);
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        area->appendOneATurn(0, state == QLatin1String("at the end") ? 60 : 600);
        if (state == QLatin1String("scrolled back to the top"))
            area->verticalScrollBar()->setValue(0);
        if (state == QLatin1String("narrower"))
            area->resize(300, 400);
        area->paintNow();
        const QImage shown = area->viewport()->grab().toImage();
        const QImage qt = drawnByQt(*area);
        const int differ = differingPixels(shown, qt);
        if (differ) {
            shown.save(QStringLiteral("/tmp/emojiglyphs-shown.png"));
            qt.save(QStringLiteral("/tmp/emojiglyphs-qt.png"));
        }
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels differ (see /tmp/emojiglyphs-*.png)").arg(differ)));
    }
};

QTEST_MAIN(TestEmojiGlyphs)
#include "tst_emojiglyphs.moc"
