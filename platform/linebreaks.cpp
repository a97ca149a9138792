#include "platform/linebreaks.h"

#include <algorithm>

namespace LineBreaks {

bool contains(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isLineBreak(c); });
}

namespace {
// Where the break that starts at i ends: after the LF of a CR LF pair, else
// after the break itself.
qsizetype breakEnd(const QString& text, qsizetype i)
{
    if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
        return i + 2;
    return i + 1;
}
} // namespace

QString asOneLine(const QString& text)
{
    if (!contains(text))
        return text;
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (isLineBreak(text.at(i))) {
            line += u' ';
            i = breakEnd(text, i);
        } else {
            line += text.at(i++);
        }
    }
    return line;
}

QStringList split(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (isLineBreak(text.at(i))) {
            lines << text.mid(start, i - start);
            i = start = breakEnd(text, i);
        } else {
            ++i;
        }
    }
    lines << text.mid(start);
    return lines;
}

} // namespace LineBreaks
