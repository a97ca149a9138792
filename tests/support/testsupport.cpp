#include "testsupport.h"

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

namespace TestSupport {
QString sourceDir()
{
    return qEnvironmentVariable("KAVO_TEST_SOURCE_DIR");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs, int checkMs)
{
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
    return done();
}
} // namespace TestSupport
