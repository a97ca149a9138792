// The real client under a burst, measured end to end the way a user meets it:
// the executable auto-connects to a loopback server that registers it, puts it
// in a shown channel, sends a burst and then a PING. The time is from the first
// byte of the burst until the client's PONG, so it holds parsing, dispatch, the
// room models and the window's updates.
//
//   1. 100,000 channel PRIVMSG lines from 500 nicks into the shown room, every
//      line kept in its transcript; with the client's resident memory growth
//      per line.
//   2. The same burst into a room of the same window that is not shown (its
//      button counts the unread lines), as most rooms of a session are.
//   3. 2,500 NAMES lines of 40 nicks each (100,000 members) for a new channel,
//      shown at once, its member list built and ordered.
//
// Prints its figures with the machine's core count; it never fails on time.
// When the executable does not connect by itself (a build whose start-up does
// not auto-connect yet), the same burst is measured on a connection window in
// this process instead, and the output says so.

#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/scriptedserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

long long residentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Sends the burst followed by a PING and answers the seconds until the PONG
// (negative when it never came).
double timeToPong(ScriptedServer& server, const QByteArray& burst, const QByteArray& token, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    server.send(burst + "PING :" + token + "\r\n");
    if (!server.waitForReceived("PONG :" + token, 0, timeoutMs))
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// The client under test: the real executable, or a window in this process.
struct Client
{
    TestSupport::ClientProcess process;
    IRCWindow* window = nullptr;
    bool inProcess = false;

    qint64 pid() const { return inProcess ? qint64(getpid()) : process.pid(); }
    QString log() const { return inProcess ? QString() : process.log(); }
    void startInProcess(quint16 port)
    {
        inProcess = true;
        window = new IRCWindow;
        IRCSocket* irc = window->IRC();
        irc->ircNick = irc->ircUser = QStringLiteral("me");
        irc->ircName = QStringLiteral("Bench");
        irc->ircServer = QStringLiteral("Bench");
        irc->Address = QStringLiteral("127.0.0.1");
        irc->Port = port;
        irc->Connect();
        window->show();
    }
};

bool fail(const char* what, const Client& client)
{
    std::fprintf(stderr, "bench_channel_burst: %s\n%s\n", what, qPrintable(client.log()));
    return false;
}

bool run()
{
    ScriptedServer server;
    Client client;
    client.process.writeSettings([&] {
        Preferences::IRCNick = QStringLiteral("me");
        Preferences::switchToChans = true;
        Preferences::SoundsEnabled = false;
        Preferences::loadChannelsOnConnect = false;
        auto network =
            std::make_shared<IRCNetwork>(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), server.port(), false);
        network->autoConnect = true;
        Preferences::Networks = {network};
    });
    if (!client.process.start())
        return fail("the client did not start", client);
    if (!server.waitForConnection(1, 15000)) {
        client.process.quit();
        std::printf("the executable did not connect by itself: measuring a connection window in this process\n");
        client.startInProcess(server.port());
        if (!server.waitForConnection(1, 15000))
            return fail("the window did not connect", client);
    }
    if (!server.waitForReceived("USER ", 0, 30000))
        return fail("the client did not register", client);
    // The 500 talkers are members, so each line also notes its sender's time.
    // #hidden is joined first: the room joined last is the one shown.
    QByteArray welcome = ":irc.bench 001 me :Welcome\r\n:irc.bench 376 me :End of MOTD\r\n";
    for (const char* name : {"#hidden", "#bench"}) {
        const QByteArray channel(name);
        welcome += ":me!u@127.0.0.1 JOIN :" + channel + "\r\n:irc.bench 353 me = " + channel + " :me @op";
        for (int n = 0; n < 500; ++n)
            welcome += " nick" + QByteArray::number(n);
        welcome += "\r\n:irc.bench 366 me " + channel + " :End of NAMES list\r\n";
    }
    server.send(welcome);
    if (timeToPong(server, QByteArray(), "settled", 30000) < 0)
        return fail("the client did not answer the first PING", client);
    QTest::qWait(500);

    // 1. Channel messages.
    constexpr int kLines = 100000;
    const auto burstInto = [](const QByteArray& channel) {
        QByteArray burst;
        burst.reserve(kLines * 80);
        for (int i = 0; i < kLines; ++i)
            burst += ":nick" + QByteArray::number(i % 500) + "!user@host" + QByteArray::number(i % 500) +
                     ".example PRIVMSG " + channel + " :line " + QByteArray::number(i) +
                     " of the burst, some ordinary chat\r\n";
        return burst;
    };
    const long long before = residentBytes(client.pid());
    const double chat = timeToPong(server, burstInto("#bench"), "chat");
    if (chat < 0)
        return fail("no PONG after the channel messages", client);
    QTest::qWait(200);
    const long long after = residentBytes(client.pid());

    // 2. The same into the room not shown.
    const double hidden = timeToPong(server, burstInto("#hidden"), "hidden");
    if (hidden < 0)
        return fail("no PONG after the messages to the hidden room", client);
    QTest::qWait(200);

    // 3. Names.
    constexpr int kNamesLines = 2500;
    constexpr int kPerLine = 40;
    QByteArray names = ":me!u@127.0.0.1 JOIN :#names\r\n";
    for (int line = 0; line < kNamesLines; ++line) {
        names += ":irc.bench 353 me = #names :";
        for (int k = 0; k < kPerLine; ++k) {
            const int n = line * kPerLine + k;
            names += (n % 50 == 0 ? "@" : n % 10 == 0 ? "+" : "") + QByteArray("m") + QByteArray::number(n) + ' ';
        }
        names += "\r\n";
    }
    names += ":irc.bench 366 me #names :End of NAMES list\r\n";
    const double namesSeconds = timeToPong(server, names, "names");
    if (namesSeconds < 0)
        return fail("no PONG after the names", client);

    std::printf("cores (nproc): %d\n", QThread::idealThreadCount());
    std::printf("%d channel PRIVMSG lines from 500 nicks, to PONG: %.3f s\n", kLines, chat);
    std::printf("resident growth: %.0f bytes per line (%.1f MiB)\n", double(after - before) / kLines,
                (after - before) / 1048576.0);
    std::printf("%d channel PRIVMSG lines into a hidden room, to PONG: %.3f s (%.2f x the shown room)\n", kLines,
                hidden, hidden / chat);
    std::printf("%d NAMES lines of %d nicks, to PONG: %.3f s\n", kNamesLines, kPerLine, namesSeconds);
    if (client.inProcess)
        delete client.window;
    else
        client.process.quit();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return run() ? 0 : 1;
}
