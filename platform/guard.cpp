#include "platform/guard.h"

#include "platform/debuglog.h"

#include <QString>

namespace Guard {
namespace {
Handler& hook()
{
    static Handler h;
    return h;
}
} // namespace

void setUnhandledExceptionHandler(Handler h)
{
    hook() = std::move(h);
}

void reportUnhandled(const QString& what)
{
    DebugLog(QStringLiteral("Unhandled exception: ") + what);
    if (hook())
        hook()(what);
}

bool runGuarded(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        reportUnhandled(QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnhandled(QStringLiteral("unknown exception"));
    }
    return false;
}
} // namespace Guard
