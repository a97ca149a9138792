#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Synchronous run of an external program with an argument list. There is no
// shell in between, so no argument is ever interpreted as shell syntax.
struct ShellResult
{
    int exitCode = -1;      // -1 when the program could not start or timed out
    QByteArray output;      // standard output
    QByteArray errorOutput; // standard error
    bool started = false;
};

// How a run whose output is read as it streams ended.
struct LinesResult
{
    bool started = false;
    int exitCode = -1;        // -1 when the program could not start, was stopped or timed out
    bool stopped = false;     // the line handler asked to stop
    bool lineTooLong = false; // a line passed maxLine
};

namespace Shell {
ShellResult run(const QString& program, const QStringList& args, int timeoutMs = 30000);

// Runs the program and hands each line of its standard output (without the
// line feed; a last line without one too) to onLine as it arrives. The
// program is killed as soon as onLine answers false or a line grows past
// maxLine bytes, so what it prints costs no more memory than one line, however
// much it is. Its error output is discarded.
// memoryLimit, when above 0, is the most address space the program (and what
// it starts) may take, in bytes, set in the child before the program starts:
// an allocation past it fails in the program, which then ends.
LinesResult runLines(const QString& program, const QStringList& args, qsizetype maxLine,
                     const std::function<bool(const QByteArray& line)>& onLine, int timeoutMs = 30000,
                     qint64 memoryLimit = 0);
} // namespace Shell
