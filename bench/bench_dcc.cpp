// 1 GiB over loopback, side by side in one run: a plain socket copy (file to
// socket to file, no protocol), our DCC sockets both ways within this process,
// our sockets against irssi both ways, and irssi to irssi; with the transfers
// window listing the transfer, its notifications per second, and the peak
// resident memory (the file is streamed, never held whole).
#include "dcc/dccsockets.h"
#include "dcc/dcctransfers.h"
#include "dcc/window/dccfiletransferswin.h"
#include "irc/irctestsocket.h"
#include "support/freeport.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/tempdir.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// 2^30 bytes (1 GiB). The file is written, and the plain copy read, in 256 KiB chunks, which makes
// 4096 of them.
constexpr qint64 Size = qint64(1) << 30;
constexpr qint64 Chunk = 256 * 1024;

// The figure in KiB after the named status field, which includes its colon (e.g. "VmHWM:"), or -1
// when the file cannot be opened or the field is absent.
qint64 residentKiB(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One 256 KiB block is filled with random bytes as Chunk / 4 32-bit words and written 4096 times,
// so the file repeats that block. It returns an empty string if the file cannot be opened.
QString makeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray block(Chunk, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), Chunk / 4);
    for (qint64 done = 0; done < Size; done += Chunk)
        f.write(block);
    return path;
}

// Ten minutes by default, long enough for a slow 1 GiB transfer.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000)
{
    return TestSupport::spinUntil(done, timeoutMs, 5);
}

// A transfer ends either way, on completion or on a socket error; callers check for completion
// afterwards.
bool ended(const TestIRCSocket& s)
{
    return s.hasEvent(QStringLiteral("DCCFileComplete")) || s.hasEvent(QStringLiteral("DCCFileSocketError"));
}

void report(const char* what, qint64 ms)
{
    // MiB/s is 1024 MiB over the seconds; 4000 ms gives 256 MiB/s, and 0 ms gives 0 rather than a
    // division by zero. The resident figure is the current one, taken when the line is printed.
    std::printf("%-34s %7.2f s  %7.1f MiB/s   resident %lld KiB\n", what, ms / 1000.0,
                ms > 0 ? (Size / 1048576.0) / (ms / 1000.0) : 0.0, (long long)residentKiB("VmRSS:"));
    // Flushed so each figure appears while the next, long run is going.
    std::fflush(stdout);
}

// File to socket to file on loopback with Qt sockets, no protocol at all.
qint64 plainCopy(const QString& from, const QString& to)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket sender;
    QFile in(from), out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QTcpSocket* receiver = nullptr;
    qint64 received = 0;
    QElapsedTimer t;
    t.start();
    // Keeps at most four chunks (1 MiB) queued in the sender's buffer and tops it up on connecting
    // and after every write. The file is thus streamed, never read whole.
    auto pump = [&] {
        while (sender.bytesToWrite() < 4 * Chunk && !in.atEnd())
            sender.write(in.read(Chunk));
    };
    QObject::connect(&sender, &QTcpSocket::connected, pump);
    QObject::connect(&sender, &QTcpSocket::bytesWritten, pump);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        receiver = server.nextPendingConnection();
        QObject::connect(receiver, &QTcpSocket::readyRead, [&] {
            const QByteArray d = receiver->readAll();
            out.write(d);
            received += d.size();
        });
    });
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The elapsed time is returned even if the wait times out before all bytes arrive.
    waitFor([&] { return received >= Size; });
    return t.elapsed();
}

// A registered test socket making real DCC sockets. Its progress updates go to the transfers list,
// which is how the notifications counted in oursToOurs arise.
struct Side : TestIRCSocket
{
    explicit Side(const QString& nick)
    {
        readyAs(nick);
        dccMaker = &DCCSockets::maker();
        on.DCCFileSentRcvdUpdate = [](IRCSocket& s, qint64 uid, DCCFileLink* t) {
            DCCTransfers::instance().UpdateListing(&s, uid, t);
        };
    }
};

// Our sender to our receiver, in this process, listed in the window.
qint64 oursToOurs(const QString& from, const QString& toFolder, qint64* notifications)
{
    Side a("a"), b("b");
    // a offers the file on a free loopback port and lists its side. takeWire then yields the CTCP
    // line a wrote, which is handed to b as if the server relayed it from a.
    DCCFileLink* t = a.sndDCCFileInvite("b", "127.0.0.1", TestSupport::freeLoopbackPort(), from);
    DCCTransfers::instance().AddNewListing(&a, t->transferUID(), t);
    const QByteArray line = a.takeWire().trimmed();
    // b lists the incoming transfer and accepts it into toFolder as ours.bin.
    b.on.DCCfileInviteReceived = [&](IRCSocket& s, const QString&, const QString&, const QString&, qint64 uid,
                                     DCCFileLink* in) {
        DCCTransfers::instance().AddNewListing(&s, uid, in);
        s.sndDCCFileAccept(uid, QDir(toFolder).filePath("ours.bin"), true);
    };
    const qint64 before = DCCTransfers::instance().notificationCount();
    QElapsedTimer t0;
    t0.start();
    b.line(":a!a@h " + QString::fromLatin1(line));
    waitFor([&] { return ended(a) && ended(b); });
    const qint64 ms = t0.elapsed();
    *notifications = (DCCTransfers::instance().notificationCount() - before) * 1000 / qMax<qint64>(1, ms);
    // The time is returned even when a side did not complete; the events of both sides are printed
    // to show why.
    if (!b.hasEvent("DCCFileComplete") || !a.hasEvent("DCCFileComplete"))
        std::printf("  (ours to ours did not complete: %s)\n", qPrintable((a.events + b.events).join(' ')));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSupport::TempDir dir;
    std::printf("DCC, 1 GiB over loopback; nproc %d\n", QThread::idealThreadCount());
    const QString source = makeFile(dir.filePath("source.bin"));
    // Read after the source file is written, so the start figure includes making it.
    const qint64 rssStart = residentKiB("VmRSS:");

    report("plain socket copy", plainCopy(source, dir.filePath("plain.bin")));
    // Each received copy is removed at once, so only the source and one 1 GiB copy exist on disk
    // at a time.
    QFile::remove(dir.filePath("plain.bin"));

    // The transfers window is shown so the listing updates in oursToOurs reach a visible window.
    DCCFileTransfersWIN::instance()->show();
    qint64 perSecond = 0;
    report("ours -> ours (both ends here)", oursToOurs(source, dir.path(), &perSecond));
    QFile::remove(dir.filePath("ours.bin"));
    std::printf("  transfers list notified %lld times a second\n", (long long)perSecond);

    if (!IrssiPeer::available()) {
        std::printf("irssi not installed: no irssi figures\n");
    } else {
        NgircdFixture server;
        IrssiPeer irssi("irpeer"), irssi2("irpeer2");
        if (!server.start() || !irssi.start(server.plainPort()) || !irssi2.start(server.plainPort())) {
            std::printf("peers did not start: %s\n", qPrintable(server.output() + irssi.output()));
        } else {
            // Our client on the ngircd server as "kavo", waiting up to 15 s for registration.
            // Every file offered to it is accepted as from-irssi.bin.
            auto kavo = std::make_unique<TestIRCSocket>();
            kavo->live = true;
            kavo->dccMaker = &DCCSockets::maker();
            kavo->ircNick = kavo->ircUser = "kavo";
            kavo->ircName = "bench";
            kavo->Address = "127.0.0.1";
            kavo->Port = server.plainPort();
            kavo->Connect();
            waitFor([&] { return kavo->weAreGood; }, 15000);
            kavo->on.DCCfileInviteReceived = [&](IRCSocket& s, const QString&, const QString&, const QString&,
                                                 qint64 uid, DCCFileLink*) {
                s.sndDCCFileAccept(uid, dir.filePath("from-irssi.bin"), true);
            };

            QElapsedTimer t;
            t.start();
            // irssi saves the file as source.bin in its download folder, which is removed after
            // the figure is printed.
            DCCFileLink* out = kavo->sndDCCFileInvite("irpeer", "127.0.0.1", TestSupport::freeLoopbackPort(), source);
            waitFor([&] { return ended(*kavo); });
            report(kavo->hasEvent("DCCFileComplete") ? "ours -> irssi" : "ours -> irssi (FAILED)", t.elapsed());
            Q_UNUSED(out);
            QFile::remove(QDir(irssi.downloadFolder()).filePath("source.bin"));
            // Called before the second transfer, whose wait tests the same events through ended().
            kavo->take();

            t.start();
            // The clock starts before irssi is told to send, so the offer and its acceptance are
            // inside the time.
            irssi.type("/dcc send kavo " + source);
            waitFor([&] { return ended(*kavo); });
            report(kavo->hasEvent("DCCFileComplete") ? "irssi -> ours" : "irssi -> ours (FAILED)", t.elapsed());
            QFile::remove(dir.filePath("from-irssi.bin"));

            const QString got = QDir(irssi2.downloadFolder()).filePath("source.bin");
            t.start();
            irssi.type("/dcc send irpeer2 " + source);
            // irssi says on its screen when it is done; the screen is read every 50 ms.
            QElapsedTimer polled;
            polled.start();
            waitFor([&] {
                if (polled.elapsed() < 50)
                    return false;
                polled.restart();
                // The wait ends when irssi's screen shows the line naming irpeer2, so the figure
                // can run up to 50 ms past the real end.
                return irssi.screen().contains("for irpeer2 in");
            });
            report("irssi -> irssi", t.elapsed());
            QFile::remove(got);
        }
    }
    // VmHWM is the process's peak over the whole run, including the plain copy and the transfers
    // in this process.
    std::printf("resident memory: %lld KiB at start, %lld KiB at the end, peak %lld KiB\n", (long long)rssStart,
                (long long)residentKiB("VmRSS:"), (long long)residentKiB("VmHWM:"));
    return 0;
}
