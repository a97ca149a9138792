#pragma once

#include <QString>

class QTextCursor;

// Reads rich text (RTF) into a text document: the characters with their bold,
// italic, underline, strike-through, size (at most 144 pt, so that a window
// of huge letters still lays out at once) and colour, paragraphs, line breaks
// and tabs. Everything else RTF can hold (font tables, style sheets, pictures,
// objects, field instructions, headers, document information) is skipped.
//
// The text comes from outside the program (release notes from the update
// server), so nothing in it can make reading fail: unknown control words are
// ignored, unbalanced braces end or close what they can, and what could be
// read is kept. Text is inserted through QTextCursor::insertText only, so no
// markup other than RTF's own is ever interpreted.
namespace Rtf {

// Inserts the text of rtf at the cursor; with applyFormats false the
// characters go in with the cursor's format (a plain text area).
void insert(const QString& rtf, QTextCursor& cursor, bool applyFormats = true);

// The characters of rtf alone; paragraphs and line breaks become "\n".
QString toPlainText(const QString& rtf);

// Whether the text starts like RTF ("{\rtf1", letter case ignored).
bool looksLikeRtf(const QString& text);

} // namespace Rtf
