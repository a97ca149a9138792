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
    bool timedOut = false;    // the time limit ended the run
    qint64 fed = 0;           // the bytes the feed gave, when there was one
    bool feedTooLong = false; // the feed gave more than it was allowed
};

// A program whose output a run takes as its standard input, passed through
// this process on the way so that it can be counted and cut off: a
// decompressor, say, whose output is bounded before anything downstream
// spends time or memory on it.
struct Feed
{
    QString program;
    QStringList args;
    QString inputFile; // the feed's standard input
    // The most bytes the feed may give so far, asked again as they come (the
    // line handler may learn more about what is legitimate): past it the feed
    // and the run are stopped.
    std::function<qint64()> allowed;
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
// feed, when given, runs beside the program under the same limits, and its
// output is the program's standard input. The program's exit code counts only
// when the feed did not fail before it ended; a feed still running when the
// program ended is stopped, as the program needs no more of it.
LinesResult runLines(const QString& program, const QStringList& args, qsizetype maxLine,
                     const std::function<bool(const QByteArray& line)>& onLine, int timeoutMs = 30000,
                     qint64 memoryLimit = 0, const Feed* feed = nullptr);
} // namespace Shell
