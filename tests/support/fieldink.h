#pragma once

// Text fields as a user sees them: drawn, not read. A field can hold its text
// and still show none of it, or only a sliver, so the tests that need to know
// paint the field and look for the ink of its text, and compare it with the
// same text drawn alone in the field's font.

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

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

// The ink of text drawn alone in a font, dark on white; its box is relative to
// the top left corner of the text's line (the line's top, the pen's start).
inline Ink inkOf(const QString& text, const QFont& fieldFont)
{
    // Every property named: a painter takes what a font leaves unset from the
    // image, not from the field.
    const QFontInfo info(fieldFont);
    QFont font(info.family());
    font.setPixelSize(info.pixelSize());
    font.setBold(info.bold());
    const QFontMetrics fm(font);
    const QPoint pen(10, fm.height());
    QImage image(fm.horizontalAdvance(text) + 20, fm.height() * 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(pen, text);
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

} // namespace FieldInk
