#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Synchronous run of an external program with an argument list. There is no
// shell in between, so no argument is ever interpreted as shell syntax.
struct ShellResult
{
    int exitCode = -1;      // -1 when the program could not start or timed out
    QByteArray output;      // standard output
    QByteArray errorOutput; // standard error
    bool started = false;
};

namespace Shell {
ShellResult run(const QString& program, const QStringList& args, int timeoutMs = 30000);
}
