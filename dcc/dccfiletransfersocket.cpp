/*
 * Runs one DCC file transfer over a TCP socket: SetFile opens the file, then connectToPeer or
 * listenFor starts the link, and socket events drive the rest. Event_Connected starts the clock
 * and the sender's first blocks, Event_SendComplete refills them (or finishes a receive),
 * Event_DataAvailable routes to acknowledgement reading or data writing, and Event_Error chooses
 * between complete and failed. Every end goes through DoFileComplete or fail, which run
 * endTransfer once; the ended flag then makes each later event and deferred callback return at
 * once. Owner callbacks may delete this socket, so QPointer guards are checked after them.
 */
#include "dcc/dccfiletransfersocket.h"

#include "dcc/dccsockets.h"
#include "irc/ircsocket.h"
#include "platform/clock.h"
#include "platform/waiting.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DCCFileTransferSocket::DCCFileTransferSocket(IRCSocket* owner, const QString& peerNick, const QString& name,
                                             bool sending, qint64 size, qint64 uid)
    : TCPSocket(owner), Sending(sending), nick(peerNick), fileName(name), mom(owner), fileSize(qMax<qint64>(0, size)),
      UID(uid)
{
    // A sender faster than the disk (or than acknowledgements are read) is
    // held back by TCP, not by this process's memory.
    SetReadLimit(ReadLimitBytes);
}

DCCFileTransferSocket::~DCCFileTransferSocket()
{
    // Gone with its connection, without a close: unfinished all the same.
    if (!ended)
        endTransfer(false);
}

QByteArray DCCFileTransferSocket::LongToString(quint32 value)
{
    // Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
    const char word[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(word, 4);
}

quint32 DCCFileTransferSocket::StringToLong(const QByteArray& word)
{
    // A short word reads as 0 rather than past the buffer's end.
    if (word.size() < 4)
        return 0;
    const auto* u = reinterpret_cast<const uchar*>(word.constData());
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

qint64 DCCFileTransferSocket::unwrapAcknowledgement(quint32 word, qint64 sent)
{
    // Keeps the high part of sent and puts the word below it, stepping back one 2^32 window if
    // that overshoots: with sent = 2^32 + 10, word 5 gives 2^32 + 5, while word 20 gives 2^32 +
    // 20, which is above sent, so 20.
    qint64 total = (sent & ~qint64(0xFFFFFFFF)) | qint64(word);
    if (total > sent)
        total -= qint64(1) << 32;
    return total;
}

bool DCCFileTransferSocket::SetFile(const QString& path)
{
    // A second call while a file is open fails, so b stays the first file chosen.
    if (path.isEmpty() || b)
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    auto file = std::make_unique<QFile>(absolute);
    if (Sending) {
        if (!file->open(QIODevice::ReadOnly))
            return false;
    } else {
        // A new file only: an existing file (or a link planted under the name)
        // is never opened, so nothing outside what the user chose is written.
        const int fd =
            ::open(QFile::encodeName(absolute).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // On this failure QFile has not taken the descriptor, so it is closed here.
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
    }
    b = std::move(file);
    f = absolute;
    return true;
}

void DCCFileTransferSocket::setPeer(const QString& address, int port)
{
    Address = address;
    Port = port;
}

void DCCFileTransferSocket::connectToPeer()
{
    listenedOrConnected = true;
    Connect();
}

int DCCFileTransferSocket::listenFor(const QString& localAddress, int port)
{
    listenedOrConnected = true;
    // The time-out is reported only if the transfer has not already ended some other way.
    return DCCSockets::listenForPeer(*this, localAddress, port, [this] {
        if (!ended)
            fail(SocketError::TimedOut);
    });
}

int DCCFileTransferSocket::listeningPort() const
{
    return IsListening() ? LocalPort() : 0;
}

bool DCCFileTransferSocket::isWaitingForPassiveAnswer() const
{
    // Only our own send offer with no peer port yet, before any listen or connect and before its
    // end.
    return Sending && Port == 0 && !listenedOrConnected && !ended;
}

void DCCFileTransferSocket::failSoon(int code)
{
    // The failure is reported from the event loop, not inside the caller; if the transfer ends
    // meanwhile, nothing is reported.
    QTimer::singleShot(0, this, [this, code] {
        if (!ended)
            fail(code);
    });
}

void DCCFileTransferSocket::closeLink()
{
    if (!ended)
        endTransfer(false);
    Waiting::deleteLater(this); // a box may be waiting for this offer's answer
}

double DCCFileTransferSocket::kilobytesPerSecond() const
{
    const qint64 elapsed = Clock::Ticks() - startTicks;
    if (startTicks == 0 || elapsed <= 0)
        return 0;
    // The factor 60 turns bytes per tick into bytes per second, so ticks count sixtieths of a
    // second: 61440 bytes over 60 ticks gives 1024 bytes per tick, 60 KB/s.
    return double(done) / double(elapsed) * 60.0 / 1024.0;
}

qint64 DCCFileTransferSocket::CalcSecs() const
{
    const qint64 elapsed = Clock::Ticks() - startTicks;
    if (startTicks == 0 || elapsed <= 0 || done <= 0)
        return 0;
    const double rate = double(done) / double(elapsed); // bytes per tick
    // With 1 MiB left at 1024 bytes per tick: 1024 ticks, divided by 60, gives 17 seconds
    // (truncated).
    return qint64(double(fileSize - done) / rate / 60.0);
}

// ---------------------------------------------------------------- events

void DCCFileTransferSocket::Event_Connected()
{
    if (ended)
        return;
    connected = true;
    // At least 1, since 0 means the clock has not started.
    startTicks = qMax<qint64>(1, Clock::Ticks());
    const QPointer<DCCFileTransferSocket> alive(this);
    if (mom)
        mom->DCC_DCCFileConnected(UID);
    // The owner's callback may have deleted or ended this socket.
    if (!alive || ended)
        return;
    if (!b) {
        fail(SocketError::Other);
        return;
    }
    if (fileSize == 0) {
        // Nothing to move, and no acknowledgement would ever come for it.
        DoFileComplete();
        return;
    }
    if (Sending)
        sendBlocks();
}

void DCCFileTransferSocket::Event_DataAvailable()
{
    if (ended)
        return;
    if (Sending)
        takeAcknowledgements();
    else
        receiveData();
}

void DCCFileTransferSocket::Event_SendComplete(bool)
{
    if (ended)
        return;
    if (Sending) {
        if (done < fileSize)
            sendBlocks();
    } else if (finalAckSent) {
        DoFileComplete();
    }
}

void DCCFileTransferSocket::Event_Error(int code)
{
    if (ended)
        return;
    if (Sending) {
        // Acknowledgements that came with the close still count.
        takeAcknowledgements();
        if (ended)
            return;
        // A sender's transfer counts as complete on the peer's close only when every byte was sent
        // and acknowledged; any other error fails it.
        if (code == SocketError::PeerClosed && done == fileSize && acknowledged == fileSize)
            DoFileComplete();
        else
            fail(code);
        return;
    }
    // A receiver that has the whole offered size completes on any error, even before its final
    // acknowledgement has left.
    if (done == fileSize && connected)
        DoFileComplete();
    else
        fail(code);
}

// ---------------------------------------------------------------- data

void DCCFileTransferSocket::sendBlocks()
{
    if (!b)
        return;
    int blocks = 0;
    // At most BlocksInFlight blocks per call; Event_SendComplete calls again once they have left.
    while (blocks < BlocksInFlight && done < fileSize) {
        const QByteArray block = b->read(qMin(BlockSize, fileSize - done));
        if (block.isEmpty()) {
            fail(SocketError::Other); // the file shrank or cannot be read any more
            return;
        }
        Write(block);
        done += block.size();
        ++blocks;
    }
    if (blocks && mom)
        mom->DCC_DCCFileSentRcvdUpdate(UID, this);
}

void DCCFileTransferSocket::takeAcknowledgements()
{
    // Only whole 4-byte words are taken; a partial word stays unread until the rest arrives.
    const qint64 whole = BytesAvailable() / 4 * 4;
    if (whole == 0)
        return;
    QByteArray words;
    ReadInto(words, whole);
    // Only the latest word counts: each acknowledgement carries the running total, so earlier ones
    // are superseded.
    acknowledged = unwrapAcknowledgement(StringToLong(words.right(4)), done);
    if (done == fileSize && acknowledged == fileSize)
        DoFileComplete();
}

void DCCFileTransferSocket::receiveData()
{
    QByteArray data;
    ReadAllInto(data);
    // The data is drained even when it is dropped, so it does not stay queued against the read
    // limit.
    if (finalAckSent || !b)
        return; // the whole file is here; anything more is not part of it
    const qint64 room = fileSize - done;
    // Bytes beyond the offered size are cut off: with 10 bytes left and 25 arriving, 10 are
    // written.
    if (data.size() > room)
        data.truncate(room);
    if (!data.isEmpty()) {
        if (b->write(data) != data.size()) {
            fail(SocketError::Other); // disk full, or the file went away
            return;
        }
        done += data.size();
    }
    const QPointer<DCCFileTransferSocket> alive(this);
    if (mom)
        mom->DCC_DCCFileSentRcvdUpdate(UID, this);
    if (!alive || ended)
        return;
    // Set before the write, so the Event_SendComplete it causes sees it and completes the receive.
    finalAckSent = done == fileSize;
    // An acknowledgement goes out even when nothing new was written; totals of 4 GiB and more wrap
    // to 32 bits.
    Write(LongToString(quint32(done)));
}

// ---------------------------------------------------------------- ends

void DCCFileTransferSocket::endTransfer(bool completed)
{
    // Set first, so events raised by Close find the transfer ended and return.
    ended = true;
    Close();
    connected = false;
    // Runs while b is still open, because removeEmptyFile needs its handle.
    if (b && !completed && !Sending && done == 0)
        removeEmptyFile();
    if (b)
        b->close();
    b.reset();
}

void DCCFileTransferSocket::removeEmptyFile()
{
    // Only the file this transfer created, and only while it is still that
    // file at that path and still empty: whatever else stands there now is
    // left alone.
    struct stat mine = {}, there = {};
    const QByteArray path = QFile::encodeName(f);
    if (::fstat(b->handle(), &mine) != 0 || ::lstat(path.constData(), &there) != 0)
        return;
    // The same device and inode means the path still names the file this transfer opened.
    if (mine.st_dev == there.st_dev && mine.st_ino == there.st_ino && there.st_size == 0)
        ::unlink(path.constData());
}

void DCCFileTransferSocket::DoFileComplete()
{
    if (ended)
        return;
    // The transfer is ended before the owner hears of it, so the owner sees it closed.
    endTransfer(true);
    if (mom)
        mom->DCC_DCCFileComplete(UID);
}

void DCCFileTransferSocket::fail(int code)
{
    if (ended)
        return;
    endTransfer(false);
    if (mom)
        mom->DCC_DCCFileSocketError(UID, code);
}
