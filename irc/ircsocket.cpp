#include "irc/ircsocket.h"

#include "irc/textcompare.h"
#include "platform/yield.h"

#include <QPointer>

namespace {

// The platform socket as a byte source for the receive loop.
class SocketSource final : public IRCSocket::ByteSource
{
public:
    explicit SocketSource(TCPSocket& s) : sock(s) {}
    QByteArray lookahead() override { return sock.Lookahead(); }
    QByteArray read(qint64 n) override { return sock.Read(n); }

private:
    TCPSocket& sock;
};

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

} // namespace

IRCSocket::IRCSocket(QObject* parent) : TCPSocket(parent) {}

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
    ServerEncoding = TextEncoding::UTF8();
    skippingLongLine = false;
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
    SocketSource source(*this);
    receive(source);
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
    if (!framing.decided()) {
        framing.decide(pending);
        if (framing.decided())
            serverLineEnding = QString::fromLatin1(framing.terminatorText());
    }
    if (!Connected) {
        source.read(pending.size());
        return;
    }
    const qsizetype termLength = framing.terminatorLength();
    // A handler may end the connection's owner, and with it this socket.
    const QPointer<IRCSocket> alive(this);
    // Each line of the bytes (a bare LF ends a line too) goes to the dispatch; a
    // line longer than MaxLineBytes is dropped, and only that line.
    const auto dispatchLines = [this, &alive](QByteArrayView bytes) {
        IRCFraming::forEachLine(bytes, [this, &alive](QByteArrayView line) {
            if (line.size() > MaxLineBytes)
                return true;
            dispatchLine(ServerEncoding.isUTF8() ? QString::fromUtf8(line) : ServerEncoding.decode(line.toByteArray()));
            YieldToNextThread();
            return !alive.isNull();
        });
        return !alive.isNull();
    };
    // Drops the bytes up to a trailing CR, which stays for the next read: it may
    // be the first half of a CR LF whose LF is still to come.
    const auto dropKeepingCR = [&source](QByteArrayView rest) {
        source.read(rest.endsWith('\r') ? rest.size() - 1 : rest.size());
    };
    qsizetype pos = 0;
    for (;;) {
        QByteArrayView rest = QByteArrayView(pending).sliced(pos);
        qsizetype length = framing.nextChunk(rest);
        if (length < 0 && pos > 0) {
            // Handlers may have let the socket take in more bytes (sndQuit polls).
            pending = source.lookahead();
            pos = 0;
            rest = pending;
            length = framing.nextChunk(rest);
        }
        if (skippingLongLine) {
            // The tail of a dropped line runs up to its first LF, bare or not; what
            // follows is the next line.
            const qsizetype lf = rest.indexOf('\n');
            if (lf < 0) {
                dropKeepingCR(rest);
                return;
            }
            source.read(lf + 1);
            pos += lf + 1;
            skippingLongLine = false;
            continue;
        }
        if (length < 0) {
            if (rest.size() <= MaxLineBytes)
                return;
            // A partial line past any sane length is dropped now (and its tail when
            // it ends), instead of growing the buffer and re-reading it forever.
            // Lines that a bare LF already ended before it are dispatched first.
            const qsizetype lf = rest.lastIndexOf('\n');
            if (lf < 0) {
                dropKeepingCR(rest);
                skippingLongLine = true;
                return;
            }
            const QByteArray lines = source.read(lf + 1);
            if (lines.size() != lf + 1)
                return; // the buffer went away under us (the socket was closed)
            pos += lines.size();
            if (!dispatchLines(QByteArrayView(lines).chopped(1)))
                return;
            YieldToNextThread();
            continue;
        }
        QByteArray chunk = source.read(length + termLength);
        if (chunk.size() != length + termLength)
            return; // the buffer went away under us (the socket was closed)
        pos += chunk.size();
        chunk.chop(termLength);
        if (!dispatchLines(chunk))
            return;
        YieldToNextThread();
    }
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
