#include "platform/binarystream.h"

#include "platform/graphemes.h"

#include <QIODevice>
#include <QtEndian>
#include <bit>
#include <cstring>

namespace {
template <typename T> T fromBigEndian(const QByteArray& bytes)
{
    T v;
    std::memcpy(&v, bytes.constData(), sizeof(T));
    return qFromBigEndian(v);
}

template <typename T> QByteArray toBigEndian(T v)
{
    const T be = qToBigEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&be), sizeof(T));
}
} // namespace

BinaryStream::BinaryStream(const QByteArray& data) : readData(data) {}

BinaryStream::BinaryStream(QByteArray* target) : writeTarget(target), pos(target ? target->size() : 0) {}

BinaryStream::BinaryStream(QIODevice* device) : device(device) {}

bool BinaryStream::EOF_() const
{
    if (device)
        return device->atEnd();
    return pos >= Length();
}

qint64 BinaryStream::Position() const
{
    return device ? device->pos() : pos;
}

void BinaryStream::setPosition(qint64 p)
{
    if (device) {
        device->seek(p);
        return;
    }
    pos = qBound<qint64>(0, p, Length());
}

qint64 BinaryStream::Length() const
{
    if (device)
        return device->size();
    return writeTarget ? writeTarget->size() : readData.size();
}

// Either all n bytes or an exception with the position untouched: a caller that
// catches a short read can still tell where the good data ended.
QByteArray BinaryStream::take(qint64 n)
{
    if (n < 0)
        throw EndOfStreamException("negative read length");
    if (device) {
        if (!device->isReadable())
            throw EndOfStreamException("stream is not open for reading");
        // Check what is there before asking for it: a length field read from a
        // damaged file must not turn into a huge allocation.
        const qint64 available = device->isSequential() ? device->bytesAvailable() : device->size() - device->pos();
        if (available < n)
            throw EndOfStreamException("read past the end of the stream");
        const QByteArray peeked = device->peek(n);
        if (peeked.size() < n)
            throw EndOfStreamException("read past the end of the stream");
        device->skip(n);
        return peeked;
    }
    const QByteArray& source = writeTarget ? *writeTarget : readData;
    if (source.size() - pos < n)
        throw EndOfStreamException("read past the end of the stream");
    QByteArray out = source.mid(pos, n);
    pos += n;
    return out;
}

void BinaryStream::put(const QByteArray& bytes)
{
    if (device) {
        const qint64 written = device->write(bytes);
        if (written != bytes.size())
            throw IOException(device->errorString().toStdString());
        return;
    }
    if (!writeTarget)
        throw IOException("stream is read-only");
    // Writing in the middle overwrites, at the end appends, like a file.
    const qint64 overlap = qMin<qint64>(bytes.size(), writeTarget->size() - pos);
    if (overlap > 0)
        writeTarget->replace(pos, overlap, bytes.left(overlap));
    writeTarget->append(bytes.mid(overlap));
    pos += bytes.size();
}

quint8 BinaryStream::ReadUInt8()
{
    return static_cast<quint8>(take(1).at(0));
}

qint8 BinaryStream::ReadInt8()
{
    return static_cast<qint8>(take(1).at(0));
}

quint16 BinaryStream::ReadUInt16()
{
    return fromBigEndian<quint16>(take(2));
}

qint16 BinaryStream::ReadInt16()
{
    return fromBigEndian<qint16>(take(2));
}

quint32 BinaryStream::ReadUInt32()
{
    return fromBigEndian<quint32>(take(4));
}

qint32 BinaryStream::ReadInt32()
{
    return fromBigEndian<qint32>(take(4));
}

quint64 BinaryStream::ReadUInt64()
{
    return fromBigEndian<quint64>(take(8));
}

qint64 BinaryStream::ReadInt64()
{
    return fromBigEndian<qint64>(take(8));
}

bool BinaryStream::ReadBoolean()
{
    return ReadUInt8() != 0;
}

double BinaryStream::ReadDouble()
{
    return std::bit_cast<double>(ReadUInt64());
}

QByteArray BinaryStream::Read(qint64 n)
{
    return take(n);
}

QString BinaryStream::ReadPString()
{
    // Look at the length byte without consuming it, so a short text leaves the
    // stream where it was.
    quint8 length = 0;
    if (device) {
        const QByteArray head = device->peek(1);
        if (head.isEmpty())
            throw EndOfStreamException("read past the end of the stream");
        length = static_cast<quint8>(head.at(0));
    } else {
        const QByteArray& source = writeTarget ? *writeTarget : readData;
        if (pos >= source.size())
            throw EndOfStreamException("read past the end of the stream");
        length = static_cast<quint8>(source.at(pos));
    }
    const QByteArray whole = take(1 + length);
    return QString::fromUtf8(whole.constData() + 1, length);
}

void BinaryStream::WriteUInt8(quint8 v)
{
    put(QByteArray(1, static_cast<char>(v)));
}

void BinaryStream::WriteInt8(qint8 v)
{
    put(QByteArray(1, static_cast<char>(v)));
}

void BinaryStream::WriteUInt16(quint16 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteInt16(qint16 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteUInt32(quint32 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteInt32(qint32 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteUInt64(quint64 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteInt64(qint64 v)
{
    put(toBigEndian(v));
}

void BinaryStream::WriteBoolean(bool v)
{
    WriteUInt8(v ? 1 : 0);
}

void BinaryStream::WriteDouble(double v)
{
    WriteUInt64(std::bit_cast<quint64>(v));
}

void BinaryStream::Write(const QByteArray& bytes)
{
    put(bytes);
}

void BinaryStream::WritePString(const QString& s)
{
    const QByteArray bytes = utf8CutAt(s, 255);
    put(QByteArray(1, static_cast<char>(bytes.size())) + bytes);
}

QByteArray BinaryStream::utf8CutAt(const QString& s, int maxBytes)
{
    QByteArray bytes = s.toUtf8();
    if (maxBytes < 0)
        maxBytes = 0;
    if (bytes.size() <= maxBytes)
        return bytes;
    // Whole characters as the user sees them: an emoji sequence or a letter
    // with its marks is stored whole or not at all.
    return QStringView(s).first(Graphemes::fitUtf8(s, maxBytes)).toUtf8();
}
