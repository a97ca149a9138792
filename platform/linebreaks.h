#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

// The program's one rule for where a line of text ends, for every text it
// reads, shows or sends: CR, LF, NEL (U+0085), and Unicode's line and paragraph
// separators (U+2028, U+2029). A CR followed by an LF is one break. Vertical tab
// and form feed are not breaks: they are what Ctrl+K and Ctrl+L type.
namespace LineBreaks {

inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool contains(QStringView text);

// The text as one line: each break becomes one blank, so the words on either
// side stay apart. A text without a break comes back as it is.
QString asOneLine(const QString& text);

// The lines of the text, split at each break (a text without a break is one
// line; a break at the end leaves an empty last line).
QStringList split(const QString& text);

} // namespace LineBreaks
