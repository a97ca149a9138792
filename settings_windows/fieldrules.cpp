#include "settings_windows/fieldrules.h"

#include "platform/controls.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <limits>

namespace {

// The property a text area carries while code puts a stored value into it.
constexpr const char* kStoredText = "kavoStoredText";

// The limit a field was given, kept on the field itself.
constexpr const char* kTypingLimit = "kavoTypingLimit";

// A one-line field takes typed and pasted text up to the larger of its limit
// and its present length, so it never grows past the limit through the user,
// while a longer value put in by code is neither cut nor lost.
void followLength(TextField* field)
{
    const int limit = field->property(kTypingLimit).toInt();
    field->setMaxLength(qMax(limit, int(field->text().size())));
}

} // namespace

namespace FieldRules {

double TextToNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double value = QLocale::c().toDouble(m.capturedView(1), &ok);
    if (ok)
        return value;
    // Only an exponent too large for a double fails here.
    return m.capturedView(1).startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
}

std::optional<quint16> PortFromText(const QString& text)
{
    const double value = TextToNumber(text);
    if (!(value >= 1 && value < 65536))
        return std::nullopt;
    return quint16(value);
}

void LimitTyping(TextField* field, int limit)
{
    field->setLimitText(0);
    field->setProperty(kTypingLimit, limit);
    followLength(field);
    QObject::connect(field, &QLineEdit::textChanged, field, [field] { followLength(field); });
}

void LimitTyping(TextArea* area, int limit)
{
    area->setLimitText(0);
    QObject::connect(area->document(), &QTextDocument::contentsChange, area,
                     [area, limit](int position, int removed, int added) {
                         if (added <= 0 || area->property(kStoredText).toBool())
                             return;
                         const int length = area->textLength();
                         const int before = length - added + removed;
                         const int excess = length - qMax(limit, before);
                         if (excess <= 0)
                             return;
                         // Cut the tail of what was just typed or pasted.
                         const int cut = qMin(excess, added);
                         QTextCursor c(area->document());
                         c.setPosition(position + added - cut);
                         c.setPosition(position + added, QTextCursor::KeepAnchor);
                         c.removeSelectedText();
                     });
}

void SetStoredText(TextField* field, const QString& text)
{
    // QLineEdit cuts whatever it is given to its maximum length.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setText(text);
    followLength(field);
}

void SetStoredText(TextArea* area, const QString& text)
{
    area->setProperty(kStoredText, true);
    area->setText(text);
    area->setProperty(kStoredText, false);
}

} // namespace FieldRules
