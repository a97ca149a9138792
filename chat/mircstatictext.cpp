#include "chat/mircstatictext.h"

#include "chat/mirccolormodule.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

mIRCStaticText::mIRCStaticText(QWidget* parent) : Canvas(parent) {}

void mIRCStaticText::setText(const QString& text)
{
    InternalText = text;
    update();
}

void mIRCStaticText::Event_Paint(QPainter& g)
{
    g.setFont(Fonts::named(QStringLiteral("System"), 11));
    g.setPen(palette().color(QPalette::WindowText));
    if (mIRCColorModule::HasmIRCStyles(InternalText)) {
        mIRCPainterGraphics graphics(g, width());
        mIRCColorModule::rendermIRCColors(InternalText, graphics, 0, kBaseline, displayColors && displayColors());
    } else if (!InternalText.isEmpty()) {
        drawWrapped(g, InternalText);
    }
}

void mIRCStaticText::drawWrapped(QPainter& g, const QString& text) const
{
    // The text is one line of words: a line break in it is a blank, so the
    // words after it are not pushed out of the bar, nor glued to those before.
    const QString line = LineBreaks::asOneLine(text);
    QTextLayout layout(line, g.font(), g.device());
    const QList<QTextLayout::FormatRange> emoji = Fonts::emojiFormats(line);
    if (!emoji.isEmpty())
        Fonts::loadColourFontFor(g.font());
    layout.setFormats(emoji);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The first line's baseline is the bar's: placed by the line's own ascent,
    // which a fallback font with a taller line (Noto CJK's) makes larger than
    // the bar font's, the letters keep their place and descenders stay inside.
    qreal y = 0;
    bool first = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width()));
        if (first)
            y = kBaseline - line.ascent();
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y - line.height() > height())
            break;
    }
    layout.endLayout();
    layout.draw(&g, QPointF(0, 0));
}
