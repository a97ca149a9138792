// A DCC chat peer that sends as fast as it can, into a direct chat window of a
// real connection window: once with no line end at all, once in one-character
// lines. The peer is a thread of this process writing with blocking writes, so
// only TCP holds it back; the server connection runs against a scripted server
// on loopback that sends a PING every second.
//
// Printed every second of the flood: the MiB the peer has written, the lines
// the chat has shown, the most unread bytes the chat socket held, the
// process's resident memory and the seconds the last PING took to be
// answered. Then the peer stops: the seconds until the chat has shown its
// last line, and the figures of the whole run. With a read limit the peer is
// held back to the client's pace: the memory stays flat and the last line
// comes at once; without one Qt takes in whatever the network delivers.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "dcc/dccchatsocket.h"
#include "dcc/dccsockets.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/floodpeer.h"
#include "support/scriptedserver.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kSeconds = 10;

double mib(qint64 bytes)
{
    return bytes / 1048576.0;
}

void flood(const char* name, const QByteArray& pattern)
{
    ScriptedServer server;
    FakeDialogs dialogs;
    Preferences::SoundsEnabled = false;
    auto* sock = new TestIRCSocket(false);
    sock->dccMaker = &DCCSockets::maker();
    IRCWindow* window = new IRCWindow(sock);
    sock->readyAs(QStringLiteral("me"));
    sock->ircUser = QStringLiteral("me");
    sock->live = true;
    sock->Address = QStringLiteral("127.0.0.1");
    sock->Port = server.port();
    sock->Connect();
    window->show();
    if (!server.waitForConnection()) {
        std::fprintf(stderr, "bench_dccflood: no server connection\n");
        return;
    }

    FloodPeer peer(pattern, "\nend\n", qint64(1) << 40, (kSeconds + 600) * 1000);
    dialogs.answerAcceptDeny(true);
    server.send(":bob!b@h PRIVMSG me :\x01"
                "DCC CHAT chat 2130706433 " +
                QByteArray::number(peer.port()) + "\x01\r\n");
    auto* chat = static_cast<DCCChatSocket*>(nullptr);
    TestSupport::spinUntil(
        [&] {
            chat = dynamic_cast<DCCChatSocket*>(sock->DCCchatSockets.value(0));
            return chat && chat->IsConnected();
        },
        10000);
    PrivateMessageWindow* chatWindow = window->FindDCCchat(QStringLiteral("bob"));
    if (!chat || !chatWindow) {
        std::fprintf(stderr, "bench_dccflood: no chat\n");
        return;
    }
    const QPointer<DCCChatSocket> alive(chat);

    qint64 lines = 0;
    bool ended = false;
    const auto shown = sock->on.DCCchatMsgReceived;
    sock->on.DCCchatMsgReceived = [&](IRCSocket& s, const QString& nick, const QString& text) {
        ++lines;
        ended = ended || text == QLatin1String("end");
        shown(s, nick, text);
    };
    qint64 mostUnread = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (alive)
            mostUnread = qMax(mostUnread, alive->BytesAvailable());
    });
    sampler.start(1);
    QElapsedTimer pingClock;
    double lastPong = -1, worstPong = 0;
    bool pingOut = false;
    server.onReceived = [&](int, const QByteArray& chunk) {
        if (pingOut && chunk.contains("PONG :tick")) {
            pingOut = false;
            lastPong = pingClock.nsecsElapsed() / 1e9;
            worstPong = qMax(worstPong, lastPong);
        }
    };

    const qint64 startRss = TestSupport::memoryBytes("VmRSS");
    TestSupport::resetMemoryPeak();
    std::printf("%s: %d s of flood\n", name, kSeconds);
    std::printf("%8s %12s %12s %14s %14s %12s\n", "second", "MiB sent", "lines shown", "most unread", "resident MiB",
                "PING s");
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= kSeconds; ++second) {
        if (!pingOut) {
            pingOut = true;
            lastPong = -1;
            pingClock.start();
            server.send("PING :tick\r\n");
        }
        TestSupport::spinUntil([&] { return clock.elapsed() >= second * 1000; }, 2000, 5);
        std::printf("%8d %12.1f %12lld %14lld %14.1f %12.3f\n", second, mib(peer.written()), lines, mostUnread,
                    mib(TestSupport::memoryBytes("VmRSS")), pingOut ? -1.0 : lastPong);
        std::fflush(stdout);
    }
    const qint64 sent = peer.written();
    const double floodSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 linesDuringFlood = lines;
    peer.stop();
    QElapsedTimer drain;
    drain.start();
    TestSupport::spinUntil([&] { return ended; }, 600000);
    const double drainSeconds = drain.nsecsElapsed() / 1e9;
    std::printf("%s: %.1f MiB sent in %.1f s (%.1f MiB/s), %lld lines shown during the flood (%.0f lines/s); "
                "last line shown %.3f s after the peer stopped%s; most unread %lld bytes; resident %.1f MiB at "
                "start, peak %.1f MiB; slowest PING %.3f s\n\n",
                name, mib(sent), floodSeconds, mib(sent) / floodSeconds, linesDuringFlood,
                linesDuringFlood / floodSeconds, drainSeconds, ended ? "" : " (never: gave up)", mostUnread,
                mib(startRss), mib(TestSupport::memoryBytes("VmHWM")), worstPong);
    std::fflush(stdout);
    delete window;
}

} // namespace

// Each case runs in a process of its own, so memory one case frees does not
// hide the growth of the other.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1) {
        if (args.at(1) == QLatin1String("nolf"))
            flood("no line end", "x");
        else if (args.at(1) == QLatin1String("lines"))
            flood("one-character lines", "x\n");
        else
            return 2;
        return 0;
    }
    std::printf("DCC chat flood from a peer on loopback into a shown chat window; cores (nproc): %d\n",
                QThread::idealThreadCount());
    std::fflush(stdout);
    for (const char* which : {"nolf", "lines"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(which)});
        child.waitForFinished(-1);
    }
    return 0;
}
