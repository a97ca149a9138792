#pragma once

// The text a widget draws, as its painter hands it to the paint engine: runs
// of characters, each in one font. Qt splits a line into such runs wherever it
// takes characters from another font, so an emoji sequence drawn in pieces is
// seen as several runs, each with a part of it.

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace DrawnText {

struct Run
{
    QString text;
    QFont font;
};

// The runs of text w draws (its children included), in the order drawn.
QList<Run> runsOf(QWidget* w);

// The texts of the runs, one after the other.
QString textOf(const QList<Run>& runs);

// The eight emoji sequences with a U+FE0F inside, each one glyph of the
// colour font: two keycaps, two flags, two hearts, the eye in a speech bubble
// and a couple with skin tones.
QList<QPair<const char*, QString>> sequencesWithSelector();

// Why sequence is not drawn as one glyph of the colour emoji font (empty when
// it is): one run holds it whole, and that run's font lays it out as one
// glyph from the colour font.
QString whyNotOneGlyph(const QList<Run>& runs, const QString& sequence);

} // namespace DrawnText
