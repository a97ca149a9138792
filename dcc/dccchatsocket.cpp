#include "dcc/dccchatsocket.h"

#include "dcc/dccsockets.h"
#include "irc/ircsocket.h"
#include "platform/textencoding.h"
#include "platform/waiting.h"

#include <QPointer>
#include <QUtf8StringView>
#include <algorithm>
#include <cstring>

DCCChatSocket::DCCChatSocket(IRCSocket* owner, const QString& peerNick) : TCPSocket(owner), mom(owner), nick(peerNick)
{
}

void DCCChatSocket::setPeer(const QString& address, int port)
{
    Address = address;
    Port = port;
}

void DCCChatSocket::connectToPeer()
{
    Connect();
}

int DCCChatSocket::listenFor(const QString& localAddress, int port)
{
    return DCCSockets::listenForPeer(*this, localAddress, port, [this] {
        Close();
        if (mom && !closed)
            mom->DCC_DCCchatSocketError(this, SocketError::TimedOut);
    });
}

int DCCChatSocket::listeningPort() const
{
    return IsListening() ? LocalPort() : 0;
}

void DCCChatSocket::closeLink()
{
    if (closed)
        return;
    closed = true;
    Close();
    Waiting::deleteLater(this); // a box may be waiting for this chat's answer
}

void DCCChatSocket::sndMsg(const QString& text)
{
    QString clean = text;
    clean.remove(QChar(u'\0'));
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(u'\r', u'\n');
    if (clean.endsWith(u'\n'))
        clean.chop(1); // a text ending in a line break is not followed by an empty line
    QByteArray out;
    for (const QString& line : clean.split(u'\n')) {
        out += line.toUtf8();
        out += '\n';
    }
    Write(out);
}

void DCCChatSocket::sndNaming(const QString& text, const QString& peerName)
{
    QByteArray nameBytes;
    const bool cameIn8Bit = !peerName.isEmpty() && text.endsWith(peerName) &&
                            std::any_of(eightBitLines.rbegin(), eightBitLines.rend(),
                                        [&](const QString& line) { return line.contains(peerName); }) &&
                            TextEncoding::encodeWindows1252(peerName, &nameBytes);
    if (!cameIn8Bit || text.contains(u'\n') || text.contains(u'\r')) {
        sndMsg(text);
        return;
    }
    QString rest = text.first(text.size() - peerName.size());
    rest.remove(QChar(u'\0'));
    nameBytes.replace('\0', QByteArray());
    Write(rest.toUtf8() + nameBytes + '\n');
}

void DCCChatSocket::Event_Connected()
{
    if (mom && !closed)
        mom->DCC_DCCchatConnected(this);
}

void DCCChatSocket::dropTakenBytes()
{
    // Moved down by hand, keeping the buffer's room for the next batch.
    const qsizetype rest = inbox.size() - inboxFront;
    if (inboxFront > 0 && rest > 0)
        std::memmove(inbox.data(), inbox.constData() + inboxFront, size_t(rest));
    inbox.resize(rest);
    inboxScanned -= inboxFront;
    inboxFront = 0;
}

void DCCChatSocket::Event_DataAvailable()
{
    dropTakenBytes();
    inbox += Read(ReadBatchBytes);
    const QPointer<DCCChatSocket> alive(this);
    while (alive && !closed) {
        const qsizetype lf = inbox.indexOf('\n', inboxScanned);
        if (lf < 0) {
            inboxScanned = inbox.size();
            // A CR at the end may be the first half of the line's CR LF, which
            // does not count toward the limit.
            const qsizetype partial = inbox.size() - inboxFront - (inbox.endsWith('\r') ? 1 : 0);
            if (skippingLongLine || partial > MaxLineBytes) {
                // The line is too long to keep: its bytes go, up to its LF.
                inboxFront = inboxScanned;
                skippingLongLine = true;
            }
            return;
        }
        QByteArrayView line = QByteArrayView(inbox).sliced(inboxFront, lf - inboxFront);
        inboxFront = inboxScanned = lf + 1;
        // Many clients end their lines with CR LF; the CR is the line end's,
        // not text (it would show as a line break of its own).
        if (line.endsWith('\r'))
            line.chop(1);
        if (skippingLongLine || line.size() > MaxLineBytes) {
            skippingLongLine = false;
            continue;
        }
        received(line);
    }
}

void DCCChatSocket::received(QByteArrayView line)
{
    // Read as decodeReceived reads it, noting which way it went.
    const bool utf8 = QUtf8StringView(line).isValidUtf8();
    const QString text = utf8 ? QString::fromUtf8(line) : TextEncoding::UTF8().decodeReceived(line);
    if (!utf8) {
        eightBitLines.push_back(text);
        eightBitChars += text.size();
        while (eightBitChars > EightBitMemoryChars && eightBitLines.size() > 1) {
            eightBitChars -= eightBitLines.front().size();
            eightBitLines.pop_front();
        }
    }
    if (mom)
        mom->DCC_DCCchatReceived(this, text);
}

void DCCChatSocket::Event_Error(int code)
{
    if (mom && !closed)
        mom->DCC_DCCchatSocketError(this, code);
}
