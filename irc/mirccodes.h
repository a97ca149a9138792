#pragma once

#include "platform/yield.h"

#include <QString>

// The inline formatting codes of mIRC, as far as the protocol needs them: the
// code points, the colour sequence and the stripper. The renderer in chat/
// reads sequences with the same scanner, so a sequence is stripped exactly as
// it is drawn.
//
//   02 bold, 03 colour (03 fg[,bg]), 04 hex colour (04 RRGGBB), 0F reset,
//   16 reverse, 1D italic, 1F underline.
//
// A colour sequence is 03, a digit, then up to four digits or commas; the
// foreground number ends at two digits (a third digit is message text), so a
// one-digit foreground may be followed by a background of up to three digits.
namespace mIRCCodes {

constexpr char16_t kBold = 0x02;
constexpr char16_t kColor = 0x03;
constexpr char16_t kHexColor = 0x04;
constexpr char16_t kReset = 0x0F;
constexpr char16_t kReverse = 0x16;
constexpr char16_t kItalic = 0x1D;
constexpr char16_t kUnderline = 0x1F;

// Whether text holds one of the codes that make it worth rendering or
// stripping: bold, colour, reverse or underline. Reset, italic and hex colour
// alone do not count.
bool HasmIRCStyles(const QString& text);

// text without its colour sequences, and with strip also without the bold,
// reset, reverse and underline codes. Italic (1D), hex colour (04) and every
// other byte are kept.
QString StripmIRCStyles(const QString& text, bool strip);

template <typename Ch> bool isDigit(Ch c)
{
    return c >= '0' && c <= '9';
}

// A colour sequence as the renderer takes it. start is the index of the digit
// right after the 03 byte; end is the index of the first byte not taken.
struct ColourSequence
{
    qsizetype end = 0;
    int fore = 0;
    int back = -1;         // -1: no background field given
    int abortedDigit = -1; // the third foreground digit that ended the sequence
    QString taken;         // the bytes taken, for the diagnostic line
};

template <typename Ch> ColourSequence scanColourSequence(const Ch* p, qsizetype n, qsizetype start, bool wantText)
{
    ColourSequence seq;
    qsizetype i = start + 1;
    int digitsSoFar = 1; // leading digits, while no comma has been seen
    bool sawComma = false;
    int field = 0;
    int fore = p[start] - '0';
    int back = 0;
    bool backGiven = false;
    for (int k = 1; k <= 4 && i < n; ++k) {
        YieldToNextThread();
        const Ch c = p[i];
        if (k == 2 && !sawComma && digitsSoFar == 2 && isDigit(c)) {
            // A foreground has at most two digits; the third is message text.
            seq.abortedDigit = c - '0';
            break;
        }
        if (isDigit(c)) {
            if (field == 0) {
                fore = fore * 10 + (c - '0');
                ++digitsSoFar;
            } else if (field == 1) {
                back = back * 10 + (c - '0');
                backGiven = true;
            }
        } else if (c == ',') {
            sawComma = true;
            ++field;
        } else {
            break;
        }
        ++i;
    }
    seq.end = i;
    seq.fore = fore;
    seq.back = backGiven ? back : -1;
    if (wantText) {
        for (qsizetype j = start; j < i; ++j)
            seq.taken += QChar(char16_t(p[j]));
    }
    return seq;
}

} // namespace mIRCCodes
