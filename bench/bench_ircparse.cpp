// The protocol layer alone: lines cut, decoded, taken apart and dispatched per
// second, from an in-memory buffer holding a realistic mix of traffic (channel
// chat, JOIN/PART/QUIT, NAMES replies of 40 names, LIST rows). Every event the
// mix raises is bound to a handler that only counts, so the figure is the
// parser's own cost. Target: at least 500,000 lines per second.
#include "irc/ircsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

class MemorySource final : public IRCSocket::ByteSource
{
public:
    explicit MemorySource(const QByteArray& b) : bytes(b) {}
    QByteArray lookahead() override { return bytes.mid(offset); }
    QByteArray read(qint64 n) override
    {
        QByteArray r = bytes.mid(offset, n);
        offset += r.size();
        return r;
    }

private:
    const QByteArray& bytes;
    qsizetype offset = 0;
};

class BenchSocket final : public IRCSocket
{
public:
    qint64 written = 0;

protected:
    void writeBytes(const QByteArray& b) override { written += b.size(); }
};

QByteArray makeMix(int lines)
{
    QByteArray names;
    for (int i = 0; i < 40; ++i)
        names += (i % 7 == 0 ? "@" : i % 5 == 0 ? "+" : "") + QByteArray("member") + QByteArray::number(i) + ' ';
    names.chop(1);
    QByteArray out;
    out.reserve(lines * 90);
    for (int i = 0; i < lines; ++i) {
        const QByteArray n = QByteArray::number(i % 997);
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            out += ":nick" + n + "!~user" + n + "@host-" + n + ".example.net PRIVMSG #channel :message number " +
                   QByteArray::number(i) + " with some ordinary chat text in it\r\n";
            break;
        case 4:
            out += ":nick" + n + "!~user@host.example.net JOIN :#channel\r\n";
            break;
        case 5:
            out += ":nick" + n + "!~user@host.example.net PART #channel :leaving now\r\n";
            break;
        case 6:
            out += ":nick" + n + "!~user@host.example.net QUIT :Quit: client exited\r\n";
            break;
        case 7:
            out += ":irc.example.net 353 me = #channel :" + names + "\r\n";
            break;
        default:
            out += ":irc.example.net 322 me #chan" + n + " " + QByteArray::number(i % 300) +
                   " :[+nt] a channel topic that runs for a while\r\n";
            break;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int lines = 200000;
    const QByteArray data = makeMix(lines);

    BenchSocket sock;
    sock.ircNick = "me";
    qint64 events = 0;
    auto count5 = [&](IRCSocket&, const QString&, const QString&, const QString&, const QString&, const QString&) {
        ++events;
    };
    auto count4 = [&](IRCSocket&, const QString&, const QString&, const QString&, const QString&) { ++events; };
    sock.on.chatReceived = count5;
    sock.on.newUserReceived = count4;
    sock.on.userLeftReceived = count4;
    sock.on.userQuitReceived = count4;
    sock.on.usersListReceived = [&](IRCSocket&, const QString&, const QString&) { ++events; };
    sock.on.channelsListDataReceived = [&](IRCSocket&, const QString&, qint64, const QString&, const QString&) {
        ++events;
    };
    sock.on.Console_Write = [&](IRCSocket&, const QString&) {};

    double best = 0;
    for (int round = 0; round < 5; ++round) {
        sock.Connected = true;
        events = 0;
        MemorySource source(data);
        QElapsedTimer t;
        t.start();
        sock.receive(source);
        const qint64 ns = t.nsecsElapsed();
        const double rate = lines / (ns / 1e9);
        best = std::max(best, rate);
        out << "round " << round + 1 << ": " << lines << " lines (" << data.size() / 1024 << " KiB), " << events
            << " events in " << QString::number(ns / 1e6, 'f', 1) << " ms = " << QString::number(rate, 'f', 0)
            << " lines/s\n";
        out.flush();
        if (events != lines)
            out << "  (unexpected event count)\n";
    }
    out << "best: " << QString::number(best, 'f', 0) << " lines/s (target >= 500000)\n";
    return 0;
}
