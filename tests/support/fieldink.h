#pragma once

// Text fields as a user sees them: drawn, not read. A field can hold its text
// and still show none of it, or only a sliver, so the tests that need to know
// paint the field and look for the ink of its text, and compare it with the
// same text drawn alone in the field's font.

#include "platform/fonts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextLine>
#include <QWidget>
#include <QtMath>

namespace FieldInk {

// Where the dark pixels of an image are, inside a rectangle.
struct Ink
{
    QRect box; // null when there is none
    int pixels = 0;
};

inline bool dark(QRgb p)
{
    return qGray(p) < 128;
}

inline Ink inkIn(const QImage& image, const QRect& area)
{
    Ink ink;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (dark(image.pixel(x, y))) {
                ++ink.pixels;
                ink.box |= QRect(x, y, 1, 1);
            }
    return ink;
}

// The ink of text drawn alone in a font, dark on white, as the text areas draw
// it: the emoji in the colour font; its box is relative to the top left corner
// of the text's line (the line's top, the pen's start).
inline Ink inkOf(const QString& text, const QFont& fieldFont)
{
    // Every property named: a painter takes what a font leaves unset from the
    // image, not from the field.
    const QFontInfo info(fieldFont);
    QFont font(info.family());
    font.setPixelSize(info.pixelSize());
    font.setBold(info.bold());
    font = Fonts::withColourEmoji(font);
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QList<QTextLayout::FormatRange> emoji;
    for (const Fonts::Range& r : Fonts::emojiRanges(text)) {
        QTextLayout::FormatRange range;
        range.start = r.start;
        range.length = r.length;
        range.format.setFontFamilies(QStringList{Fonts::emojiFamily()});
        emoji.append(range);
    }
    layout.setFormats(emoji);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QPoint pen(10, qCeil(line.height()) + fm.height());
    QImage image(qCeil(line.naturalTextWidth()) + 20, qCeil(line.height()) * 2 + fm.height() * 2,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setPen(Qt::black);
        layout.draw(&p, QPointF(pen.x(), pen.y() - line.ascent()));
    }
    Ink ink = inkIn(image, image.rect());
    ink.box.translate(-pen.x(), -(pen.y() - fm.ascent()));
    return ink;
}

// The height of the ink of text drawn alone in a font.
inline int inkHeightOf(const QString& text, const QFont& fieldFont)
{
    return inkOf(text, fieldFont).box.height();
}

inline QImage picture(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window shows where the widget stands: its own drawing and whatever
// of its window's other controls lies over it.
inline QImage pictureInWindow(QWidget* w)
{
    QWidget* top = w->window();
    const QImage whole = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return whole.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
}

// What the screen holds where the widget stands, once what is waiting has been
// painted: what the widget drew when it last painted, and what its window
// moved there, which a grab (drawn anew) never shows. A widget that scrolls by
// moving its pixels and painting only what came into sight is seen here as a
// user sees it.
inline QImage pictureOnScreen(QWidget* w)
{
    QApplication::processEvents();
    QApplication::processEvents();
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    QScreen* screen = top->screen();
    return screen->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Makes fontconfig take the given family for sans-serif in this process: a
// private configuration that reads the system's and prefers the family, named
// in FONTCONFIG_FILE. Call it before the application object is made (the
// fonts are read once). An empty family leaves the system's as it is.
inline void preferSansSerif(const QByteArray& family)
{
    if (family.isEmpty())
        return;
    const QString folder =
        QDir::temp().filePath(QStringLiteral("kavo-fonts-%1").arg(QString::number(QCoreApplication::applicationPid())));
    QDir().mkpath(folder);
    QFile conf(QDir(folder).filePath(QStringLiteral("fonts.conf")));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    conf.write(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "  <match target=\"pattern\">\n    <test qual=\"any\" name=\"family\"><string>sans-serif</string></test>\n"
        "    <edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>" +
        QString::fromUtf8(family).toHtmlEscaped().toUtf8() + "</string></edit>\n  </match>\n</fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", conf.fileName().toLocal8Bit());
}

// A font named as the tests name them: "system" (the one given), a family at
// the given font's size ("Noto Sans"), or a family at a size ("Noto Sans 16px").
inline QFont fontFor(const QString& name, const QFont& system)
{
    if (name == QLatin1String("system"))
        return system;
    QFont f = system;
    const QStringList parts = name.split(QLatin1Char(' '));
    const bool sized = parts.last().endsWith(QLatin1String("px"));
    f.setFamilies({sized ? parts.mid(0, parts.size() - 1).join(QLatin1Char(' ')) : name});
    if (sized)
        f.setPixelSize(parts.last().chopped(2).toInt());
    return f;
}

// The runs of rows with ink inside a rectangle, top to bottom: one per line of
// text drawn there, since a line's ink never reaches the next line's.
inline QList<Ink> inkBands(const QImage& image, const QRect& area)
{
    QList<Ink> bands;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Ink row = inkIn(image, QRect(area.left(), y, area.width(), 1));
        if (row.pixels == 0)
            continue;
        if (bands.isEmpty() || bands.last().box.bottom() != y - 1)
            bands.append(Ink());
        bands.last().box |= row.box;
        bands.last().pixels += row.pixels;
    }
    return bands;
}

// The text of each line a field's text is laid out in, blanks at the ends
// dropped; a block the view has not laid out counts as one line.
inline QStringList laidOutLines(const QPlainTextEdit* f)
{
    QStringList lines;
    for (QTextBlock block = f->document()->firstBlock(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) {
            lines << block.text().trimmed();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()).trimmed();
    }
    return lines;
}

// Saves a picture as name.png (anything but letters, digits, + and - in the
// name made _) in the folder $KAVO_TEST_PICTURES names, when it is set: a
// picture to look at.
inline void keepPicture(const QImage& image, QString name)
{
    const QString folder = qEnvironmentVariable("KAVO_TEST_PICTURES");
    if (folder.isEmpty())
        return;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9+-]+")), QStringLiteral("_"));
    image.save(QDir(folder).filePath(name + QLatin1String(".png")));
}

// The line of a field's text with the given number, counted as its scroll bar
// counts them (the lines its text is laid out in); invalid when there is none.
inline QTextLine laidOutLine(const QPlainTextEdit* f, int number)
{
    const QTextBlock block = f->document()->findBlockByLineNumber(number);
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    const int in = number - block.firstLineNumber();
    if (!layout || in < 0 || in >= layout->lineCount())
        return QTextLine();
    return layout->lineAt(in);
}

// The field, which has the focus, shows between least and most lines of its
// text (or all there are), each whole: the last lines of the text, the last at
// the bottom of the box, or, when first is 0 or more, the lines from that one
// on, the last shown at the bottom. A whole text of fewer lines than most may
// start at the top instead. Lines may differ in height (a line holding
// Chinese or an emoji is as tall as that font's line): each is compared with
// its own text drawn alone, and what is left under the last is reckoned from
// that line as laid out. The picture is saved as name.png in
// $KAVO_TEST_PICTURES when that is set.
inline void verifyLinesShown(QPlainTextEdit* f, int first, int least, int most, const QString& name)
{
    QTRY_VERIFY2(f->hasFocus(), "the field has the focus");
    QApplication::processEvents();
    const QStringList text = laidOutLines(f);
    const int lines = text.size();

    // Without the caret, which a field without the focus does not draw (a
    // caret in text of both directions has a mark beside it).
    f->clearFocus();
    const QImage seen = pictureInWindow(f);
    f->setFocus(Qt::OtherFocusReason);
    keepPicture(seen, name);

    // Inside the frame, beside a scroll bar.
    const int frame = f->frameWidth();
    const QRect inside(f->viewport()->x(), frame, f->viewport()->width(), f->height() - 2 * frame);
    // A glyph drawn in light strokes (a Chinese character at a small size) can
    // leave a row without dark ink inside its line: bands a row apart that
    // together are no taller than a line are one line.
    qreal tallest = 0;
    for (QTextBlock block = f->document()->firstBlock(); block.isValid(); block = block.next())
        if (const QTextLayout* layout = block.layout())
            for (int i = 0; i < layout->lineCount(); ++i)
                tallest = qMax(tallest, layout->lineAt(i).height());
    QList<Ink> bands;
    for (const Ink& band : inkBands(seen, inside)) {
        if (!bands.isEmpty() && band.box.top() - bands.last().box.bottom() <= 2 &&
            band.box.bottom() - bands.last().box.top() + 1 <= tallest) {
            bands.last().box |= band.box;
            bands.last().pixels += band.pixels;
        } else {
            bands.append(band);
        }
    }
    const QFont font = f->font();
    QString where = QStringLiteral("field %1x%2, font %3 %4 px, ink rows")
                        .arg(f->width())
                        .arg(f->height())
                        .arg(QFontInfo(font).family())
                        .arg(QFontInfo(font).pixelSize());
    for (const Ink& band : bands)
        where += QStringLiteral(" %1..%2").arg(band.box.top()).arg(band.box.bottom());

    const int available = first < 0 ? lines : lines - first;
    QVERIFY2(bands.size() >= qMin(available, least) && bands.size() <= qMin(available, most),
             qPrintable(QStringLiteral("%1 lines of ink, not %2 to %3: ")
                            .arg(bands.size())
                            .arg(qMin(available, least))
                            .arg(qMin(available, most)) +
                        where));
    // The number of the line at the bottom.
    const int bottom = first < 0 ? lines - 1 : first + int(bands.size()) - 1;
    // Counted from the bottom, each band is the whole of its line: as tall and
    // as wide as the line's text drawn alone, and clear of the box's edges.
    for (int i = 0; i < bands.size(); ++i) {
        const Ink& band = bands.at(bands.size() - 1 - i);
        const QString& line = text.at(bottom - i);
        const Ink alone = inkOf(line, font);
        const QString which = QStringLiteral("line \"%1\" (alone %2x%3 px) is drawn %4x%5 px: ")
                                  .arg(line)
                                  .arg(alone.box.width())
                                  .arg(alone.box.height())
                                  .arg(band.box.width())
                                  .arg(band.box.height());
        QVERIFY2(band.box.top() > inside.top() && band.box.bottom() < inside.bottom(),
                 qPrintable(QStringLiteral("the ink touches the edge of the box: ") + which + where));
        QVERIFY2(qAbs(band.box.height() - alone.box.height()) <= 1,
                 qPrintable(QStringLiteral("the line is cut: ") + which + where));
        // Spaces between scripts are shaped a pixel or two apart in a long line.
        QVERIFY2(qAbs(band.box.width() - alone.box.width()) <= 2 + alone.box.width() / 80,
                 qPrintable(QStringLiteral("not the line expected there: ") + which + where));
    }
    // A text shorter than the box holds starts at its top.
    if (bands.size() < most && first <= 0 && bands.size() == lines)
        return;
    // The last line shown meets the bottom: below its ink there is what its
    // line leaves under the ink of that text, and a margin, not room for more.
    const Ink last = inkOf(text.at(bottom), font);
    const QTextLine laidOut = laidOutLine(f, bottom);
    const int inkBelowBaseline = last.box.bottom() - QFontMetrics(font).ascent();
    const int lineBelowBaseline =
        laidOut.isValid() ? qRound(laidOut.height() - laidOut.ascent()) : qCeil(QFontMetricsF(font).descent());
    const int underInk = lineBelowBaseline - 1 - inkBelowBaseline;
    const int below = inside.bottom() - bands.last().box.bottom() - underInk;
    QVERIFY2(below <= 4, qPrintable(QStringLiteral("%1 empty rows below the last line: ").arg(below) + where));
}

// The field, which has the focus, shows the given number of lines of its text
// (or all there are), each whole, the last of the text at the bottom of the
// box. The picture is saved as name.png in $KAVO_TEST_PICTURES when that is set.
inline void verifyWholeLines(QPlainTextEdit* f, int shown, const QString& name)
{
    verifyLinesShown(f, -1, shown, shown, name);
}

} // namespace FieldInk
