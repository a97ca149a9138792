// Channel-list page figures over 100,000 LIST rows.
//
// In process, on a real connection window whose socket reads the rows from a
// buffer in 64 KiB reads: loading, a narrowing filter keystroke, a second one,
// a rebuilding keystroke, clearing the filter, the reload, and sorting by the
// " #" column; resident memory before and after.
//
// Through the real executable: a scripted loopback server registers the
// client, answers its LIST with 100,000 rows and then a PING; the time from
// the first row to the client's PONG, and the client's resident memory idle
// and with the list loaded.

#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "settings/preferences.h"
#include "support/clientprocess.h"
#include "support/fakedialogs.h"
#include "support/scriptedserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <cstdio>

namespace {

// Rows in each list reply; the PING-in-the-middle case at the end of realExecutable sends half
// this many.
constexpr int kRows = 100000;

// A connected socket whose nick is "me", the target that every reply built by listReply names;
// writeBytes drops anything the window sends back.
class BufferSocket : public IRCSocket
{
public:
    BufferSocket()
    {
        Connected = true;
        ircNick = QStringLiteral("me");
    }

protected:
    void writeBytes(const QByteArray&) override {}
};

// Byte source over a QByteArray. lookahead hands over everything still buffered without consuming
// it, and read(n) takes n bytes off the front. When n exceeds what is left, left() returns it all
// and remove() empties the buffer.
class Buffer : public IRCSocket::ByteSource
{
public:
    QByteArray bytes;
    QByteArray lookahead() override { return bytes; }
    QByteArray read(qint64 n) override
    {
        QByteArray out = bytes.left(n);
        bytes.remove(0, n);
        return out;
    }
};

// A 321 header, one 322 row per channel and a closing 323. The user count (i * 7919) % 5000
// scatters rows over 0..4999: row 1 gets 2919 and row 2 gets 15838 % 5000 = 838. Each topic
// carries a colour code and "thing <i*31>". The reserve of 64 bytes per row is a size estimate,
// not a limit.
QByteArray listReply(int rows)
{
    QByteArray out = ":srv 321 me Channel :Users  Name\r\n";
    out.reserve(rows * 64);
    for (int i = 0; i < rows; ++i)
        out += ":srv 322 me #Channel" + QByteArray::number(i) + ' ' + QByteArray::number((i * 7919) % 5000) +
               " :\x03"
               "4topic\x03 about thing " +
               QByteArray::number(i * 31) + "\r\n";
    out += ":srv 323 me :End of LIST\r\n";
    return out;
}

// With pid 0 this reads this process's status, otherwise that process's. It returns the VmRSS
// figure in KiB, or -1 when the file cannot be opened or has no VmRSS line.
qint64 residentKiB(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The label is padded to 58 columns so that every figure of both runs lines up.
void report(const char* what, double ms, const char* target)
{
    std::printf("%-58s %9.1f ms   (target %s)\n", what, ms, target);
}

double msSince(const QElapsedTimer& t)
{
    // Fractional milliseconds from nanoseconds, finer than the whole milliseconds elapsed() gives.
    return t.nsecsElapsed() / 1e6;
}

void inProcess()
{
    FakeDialogs dialogs;
    auto* socket = new BufferSocket;
    IRCWindow window(socket);
    window.resize(620, 400);
    window.show();
    window.TabPanel1()->setValue(1);
    // Lets the show and the tab change take effect before any memory reading or timing.
    QCoreApplication::processEvents();
    const QByteArray reply = listReply(kRows);
    // Taken after the reply is built, so the reply's own bytes are in both readings and drop out
    // of the difference.
    const qint64 rssBefore = residentKiB();

    // Feeds the reply in 64 KiB slices, the way socket reads arrive. Bytes the socket leaves
    // unread stay in source.bytes and are joined by the next slice. A fresh Buffer per call lets
    // the reload start empty, and processing events after each slice puts the window's deferred
    // work inside the timing.
    auto load = [&] {
        QElapsedTimer t;
        t.start();
        Buffer source;
        for (qsizetype at = 0; at < reply.size(); at += 65536) {
            source.bytes += reply.mid(at, 65536);
            socket->receive(source);
            QCoreApplication::processEvents();
        }
        return msSince(t);
    };
    report("load 100,000 rows (parse, rows, label)", load(), "-");
    std::printf("%-58s %9d rows\n", "shown", window.Channels()->ListCount());
    const qint64 rssLoaded = residentKiB();

    // Times setText alone; no events are processed, so work the field defers past the call is not
    // counted.
    auto type = [&](const char* text) {
        QElapsedTimer t;
        t.start();
        window.EditField2()->setText(QString::fromLatin1(text));
        const double ms = msSince(t);
        return ms;
    };
    report("filter keystroke \"7\" (narrowing from all rows)", type("7"), "<= 100 ms");
    std::printf("%-58s %9d rows\n", "shown", window.Channels()->ListCount());
    report("filter keystroke \"77\" (narrowing)", type("77"), "<= 100 ms");
    // "8" does not extend "77", so the shown rows cannot be narrowed and are rebuilt.
    report("filter keystroke \"8\" (rebuild from the arrays)", type("8"), "<= 100 ms");
    report("clearing the filter (all 100,000 rows again)", type(""), "<= 100 ms");

    StripedListbox* list = window.Channels();
    QElapsedTimer t;
    t.start();
    // Column 1 is the " #" user-count column. The sort is timed without processing events.
    list->setSortedColumn(1);
    list->Sort();
    report("sort by \" #\" over 100,000 rows", msSince(t), "<= 200 ms");

    // Runs after the sort and with the filter cleared, so the second list replaces a sorted, fully
    // shown one.
    report("reload: a second list of 100,000 rows", load(), "-");
    // Set untimed, so the timed "thing 4" changes an existing filter rather than narrowing from
    // all rows.
    window.EditField2()->setText(QStringLiteral("thing 3"));
    report("rebuild after reload: keystroke \"thing 3\" -> \"thing 4\"", type("thing 4"), "<= 100 ms");
    report("clearing the filter after reload", type(""), "<= 100 ms");
    std::printf("%-58s %9lld KiB\n", "resident memory before loading (this process)", rssBefore);
    std::printf("%-58s %9lld KiB\n", "resident memory with 100,000 rows (this process)", rssLoaded);
}

void realExecutable()
{
    ScriptedServer server;
    TestSupport::ClientProcess client;
    // The settings make the client connect by itself to this server as "me" and send LIST once
    // registered, so nothing in the executable is driven from here.
    client.writeSettings([&] {
        Preferences::IRCNick = QStringLiteral("me");
        Preferences::loadChannelsOnConnect = true;
        auto net =
            std::make_shared<IRCNetwork>(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), server.port(), false);
        net->autoConnect = true;
        Preferences::Networks = {net};
    });
    if (!client.start()) {
        std::printf("real executable: did not start\n%s\n", qPrintable(client.log()));
        return;
    }
    // Waits up to 15 s for the connection, then up to 10 s for USER, which shows registration has
    // begun.
    if (!server.waitForConnection(1, 15000) || !server.waitForReceived("USER", 0, 10000)) {
        std::printf("real executable: it did not connect to the scripted server from its settings; skipped\n");
        return;
    }
    // 001 and the end of the MOTD complete registration, after which loadChannelsOnConnect should
    // make the client ask for the list.
    server.send(":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
    if (!server.waitForReceived("LIST\r\n", 0, 10000)) {
        std::printf("real executable: no LIST after registration; skipped\n");
        return;
    }
    // Half a second for the client to settle before its idle memory is read.
    QTest::qWait(500);
    const qint64 idle = residentKiB(client.pid());
    const QByteArray reply = listReply(kRows);
    // Cleared so that the PONG waited for below can only be one sent after this point.
    server.clearReceived();
    QElapsedTimer t;
    t.start();
    // The PING follows the last row in the same stream, so the PONG cannot come before the client
    // has read every row ahead of it.
    server.send(reply + "PING :after-list\r\n");
    const bool pong = server.waitForReceived("PONG", 0, 60000);
    const double ms = msSince(t);
    if (!pong) {
        std::printf("real executable: no PONG within 60 s\n");
        return;
    }
    report("real executable: 100,000 LIST rows, then PING -> PONG", ms, "<= 300 ms");
    QTest::qWait(500);
    const qint64 loaded = residentKiB(client.pid());
    std::printf("%-58s %9lld KiB\n", "real executable: resident memory idle, registered", idle);
    std::printf("%-58s %9lld KiB (+%lld KiB, target <= 40 MB)\n", "real executable: with 100,000 rows", loaded,
                loaded - idle);

    // A PING in the middle of the list.
    server.clearReceived();
    const QByteArray end = ":srv 323 me :End of LIST\r\n";
    // listReply ends with exactly this 323 line, so chopping its length leaves 50,000 rows, after
    // which the PING and then the end are sent.
    const QByteArray half = listReply(kRows / 2).chopped(end.size());
    t.restart();
    server.send(half + "PING :middle\r\n" + end);
    const bool middle = server.waitForReceived("PONG", 0, 10000);
    // -1 is printed when no PONG comes within 10 s.
    report("real executable: PING after 50,000 rows -> PONG", middle ? msSince(t) : -1, "<= 1000 ms");
    client.quit();
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need a QApplication. The in-process run goes first, and main returns 0 whatever
    // either run printed.
    QApplication app(argc, argv);
    std::printf("nproc: %d\n", QThread::idealThreadCount());
    inProcess();
    realExecutable();
    return 0;
}
