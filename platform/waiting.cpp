#include "platform/waiting.h"

#include "platform/debuglog.h"

#include <QObject>
#include <QVariant>
#include <QVector>

namespace {
int& depth()
{
    static int d = 0;
    return d;
}

QVector<QPointer<QObject>>& heldBack()
{
    static QVector<QPointer<QObject>> objects;
    return objects;
}
} // namespace

namespace Waiting {

namespace {
// What this rule is there to prevent, told in the debug log: the tests that
// drive the real client read it, as the fault itself often goes unseen (the
// freed memory is still readable) unless a sanitizer watches.
void noteIfFreedWhileWaiting(QObject* obj)
{
    static const char* const noted = "kavoWaitingNoted";
    if (obj->property(noted).toBool())
        return;
    obj->setProperty(noted, true);
    QObject::connect(obj, &QObject::destroyed, [] {
        if (active())
            DebugLog(QStringLiteral("An object ended through the waiting rule was freed while a box waited"));
    });
}
} // namespace

Scope::Scope()
{
    ++depth();
}

Scope::~Scope()
{
    if (--depth() > 0)
        return;
    // The outermost wait has returned, and the code that waited runs again in
    // the loop that opened it: a deleteLater() from here takes effect only once
    // that code has returned to the event loop.
    const QVector<QPointer<QObject>> objects = std::exchange(heldBack(), {});
    for (const QPointer<QObject>& o : objects)
        if (o)
            o->deleteLater();
}

bool active()
{
    return depth() > 0;
}

void deleteLater(QObject* obj)
{
    if (!obj)
        return;
    noteIfFreedWhileWaiting(obj);
    if (!active()) {
        obj->deleteLater();
        return;
    }
    for (const QPointer<QObject>& o : heldBack())
        if (o == obj)
            return;
    heldBack().append(obj);
}

} // namespace Waiting
