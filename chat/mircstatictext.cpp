#include "chat/mircstatictext.h"

#include "chat/mirccolormodule.h"
#include "platform/fonts.h"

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
    // Line breaks in the text are drawn as breaks; everything else is text.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(shown, g.font(), g.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal ascent = QFontMetricsF(g.font(), g.device()).ascent();
    qreal y = kBaseline - ascent;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width()));
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y - line.height() > height())
            break;
    }
    layout.endLayout();
    layout.draw(&g, QPointF(0, 0));
}
