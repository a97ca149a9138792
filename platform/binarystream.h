#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

class QIODevice;

// Thrown when a read runs past the end of the data.
class EndOfStreamException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the underlying device refuses a write; what() is the reason.
class IOException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Typed, big-endian reads and writes over an in-memory buffer or a device.
// Booleans are one byte (any non-zero reads true), Doubles are IEEE 754,
// a PString is one length byte then UTF-8 bytes; a text longer than 255 bytes
// is cut at a character boundary when written, keeping characters whole. A short read throws
// EndOfStreamException and consumes nothing.
class BinaryStream
{
public:
    explicit BinaryStream(const QByteArray& data); // read-only
    explicit BinaryStream(QByteArray* target);     // writes append to *target
    explicit BinaryStream(QIODevice* device);      // reads/writes the device

    bool EOF_() const;
    qint64 Position() const;
    void setPosition(qint64 p);
    qint64 Length() const;

    quint8 ReadUInt8();
    qint8 ReadInt8();
    quint16 ReadUInt16();
    qint16 ReadInt16();
    quint32 ReadUInt32();
    qint32 ReadInt32();
    quint64 ReadUInt64();
    qint64 ReadInt64();
    bool ReadBoolean();
    double ReadDouble();
    QByteArray Read(qint64 n); // exactly n bytes or throws
    QString ReadPString();     // one length byte, UTF-8

    void WriteUInt8(quint8 v);
    void WriteInt8(qint8 v);
    void WriteUInt16(quint16 v);
    void WriteInt16(qint16 v);
    void WriteUInt32(quint32 v);
    void WriteInt32(qint32 v);
    void WriteUInt64(quint64 v);
    void WriteInt64(qint64 v);
    void WriteBoolean(bool v);
    void WriteDouble(double v);
    void Write(const QByteArray& bytes);
    void WritePString(const QString& s);

    // The UTF-8 bytes of s cut to at most maxBytes without splitting a character
    // (as the user sees it: see platform/graphemes.h).
    static QByteArray utf8CutAt(const QString& s, int maxBytes);

private:
    QByteArray take(qint64 n);
    void put(const QByteArray& bytes);

    QByteArray readData;
    QByteArray* writeTarget = nullptr;
    QIODevice* device = nullptr;
    qint64 pos = 0;
};
