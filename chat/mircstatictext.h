#pragma once

#include "platform/controls.h"

#include <QString>

// The topic bar: a canvas showing a text that may hold mIRC formatting codes.
// A text with bold, colour, reverse or underline codes is drawn by the mIRC
// renderer on one line (in colour while displayColors says so, plain
// otherwise, asked at every paint); any other text is drawn as it stands,
// wrapped at the control's width. Either way a line break in the text (see
// LineBreaks) is drawn as a blank.
class mIRCStaticText : public Canvas
{
    Q_OBJECT
public:
    explicit mIRCStaticText(QWidget* parent = nullptr);

    QString Text() const { return InternalText; }
    // Stores the text and redraws the whole control, also when it is unchanged.
    void setText(const QString& text);

    // Draws the text; the canvas's own Paint event is not raised.
    void Event_Paint(QPainter& g) override;

    // Whether coded text is drawn in colour; the settings set it to their
    // channel-colours setting. Unset: plain.
    static inline bool (*displayColors)() = nullptr;

    // The baseline of the first line, from the control's top.
    static constexpr int kBaseline = 10;

private:
    void drawWrapped(QPainter& g, const QString& text) const;

    QString InternalText;
};
