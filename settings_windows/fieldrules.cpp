/*
 * Reads numbers out of entry-field text and applies typing limits to the settings controls.
 * PortFromText builds on TextToNumber; the limit and stored-text helpers pass straight through to
 * the controls.
 */
#include "settings_windows/fieldrules.h"

#include "platform/controls.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace FieldRules {

double TextToNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    // The C locale keeps the decimal point a dot whatever the user's locale, matching the pattern
    // above.
    const double value = QLocale::c().toDouble(m.capturedView(1), &ok);
    if (ok)
        return value;
    // Only an exponent too large for a double fails here.
    return m.capturedView(1).startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
}

std::optional<quint16> PortFromText(const QString& text)
{
    const double value = TextToNumber(text);
    // An infinite result from an overlong exponent fails the upper bound. For example, "65535.9"
    // passes and is cut to 65535, while "0.5" fails the lower bound.
    if (!(value >= 1 && value < 65536))
        return std::nullopt;
    return quint16(value);
}

void LimitTyping(TextField* field, int limit)
{
    field->setLimitText(limit, TextLimit::Typing);
}

void LimitTyping(TextArea* area, int limit)
{
    area->setLimitText(limit, TextLimit::Typing);
}

void SetStoredText(TextField* field, const QString& text)
{
    field->setText(text);
}

void SetStoredText(TextArea* area, const QString& text)
{
    area->setText(text);
}

} // namespace FieldRules
