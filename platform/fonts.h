#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QTextDocument;

// The font names the window layouts use, mapped to fonts of this system:
//   "System"        the general system font
//   "SmallSystem"   the same, 2 pixels smaller
//   "Monaco"        the fixed-pitch system font
//   "Lucida Grande" DejaVu Sans
// Any other name is looked up as a family name.
//
// Sizes are pixels: the layouts measure text and place baselines in pixels, so
// a size of 11 gives glyphs of 11-pixel em height on every screen, whatever its
// dots per inch. A size of 0 keeps the default size of the named font (turned
// into pixels at the screen's resolution); a positive size replaces it. Every
// font made here carries a pixel size.
//
// Emoji are drawn by the colour emoji font (Noto Color Emoji, which the run
// command installs). Qt takes each character from the first family of a font
// that has it, and fontconfig's own fallback order reaches DejaVu Sans, whose
// emoji are black outlines, before the colour font. So every font made here
// names two families: the real text family, then the colour font. (An alias
// such as "Sans Serif" is resolved first: Qt finds no family of that name, and
// the colour font would become the first.) Letters, digits, blanks and every
// other character the text family has stay in it; the colour font also has
// digits, '#', '*' and a blank for its keycaps, and comes second so that it
// never draws those in plain text.
//
// That is not enough when the text family has emoji of its own: DejaVu Sans
// has the smileys and DejaVu Sans Mono the heart, and being first they win.
// Qt 6.4 has no rule that sends an emoji to a colour font, so text areas mark
// each emoji (see emojiRanges) and lay it out in the colour font explicitly:
// colourEmojiIn() does that for a document. One-line texts (labels, fields,
// list rows, menus) have no such marks: they rely on the system font having
// no emoji, as Noto Sans, which the run command installs, has none. Where the
// system font is DejaVu Sans their smileys stay outlines (sequences are still
// whole and in colour).
namespace Fonts {
QFont named(const QString& name, qreal pixelSize = 0);

// The family that draws emoji in colour.
QString emojiFamily();

// f with its text family resolved and the colour emoji font after it.
QFont withColourEmoji(const QFont& f);

// Gives the application's default font (and the fonts the platform theme
// sets for kinds of widgets) the colour emoji font, for the widgets and boxes
// that use no named font: menus, buttons, alerts, prompts. Call it once the
// application object exists, before the first window.
void setUpApplication();

// Where the emoji of text lie, as ranges of UTF-16 positions: each is a whole
// grapheme cluster that the colour font draws (an emoji with its modifiers,
// joiners and selectors, a flag, a keycap). A character shown as text by
// default (a heart, a smiling face of the Miscellaneous Symbols, a digit)
// counts only with U+FE0F after it; U+FE0E keeps any character text.
struct Range
{
    int start = 0;
    int length = 0;
    bool operator==(const Range& o) const { return start == o.start && length == o.length; }
};
QList<Range> emojiRanges(const QString& text);

// Lays out the emoji of every line of doc in the colour font, whatever font
// the document and its text formats name. The text itself is not changed.
// Calling it again for the same document does nothing. A line without emoji
// costs nothing more than a look at its new text.
void colourEmojiIn(QTextDocument* doc);
} // namespace Fonts
