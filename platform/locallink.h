#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A blocking exchange over a local (Unix-domain) socket, for the start-up
// hand-over between two runs of the client. The waits block the thread
// without running an event loop: nothing else of the program runs meanwhile,
// so they are no nested wait (platform/waiting.h), but they must only be used
// where nothing else needs to run (before the first window).
namespace LocalLink {

// Connects to the socket at path, sends request and reads one line of
// answer (without its line end). Nothing when no one listens there, the peer
// closed the connection first, or it did not answer within timeoutMs for each
// step; *timedOut (when given) tells the last apart: that peer may still act
// on the request.
std::optional<QByteArray> ask(const QString& path, const QByteArray& request, int timeoutMs, bool* timedOut = nullptr);

// Whether someone accepts connections at path within timeoutMs.
bool listened(const QString& path, int timeoutMs);

} // namespace LocalLink
