#pragma once

#include <QStringView>

// Characters as the user sees them: Unicode's extended grapheme clusters. A
// letter with its combining marks, an emoji with its skin-tone modifier, a
// sequence of emoji joined by ZWJ and a flag are one character each, however
// many UTF-16 units they take. Where one ends is ICU's answer, asked of the
// text's own memory; every question of where a character ends in the program
// comes here. Character limits on text fields count these characters and keep
// them whole or leave them out whole.
namespace Graphemes {

// The number of characters in text.
qsizetype count(QStringView text);

// The length, in UTF-16 units, of the longest start of text that holds at
// most `most` characters: the whole text when it holds no more.
qsizetype fit(QStringView text, qsizetype most);

// The length, in UTF-16 units, of the longest start of text made of whole
// characters whose UTF-8 takes at most maxBytes bytes.
qsizetype fitUtf8(QStringView text, qsizetype maxBytes);

// The first character boundary after pos (text.size() when none).
qsizetype next(QStringView text, qsizetype pos);

// The end of the character that starts at `start`, a character boundary:
// next() without a look at the text before start, so that walking a text
// character by character costs its length, whatever it holds.
qsizetype characterEnd(QStringView text, qsizetype start);

// The last character boundary before pos (0 when none).
qsizetype previous(QStringView text, qsizetype pos);

// Whether pos (0..size) is a character boundary.
bool isBoundary(QStringView text, qsizetype pos);

// next(), previous() and isBoundary() asked inside a run of flags' regional
// indicators read the run back to its start, where its pairs begin: a walk
// over a text goes from boundary to boundary with characterEnd().

// For a text just changed by inserting the units [from, to): where the
// inserted units must end so that the text holds at most `most` characters
// once the inserted units from there to `to` are taken out. That is `to` when
// the text already holds no more, else the last character boundary of the
// text inside the insertion that brings it within, else `from`. The text around the insertion
// is never cut. Characters are counted in the whole text, so a combining mark
// or a joined emoji inserted after a character counts as that one character.
qsizetype fitInsertion(QStringView text, qsizetype from, qsizetype to, qsizetype most);

} // namespace Graphemes
