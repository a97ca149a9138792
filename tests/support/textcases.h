#pragma once

// Text cases several tests share: the line breaks of the program's one rule,
// characters a limit is to keep whole, and a check for half of a character
// outside the BMP.

#include <QString>

#include <array>

namespace TextCases {

struct LineBreak
{
    const char* name;
    const char16_t* brk;
};

// Every line break the program knows, CR LF counted as one.
inline constexpr std::array<LineBreak, 6> kLineBreaks{{{"LF", u"\n"},
                                                       {"CR", u"\r"},
                                                       {"CR LF", u"\r\n"},
                                                       {"NEL", u"\u0085"},
                                                       {"LS", u"\u2028"},
                                                       {"PS", u"\u2029"}}};

struct HardCharacter
{
    const char* name;
    QString c;    // one character of several UTF-16 units
    QString lead; // a character of a script that goes just before it, if any
};

// Characters a limit keeps whole or leaves out whole. Some scripts change how
// a finder reads what follows them (Qt 6.4's broke the emoji after Thai or
// Devanagari apart), so the emoji come once more after a letter of those.
inline const std::array<HardCharacter, 6> kHardCharacters{{
    {"emoji", QStringLiteral("\U0001F600"), {}},
    {"skin tone", QStringLiteral("\U0001F44D\U0001F3FD"), {}},
    {"ZWJ family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), {}},
    {"combining marks", QStringLiteral("e\u0301\u0323"), {}},
    {"skin tone after Thai", QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\u0E2A")},
    {"ZWJ family after Devanagari", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
     QStringLiteral("\u0915")},
}};

// n characters: 'a's, then the lead of a hard character (one or none).
inline QString lettersThen(qsizetype n, const QString& lead)
{
    return QString(n - (lead.isEmpty() ? 0 : 1), QLatin1Char('a')) + lead;
}

// Whether text holds half of a character outside the BMP.
inline bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
            return true;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace TextCases
