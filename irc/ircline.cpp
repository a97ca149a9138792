#include "irc/ircline.h"

#include <cmath>
#include <limits>

IRCLine::IRCLine(QString text) : line(std::move(text))
{
    const char16_t* p = QStringView(line).utf16();
    const qsizetype n = line.size();
    starts.append(0);
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == u' ') {
            starts.append(i + 1);
            if (trailingStart < 0 && i >= 4 && i + 1 < n && p[i + 1] == u':') {
                trailingStart = i + 2;
                colonTrailing = true;
            }
        }
    }
    // Without " :" the last parameter stands in: the last word, unless that word
    // is still the prefix or the command (":n!u@h QUIT" has no quit text).
    const qsizetype firstParameter = line.startsWith(u':') ? 3 : 2;
    if (trailingStart < 0 && starts.size() >= firstParameter)
        trailingStart = starts.last();
    code = IRCNumber::wholeOf(word(2));
}

qsizetype IRCLine::trailingOffset(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    qsizetype blanks = 0;
    qsizetype lastWord = n;
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] != ' ')
            continue;
        if (i >= 4 && i + 1 < n && bytes[i + 1] == ':')
            return i + 2;
        ++blanks;
        lastWord = i + 1;
    }
    // As in the constructor: the last word stands in once it is a parameter.
    const qsizetype blanksBeforeAParameter = bytes.startsWith(':') ? 2 : 1;
    return blanks >= blanksBeforeAParameter ? lastWord : n;
}

QStringView IRCLine::word(qsizetype n) const
{
    if (n < 1 || n > starts.size())
        return {};
    const qsizetype begin = starts[n - 1];
    const qsizetype end = n < starts.size() ? starts[n] - 1 : line.size();
    return QStringView(line).sliced(begin, end - begin);
}

QStringView IRCLine::trailing() const
{
    if (trailingStart < 0)
        return {};
    return QStringView(line).sliced(trailingStart);
}

namespace IRCNumber {

double valueOf(QStringView word)
{
    qsizetype i = 0;
    const qsizetype n = word.size();
    bool negative = false;
    if (i < n && (word[i] == u'-' || word[i] == u'+')) {
        negative = word[i] == u'-';
        ++i;
    }
    double value = 0;
    bool any = false;
    for (; i < n && word[i] >= u'0' && word[i] <= u'9'; ++i) {
        any = true;
        // Past 1e300 more digits could only overflow; the value is already absurd.
        if (value < 1e300)
            value = value * 10 + (word[i].unicode() - u'0');
    }
    if (i < n && word[i] == u'.') {
        double scale = 0.1;
        for (++i; i < n && word[i] >= u'0' && word[i] <= u'9'; ++i) {
            any = true;
            value += (word[i].unicode() - u'0') * scale;
            scale /= 10;
        }
    }
    if (!any)
        return 0;
    return negative ? -value : value;
}

qint64 toWhole(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it is clamped.
    if (t >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(t);
}

qint64 wholeOf(QStringView word)
{
    // Fast path for the common case: a short run of digits (numerics, ports).
    qint64 v = 0;
    qsizetype i = 0;
    const qsizetype n = word.size();
    while (i < n && i < 15 && word[i] >= u'0' && word[i] <= u'9') {
        v = v * 10 + (word[i].unicode() - u'0');
        ++i;
    }
    if (i > 0 && (i == n || (i < 15 && word[i] != u'.' && (word[i] < u'0' || word[i] > u'9'))))
        return v;
    return toWhole(valueOf(word));
}

} // namespace IRCNumber
