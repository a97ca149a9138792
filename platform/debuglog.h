#pragma once

#include <QLoggingCategory>
#include <QString>

// The system debug log: diagnostics for developers, never shown to the user and
// never written to a file of our own.
Q_DECLARE_LOGGING_CATEGORY(kavoLog)

void DebugLog(const QString& text);
