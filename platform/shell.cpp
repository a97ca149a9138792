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

namespace {

// memoryLimit, when above 0, is the most address space the program may take.
void limitMemory(QProcess& process, qint64 memoryLimit)
{
#ifdef Q_OS_UNIX
    if (memoryLimit <= 0)
        return;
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
#else
    Q_UNUSED(process);
    Q_UNUSED(memoryLimit);
#endif
}

// Also when a handler throws, no program outlives its run.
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
};

// What is passed from the feed to the program at a time, and the most that
// waits for the program to take it.
constexpr qint64 kFeedBlock = 256 * 1024;

} // namespace

LinesResult runLines(const QString& program, const QStringList& args, qsizetype maxLine,
                     const std::function<bool(const QByteArray& line)>& onLine, int timeoutMs, qint64 memoryLimit,
                     const Feed* feed)
{
    LinesResult result;
    QDeadlineTimer deadline(timeoutMs);
    QProcess feeder;
    KillOnExit stopFeeder{feeder};
    if (feed) {
        feeder.setProgram(feed->program);
        feeder.setArguments(feed->args);
        limitMemory(feeder, memoryLimit);
        feeder.setStandardInputFile(feed->inputFile);
        feeder.setStandardErrorFile(QProcess::nullDevice());
        feeder.start(QIODevice::ReadOnly);
        if (!feeder.waitForStarted(timeoutMs))
            return result;
    }
    QProcess process;
    KillOnExit stopProcess{process};
    process.setProgram(program);
    process.setArguments(args);
    limitMemory(process, memoryLimit);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    bool feeding = feed != nullptr;
    bool feedFailed = false;
    if (!feeding)
        process.closeWriteChannel();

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
    // Takes everything the program has written so far, also what still
    // waits in the pipe; false once the program is to be stopped. A program
    // that keeps writing keeps the pipe from ever being empty, so the time
    // limit is looked at here as well.
    auto takeAll = [&] {
        // A wait of no time reads whatever the pipe holds and answers false
        // once it is empty.
        do {
            if (!take())
                return false;
            if (deadline.hasExpired()) {
                result.timedOut = true;
                return false;
            }
        } while (process.state() != QProcess::NotRunning && process.waitForReadyRead(0));
        return take();
    };
    // Passes what the feed gave on to the program, as far as the program
    // takes it; false once the feed gave more than it may.
    auto pass = [&] {
        while (feeding && process.bytesToWrite() < kFeedBlock && feeder.bytesAvailable() > 0) {
            const QByteArray chunk = feeder.read(kFeedBlock);
            result.fed += chunk.size();
            // The allowance grows with what the program says about what it
            // read (tar lists an entry before it reads the entry's data), and
            // a wait for writing does not read what the program said. So the
            // judgement comes only after everything it has said so far, and
            // never hangs on how the two processes were scheduled.
            if (feed->allowed && result.fed > feed->allowed()) {
                if (!takeAll())
                    return false;
                if (result.fed > feed->allowed()) {
                    result.feedTooLong = true;
                    return false;
                }
            }
            process.write(chunk);
        }
        if (feeding && feeder.state() == QProcess::NotRunning && feeder.bytesAvailable() == 0) {
            feeding = false;
            feedFailed = feeder.exitStatus() != QProcess::NormalExit || feeder.exitCode() != 0;
            process.closeWriteChannel();
        }
        return true;
    };
    while (process.state() != QProcess::NotRunning) {
        if (!take() || !pass())
            return result;
        if (deadline.hasExpired()) {
            result.timedOut = true;
            return result;
        }
        // Waits on whichever side the run waits for. A wait to write reads
        // what the program wrote only while its input is full; the
        // allowance above reads the rest before it judges.
        const int wait = int(qMin<qint64>(deadline.remainingTime(), 100));
        if (process.bytesToWrite() > 0)
            process.waitForBytesWritten(wait);
        else if (feeding)
            feeder.waitForReadyRead(wait);
        else
            process.waitForReadyRead(wait);
    }
    // What the program wrote just before it ended.
    if (!take())
        return result;
    if (!line.isEmpty() && !onLine(line)) {
        result.stopped = true;
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit && !feedFailed)
        result.exitCode = process.exitCode();
    return result;
}
} // namespace Shell
