/*
 * Carries out one request-and-answer exchange, or a bare connection probe, over a local socket.
 * Each step blocks for at most its own timeout, not one deadline shared by all steps.
 */
#include "platform/locallink.h"

#include <QLocalSocket>

namespace LocalLink {

std::optional<QByteArray> ask(const QString& path, const QByteArray& request, int timeoutMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    QLocalSocket link;
    link.connectToServer(path);
    if (!link.waitForConnected(timeoutMs))
        return std::nullopt;
    // Once connected, a wait that ends with the connection still up is one
    // the peer let run out.
    const auto giveUp = [&]() -> std::optional<QByteArray> {
        if (timedOut)
            *timedOut = link.state() == QLocalSocket::ConnectedState;
        return std::nullopt;
    };
    link.write(request);
    if (!link.waitForBytesWritten(timeoutMs))
        return giveUp();
    // A line counts only once its newline has arrived, so a partial answer keeps waiting, each
    // wait getting a full timeoutMs again.
    while (!link.canReadLine()) {
        if (!link.waitForReadyRead(timeoutMs))
            return giveUp();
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
