/*
 * Finds grapheme-cluster boundaries with ICU's character break iterator over the whole text. count
 * and characters are both derived from boundaries, whose list includes 0 and text.size().
 */
#include "icucharacters.h"

#include <unicode/ubrk.h>

namespace IcuCharacters {

QList<qsizetype> boundaries(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", QStringView(text).utf16(), int32_t(text.size()), &status);
    Q_ASSERT(U_SUCCESS(status));
    QList<qsizetype> all;
    for (int32_t p = ubrk_first(it); p != UBRK_DONE; p = ubrk_next(it))
        all.append(p);
    ubrk_close(it);
    return all;
}

qsizetype count(const QString& text)
{
    // For empty text the list holds only 0, so the count is 0.
    return boundaries(text).size() - 1;
}

QStringList characters(const QString& text)
{
    const QList<qsizetype> at = boundaries(text);
    QStringList all;
    for (qsizetype i = 1; i < at.size(); ++i)
        all.append(text.mid(at[i - 1], at[i] - at[i - 1]));
    return all;
}

} // namespace IcuCharacters
