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

QList<quint16> freeLoopbackPorts(int n)
{
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < n; ++i) {
        auto srv = std::make_unique<QTcpServer>();
        if (!srv->listen(QHostAddress::LocalHost, 0))
            return {};
        ports << srv->serverPort();
        held.push_back(std::move(srv));
    }
    return ports;
}

} // namespace TestSupport
