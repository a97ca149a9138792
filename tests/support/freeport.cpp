#include "support/freeport.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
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

namespace {

// The first port the kernel gives to outgoing connections and to listeners
// on port 0.
quint16 firstEphemeralPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const uint first = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toUInt(&ok);
    return ok && first <= 65535 ? quint16(first) : 0;
}

} // namespace

QList<quint16> freeLoopbackPorts(int n)
{
    const bool both = ipv6LoopbackUsable();
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    // A port is free when picked, but the program that is to listen on it
    // binds it a moment later. Ports below the kernel's ephemeral range are
    // never taken meanwhile by an outgoing connection (a busy machine running
    // many tests makes thousands), so they are tried first, at random.
    static const quint16 ephemeral = firstEphemeralPort();
    constexpr int kLowest = 20000;
    const bool below = ephemeral > kLowest + 1000;
    // A port free on 127.0.0.1 may be taken on ::1; such a port is kept held
    // (so it is not offered again) and another one is tried. When the ports
    // below the range do not do, the kernel picks.
    for (int tries = 0; ports.size() < n && tries < 100 * n; ++tries) {
        const quint16 wanted =
            below && tries < 50 * n ? quint16(QRandomGenerator::global()->bounded(kLowest, int(ephemeral))) : 0;
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, wanted)) {
            if (wanted == 0)
                return {};
            continue;
        }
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
