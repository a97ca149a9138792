#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text encodings by internet charset name ("UTF-8", "ISO-8859-1", "KOI8-R"...).
// UTF-8 and ISO Latin 1 are built in; other names go through iconv.
class TextEncoding
{
public:
    TextEncoding(); // UTF-8
    static TextEncoding UTF8();
    static TextEncoding Latin1();
    // Returns false (and leaves *out alone) when the name is unknown.
    static bool byName(const QString& charset, TextEncoding* out);

    QString name() const { return charsetName; }
    bool isUTF8() const;
    bool isLatin1() const;
    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;
    // Where the second piece of a received line begins (see decodeReceived).
    using PieceAt = qsizetype (*)(QByteArrayView bytes);

    // A line received from a peer. In UTF-8, a line that is not valid UTF-8 was
    // written in a legacy 8-bit charset: it is decoded as Windows-1252 (ISO
    // Latin 1 with printable 0x80-0x9F), which is what such clients send. But a
    // line that is UTF-8 up to an incomplete character at its very end (servers
    // cut long lines at 512 bytes) is UTF-8 with one U+FFFD for the torn tail.
    // Plain ASCII followed by a single non-ASCII byte at its end ("caf\xE9",
    // "Spa\xDF", "me\xF0") is Windows-1252 whatever that byte: either reading
    // puts one character at stake, and Latin 1's loses none. Every other
    // encoding decodes as decode() does.
    //
    // A line may hold text from two writers, as a relayed message does (names
    // that came to the relay in UTF-8, then the text as its sender's client
    // wrote it). With secondPiece, such a line that is not valid UTF-8 is
    // decoded as two pieces, the bytes before secondPiece(bytes) and the rest,
    // each on its own: UTF-8 where valid, else Windows-1252. secondPiece is
    // asked only for such a line. Without it, the line is one piece.
    QString decodeReceived(QByteArrayView bytes, PieceAt secondPiece = nullptr) const;
    // Whether decodeReceived in UTF-8 reads bytes, as one piece, as Windows-1252.
    static bool readsAsWindows1252(QByteArrayView bytes);

    // The bytes that decodeReceived read as this Windows-1252 text, so that
    // text taken from such a line goes back as it came. False (and *out left
    // alone) when a character has no byte in Windows-1252.
    static bool encodeWindows1252(QStringView text, QByteArray* out);

    bool operator==(const TextEncoding& o) const { return charsetName == o.charsetName; }

private:
    explicit TextEncoding(const QString& n) : charsetName(n) {}
    QString charsetName;
};
