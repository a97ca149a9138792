/*
 * Renders a widget onto an off-screen device whose paint engine keeps only the text items it is
 * handed, each with its font, so a test sees the runs of text the widget draws, in order. runsOf
 * builds that device at the widget's size, renders into it and returns the recorded runs, which
 * textOf joins back into one string. whyNotOneGlyph takes those runs, finds one holding an emoji
 * sequence whole, lays that run out again and reports the visible glyphs the sequence became,
 * giving an empty string only for one glyph of the emoji family.
 */
#include "drawntext.h"

#include "platform/fonts.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

namespace DrawnText {
namespace {
// Records each text item and draws nothing else.
class Recorder : public QPaintEngine
{
public:
    // Claims every feature, so the painter has nothing to emulate before calling into this engine.
    Recorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    // Called by the painter once per item of text, each item in one font, so each call adds one
    // Run in drawing order.
    void drawTextItem(const QPointF&, const QTextItem& item) override { runs.append({item.text(), item.font()}); }
    Type type() const override { return User; }

    QList<Run> runs;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : size(size) {}
    // The recorder is mutable because paintEngine is const, yet drawing through it appends to its
    // runs.
    QPaintEngine* paintEngine() const override { return &recorder; }
    mutable Recorder recorder;

protected:
    // Reports a fixed 96 dpi, 32-bit device at the widget's pixel size; the millimetre sizes also
    // return pixels, and any unlisted metric gives 0.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmWidthMM:
            return size.width();
        case PdmHeight:
        case PdmHeightMM:
            return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
};
} // namespace

QList<Run> runsOf(QWidget* w)
{
    // The device takes the widget's size, and render draws the widget's children as well.
    RecordingDevice device(w->size());
    w->render(&device);
    return device.recorder.runs;
}

QString textOf(const QList<Run>& runs)
{
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

QList<QPair<const char*, QString>> sequencesWithSelector()
{
    return {
        {"keycap 1", QStringLiteral(u"1\uFE0F\u20E3")},
        {"keycap #", QStringLiteral(u"#\uFE0F\u20E3")},
        {"rainbow flag", QStringLiteral(u"🏳️‍🌈")},
        {"transgender flag", QStringLiteral(u"🏳️‍⚧️")},
        {"heart on fire", QStringLiteral(u"❤️‍🔥")},
        {"mending heart", QStringLiteral(u"❤️‍🩹")},
        {"eye in speech bubble", QStringLiteral(u"👁️‍🗨️")},
        {"couple with heart, skin tones", QStringLiteral(u"👩🏽‍❤️‍👨🏿")},
    };
}

QString whyNotOneGlyph(const QList<Run>& runs, const QString& sequence)
{
    QStringList drawn;
    const Run* whole = nullptr;
    for (const Run& run : runs) {
        drawn << QStringLiteral("\"%1\" in %2").arg(run.text, run.font.families().join(u'+'));
        // Keeps a pointer to the last run that contains the whole sequence; runs holding only a
        // part never match.
        if (run.text.contains(sequence))
            whole = &run;
    }
    if (!whole)
        return QStringLiteral("no run holds it whole; drawn: ") + drawn.join(QStringLiteral(", "));
    // No width is set, so the run's text lays out as a single line, shaped in the run's own font.
    QTextLayout layout(whole->text, whole->font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList glyphs;
    // Only the glyph runs covering the sequence's span are looked at, starting from its first
    // place in the run.
    for (const QGlyphRun& glyphRun : layout.glyphRuns(int(whole->text.indexOf(sequence)), int(sequence.size()))) {
        const QRawFont font = glyphRun.rawFont();
        // Glyphs with no ink, such as a variation selector, are skipped, but glyph 0, the missing
        // glyph, is always kept; each entry reads "family #index".
        for (quint32 glyph : glyphRun.glyphIndexes())
            if (!font.boundingRect(glyph).isEmpty() || glyph == 0)
                glyphs << QStringLiteral("%1 #%2").arg(font.familyName()).arg(glyph);
    }
    // Success needs exactly one kept glyph, from the emoji family and not #0; a keycap shaped as a
    // digit plus a separate keycap mark gives two entries and fails.
    if (glyphs.size() == 1 && glyphs.first().startsWith(Fonts::emojiFamily() + u' ') &&
        !glyphs.first().endsWith(u" #0"))
        return QString();
    return QStringLiteral("its run lays out as: ") + glyphs.join(QStringLiteral(", "));
}

} // namespace DrawnText
