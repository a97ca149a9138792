#pragma once

#include "irc/dcclinks.h"
#include "platform/tcpsocket.h"

#include <QString>

class IRCSocket;

// One DCC chat with one nick, over a TCP connection of its own. The server
// connection makes one for each chat offer, sent or received, and keeps it in
// its DCCchatSockets; it is a child of that connection.
//
// Lines end in one LF. Ours go out in UTF-8, which every current client
// reads; a received line is read as the server connection reads its lines
// (UTF-8, with one mark for a character torn at its end, or Windows-1252 when
// it is not UTF-8 elsewhere), since peers send either, but always as one piece. A received line is the bytes before its
// LF, less one CR right before the LF; a line that grows past MaxLineBytes without its LF is dropped up to that LF, so
// a peer cannot make the client buffer without bound.
//
// Lines are taken out of a buffer of their own in time linear in the bytes
// received, and a burst is read at most ReadBatchBytes at a time: the socket
// offers the rest on a later turn of the event loop, so other connections (the
// server's PINGs) are served while a peer floods the chat. The socket keeps no
// more than ReadBatchBytes unread either (its read limit): a peer faster than
// the client is held back by TCP, and what the chat holds of it at any time
// is that batch and the inbox (one line of at most MaxLineBytes in progress).
class DCCChatSocket : public TCPSocket, public DCCChatLink
{
    Q_OBJECT
public:
    DCCChatSocket(IRCSocket* mom, const QString& nick);

    IRCSocket* mom = nullptr;
    QString nick;

    // Sends the text, one line per line of it (CR LF, LF or CR end a line); NUL
    // is dropped.
    void sndMsg(const QString& text);
    // Sends text, one line that ends in peerName, with the name in the bytes the
    // peer sent it in: those of the newest of the peer's recent lines that holds
    // it, Windows-1252 when that line was read as Windows-1252, else UTF-8 like
    // the rest.
    void sndNaming(const QString& text, const QString& peerName);

    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // A batch of one-character lines is some 32,000 lines for the chat window
    // to show in one turn: short enough that the server's PINGs wait a
    // fraction of a second behind it.
    static constexpr qsizetype ReadBatchBytes = 64 * 1024;
    // At most this many bytes of the peer's recent lines are kept to find names in.
    static constexpr qsizetype PeerLineMemoryBytes = 1024 * 1024;
    qsizetype keptPeerLineBytes() const { return peerLines.size(); }
    // Bytes the chat's own buffer holds: read off the socket, with lines not
    // all taken yet (and those taken since the last read).
    qsizetype inboxBytes() const { return inbox.size(); }

    // DCCChatLink
    QString peerNick() const override { return nick; }
    void setPeerNick(const QString& n) override { nick = n; }
    QString peerAddress() const override { return Address; }
    int peerPort() const override { return Port; }
    void setPeer(const QString& address, int port) override;
    void connectToPeer() override;
    int listenFor(const QString& localAddress, int port) override;
    int listeningPort() const override;
    bool isUp() const override { return IsConnected(); }
    void sendMessage(const QString& text) override { sndMsg(text); }
    void sendNaming(const QString& text, const QString& peerName) override { sndNaming(text, peerName); }
    void closeLink() override;

protected:
    void Event_Connected() override;
    void Event_DataAvailable() override;
    void Event_Error(int code) override;

private:
    void dropTakenBytes();
    void received(QByteArrayView line);

    QByteArray inbox;           // bytes read off the socket whose lines are not all taken yet
    qsizetype inboxFront = 0;   // start of the first line not taken
    qsizetype inboxScanned = 0; // from inboxFront up to here holds no LF
    bool skippingLongLine = false;
    void keepPeerLine(QByteArrayView line, bool readAsWindows1252);
    QByteArray nameInPeerBytes(const QString& name) const;

    // The peer's latest lines that hold a byte beyond ASCII (only those can tell
    // which bytes a name came in), raw, oldest first, at most
    // PeerLineMemoryBytes in all. Each is one byte that tells how it was read
    // ('8' for Windows-1252, 'u' for UTF-8), its bytes, and an LF (which no
    // line holds).
    QByteArray peerLines;
    bool closed = false;
};
