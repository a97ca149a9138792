// DCC chat bursts through the real sockets: a peer on loopback writes 1, 2 and
// 4 million short lines at once into a direct chat the connection accepted.
// Printed per burst: the seconds from the first byte written until the
// connection raised the last line, the lines per second, and the seconds until
// the server connection answered a PING its server sent just after the burst
// began (the client stays on the server while a peer floods it). The time per
// line should stay the same from one burst to the next: reading is linear.
#include "dcc/dccsockets.h"
#include "irc/irctestsocket.h"
#include "support/scriptedserver.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000)
{
    return TestSupport::spinUntil(done, timeoutMs, 2);
}

struct Figures
{
    double seconds = -1;
    double pongSeconds = -1;
};

Figures burst(int lines)
{
    ScriptedServer server, peer;
    TestIRCSocket irc(false);
    irc.dccMaker = &DCCSockets::maker();
    irc.readyAs(QStringLiteral("me"));
    irc.live = true;
    irc.Address = QStringLiteral("127.0.0.1");
    irc.Port = server.port();
    irc.Connect();
    if (!server.waitForConnection())
        return {};

    Figures f;
    QElapsedTimer clock;
    int received = 0;
    bool offered = false, up = false;
    irc.on.DCCchatInviteReceived = [&](IRCSocket&, const QString&, const QString&, const QString&, DCCChatLink*) {
        offered = true;
    };
    irc.on.DCCchatConnected = [&](IRCSocket&, const QString&) { up = true; };
    irc.on.DCCchatMsgReceived = [&](IRCSocket&, const QString&, const QString&) {
        if (++received == lines)
            f.seconds = clock.nsecsElapsed() / 1e9;
    };
    server.onReceived = [&](int, const QByteArray& chunk) {
        if (f.pongSeconds < 0 && chunk.contains("PONG :burst"))
            f.pongSeconds = clock.nsecsElapsed() / 1e9;
    };
    server.send(":bob!b@h PRIVMSG me :\x01"
                "DCC CHAT chat 2130706433 " +
                QByteArray::number(peer.port()) + "\x01\r\n");
    if (!waitFor([&] { return offered; }, 10000))
        return {};
    irc.sndDCCChatAccept(QStringLiteral("bob"), true);
    if (!waitFor([&] { return up; }, 10000))
        return {};

    QByteArray bytes;
    bytes.reserve(qsizetype(lines) * 3);
    for (int i = 0; i < lines; ++i)
        bytes += "hi\n";
    clock.start();
    peer.send(bytes);
    server.send("PING :burst\r\n");
    waitFor([&] { return received == lines && f.pongSeconds >= 0; });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Rounds = 3;
    std::printf("DCC chat bursts of 2-byte lines over loopback, median of %d rounds; nproc %d\n", Rounds,
                QThread::idealThreadCount());
    std::printf("%10s %10s %14s %12s %16s\n", "lines", "seconds", "lines/s", "ns/line", "PING answered");
    for (const int lines : {1000000, 2000000, 4000000}) {
        std::vector<Figures> rounds;
        for (int r = 0; r < Rounds; ++r)
            rounds.push_back(burst(lines));
        std::sort(rounds.begin(), rounds.end(),
                  [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
        const Figures f = rounds[Rounds / 2];
        std::printf("%10d %10.3f %14.0f %12.1f %14.3f s\n", lines, f.seconds, f.seconds > 0 ? lines / f.seconds : 0.0,
                    f.seconds > 0 ? f.seconds * 1e9 / lines : 0.0, f.pongSeconds);
        std::fflush(stdout);
    }
    return 0;
}
