#include "platform/locallink.h"

#include <QLocalSocket>

namespace LocalLink {

std::optional<QByteArray> ask(const QString& path, const QByteArray& request, int timeoutMs)
{
    QLocalSocket link;
    link.connectToServer(path);
    if (!link.waitForConnected(timeoutMs))
        return std::nullopt;
    link.write(request);
    if (!link.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    while (!link.canReadLine()) {
        if (!link.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    QByteArray line = link.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

bool listened(const QString& path, int timeoutMs)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(timeoutMs);
}

} // namespace LocalLink
