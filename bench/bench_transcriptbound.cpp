// A million one-character lines into a shown room and into a direct chat
// window, the way a flooding server or DCC chat peer sends them: the room's
// lines go through the connection's framing, parsing and dispatch; the chat's
// lines arrive as the chat socket raises them. The window takes them in pieces
// of a thousand lines with the event loop running in between, so the
// transcript is laid out and painted as it would be on screen. Then the same
// with lines of 60 KiB, the longest a server may send, one line a turn of the
// event loop, into a room and a chat: the transcript reaches its bound in
// characters long before its bound in lines.
//
// Printed every tenth of the run: the lines and characters the transcript
// holds, the process's resident memory, the seconds so far and the lines a
// second since the last report. Once the transcript has reached its bound, its
// size and the memory stay flat, and the rate steady; without a bound both grow
// with every line (about 80 bytes a short line).

#include "chat/extendedfield.h"
#include "chat/models/chatroomclass.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextBlock>
#include <QThread>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// One run: how many lines, how many a turn of the event loop, and how long.
struct Run
{
    int lines;
    int piece;
    int length;
};
constexpr Run kShort{1000000, 1000, 1};
constexpr Run kLong{1000, 1, 60 * 1024};

long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The lines of a transcript, read from its document: one per block, and one
// more per line separator inside a block.
int transcriptLines(const ExtendedField* field)
{
    int lines = 0;
    for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next())
        lines += int(b.text().count(QChar::LineSeparator)) + 1;
    return lines;
}

// Feeds run.lines lines with feed(count), run.piece at a time, and prints the
// figures every tenth of the run.
void measure(const char* name, const Run& run, ExtendedField* field, const std::function<void(int)>& feed)
{
    const int report = run.lines / 10;
    std::printf("%s: %d lines of %d characters, %d a turn\n", name, run.lines, run.length, run.piece);
    std::printf("%10s %17s %17s %13s %9s %12s\n", "lines in", "transcript lines", "transcript chars", "resident MiB",
                "seconds", "lines/s");
    const long long start = residentBytes();
    long long atFirstReport = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastReport = 0;
    for (int sent = 0; sent < run.lines; sent += run.piece) {
        feed(run.piece);
        QCoreApplication::processEvents();
        if ((sent + run.piece) % report == 0) {
            const long long now = residentBytes();
            if (!atFirstReport)
                atFirstReport = now;
            const qint64 ns = clock.nsecsElapsed();
            std::printf("%10d %17d %17d %13.1f %9.2f %12.0f\n", sent + run.piece, transcriptLines(field),
                        field->document()->characterCount(), now / 1048576.0, ns / 1e9,
                        report / ((ns - lastReport) / 1e9));
            std::fflush(stdout);
            lastReport = ns;
        }
    }
    const long long end = residentBytes();
    std::printf("%s: resident growth %.1f MiB over the whole run, %.1f MiB over the last %d lines "
                "(%.1f bytes per line)\n\n",
                name, (end - start) / 1048576.0, (end - atFirstReport) / 1048576.0, run.lines - report,
                double(end - atFirstReport) / (run.lines - report));
}

struct Window
{
    FakeDialogs dialogs;
    TestIRCSocket* sock = new TestIRCSocket(false);
    IRCWindow* window = nullptr;

    Window()
    {
        Preferences::switchToChans = true;
        Preferences::SoundsEnabled = false;
        window = new IRCWindow(sock);
        sock->readyAs(QStringLiteral("me"));
        sock->ircUser = QStringLiteral("me");
        window->show();
        QCoreApplication::processEvents();
    }
    ~Window() { delete window; }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

void room(const Run& run)
{
    Window w;
    w.sock->line(QStringLiteral(":me!me@127.0.0.1 JOIN :#flood"));
    w.sock->line(QStringLiteral(":irc.test 353 me = #flood :me bob"));
    w.sock->line(QStringLiteral(":irc.test 366 me #flood :End of NAMES list"));
    QCoreApplication::processEvents();
    ChatRoomClass* room = w.window->FindChatRoom(QStringLiteral("#flood"));
    auto* field = room ? dynamic_cast<ExtendedField*>(room->baseField) : nullptr;
    if (!field) {
        std::fprintf(stderr, "bench_transcriptbound: no room\n");
        return;
    }
    QByteArray piece;
    for (int i = 0; i < run.piece; ++i)
        piece += ":bob!b@h PRIVMSG #flood :" + QByteArray(run.length, 'x') + "\r\n";
    measure("room", run, field, [&](int) { w.sock->feed(piece); });
}

void chat(const Run& run)
{
    Window w;
    w.dialogs.answerAcceptDeny(true);
    w.sock->line(QStringLiteral(":bob!u@h PRIVMSG me :\x01"
                                "DCC CHAT chat 2130706433 5001\x01"));
    if (w.sock->dcc.chats.empty()) {
        std::fprintf(stderr, "bench_transcriptbound: no chat offered\n");
        return;
    }
    FakeDCCChat* link = w.sock->dcc.chats.back().get();
    w.sock->DCC_DCCchatConnected(link);
    PrivateMessageWindow* chatWindow = w.window->FindDCCchat(QStringLiteral("bob"));
    if (!chatWindow) {
        std::fprintf(stderr, "bench_transcriptbound: no chat window\n");
        return;
    }
    chatWindow->show();
    QCoreApplication::processEvents();
    const QString x(run.length, QLatin1Char('x'));
    measure("direct chat", run, chatWindow->chat(), [&](int count) {
        for (int i = 0; i < count; ++i)
            w.sock->DCC_DCCchatReceived(link, x);
    });
}

} // namespace

// Each case runs in a process of its own, so memory one case frees does not
// hide the growth of the other.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1) {
        const QString which = args.at(1);
        const Run& run = which.endsWith(QLatin1String("-long")) ? kLong : kShort;
        if (which.startsWith(QLatin1String("room")))
            room(run);
        else if (which.startsWith(QLatin1String("chat")))
            chat(run);
        else
            return 2;
        return 0;
    }
    std::printf("cores (nproc): %d\n", QThread::idealThreadCount());
    std::fflush(stdout);
    for (const char* which : {"room", "chat", "room-long", "chat-long"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(which)});
        child.waitForFinished(-1);
    }
    return 0;
}
