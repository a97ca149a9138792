#include "platform/waiting.h"

#include "platform/debuglog.h"

#include <QCoreApplication>
#include <QEvent>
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

// Ended while nothing waited, their deletion handed to Qt and not yet run.
// Should a wait begin before control is back in the event loop, Qt may run
// such a deletion inside it: one asked for before the event loop ran (at
// start-up), or deeper inside an event's handling than the wait (a window's
// close event).
QVector<QPointer<QObject>>& posted()
{
    static QVector<QPointer<QObject>> objects;
    return objects;
}

void holdBack(QObject* obj)
{
    for (const QPointer<QObject>& o : heldBack())
        if (o == obj)
            return;
    heldBack().append(obj);
}

void post(QObject* obj)
{
    obj->deleteLater();
    posted().removeIf([obj](const QPointer<QObject>& o) { return o.isNull() || o == obj; });
    posted().append(obj);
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
    // Named now: once destroyed() is sent, only the QObject part is left.
    const QString what = QString::fromLatin1(obj->metaObject()->className());
    QObject::connect(obj, &QObject::destroyed, [what] {
        if (active())
            DebugLog(
                QStringLiteral("An object ended through the waiting rule was freed while a box waited (%1)").arg(what));
    });
}
} // namespace

Scope::Scope()
{
    if (depth()++ > 0)
        return;
    // What was ended just before this wait and not freed yet waits with the
    // rest: the code below us on the stack may still use it.
    const QVector<QPointer<QObject>> objects = std::exchange(posted(), {});
    for (const QPointer<QObject>& o : objects) {
        if (!o)
            continue;
        QCoreApplication::removePostedEvents(o, QEvent::DeferredDelete);
        holdBack(o);
    }
}

Scope::~Scope()
{
    if (--depth() > 0)
        return;
    // The outermost wait has returned, and the code that waited runs again in
    // the loop that opened it: the deletions go to Qt, to run once that code
    // has returned to the event loop, and are held again should it wait first.
    const QVector<QPointer<QObject>> objects = std::exchange(heldBack(), {});
    for (const QPointer<QObject>& o : objects)
        if (o)
            post(o);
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
    if (active())
        holdBack(obj);
    else
        post(obj);
}

} // namespace Waiting
