#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// A network of the test's own, for cases that need addresses no machine has on
// its loopback (a globally routable peer address, say), without a packet ever
// leaving the machine.
//
//   PrivateNetwork net;
//   if (!net.enter({QStringLiteral("5.5.5.5")}))
//       QSKIP(qPrintable(net.error()));
//
// enter() moves the calling thread into a fresh network namespace whose
// loopback is up and also carries the given IPv4 addresses; sockets the thread
// opens, and programs it starts (servers, the client, the X display), live in
// it. The destructor moves the thread back. Making a namespace needs root.
class PrivateNetwork
{
public:
    PrivateNetwork() = default;
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool enter(const QStringList& extraAddresses);
    QString error() const { return problem; }

private:
    int home = -1; // the namespace to go back to
    QString problem;
};

} // namespace TestSupport
