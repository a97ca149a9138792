#include "support/floodpeer.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A pattern repeated to about 64 KiB, so each write hands the kernel a lot.
QByteArray chunkOf(const QByteArray& pattern)
{
    QByteArray chunk;
    if (pattern.isEmpty())
        return chunk;
    while (chunk.size() < 64 * 1024)
        chunk += pattern;
    return chunk;
}

} // namespace

FloodPeer::FloodPeer(const QByteArray& pattern_, const QByteArray& trailer_, qint64 maxBytes_, int timeLimitMs_)
    : pattern(pattern_), trailer(trailer_), maxBytes(maxBytes_), timeLimitMs(timeLimitMs_)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        hasFailed = true;
        hasFinished = true;
        return;
    }
    listenPort = ntohs(a.sin_port);
    thread = std::thread([this] { run(); });
}

FloodPeer::~FloodPeer()
{
    stopAsked = true;
    quitting = true;
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close(listener);
}

void FloodPeer::run()
{
    QElapsedTimer clock;
    clock.start();
    auto timeLeft = [&] { return int(qMax<qint64>(0, timeLimitMs - clock.elapsed())); };
    // Every wait is short, so stop() and the time limit are seen at once.
    auto ready = [&](int fd, short events) {
        pollfd p{fd, events, 0};
        while (!stopAsked && !quitting && timeLeft() > 0) {
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    };

    int conn = -1;
    if (ready(listener, POLLIN))
        conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
        hasFailed = true;
        hasFinished = true;
        return;
    }
    hasAccepted = true;

    // Writes bytes in full, unless out of time; count says they are the pattern's.
    auto writeAll = [&](QByteArrayView bytes, bool count) {
        qsizetype at = 0;
        while (at < bytes.size()) {
            if (quitting || timeLeft() <= 0)
                return false;
            const ssize_t n = ::send(conn, bytes.data() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
                if (count)
                    bytesWritten += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                hasFailed = true;
                return false;
            }
            pollfd p{conn, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    };

    const QByteArray chunk = chunkOf(pattern);
    while (!chunk.isEmpty() && !stopAsked && bytesWritten < maxBytes && !hasFailed) {
        const qint64 room = maxBytes - bytesWritten;
        // A whole chunk each time (stop() is seen between chunks), so the
        // pattern is never cut short before the trailer, unless by maxBytes.
        if (!writeAll(QByteArrayView(chunk).first(qMin<qint64>(chunk.size(), room)), true))
            break;
    }
    if (timeLeft() <= 0)
        hasFailed = true;
    // The pattern's last repetition may be cut: the trailer still comes whole,
    // in the time that is left.
    if (!hasFailed && !writeAll(trailer, false))
        hasFailed = true;
    ::shutdown(conn, SHUT_WR);
    hasFinished = true;
    // Closed only once the client has closed too (or the time is up): closing
    // with the client's bytes unread would reset the connection, and a reset
    // may cost the client what it has not read yet.
    char scratch[4096];
    pollfd p{conn, POLLIN, 0};
    while (!quitting && timeLeft() > 0) {
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(conn, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
    }
    ::close(conn);
}
