#include "platform/debuglog.h"

Q_LOGGING_CATEGORY(kavoLog, "kavo")

void DebugLog(const QString& text)
{
    qCDebug(kavoLog).noquote() << text;
}
