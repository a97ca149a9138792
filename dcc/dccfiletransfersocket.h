#pragma once

#include "irc/dcclinks.h"
#include "platform/tcpsocket.h"

#include <QString>
#include <memory>

class IRCSocket;
class QFile;

// One DCC SEND transfer, in either direction, named by its transfer number UID
// (1, 2, 3... per server connection). The server connection keeps it in its
// DCCFileSockets, newest first; it is a child of that connection.
//
// The sender keeps up to BlocksInFlight blocks of BlockSize bytes queued, and
// refills when they have left; it does not wait for acknowledgements. The
// receiver writes what arrives and answers each batch with the total received
// so far, modulo 2^32, as 4 big-endian bytes; it never writes past the offered
// size. The sender reads every complete acknowledgement, acts on the latest
// and unwraps it against what it has sent.
//
// Ends, each reported once to the owner:
//  - complete: the receiver has the offered size (and its last acknowledgement
//    left), or the sender has the whole file acknowledged; a zero-size file is
//    complete as soon as the connection stands;
//  - failed: any socket error, including the peer's close (102) before the
//    whole file was received or acknowledged; a file that cannot be read or
//    written (100); a listener nobody connects to (60).
// A receive that ends without completing (failed, cancelled, or its connection
// gone) before a byte was written removes the empty file it created; a partial
// file stays.
class DCCFileTransferSocket : public TCPSocket, public DCCFileLink
{
    Q_OBJECT
public:
    DCCFileTransferSocket(IRCSocket* mom, const QString& nick, const QString& fileName, bool sending, qint64 fileSize,
                          qint64 UID);
    ~DCCFileTransferSocket() override;

    bool Sending = false; // true: this side sends the file (our offer)
    QString nick;         // the peer's nick
    QString fileName;     // the name given in the offer
    IRCSocket* mom = nullptr;
    qint64 startTicks = 0;
    qint64 fileSize = 0;
    qint64 UID = 0;
    bool connected = false;
    QString token; // the peer's passive-offer token; empty otherwise
    QString f;     // the file's absolute path; empty until SetFile

    static constexpr qint64 BlockSize = 64 * 1024;
    static constexpr int BlocksInFlight = 4;
    // Unread bytes the socket keeps at most (its read limit).
    static constexpr qint64 ReadLimitBytes = BlocksInFlight * BlockSize;

    // Opens the file: for reading when sending; when receiving, creates it new
    // (never replacing a file, never through a link). False when it cannot.
    bool SetFile(const QString& path);
    void DoFileComplete();
    // Estimated seconds remaining; 0 before any byte has moved.
    qint64 CalcSecs() const;

    // The acknowledgement codec: 4 bytes, most significant first.
    static QByteArray LongToString(quint32 value);
    static quint32 StringToLong(const QByteArray& word);
    // The total an acknowledgement word stands for, when sent bytes have gone
    // out: the largest number with the word's value modulo 2^32 that is not
    // above sent (totals of 4 GiB and more wrap on the wire).
    static qint64 unwrapAcknowledgement(quint32 word, qint64 sent);

    // DCCFileLink
    qint64 transferUID() const override { return UID; }
    QString peerNick() const override { return nick; }
    void setPeerNick(const QString& n) override { nick = n; }
    QString offeredName() const override { return fileName; }
    bool isSending() const override { return Sending; }
    qint64 offeredSize() const override { return fileSize; }
    QString passiveToken() const override { return token; }
    void setPassiveToken(const QString& t) override { token = t; }
    QString peerAddress() const override { return Address; }
    int peerPort() const override { return Port; }
    void setPeer(const QString& address, int port) override;
    bool openFile(const QString& path) override { return SetFile(path); }
    QString filePath() const override { return f; }
    qint64 position() const override { return done; }
    bool isUp() const override { return connected; }
    qint64 secondsRemaining() const override { return CalcSecs(); }
    double kilobytesPerSecond() const override;
    void connectToPeer() override;
    int listenFor(const QString& localAddress, int port) override;
    int listeningPort() const override;
    bool isWaitingForPassiveAnswer() const override;
    void failSoon(int code) override;
    void closeLink() override;

protected:
    void Event_Connected() override;
    void Event_DataAvailable() override;
    void Event_SendComplete(bool userAborted) override;
    void Event_Error(int code) override;

private:
    void sendBlocks();
    void takeAcknowledgements();
    void receiveData();
    void fail(int code);
    void endTransfer(bool completed);
    void removeEmptyFile();

    std::unique_ptr<QFile> b;
    qint64 done = 0;         // bytes handed to the socket, or written to the file
    qint64 acknowledged = 0; // the sender's unwrapped total from the latest acknowledgement
    bool ended = false;      // completed, failed or closed: nothing more happens
    bool finalAckSent = false;
    bool listenedOrConnected = false;
};
