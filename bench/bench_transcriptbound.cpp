// A million one-character lines into a shown room and into a direct chat
// window, the way a flooding server or DCC chat peer sends them: the room's
// lines go through the connection's framing, parsing and dispatch; the chat's
// lines arrive as the chat socket raises them. The window takes them in pieces
// of a thousand lines with the event loop running in between, so the
// transcript is laid out and painted as it would be on screen.
//
// Printed every 100,000 lines: the lines the transcript holds, the process's
// resident memory and the seconds so far. Once the transcript has reached its
// bound, its line count and the memory stay flat; without a bound both grow
// with every line (about 80 bytes a line).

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

constexpr int kLines = 1000000;
constexpr int kPiece = 1000;
constexpr int kReport = 100000;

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

// Feeds kLines lines with feed(first, count), a piece at a time, and prints the
// figures every kReport lines.
void measure(const char* name, ExtendedField* field, const std::function<void(int, int)>& feed)
{
    std::printf("%s: %d one-character lines, in pieces of %d\n", name, kLines, kPiece);
    std::printf("%12s %18s %14s %10s\n", "lines in", "transcript lines", "resident MiB", "seconds");
    const long long start = residentBytes();
    long long atFirstReport = 0;
    QElapsedTimer clock;
    clock.start();
    for (int sent = 0; sent < kLines; sent += kPiece) {
        feed(sent, kPiece);
        QCoreApplication::processEvents();
        if ((sent + kPiece) % kReport == 0) {
            const long long now = residentBytes();
            if (!atFirstReport)
                atFirstReport = now;
            std::printf("%12d %18d %14.1f %10.2f\n", sent + kPiece, transcriptLines(field), now / 1048576.0,
                        clock.nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
    }
    const long long end = residentBytes();
    std::printf("%s: resident growth %.1f MiB over the whole run, %.1f MiB over the last %d lines "
                "(%.1f bytes per line)\n\n",
                name, (end - start) / 1048576.0, (end - atFirstReport) / 1048576.0, kLines - kReport,
                double(end - atFirstReport) / (kLines - kReport));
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

void room()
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
    for (int i = 0; i < kPiece; ++i)
        piece += ":bob!b@h PRIVMSG #flood :x\r\n";
    measure("room", field, [&](int, int) { w.sock->feed(piece); });
}

void chat()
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
    const QString x = QStringLiteral("x");
    measure("direct chat", chatWindow->chat(), [&](int, int count) {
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
        if (args.at(1) == QLatin1String("room"))
            room();
        else if (args.at(1) == QLatin1String("chat"))
            chat();
        else
            return 2;
        return 0;
    }
    std::printf("cores (nproc): %d\n", QThread::idealThreadCount());
    std::fflush(stdout);
    for (const char* which : {"room", "chat"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(which)});
        child.waitForFinished(-1);
    }
    return 0;
}
