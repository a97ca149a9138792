#include "irc/mirccodes.h"

namespace mIRCCodes {

bool HasmIRCStyles(const QString& text)
{
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 && (c == kBold || c == kColor || c == kReverse || c == kUnderline))
            return true;
    }
    return false;
}

QString StripmIRCStyles(const QString& text, bool strip)
{
    if (!HasmIRCStyles(text))
        return text;

    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    qsizetype kept = 0; // start of the bytes not yet copied
    while (i < n) {
        YieldToNextThread();
        const char16_t c = p[i];
        if (c >= 0x20) {
            ++i;
            continue;
        }
        qsizetype next = i + 1;
        if (c == kColor) {
            if (next < n && isDigit(p[next]))
                next = scanColourSequence(p, n, next, false).end;
        } else if (!(strip && (c == kBold || c == kReset || c == kReverse || c == kUnderline))) {
            ++i;
            continue;
        }
        out.append(QStringView(p + kept, i - kept));
        i = kept = next;
    }
    out.append(QStringView(p + kept, n - kept));
    return out;
}

} // namespace mIRCCodes
