#pragma once

class QFont;

// Sizes of the colour emoji font's glyphs, measured once.
//
// Qt 6.4 keeps no glyph of a font that has only bitmaps, scaled to the size
// asked for (the colour emoji font's PNG strikes): every question about a
// glyph's advance or bounds decodes its PNG again, at each line laid out. It
// keeps them for other fonts; and told to keep them for this one, it would
// also draw the kept bitmaps as they are, at the strike's size, over the
// line. So the font keeps what it measures only while text is laid out
// (never while it is drawn): the layout code of the text views holds a
// GlyphMetrics::Kept for the time it lays out. A glyph kept holds its
// metrics, not its bitmap (a few dozen bytes, at most once a glyph of the
// font at each size and style in use).
namespace GlyphMetrics {

// Makes the colour font at the size and style of f one whose measures are
// kept. Call it once f's font is loaded (Fonts::loadColourFontFor does).
void keepFor(const QFont& colourFont);

// While one lives, the colour fonts given to keepFor() keep what they measure.
// Never hold one while anything is drawn: text laid out only.
class Kept
{
public:
    Kept();
    ~Kept();
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
};

} // namespace GlyphMetrics
