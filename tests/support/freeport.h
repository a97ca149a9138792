#pragma once

#include <QList>
#include <QtGlobal>

namespace TestSupport {

// A TCP port of 127.0.0.1 that nothing listens on right now. The kernel picks
// it, so parallel test runs do not collide; it is free at the moment of the call
// only, so use it at once. Where the machine has an IPv6 loopback, the port is
// free on ::1 too, so that a peer may listen on both (see ipv6LoopbackUsable).
quint16 freeLoopbackPort();

// n distinct free ports, all held open while the others are picked.
QList<quint16> freeLoopbackPorts(int n);

// True when a socket can be bound to ::1. Debian's installer maps "localhost"
// to ::1 as well as 127.0.0.1, and a program that resolves the name itself (a
// SOCKS proxy, for one) may take ::1 first: a test server reached by that name
// must then listen on both loopbacks.
bool ipv6LoopbackUsable();

} // namespace TestSupport
