#pragma once

#include <QString>

class QDateTime;

namespace IRCCTCP {
// The text of a CTCP TIME answer for a local time: "yyyy-MM-dd HH:mm:ss" and the
// offset from UTC as [-]HHMM with no plus sign ("0530", "-0330", "0000").
QString timeReply(const QDateTime& local);
} // namespace IRCCTCP
