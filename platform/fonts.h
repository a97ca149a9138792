#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QToolButton;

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
// Nor when a sequence holds a U+FE0F (a keycap, the rainbow flag, a heart on
// fire): the colour font has no such character in its map, Qt takes it from
// DejaVu Sans, and the sequence is shaped in pieces. Qt 6.4 has no rule that
// sends an emoji to a colour font, so each emoji is marked (see emojiRanges)
// and laid out in the colour font alone (emojiFormat), where the sequence is
// shaped into its one glyph. colourEmojiIn() does that for a document, a line
// edit, a label (the labels of boxes among them), a menu and a tool button,
// and drawLine() and drawText() for the lists and bars that draw their own
// text. Other widgets whose style draws their text (push buttons, check
// boxes) rely on the system font having no emoji, as Noto Sans, which the run
// command installs, has none; there a sequence with a U+FE0F stays in pieces.
namespace Fonts {
QFont named(const QString& name, qreal pixelSize = 0);

// The family that draws emoji in colour.
QString emojiFamily();

// The format of an emoji in a text layout: the colour font alone, without
// the fonts Qt would merge in.
QTextCharFormat emojiFormat();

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

// A document for a plain-text view, laid out as QPlainTextEdit lays out its
// own, whose emoji (once colourEmojiIn() is called for it) go onto a line's
// layout only when the view lays the line out: the lines of a long
// transcript that nobody scrolls back to cost only where their emoji are.
QTextDocument* newPlainDocument(QObject* parent);

// The same for the text of a line edit, whatever sets it (typing, pasting,
// code), but not while an input method composes in it nor in a password
// field. Calling it again for the same edit does nothing.
void colourEmojiIn(QLineEdit* edit);

// The same for a label: a selectable one through its document, any other by
// drawing its text in place of Qt (as Qt would, but for the emoji).
void colourEmojiIn(QLabel* label);

// The same for the items of a menu and the caption of a tool button, whose
// style draws them from a plain string: the widget is given a style that is
// the application's, but for texts with emoji, which it draws itself (with
// their mnemonic marks) and makes room for. The actions and their texts stay
// as they are: mnemonics, shortcuts and what accessibility reads.
void colourEmojiIn(QMenu* menu);
void colourEmojiIn(QToolButton* button);

// One-line text that the program draws itself (list rows, the topic bar,
// mIRC-coloured runs): the formats of its emoji, the text drawn on one line
// in the painter's font from baseline.x() with its baseline at baseline.y(),
// its advance in font f, and the text cut at its end, whole characters
// dropped and an ellipsis put in their place, to fit width. Text without
// emoji takes Qt's own plain paths. Formats in `over` (an underlined
// mnemonic) are laid over the emoji's.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text);
// Loads the colour font at the size and style of f for every script: call it
// before emoji formats go onto a layout in f (emojiFormats() and the calls
// above do it for the texts they lay out). Costs a look-up once done for f.
void loadColourFontFor(const QFont& f);
void drawLine(QPainter& p, const QPointF& baseline, const QString& text,
              const QList<QTextLayout::FormatRange>& over = {});
// Text in a box, as QPainter::drawText(box, flags, text) draws it in the
// painter's font and direction (the alignment flags, Qt::TextWordWrap, line
// breaks; '&' is shown as it stands), but for the emoji.
void drawText(QPainter& p, const QRectF& box, int flags, const QString& text,
              const QList<QTextLayout::FormatRange>& over = {});
qreal lineWidth(const QFont& f, const QString& text);
QString elidedLine(const QFont& f, const QString& text, int width);
} // namespace Fonts
