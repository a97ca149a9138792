#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// One received line taken apart the way the protocol layer reads it.
//
//  - word(n): the n-th field (1-based) when the line is split at every blank;
//    two blanks in a row give an empty word, a word past the end is empty.
//    Word 1 is the prefix (or the command of a line without prefix), word 2 the
//    command word or numeric.
//  - trailing(): the text after the first " :" that starts at the fifth
//    character or later (a " :" inside the first four characters is not seen).
//    A line without one has its last parameter (the text after its last blank)
//    as trailing, or nothing when it has no parameter after the prefix and the
//    command.
//  - numeric(): the number word 2 begins with, fraction dropped; 0 for a
//    command word.
//
// It is a pure function of the text: no state, no encoding, no socket, so the
// dispatcher, the tests and the fuzzer can use it on any string.
class IRCLine
{
public:
    IRCLine() = default;
    explicit IRCLine(QString text);

    const QString& text() const { return line; }
    qsizetype wordCount() const { return starts.size(); }
    QStringView word(qsizetype n) const;
    QStringView trailing() const;
    bool hasColonTrailing() const { return colonTrailing; }
    qint64 numeric() const { return code; }

    // Where trailing() begins in the line's bytes, found before they are
    // decoded, so that the text a sender typed can be decoded apart from the
    // names in front of it; bytes.size() when there is no trailing. Positions
    // count bytes where the constructor counts characters, which can differ
    // only for a " :" within a line's first four characters.
    static qsizetype trailingOffset(QByteArrayView bytes);

private:
    QString line;
    // Offset of the first character of each word; word i ends one before word i+1 starts.
    QVarLengthArray<qsizetype, 24> starts;
    qsizetype trailingStart = -1;
    bool colonTrailing = false;
    qint64 code = 0;
};

// How the protocol reads a number out of a word: the decimal number the word
// begins with (an optional sign, digits, an optional fraction), anything after it
// ignored, 0 when the word begins with no number. Huge or malformed input never
// fails: values are kept finite and whole parts are clamped to the 64-bit range.
namespace IRCNumber {
double valueOf(QStringView word);
qint64 wholeOf(QStringView word);
qint64 toWhole(double value);
} // namespace IRCNumber
