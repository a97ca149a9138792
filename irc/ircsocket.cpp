#include "irc/ircsocket.h"

#include "irc/ircline.h"
#include "irc/textcompare.h"
#include "platform/yield.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <cstring>

// The connection as a byte source for the receive loop: the bytes held back
// while a prompt was up, then what the platform socket had.
//
// A look ahead moves the socket's bytes behind the held ones, so the loop
// works on one buffer that nobody copies: taking a line only moves the front
// past it, and the taken bytes are dropped at the next look ahead. The loop
// gets the buffer's bytes themselves, not a counted reference: a reference
// would make the first change under a waiting handler copy the whole buffer,
// and keep the old one alive beside the new one, twice the bytes held.
class IRCSocketSource final : public IRCSocket::ByteSource
{
public:
    explicit IRCSocketSource(IRCSocket& s) : sock(s)
    {
        // Held bytes belong to the connection they came from.
        if (!sock.HasConnection())
            dropHeld();
    }
    QByteArray lookahead() override
    {
        sock.dropTakenHeld();
        // Up to the bound, as while a prompt is up: a prompt that closes leaves
        // up to MaxHeldBytes of lines behind it, which need no more bytes yet.
        if (sock.HasConnection()) {
            sock.held.change(
                [this](QByteArray& bytes) { sock.ReadInto(bytes, IRCSocket::MaxHeldBytes - bytes.size()); });
        }
        const QByteArray& bytes = sock.held.bytes();
        return QByteArray::fromRawData(bytes.constData(), bytes.size());
    }
    QByteArray read(qint64 n) override
    {
        QByteArray out = sock.held.bytes().mid(sock.held.front, n);
        if (take(n) != n)
            return {};
        return out;
    }
    qint64 skip(qint64 n) override { return take(n); }

private:
    // Takes n bytes from the front; answers how many there were.
    qint64 take(qint64 n)
    {
        if (!sock.HasConnection()) {
            dropHeld();
            return 0;
        }
        const qint64 taken = qMin<qint64>(n, sock.heldBytes());
        sock.held.front += taken;
        sock.held.scanned = qMax<qsizetype>(0, sock.held.scanned - taken);
        return taken;
    }
    void dropHeld() { sock.held.clear(); }
    IRCSocket& sock;
};

namespace {

bool isLineBreakOrNul(QChar c)
{
    return c == u'\r' || c == u'\n' || c == u'\0';
}

// Rebuilds text as complete lines: every CR LF ends a line, any other CR, LF or
// NUL is removed, and a last line without CR LF gets one.
QString normaliseLines(const QString& text)
{
    bool clean = text.endsWith(QLatin1String("\r\n"));
    if (clean) {
        for (qsizetype i = 0; i < text.size() - 2; ++i) {
            if (isLineBreakOrNul(text[i])) {
                clean = false;
                break;
            }
        }
    }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += QLatin1String("\r\n");
            ++i;
            lineStart = out.size();
        } else if (!isLineBreakOrNul(c)) {
            out += c;
        }
    }
    if (out.size() > lineStart || out.isEmpty())
        out += QLatin1String("\r\n");
    return out;
}

// The bytes a finished line counts toward MaxLineBytes: those before its LF,
// less one CR right before that LF, whichever terminator was decided. An
// unfinished line is judged by the same count (its last CR may be the one
// before the LF), so a line is kept or dropped the same however its bytes arrive.
qsizetype countedLength(QByteArrayView rest, qsizetype taken)
{
    const qsizetype beforeLF = taken - 1;
    return beforeLF - (beforeLF > 0 && rest[beforeLF - 1] == '\r' ? 1 : 0);
}

} // namespace

IRCSocket::IRCSocket(QObject* parent) : TCPSocket(parent)
{
    watchDataDuringHandler = true;
}

IRCSocket::~IRCSocket()
{
    // The DCC sockets are children of this object and go with it (closed, with
    // no callbacks); the lists only refer to them.
    DCCchatSockets.clear();
    DCCFileSockets.clear();
}

void IRCSocket::Event_Connected()
{
    Connected = true;
    weAreGood = false;
    quitSent = false;
    ServerEncoding = TextEncoding::UTF8();
    skippingLongLine = false;
    held.clear(); // a receive loop still running reads afresh
    sndLogin();
}

void IRCSocket::Event_Error(int /*code*/)
{
    Connected = false;
    weAreGood = false;
    if (on.Error)
        on.Error(*this);
}

void IRCSocket::Event_DataAvailable()
{
    IRCSocketSource source(*this);
    const QPointer<IRCSocket> alive(this);
    // Nothing is read while the lines are dispatched, unless a handler waits in
    // a prompt: then the socket keeps only a little of what comes, and the rest
    // is held back in held (and past MaxHeldBytes by the network).
    SetReadLimit(WaitingReadLimit);
    receive(source);
    if (alive)
        SetReadLimit(0);
}

void IRCSocket::writeBytes(const QByteArray& bytes)
{
    Write(bytes);
}

void IRCSocket::doWrite(const QString& text)
{
    if (!Connected)
        return;
    const QString lines = normaliseLines(text);
    if (!quitSent && TextCompare::contains(lines, u"QUIT")) {
        for (const QString& line : lines.split(QLatin1String("\r\n")))
            quitSent = quitSent || TextCompare::equals(IRCLine(line).word(1), u"QUIT");
    }
    writeBytes(ServerEncoding.encode(lines));
    if (on.Console_Write) {
        QString shown = lines;
        const qsizetype crlf = shown.indexOf(QLatin1String("\r\n"));
        if (crlf >= 0)
            shown.remove(crlf, 2);
        on.Console_Write(*this, maskForConsole(shown));
    }
}

void IRCSocket::receive(ByteSource& source)
{
    QByteArray pending = source.lookahead();
    quint64 seenChanges = held.changes();
    if (!framing.decided()) {
        framing.decide(pending);
        if (framing.decided())
            serverLineEnding = QString::fromLatin1(framing.terminatorText());
    }
    if (!Connected) {
        source.read(pending.size());
        return;
    }
    // A handler may end the connection's owner, and with it this socket.
    const QPointer<IRCSocket> alive(this);
    ++receiving;
    const auto done = qScopeGuard([this, &alive] {
        if (!alive || --receiving > 0)
            return;
        // Each may end the socket, or ask for another.
        while (alive && !whenReceived.isEmpty())
            whenReceived.takeFirst()();
    });
    watchForPrompt();
    // Drops the bytes up to a trailing CR, which stays for the next read: it may
    // be the first half of a CR LF whose LF is still to come.
    const auto dropKeepingCR = [&source](QByteArrayView rest) {
        source.skip(rest.endsWith('\r') ? rest.size() - 1 : rest.size());
    };
    qsizetype pos = 0;
    // The look ahead may change the held bytes itself; the view it gives is
    // good until the next change after it.
    const auto lookAgain = [&] {
        // The old bytes are let go first, so the source can reuse their room.
        pending = QByteArray();
        pending = source.lookahead();
        seenChanges = held.changes();
        pos = 0;
    };
    for (;;) {
        QByteArrayView rest = QByteArrayView(pending).sliced(pos);
        qsizetype taken = 0;
        qsizetype length = framing.nextLine(rest, &taken);
        if (length < 0 && pos > 0) {
            // Handlers may have let the socket take in more bytes (sndQuit polls).
            lookAgain();
            rest = pending;
            length = framing.nextLine(rest, &taken);
        }
        if (skippingLongLine) {
            // The tail of a dropped line runs up to its first LF, bare or not; what
            // follows is the next line.
            const qsizetype lf = rest.indexOf('\n');
            if (lf < 0) {
                dropKeepingCR(rest);
                return;
            }
            if (source.skip(lf + 1) != lf + 1)
                return; // the buffer went away under us (the socket was closed)
            pos += lf + 1;
            skippingLongLine = false;
            continue;
        }
        if (length < 0) {
            // A partial line past any sane length is dropped now (and its tail when
            // it ends), instead of growing the buffer and re-reading it forever. A
            // CR at its end may be the first half of its CR LF: it is not counted,
            // so a line is kept or dropped the same however its bytes arrive.
            if (rest.size() - (rest.endsWith('\r') ? 1 : 0) > MaxLineBytes) {
                dropKeepingCR(rest);
                skippingLongLine = true;
            }
            return;
        }
        // The line is taken before it is dispatched, so that a prompt opened by
        // its handler finds only the lines behind it held. It is decoded before
        // the handlers run; pending is not read again until the check below has
        // looked at what they did to the source.
        const QByteArrayView line = rest.first(length);
        if (source.skip(taken) != taken)
            return; // the buffer went away under us (the socket was closed)
        pos += taken;
        if (countedLength(rest, taken) <= MaxLineBytes) {
            dispatchLine(decodeLine(line));
            if (!alive)
                return;
        }
        if (held.changes() != seenChanges) {
            // A handler waited in a prompt meanwhile and the bytes behind this
            // line were taken off the socket (its PINGs answered): read on from
            // what is left, in order.
            lookAgain();
        }
        if (promptWatchRan)
            watchForPrompt(); // for a prompt that a later line opens
        YieldToNextThread();
    }
}

void IRCSocket::afterTakenLines(std::function<void()> then)
{
    if (receiving > 0)
        whenReceived.append(std::move(then));
    else
        then();
}

QString IRCSocket::decodeLine(QByteArrayView bytes) const
{
    // The server holds names (nicks, channels) in UTF-8, while the text of a
    // message comes as the sender's client wrote it: a line that is not UTF-8
    // is decoded apart before its trailing parameter, so a sender's and a
    // target's names keep their letters when only the text is Latin 1.
    return ServerEncoding.decodeReceived(bytes, IRCLine::trailingOffset);
}

void IRCSocket::watchForPrompt()
{
    promptWatchRan = false;
    if (!promptWatch) {
        promptWatch = new QTimer(this);
        promptWatch->setSingleShot(true);
        promptWatch->setInterval(0);
        connect(promptWatch, &QTimer::timeout, this, [this] {
            // Run by an event loop while receive() is still running: a handler
            // waits in a prompt.
            promptWatchRan = true;
            if (receiving > 0)
                answerHeldPings();
        });
    }
    if (!promptWatch->isActive())
        promptWatch->start();
}

namespace {
constexpr qsizetype kHeldRoom = 4 << 20;
}

void IRCSocket::dropTakenHeld()
{
    const qsizetype front = held.front;
    if (front == 0)
        return;
    // The buffer keeps its room for the next read (fresh memory for every read
    // of a burst costs more than the copy), up to a few reads' worth.
    // Moved down by hand: QByteArray::remove at the front would leave the room
    // before the data, and the next growth would take a fresh buffer.
    held.change([front](QByteArray& bytes) {
        const qsizetype rest = bytes.size() - front;
        if (rest > 0)
            std::memmove(bytes.data(), bytes.constData() + front, size_t(rest));
        bytes.resize(rest);
        if (bytes.capacity() > kHeldRoom && bytes.size() < kHeldRoom / 4)
            bytes.squeeze();
    });
    held.front = 0;
}

void IRCSocket::Event_DataArrivedDuringHandler()
{
    // A handler of this connection is waiting in a prompt, and the lines behind
    // it wait with it. The server's PINGs cannot wait that long (it would drop
    // the connection with a ping timeout), so they are answered now; every other
    // line stays queued, in order, for when the handler returns. Up to
    // MaxHeldBytes: then the socket is left unread until the handler returns.
    if (!Connected || !framing.decided())
        return;
    dropTakenHeld();
    held.change([this](QByteArray& bytes) {
        const qint64 room = MaxHeldBytes - bytes.size();
        const qint64 wanted = qMin(room, BytesAvailable());
        if (wanted > 0 && bytes.size() + wanted >= bytes.capacity()) {
            // Grown once, to the bound, when the usual room is too small: growing
            // by doubling would leave each smaller buffer behind in the heap, and
            // the bound's worth of address space costs memory only as it is
            // filled. (The read may ask a byte more than it takes.)
            bytes.reserve(MaxHeldBytes + 1);
        }
        ReadInto(bytes, room);
    });
    answerHeldPings();
}

void IRCSocket::answerHeldPings()
{
    if (!Connected || !framing.decided())
        return;
    dropTakenHeld();
    qsizetype pos = held.scanned;
    if (pos == 0 && skippingLongLine) {
        // The tail of a line being dropped for its length runs to its first LF;
        // the receive loop drops it, and nothing in it is a line of its own.
        const qsizetype lf = held.bytes().indexOf('\n');
        if (lf < 0)
            return;
        pos = lf + 1;
    }
    for (;;) {
        const QByteArrayView rest = QByteArrayView(held.bytes()).sliced(pos);
        qsizetype taken = 0;
        const qsizetype length = framing.nextLine(rest, &taken);
        if (length < 0)
            break;
        const QByteArrayView bytes = rest.first(length);
        // Only a line that begins with the word PING is decoded and looked at.
        if (countedLength(rest, taken) <= MaxLineBytes && bytes.size() >= 4 &&
            bytes.first(4).compare(QByteArrayView("PING", 4), Qt::CaseInsensitive) == 0) {
            const QString line = decodeLine(bytes);
            if (TextCompare::equals(IRCLine(line).word(1), u"PING")) {
                held.change([pos, taken](QByteArray& bytes) { bytes.remove(pos, taken); });
                dispatchLine(line);
                continue;
            }
        }
        pos += taken;
    }
    held.scanned = pos;
}

QString IRCSocket::maskForConsole(const QString& line)
{
    // Quick reject: only lines that mention IDENTIFY can hold a password.
    if (!TextCompare::contains(line, u"IDENTIFY"))
        return line;
    QString out;
    const QStringList lines = line.split(QLatin1String("\r\n"));
    for (qsizetype li = 0; li < lines.size(); ++li) {
        QString l = lines[li];
        const QStringList words = l.split(u' ');
        const QStringView command = words.value(0);
        const QStringView target = words.size() > 1 ? QStringView(words[1]) : QStringView();
        const bool toNickServ =
            ((TextCompare::equals(command, u"PRIVMSG") || TextCompare::equals(command, u"NOTICE")) &&
             (TextCompare::equals(target, u"NickServ") || TextCompare::startsWith(target, u"NickServ@"))) ||
            TextCompare::equals(command, u"NICKSERV") || TextCompare::equals(command, u"NS");
        if (toNickServ) {
            const qsizetype at = TextCompare::indexOf(l, u"IDENTIFY", command.size());
            if (at >= 0) {
                const qsizetype secret = at + 8;
                if (secret < l.size())
                    l = l.left(secret) + QLatin1String(" ********");
            }
        }
        if (li > 0)
            out += QLatin1String("\r\n");
        out += l;
    }
    return out;
}
