// Emoji whole in the texts Qt lays out itself (line edits, labels) and in the
// one-line texts the program draws: each emoji in the colour font alone, as
// the text areas' highlighter lays it out (see fonts.h).

#include "platform/fonts.h"

#include "platform/glyphmetrics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextOption>

namespace Fonts {
namespace {
// Lays text out in f with its emoji formats: one line unless width is given,
// then lines of that width; each line placed below the one before.
void layOut(QTextLayout& layout, const QList<QTextLayout::FormatRange>& formats, qreal width = -1)
{
    if (!formats.isEmpty())
        loadColourFontFor(layout.font());
    layout.setFormats(formats);
    // Measured in the kept glyph sizes, and drawn from the glyphs shaped
    // here: a layout that drops them shapes the text again to draw it, and
    // asks the colour font's sizes outside the kept time.
    layout.setCacheEnabled(true);
    const GlyphMetrics::Kept kept;
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width >= 0)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QTextOption oneLineOption(Qt::LayoutDirection direction)
{
    // As QPainter::drawText lays out a line from a point: in the painter's
    // direction, from the left.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    return option;
}

// Qt's line edit lays out its text itself; the only way in to its layout is
// an input method's event, whose text formats may reach before the text it
// composes. An event that composes and commits nothing, with formats that
// reach back over the whole text, marks the emoji and changes nothing else:
// neither the text, the caret nor the undo history.
class LineEditEmoji : public QObject
{
public:
    explicit LineEditEmoji(QLineEdit* edit) : QObject(edit), edit(edit)
    {
        setObjectName(QStringLiteral("colourEmoji"));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this] { mark(); });
        mark();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The dots of a password take no marks: a field that turns to
        // dots, or back, is marked again before it is drawn.
        if (e->type() == QEvent::Paint && edit->echoMode() != markedFor)
            mark();
        // The edit lays its text out again in a new font, with its marks.
        if (e->type() == QEvent::FontChange && marked)
            loadColourFontFor(edit->font());
        if (e->type() != QEvent::InputMethod || marking || handing)
            return false;
        // An input method that composes shows its own formats; the emoji are
        // marked again once its text is committed.
        auto* im = static_cast<QInputMethodEvent*>(e);
        composing = !im->preeditString().isEmpty();
        if (composing)
            return false;
        // Every input method event replaces the edit's formats with its own,
        // and input methods send events with none at all (ibus at focus-in
        // and after each commit): the event is handed on here, and the
        // emoji marked again after it.
        handing = true;
        static_cast<QObject*>(edit)->event(im);
        handing = false;
        mark();
        return true;
    }

private:
    void mark()
    {
        // An input method's event clears an edit that echoes on edit only.
        if (composing || marking || edit->echoMode() == QLineEdit::PasswordEchoOnEdit)
            return;
        markedFor = edit->echoMode();
        // The dots of a password are not marked (and lose marks they had).
        const QString text = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
        QList<QInputMethodEvent::Attribute> attributes;
        const int caret = edit->cursorPosition();
        for (const QTextLayout::FormatRange& r : emojiFormats(text))
            attributes.append({QInputMethodEvent::TextFormat, r.start - caret, r.length, r.format});
        if (attributes.isEmpty() && !marked)
            return;
        // An empty format list clears the marks of a text that had emoji.
        if (attributes.isEmpty())
            attributes.append({QInputMethodEvent::TextFormat, 0, 0, QTextFormat()});
        else
            loadColourFontFor(edit->font());
        marked = attributes.size() > 1 || attributes.first().length > 0;
        // A read-only edit ignores input methods.
        const bool readOnly = edit->isReadOnly();
        marking = true;
        if (readOnly)
            edit->setReadOnly(false);
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(edit, &event);
        if (readOnly)
            edit->setReadOnly(true);
        marking = false;
    }

    QLineEdit* edit;
    QLineEdit::EchoMode markedFor = QLineEdit::Normal;
    bool composing = false;
    bool marking = false;
    bool handing = false;
    bool marked = false;
};

// A label that is not selectable draws its plain text with QPainter, whose
// fonts are merged: a label with emoji is drawn here instead, as QLabel
// draws it, but for the emoji. A selectable one keeps a document.
class LabelEmoji : public QObject
{
public:
    explicit LabelEmoji(QLabel* label) : QObject(label)
    {
        setObjectName(QStringLiteral("colourEmoji"));
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        auto* label = static_cast<QLabel*>(watched);
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse) {
            // Its document comes with the selection: marked from the first
            // paint on, the text already there included.
            colourEmojiIn(label->findChild<QTextDocument*>());
            return false;
        }
        if (label->textFormat() != Qt::PlainText || label->frameShape() != QFrame::NoFrame)
            return false;
        const QString text = label->text();
        if (emojiFormats(text).isEmpty())
            return false;
        draw(*label, text);
        return true;
    }

private:
    static void draw(QLabel& label, const QString& text)
    {
        QRect box = label.contentsRect();
        box.adjust(label.margin(), label.margin(), -label.margin(), -label.margin());
        box.setLeft(box.left() + qMax(0, label.indent()));
        QStyleOption style;
        style.initFrom(&label);
        QPainter p(&label);
        p.setFont(label.font());
        p.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        p.setPen(style.palette.color(label.foregroundRole()));
        drawText(p, box, int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0), text);
    }
};
} // namespace

QList<QTextLayout::FormatRange> emojiFormats(const QString& text)
{
    QList<QTextLayout::FormatRange> formats;
    const QList<Range> ranges = emojiRanges(text);
    if (ranges.isEmpty())
        return formats;
    const QTextCharFormat emoji = emojiFormat();
    for (const Range& r : ranges)
        formats.append({r.start, r.length, emoji});
    return formats;
}

void drawLine(QPainter& p, const QPointF& baseline, const QString& text, const QList<QTextLayout::FormatRange>& over)
{
    QList<QTextLayout::FormatRange> formats = emojiFormats(text);
    if (formats.isEmpty() && over.isEmpty()) {
        p.drawText(baseline, text);
        return;
    }
    formats.append(over);
    QTextLayout layout(text, p.font(), p.device());
    layout.setTextOption(oneLineOption(p.layoutDirection()));
    layOut(layout, formats);
    layout.draw(&p, QPointF(baseline.x(), baseline.y() - layout.lineAt(0).ascent()));
}

void drawText(QPainter& p, const QRectF& box, int flags, const QString& text,
              const QList<QTextLayout::FormatRange>& over)
{
    QList<QTextLayout::FormatRange> formats = emojiFormats(text);
    if (formats.isEmpty() && over.isEmpty()) {
        p.drawText(box, flags, text);
        return;
    }
    formats.append(over);
    QString lines = text;
    lines.replace(u'\n', QChar::LineSeparator);
    const Qt::LayoutDirection direction = p.layoutDirection();
    const Qt::Alignment align = QStyle::visualAlignment(direction, Qt::Alignment(flags));
    QTextOption option;
    option.setWrapMode(flags & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setAlignment((align & Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute);
    QTextLayout layout(lines, p.font(), p.device());
    layout.setTextOption(option);
    layOut(layout, formats, box.width());
    const qreal height = layout.boundingRect().height();
    qreal top = box.top();
    if (align & Qt::AlignBottom)
        top = box.bottom() - height;
    else if (align & Qt::AlignVCenter)
        top = box.top() + (box.height() - height) / 2;
    layout.draw(&p, QPointF(box.left(), top));
}

qreal lineWidth(const QFont& f, const QString& text)
{
    const QList<QTextLayout::FormatRange> formats = emojiFormats(text);
    if (formats.isEmpty())
        return QFontMetricsF(f).horizontalAdvance(text);
    QTextLayout layout(text, f);
    layout.setTextOption(oneLineOption(Qt::LeftToRight));
    layOut(layout, formats);
    return layout.lineAt(0).horizontalAdvance();
}

QString elidedLine(const QFont& f, const QString& text, int width)
{
    if (emojiFormats(text).isEmpty())
        return QFontMetrics(f).elidedText(text, Qt::ElideRight, width);
    if (lineWidth(f, text) <= width)
        return text;
    // The longest start of whole characters that fits with the ellipsis.
    QTextLayout characters(text, f);
    QList<int> ends;
    for (int at = characters.nextCursorPosition(0); at > 0 && at < text.size(); at = characters.nextCursorPosition(at))
        ends.append(at);
    const QString ellipsis(QChar(0x2026));
    const auto fits = [&](int end) { return lineWidth(f, text.left(end) + ellipsis) <= width; };
    int lo = 0, hi = int(ends.size()); // ends[0, lo) fit; ends[hi, ...) do not
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (fits(ends.at(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0)
        return text.left(ends.at(lo - 1)) + ellipsis;
    return lineWidth(f, ellipsis) <= width ? ellipsis : QString();
}

void colourEmojiIn(QLineEdit* edit)
{
    if (edit && !edit->findChild<QObject*>(QStringLiteral("colourEmoji"), Qt::FindDirectChildrenOnly))
        new LineEditEmoji(edit);
}

void colourEmojiIn(QLabel* label)
{
    if (label && !label->findChild<QObject*>(QStringLiteral("colourEmoji"), Qt::FindDirectChildrenOnly))
        new LabelEmoji(label);
}
} // namespace Fonts
