#include "platform/waiting.h"

#include <QObject>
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
