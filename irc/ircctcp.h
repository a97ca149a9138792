#pragma once

#include <QString>
#include <QStringView>
#include <optional>

class QDateTime;

namespace IRCCTCP {
// The text of a CTCP TIME answer for a local time: "yyyy-MM-dd HH:mm:ss" and the
// offset from UTC as [-]HHMM with no plus sign ("0530", "-0330", "0000").
QString timeReply(const QDateTime& local);

// The CTCP word of a message that begins with the CTCP delimiter: from its
// second character up to the first blank, cut before the first delimiter in
// it ("VERSION" of "\x01VERSION\x01").
QStringView word(QStringView message);

// An action as a message carries it: "\x01ACTION text\x01".
QString actionMessage(const QString& text);

// The text of a CTCP ACTION message: what follows "\x01ACTION " up to the
// closing delimiter, or to the end when a peer left that out. Nothing for any
// other message, plain text holding the word ACTION included.
std::optional<QString> actionText(QStringView message);

// The same for a line of a direct chat, where some clients put
// "CTCP_MESSAGE " before a CTCP message.
std::optional<QString> directChatActionText(QStringView line);
} // namespace IRCCTCP
