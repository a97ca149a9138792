#include "support/freeport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <memory>
#include <vector>

namespace TestSupport {

quint16 freeLoopbackPort()
{
    const QList<quint16> ports = freeLoopbackPorts(1);
    return ports.isEmpty() ? 0 : ports.first();
}

bool ipv6LoopbackUsable()
{
    static const bool usable = [] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHostIPv6, 0);
    }();
    return usable;
}

QList<quint16> freeLoopbackPorts(int n)
{
    const bool both = ipv6LoopbackUsable();
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    // A port the kernel gives on 127.0.0.1 may be taken on ::1; such a port is
    // kept held (so it is not offered again) and another one is asked for.
    for (int tries = 0; ports.size() < n && tries < 50 * n; ++tries) {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            return {};
        const quint16 port = v4->serverPort();
        held.push_back(std::move(v4));
        if (both) {
            auto v6 = std::make_unique<QTcpServer>();
            if (!v6->listen(QHostAddress::LocalHostIPv6, port))
                continue;
            held.push_back(std::move(v6));
        }
        ports << port;
    }
    if (ports.size() < n)
        return {};
    return ports;
}

} // namespace TestSupport
