#include "platform/shell.h"

#include <QProcess>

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
} // namespace Shell
