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
    // Qt would otherwise take everything the network delivers while the chat
    // works through a batch: a fast peer is held back by TCP instead.
    SetReadLimit(ReadBatchBytes);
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

QByteArray DCCChatSocket::nameInPeerBytes(const QString& name) const
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray windows1252;
    const bool hasWindows1252 = TextEncoding::encodeWindows1252(name, &windows1252);
    // Newest first: the name's own listing line is the latest one to hold it.
    const QByteArrayView all(peerLines);
    qsizetype end = all.size() - 1; // the LF of the line looked at
    while (end > 0) {
        const qsizetype start = all.first(end).lastIndexOf('\n') + 1;
        const QByteArrayView line = all.sliced(start + 1, end - start - 1);
        if (all[start] == '8') {
            if (hasWindows1252 && line.indexOf(windows1252) >= 0)
                return windows1252;
        } else if (line.indexOf(utf8) >= 0) {
            return utf8;
        }
        end = start - 1;
    }
    return utf8;
}

void DCCChatSocket::sndNaming(const QString& text, const QString& peerName)
{
    if (peerName.isEmpty() || !text.endsWith(peerName) || text.contains(u'\n') || text.contains(u'\r')) {
        sndMsg(text);
        return;
    }
    QByteArray nameBytes = nameInPeerBytes(peerName);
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
    ReadInto(inbox, ReadBatchBytes);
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
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        keepPeerLine(line, !utf8 && TextEncoding::readsAsWindows1252(line));
    if (mom)
        mom->DCC_DCCchatReceived(this, text);
}

void DCCChatSocket::keepPeerLine(QByteArrayView line, bool readAsWindows1252)
{
    const qsizetype entry = line.size() + 2;
    if (peerLines.size() + entry > PeerLineMemoryBytes) {
        // The oldest lines go, down to half the room, so that the bytes are moved
        // once for every half of it received.
        qsizetype cut = 0;
        while (cut < peerLines.size() && peerLines.size() - cut + entry > PeerLineMemoryBytes / 2)
            cut = peerLines.indexOf('\n', cut) + 1;
        peerLines.remove(0, cut);
    }
    peerLines += readAsWindows1252 ? '8' : 'u';
    peerLines += line;
    peerLines += '\n';
}

void DCCChatSocket::Event_Error(int code)
{
    if (mom && !closed)
        mom->DCC_DCCchatSocketError(this, code);
}
