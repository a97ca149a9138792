#pragma once

// Where characters end, asked of ICU directly and for the whole text every
// time: the reference the program's own answers (and the cuts the windows
// make) are checked against.

#include <QList>
#include <QString>
#include <QStringList>

namespace IcuCharacters {

// Every character boundary of text, its start and end included.
QList<qsizetype> boundaries(const QString& text);

// The number of characters in text.
qsizetype count(const QString& text);

// The characters of text, one text each.
QStringList characters(const QString& text);

} // namespace IcuCharacters
