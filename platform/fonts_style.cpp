// Emoji whole in the texts a style draws from a plain string: the items of a
// menu and the captions of tool buttons. Qt's styles draw those with QPainter,
// whose fonts are merged (see fonts.h), so a sequence with a U+FE0F inside
// comes out in pieces. The widgets are given a proxy of the application's
// style that draws such texts itself, where the style would put them and in
// its font and colour, and makes room for them; every other text and every
// other part of the widget is the style's own.

#include "platform/fonts.h"

#include "platform/graphemes.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <cmath>

namespace Fonts {
namespace {
// A caption as it is shown: with mnemonic marks, "&&" is an '&' and a single
// '&' marks the character after it, which is underlined where the style shows
// marks (as QPainter::drawText reads Qt::TextShowMnemonic and
// Qt::TextHideMnemonic). The whole character: an emoji split by a format is
// shaped in pieces.
struct Caption
{
    QString text;
    QList<QTextLayout::FormatRange> underlined;
};

Caption shownCaption(const QString& caption, bool marks, bool showMarks)
{
    Caption shown;
    if (!marks) {
        shown.text = caption;
        return shown;
    }
    shown.text.reserve(caption.size());
    QList<int> marked;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (++i == caption.size())
                break;
            if (caption.at(i) != u'&' && showMarks)
                marked.append(int(shown.text.size()));
        }
        shown.text.append(caption.at(i));
    }
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    for (const int at : std::as_const(marked))
        shown.underlined.append({at, int(Graphemes::characterEnd(shown.text, at)) - at, underline});
    return shown;
}

bool hasEmoji(const Caption& shown)
{
    return !emojiRanges(shown.text).isEmpty();
}

// Where a style draws text: each text item, with the painter's pen and font
// at the time, and where it starts on the baseline in the coordinates the
// painter started with.
struct TextSpot
{
    QPointF baseline;
    qreal width = 0;
    QFont font;
    QPen pen;
};

class SpotEngine final : public QPaintEngine
{
public:
    SpotEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyPen)
            pen = state.pen();
        if (state.state() & DirtyTransform)
            transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        spots.append({transform.map(at), item.width(), item.font(), pen});
    }
    Type type() const override { return User; }

    QList<TextSpot> spots;

private:
    QPen pen;
    QTransform transform;
};

// A device that draws nothing and measures as `like` does, so that fonts
// come out the same size on it, but for its pixels: one to a unit of the
// painter's coordinates.
class SpotDevice final : public QPaintDevice
{
public:
    explicit SpotDevice(const QPaintDevice* like) : like(like) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable SpotEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return like->width();
        case PdmHeight:
            return like->height();
        case PdmWidthMM:
            return like->widthMM();
        case PdmHeightMM:
            return like->heightMM();
        case PdmNumColors:
            return like->colorCount();
        case PdmDepth:
            return like->depth();
        case PdmDpiX:
            return like->logicalDpiX();
        case PdmDpiY:
            return like->logicalDpiY();
        case PdmPhysicalDpiX:
            return like->physicalDpiX();
        case PdmPhysicalDpiY:
            return like->physicalDpiY();
        case PdmDevicePixelRatio:
            return 1; // the spots in the painter's own coordinates, not in pixels
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QPaintDevice* like;
};

class EmojiStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // A tool button's caption, and any other text a style draws through here.
    void drawItemText(QPainter* p, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        const Caption shown =
            shownCaption(text, flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic), !(flags & Qt::TextHideMnemonic));
        if (!hasEmoji(shown)) {
            QProxyStyle::drawItemText(p, rect, flags, palette, enabled, text, role);
            return;
        }
        const int layoutFlags = flags & ~(Qt::TextShowMnemonic | Qt::TextHideMnemonic);
        p->save();
        if (role != QPalette::NoRole)
            p->setPen(QPen(palette.brush(role), p->pen().widthF()));
        if (!enabled && proxy()->styleHint(SH_EtchDisabledText)) {
            const QPen pen = p->pen();
            p->setPen(palette.light().color());
            drawText(*p, rect.adjusted(1, 1, 1, 1), layoutFlags, shown.text, shown.underlined);
            p->setPen(pen);
        }
        drawText(*p, rect, layoutFlags, shown.text, shown.underlined);
        p->restore();
    }

    // A menu item's text: the styles draw it straight with QPainter. The
    // item is drawn by the style with its text left out (the shortcut
    // kept), and the text where the style draws a text of letters, in the
    // font and colour it draws them in (an etched shadow included): from
    // where one letter and four begin alike, to where they end alike, or
    // about where they are centred.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        const qsizetype tab = item->text.indexOf(u'\t');
        const Caption shown = shownCaption(item->text.left(tab < 0 ? item->text.size() : tab), true,
                                           proxy()->styleHint(SH_UnderlineShortcut, item, widget));
        if (!hasEmoji(shown)) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        const QList<TextSpot> one = spotsOf(*item, QStringLiteral("X"), *p, widget);
        const QList<TextSpot> four = spotsOf(*item, QStringLiteral("XXXX"), *p, widget);
        QStyleOptionMenuItem rest(*item);
        rest.text = tab < 0 ? QString() : item->text.mid(tab);
        QProxyStyle::drawControl(element, &rest, p, widget);
        p->save();
        for (qsizetype i = 0; i < one.size(); ++i) {
            const TextSpot& at = one.at(i);
            const qreal start = at.baseline.x();
            const qreal end = start + at.width;
            const qreal width = lineWidth(at.font, shown.text);
            qreal x = start;
            if (i < four.size() && qAbs(four.at(i).baseline.x() - start) >= 0.5) {
                const qreal fourEnd = four.at(i).baseline.x() + four.at(i).width;
                x = qAbs(fourEnd - end) < 0.5 ? end - width : (start + end - width) / 2;
            }
            p->setFont(at.font);
            p->setPen(at.pen);
            drawLine(*p, QPointF(x, at.baseline.y()), shown.text, shown.underlined);
        }
        p->restore();
    }

    // Room for the emoji as they are drawn: the widgets measure a text in
    // pieces, which may be narrower than one glyph of the colour font.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize wanted = size;
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option); item && type == CT_MenuItem) {
            const Caption shown = shownCaption(item->text.section(u'\t', 0, 0), true, false);
            if (hasEmoji(shown)) {
                QFont font = item->font;
                if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
                    font.setBold(true);
                wanted.setWidth(qMax(wanted.width(), int(std::ceil(lineWidth(font, shown.text)))));
            }
        } else if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
                   button && type == CT_ToolButton && button->toolButtonStyle != Qt::ToolButtonIconOnly) {
            const Caption shown = shownCaption(button->text, true, false);
            if (hasEmoji(shown)) {
                const int measured = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
                const int drawn = int(std::ceil(lineWidth(button->font, shown.text)));
                // QToolButton adds a blank on either side of its text.
                const int blanks = 2 * button->fontMetrics.horizontalAdvance(u' ');
                if (button->toolButtonStyle == Qt::ToolButtonTextUnderIcon)
                    wanted.setWidth(qMax(wanted.width(), drawn + blanks));
                else if (drawn > measured)
                    wanted.rwidth() += drawn - measured;
            }
        }
        return QProxyStyle::sizeFromContents(type, option, wanted, widget);
    }

private:
    // Where the style draws an item with this text, drawn aside.
    QList<TextSpot> spotsOf(const QStyleOptionMenuItem& item, const QString& text, const QPainter& like,
                            const QWidget* widget) const
    {
        QStyleOptionMenuItem probe(item);
        probe.text = text;
        SpotDevice device(like.device());
        QPainter p(&device);
        p.setFont(like.font());
        p.setPen(like.pen());
        p.setLayoutDirection(like.layoutDirection());
        QProxyStyle::drawControl(CE_MenuItem, &probe, &p, widget);
        p.end();
        return device.engine.spots;
    }
};

// The proxy of the application's style, one for each style the application
// has had. Each is an instance of its own (a proxy takes its base style for
// its own, and would turn the application's into a proxy of itself). They
// are kept to the end of the process, as widgets hold them.
QStyle* emojiStyle()
{
    static QHash<QString, QStyle*> styles;
    const QString name = QApplication::style()->name();
    QStyle*& style = styles[name];
    if (!style)
        style = new EmojiStyle(QStyleFactory::create(name));
    return style;
}

// A widget without a style of its own takes the proxy.
void useEmojiStyle(QWidget* w)
{
    if (w && qobject_cast<QApplication*>(QCoreApplication::instance()) && w->style() == QApplication::style())
        w->setStyle(emojiStyle());
}
} // namespace

void colourEmojiIn(QMenu* menu)
{
    useEmojiStyle(menu);
}

void colourEmojiIn(QToolButton* button)
{
    useEmojiStyle(button);
}
} // namespace Fonts
