#include "platform/shell.h"

#include <QDeadlineTimer>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace Shell {
ShellResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    ShellResult result;
    QProcess process;
    // The program and every argument go to exec as they are: no shell parses them.
    process.setProgram(program);
    process.setArguments(args);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(timeoutMs)) {
        result.errorOutput = process.errorString().toUtf8();
        return result;
    }
    result.started = true;
    process.closeWriteChannel(); // the program reads end-of-file, never waits for us
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.output = process.readAllStandardOutput();
        result.errorOutput = process.readAllStandardError();
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

LinesResult runLines(const QString& program, const QStringList& args, qsizetype maxLine,
                     const std::function<bool(const QByteArray& line)>& onLine, int timeoutMs, qint64 memoryLimit)
{
    LinesResult result;
    QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
#ifdef Q_OS_UNIX
    if (memoryLimit > 0) {
        process.setChildProcessModifier([memoryLimit] {
            // Runs in the child between fork and exec, where only
            // async-signal-safe calls may be made. A hard limit already
            // below ours stays; the program cannot raise either.
            struct rlimit limit = {};
            if (getrlimit(RLIMIT_AS, &limit) != 0)
                return;
            if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(memoryLimit))
                limit.rlim_max = rlim_t(memoryLimit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_AS, &limit);
        });
    }
#else
    Q_UNUSED(memoryLimit);
#endif
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.closeWriteChannel();

    // Also when onLine throws, the program does not outlive the run.
    struct KillOnExit
    {
        QProcess& process;
        ~KillOnExit()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(1000);
            }
        }
    } killOnExit{process};
    QByteArray line;
    // Takes what has arrived; false once the program is to be stopped.
    auto take = [&] {
        // QProcess holds no more than the pipe gave it in one read, and it
        // is emptied here after every wait.
        while (process.bytesAvailable() > 0) {
            const QByteArray chunk = process.read(64 * 1024);
            qsizetype from = 0;
            while (from < chunk.size()) {
                const qsizetype end = chunk.indexOf('\n', from);
                const qsizetype upTo = end < 0 ? chunk.size() : end;
                if (line.size() + (upTo - from) > maxLine) {
                    result.lineTooLong = true;
                    return false;
                }
                line.append(chunk.constData() + from, upTo - from);
                if (end < 0)
                    break;
                from = end + 1;
                if (!onLine(line)) {
                    result.stopped = true;
                    return false;
                }
                line.clear();
            }
        }
        return true;
    };
    while (process.state() != QProcess::NotRunning) {
        if (!take() || deadline.hasExpired())
            return result;
        process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    // What the program wrote just before it ended.
    if (!take())
        return result;
    if (!line.isEmpty() && !onLine(line)) {
        result.stopped = true;
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}
} // namespace Shell
