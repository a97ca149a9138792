/*
 * Helpers for the test programs: a wait that polls a condition from a running event loop, and
 * reads and resets of this process's memory figures through Linux's /proc files.
 */
#include "testsupport.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtGlobal>

namespace TestSupport {
QString sourceDir()
{
    return qEnvironmentVariable("KAVO_TEST_SOURCE_DIR");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs, int checkMs)
{
    // Already true: no event loop is started at all.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(checkMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, because the loop also ends when the deadline fires.
    return done();
}

qint64 memoryBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives kB, so "VmRSS:   2048 kB" yields 2048 * 1024 = 2097152.
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool resetMemoryPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
} // namespace TestSupport
