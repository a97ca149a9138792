#pragma once

// Text cases several tests share: the line breaks of the program's one rule,
// and a check for half of a character outside the BMP.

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
