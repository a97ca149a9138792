#pragma once

#include <QList>
#include <QtGlobal>

namespace TestSupport {

// A TCP port of 127.0.0.1 that nothing listens on right now. The kernel picks
// it, so parallel test runs do not collide; it is free at the moment of the call
// only, so use it at once.
quint16 freeLoopbackPort();

// n distinct free ports, all held open while the others are picked.
QList<quint16> freeLoopbackPorts(int n);

} // namespace TestSupport
