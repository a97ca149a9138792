#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class TextArea;
class TextField;

// Rules the settings windows share for their entry fields.
namespace FieldRules {

// The number at the start of a text, read the lenient way number fields have
// always been read: leading blanks are skipped, then an optional sign, digits
// with an optional decimal part and exponent; whatever follows is ignored. A
// text that starts with no number reads as 0. "70.9" is 70.9, "12abc" is 12.
double TextToNumber(const QString& text);

// The number a port text stands for, cut toward zero; nothing when it lies
// outside 1 to 65535 (or holds no number), since the settings file keeps ports
// in 16 bits and a wrapped port would connect somewhere else.
std::optional<quint16> PortFromText(const QString& text);

// A character limit on what the user types or pastes into the field
// (TextLimit::Typing: characters as the user sees them, never split). A stored
// value put in with SetStoredText is never cut: one longer than the limit
// survives unless the user edits it, and an edit may shorten it but never
// lengthen it.
void LimitTyping(TextField* field, int limit);
void LimitTyping(TextArea* area, int limit);
// Puts a stored value into a limited field without cutting it.
void SetStoredText(TextField* field, const QString& text);
void SetStoredText(TextArea* area, const QString& text);

} // namespace FieldRules
