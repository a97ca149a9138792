#pragma once

#include <QString>
#include <QStringView>

// The one text-comparison rule of the protocol layer: ASCII letters compare
// without regard to case, every other character compares exactly. Command words,
// CTCP words, nicks and the searches inside server lines all go through here, so
// "privmsg" and "PRIVMSG" are the same command and "Bob" is the nick "bob", while
// non-ASCII letters never fold (servers disagree on how they would).
namespace TextCompare {

constexpr char16_t foldAscii(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline bool equals(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pa[i] != pb[i] && foldAscii(pa[i]) != foldAscii(pb[i]))
            return false;
    }
    return true;
}

inline bool startsWith(QStringView text, QStringView prefix) noexcept
{
    return text.size() >= prefix.size() && equals(text.first(prefix.size()), prefix);
}

inline bool endsWith(QStringView text, QStringView suffix) noexcept
{
    return text.size() >= suffix.size() && equals(text.last(suffix.size()), suffix);
}

// Position of the first occurrence of needle at or after from, or -1.
inline qsizetype indexOf(QStringView text, QStringView needle, qsizetype from = 0) noexcept
{
    if (from < 0)
        from = 0;
    if (needle.isEmpty())
        return from <= text.size() ? from : -1;
    const qsizetype last = text.size() - needle.size();
    const char16_t first = foldAscii(needle.utf16()[0]);
    for (qsizetype i = from; i <= last; ++i) {
        if (foldAscii(text.utf16()[i]) == first && equals(text.sliced(i, needle.size()), needle))
            return i;
    }
    return -1;
}

inline bool contains(QStringView text, QStringView needle) noexcept
{
    return indexOf(text, needle) >= 0;
}

} // namespace TextCompare
