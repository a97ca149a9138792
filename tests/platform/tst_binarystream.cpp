/*
 * Tests BinaryStream, a big-endian reader and writer that runs over either a QByteArray or a
 * QIODevice. Each value type must produce the same bytes on both backends and read back unchanged.
 * A read that runs short throws EndOfStreamException and leaves the position where it was. Writes
 * to a read-only stream or a failing device throw IOException carrying the device's reason. The
 * PString rows check that text over 255 UTF-8 bytes is cut only between whole user-perceived
 * characters, so the one length byte always matches the stored body.
 */
#include "platform/binarystream.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

// Each slot is declared here and defined below.
class TestBinaryStream : public QObject
{
    Q_OBJECT
private slots:
    void writesBigEndian_data();
    void writesBigEndian();
    void doubleSpecialValuesRoundTrip();
    void booleanNonZeroReadsTrue();
    void shortReadThrowsAndConsumesNothing_data();
    void shortReadThrowsAndConsumesNothing();
    void shortReadOnDeviceConsumesNothing();
    void pstringRoundTrip_data();
    void pstringRoundTrip();
    void pstringCutAtCharacterBoundary_data();
    void pstringCutAtCharacterBoundary();
    void writingInsideOverwrites();
    void readOnlyStreamRefusesWrites();
    void deviceWriteFailureCarriesReason();
};

using Writer = std::function<void(BinaryStream&)>;
using Reader = std::function<QVariant(BinaryStream&)>;
// Writer and Reader are std::function values, so they need metatype registration to be used as
// QTest data columns.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Reader)

void TestBinaryStream::writesBigEndian_data()
{
    // Each row gives a writer, a reader, the exact expected bytes, and the value that must be read
    // back.
    QTest::addColumn<Writer>("write");
    QTest::addColumn<Reader>("read");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("UInt8") << Writer([](BinaryStream& s) { s.WriteUInt8(0xFE); })
                           << Reader([](BinaryStream& s) { return QVariant(uint(s.ReadUInt8())); })
                           << QByteArray::fromHex("fe") << QVariant(uint(0xFE));
    // -2 as Int8 is the same byte fe as the UInt8 row; only the reader gives it a sign.
    QTest::newRow("Int8") << Writer([](BinaryStream& s) { s.WriteInt8(-2); })
                          << Reader([](BinaryStream& s) { return QVariant(int(s.ReadInt8())); })
                          << QByteArray::fromHex("fe") << QVariant(-2);
    QTest::newRow("UInt16") << Writer([](BinaryStream& s) { s.WriteUInt16(0x1234); })
                            << Reader([](BinaryStream& s) { return QVariant(uint(s.ReadUInt16())); })
                            << QByteArray::fromHex("1234") << QVariant(uint(0x1234));
    QTest::newRow("Int16") << Writer([](BinaryStream& s) { s.WriteInt16(-2); })
                           << Reader([](BinaryStream& s) { return QVariant(int(s.ReadInt16())); })
                           << QByteArray::fromHex("fffe") << QVariant(-2);
    QTest::newRow("UInt32") << Writer([](BinaryStream& s) { s.WriteUInt32(0x89ABCDEF); })
                            << Reader([](BinaryStream& s) { return QVariant(uint(s.ReadUInt32())); })
                            << QByteArray::fromHex("89abcdef") << QVariant(uint(0x89ABCDEF));
    // 123456789 is 0x075bcd15. Its two's complement, 0xf8a432ea + 1, gives f8a432eb.
    QTest::newRow("Int32") << Writer([](BinaryStream& s) { s.WriteInt32(-123456789); })
                           << Reader([](BinaryStream& s) { return QVariant(int(s.ReadInt32())); })
                           << QByteArray::fromHex("f8a432eb") << QVariant(-123456789);
    QTest::newRow("UInt64") << Writer([](BinaryStream& s) { s.WriteUInt64(0x0102030405060708ULL); })
                            << Reader([](BinaryStream& s) { return QVariant(qulonglong(s.ReadUInt64())); })
                            << QByteArray::fromHex("0102030405060708") << QVariant(qulonglong(0x0102030405060708ULL));
    QTest::newRow("Int64") << Writer([](BinaryStream& s) { s.WriteInt64(-2); })
                           << Reader([](BinaryStream& s) { return QVariant(qlonglong(s.ReadInt64())); })
                           << QByteArray::fromHex("fffffffffffffffe") << QVariant(qlonglong(-2));
    QTest::newRow("Boolean true") << Writer([](BinaryStream& s) { s.WriteBoolean(true); })
                                  << Reader([](BinaryStream& s) { return QVariant(s.ReadBoolean()); })
                                  << QByteArray::fromHex("01") << QVariant(true);
    QTest::newRow("Boolean false") << Writer([](BinaryStream& s) { s.WriteBoolean(false); })
                                   << Reader([](BinaryStream& s) { return QVariant(s.ReadBoolean()); })
                                   << QByteArray::fromHex("00") << QVariant(false);
    // IEEE 754 double: 1.5 has exponent 0x3ff and a fraction of one half, giving 3ff8 followed by
    // zeros.
    QTest::newRow("Double") << Writer([](BinaryStream& s) { s.WriteDouble(1.5); })
                            << Reader([](BinaryStream& s) { return QVariant(s.ReadDouble()); })
                            << QByteArray::fromHex("3ff8000000000000") << QVariant(1.5);
    // The sign bit plus exponent 19 + 1023 = 0x412 gives c12. The fraction bits of 604800.25 give
    // 2750080000000.
    QTest::newRow("Double negative") << Writer([](BinaryStream& s) { s.WriteDouble(-604800.25); })
                                     << Reader([](BinaryStream& s) { return QVariant(s.ReadDouble()); })
                                     << QByteArray::fromHex("c1227500"
                                                            "80000000")
                                     << QVariant(-604800.25);
    // The literal keeps its embedded NUL, so four bytes go out and Read(4) returns all of them.
    QTest::newRow("bytes") << Writer([](BinaryStream& s) { s.Write("ab\0c"_qba); })
                           << Reader([](BinaryStream& s) { return QVariant(s.Read(4)); }) << QByteArray("ab\0c", 4)
                           << QVariant(QByteArray("ab\0c", 4));
    // The length byte counts UTF-8 bytes, not characters: é is c3 a9 and # is 23, so the length is
    // 03 for two characters.
    QTest::newRow("PString") << Writer([](BinaryStream& s) { s.WritePString(QStringLiteral("é#")); })
                             << Reader([](BinaryStream& s) { return QVariant(s.ReadPString()); })
                             << QByteArray::fromHex("03c3a923") << QVariant(QStringLiteral("é#"));
}

// Each row is written through both backends and read back from both.
void TestBinaryStream::writesBigEndian()
{
    QFETCH(Writer, write);
    QFETCH(Reader, read);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, value);

    // In memory and through a device, each way.
    QByteArray memory;
    // A stream over a pointer to a QByteArray is writable. A stream built from a QByteArray value
    // is read-only, as readOnlyStreamRefusesWrites checks.
    BinaryStream out(&memory);
    write(out);
    QCOMPARE(memory.toHex(), bytes.toHex());

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    BinaryStream dev(&buffer);
    write(dev);
    QCOMPARE(buffer.data().toHex(), bytes.toHex());

    BinaryStream in(bytes);
    QCOMPARE(read(in), value);
    // EOF_ shows that the reader consumed exactly the bytes that were written.
    QVERIFY(in.EOF_());

    // Writing left the buffer at its end; the same stream then reads from wherever the device now
    // stands.
    buffer.seek(0);
    QCOMPARE(read(dev), value);
    QVERIFY(dev.EOF_());
}

void TestBinaryStream::doubleSpecialValuesRoundTrip()
{
    // -0.0 compares equal to 0.0, so the sign is checked separately with signbit.
    const double values[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             1e300};
    QByteArray data;
    BinaryStream out(&data);
    for (double v : values)
        out.WriteDouble(v);
    // NaN never compares equal to itself, so it is written last and checked with isnan.
    out.WriteDouble(std::numeric_limits<double>::quiet_NaN());
    BinaryStream in(data);
    for (double v : values) {
        const double r = in.ReadDouble();
        QCOMPARE(r, v);
        QCOMPARE(std::signbit(r), std::signbit(v));
    }
    QVERIFY(std::isnan(in.ReadDouble()));
}

void TestBinaryStream::booleanNonZeroReadsTrue()
{
    // 00 reads false, while 01, 7f, 80 and ff all read true. 80 and ff would be negative as signed
    // bytes.
    BinaryStream in(QByteArray::fromHex("00017f80ff"));
    QCOMPARE(in.ReadBoolean(), false);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(in.ReadBoolean(), true);
}

void TestBinaryStream::shortReadThrowsAndConsumesNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Reader>("read");

    // Each row supplies fewer bytes than its reader needs.
    QTest::newRow("UInt8 of nothing") << QByteArray()
                                      << Reader([](BinaryStream& s) { return QVariant(s.ReadUInt8()); });
    QTest::newRow("UInt16 of 1") << QByteArray::fromHex("01")
                                 << Reader([](BinaryStream& s) { return QVariant(s.ReadUInt16()); });
    QTest::newRow("Int32 of 3") << QByteArray::fromHex("010203")
                                << Reader([](BinaryStream& s) { return QVariant(s.ReadInt32()); });
    QTest::newRow("Double of 7") << QByteArray::fromHex("01020304050607")
                                 << Reader([](BinaryStream& s) { return QVariant(s.ReadDouble()); });
    QTest::newRow("Int64 of 4") << QByteArray::fromHex("01020304")
                                << Reader([](BinaryStream& s) { return QVariant(s.ReadInt64()); });
    QTest::newRow("Boolean of nothing") << QByteArray()
                                        << Reader([](BinaryStream& s) { return QVariant(s.ReadBoolean()); });
    QTest::newRow("Read past end") << QByteArray("abc") << Reader([](BinaryStream& s) { return QVariant(s.Read(4)); });
    // A request of 2^40 bytes against three available must throw like any other short read.
    QTest::newRow("Read huge") << QByteArray("abc")
                               << Reader([](BinaryStream& s) { return QVariant(s.Read(qint64(1) << 40)); });
    QTest::newRow("PString of nothing") << QByteArray()
                                        << Reader([](BinaryStream& s) { return QVariant(s.ReadPString()); });
    // Length byte 05, but only "abc" follows, three bytes.
    QTest::newRow("PString body short") << QByteArray::fromHex("05616263")
                                        << Reader([](BinaryStream& s) { return QVariant(s.ReadPString()); });
}

void TestBinaryStream::shortReadThrowsAndConsumesNothing()
{
    QFETCH(QByteArray, data);
    QFETCH(Reader, read);

    // Two good bytes first, so the position has somewhere to stay.
    const QByteArray whole = QByteArray("\x7f\x01", 2) + data;
    BinaryStream in(whole);
    QCOMPARE(in.ReadUInt16(), quint16(0x7f01));
    QVERIFY_THROWS_EXCEPTION(EndOfStreamException, read(in));
    // The failed read, even a PString whose length byte was readable, moved nothing, and every
    // remaining byte still reads back.
    QCOMPARE(in.Position(), 2);
    QCOMPARE(in.Read(data.size()), data);
}

void TestBinaryStream::shortReadOnDeviceConsumesNothing()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("short")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(QByteArray::fromHex("0a0b0c"));
    // From position 1 only two of the three bytes remain, so a four-byte read must fail.
    file.seek(1);
    BinaryStream in(&file);
    QVERIFY_THROWS_EXCEPTION(EndOfStreamException, in.ReadUInt32());
    QVERIFY_THROWS_EXCEPTION(EndOfStreamException, in.ReadPString()); // length 0x0b, one byte follows
    // Position follows the device: both failures left it at 1.
    QCOMPARE(in.Position(), 1);
    QCOMPARE(in.ReadUInt16(), quint16(0x0b0c));
    QVERIFY(in.EOF_());
}

void TestBinaryStream::pstringRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("irc.libera.chat");
    QTest::newRow("mixed") << QStringLiteral("Grüße 日本 🎉");
    // 255 bytes is the most one length byte can describe, so this text fits whole.
    QTest::newRow("exactly 255") << QString(255, QLatin1Char('x'));
}

void TestBinaryStream::pstringRoundTrip()
{
    QFETCH(QString, text);
    QByteArray data;
    BinaryStream out(&data);
    out.WritePString(text);
    // A marker after the string shows that the reader stopped exactly at the string's end.
    out.WriteUInt8(0x42);
    BinaryStream in(data);
    QCOMPARE(in.ReadPString(), text);
    QCOMPARE(in.ReadUInt8(), quint8(0x42));
}

void TestBinaryStream::pstringCutAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    const QString a254(254, QLatin1Char('a'));
    // 300 ASCII bytes are cut to 255.
    QTest::newRow("ascii 300 keeps 255") << QString(300, QLatin1Char('a')) << QString(255, QLatin1Char('a'));
    // 254 + 2 bytes for é = 256, so é is dropped entirely rather than split.
    QTest::newRow("two-byte char straddles 255") << a254 + QStringLiteral("éz") << a254;
    // 253 + 2 = 255 fits exactly, and only z is dropped.
    QTest::newRow("two-byte char ends at 255") << QString(253, QLatin1Char('a')) + QStringLiteral("éz")
                                               << QString(253, QLatin1Char('a')) + QStringLiteral("é");
    // Each character is three bytes: 85 × 3 = 255, and an 86th would need 258.
    QTest::newRow("three-byte chars") << QString(100, QChar(0x65E5)) << QString(85, QChar(0x65E5));
    // 252 + 4 = 256, one byte too many.
    QTest::newRow("four-byte char straddles")
        << QString(252, QLatin1Char('a')) + QStringLiteral("🎉") << QString(252, QLatin1Char('a'));
    // A family of four joined by ZWJ takes 25 bytes; half of it is no character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QTest::newRow("ZWJ family straddles") << QString(240, QLatin1Char('a')) + family << QString(240, QLatin1Char('a'));
    // 10 families take 10 × 25 = 250 bytes, and an eleventh would reach 275.
    QTest::newRow("63 families keep 10") << family.repeated(63) << family.repeated(10);
    // 250 + 4 = 254 would fit the thumb alone, but its 4-byte tone modifier belongs to it, so both
    // are dropped.
    QTest::newRow("skin tone straddles") << QString(250, QLatin1Char('a')) + QStringLiteral("\U0001F44D\U0001F3FD")
                                         << QString(250, QLatin1Char('a'));
    // "e" alone would fit at 253, but its two 2-byte marks would reach 257, so the whole cluster
    // goes.
    QTest::newRow("marks stay with their letter")
        << QString(252, QLatin1Char('a')) + QStringLiteral("e\u0301\u0323") << QString(252, QLatin1Char('a'));
}

void TestBinaryStream::pstringCutAtCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QByteArray data;
    BinaryStream(&data).WritePString(text);
    // At most 255 body bytes plus the length byte, and the length byte equals the body size.
    QVERIFY(data.size() <= 256);
    QCOMPARE(quint8(data.at(0)), quint8(data.size() - 1));
    BinaryStream in(data);
    QCOMPARE(in.ReadPString(), stored);
    QVERIFY(in.EOF_());
}

// A stream over an existing array starts at its end. Writing from position 2 overwrites cc dd and
// extends the array by two bytes.
void TestBinaryStream::writingInsideOverwrites()
{
    QByteArray data = QByteArray::fromHex("aabbccdd");
    BinaryStream s(&data);
    QCOMPARE(s.Position(), 4); // a buffer stream appends
    s.setPosition(2);
    s.WriteUInt32(0x01020304);
    QCOMPARE(data.toHex(), QByteArray("aabb01020304"));
    s.setPosition(0);
    QCOMPARE(s.ReadUInt16(), quint16(0xaabb));
}

void TestBinaryStream::readOnlyStreamRefusesWrites()
{
    BinaryStream in(QByteArray("abc"));
    // The refusal leaves the data untouched, as Length still being 3 shows.
    QVERIFY_THROWS_EXCEPTION(IOException, in.WriteUInt8(1));
    QCOMPARE(in.Length(), 3);
}

// Qt warns when something writes to a device opened read-only, so that warning is expected here.
// The exception text must equal the file's own errorString.
void TestBinaryStream::deviceWriteFailureCarriesReason()
{
    // A device opened for reading only refuses writes with its own message.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ro")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    BinaryStream s(&file);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ReadOnly device")));
    try {
        s.WriteInt32(7);
        QFAIL("write to a read-only device did not throw");
    } catch (const IOException& e) {
        QVERIFY(!QByteArray(e.what()).isEmpty());
        QCOMPARE(QString::fromUtf8(e.what()), file.errorString());
    }

    // A full disk: /dev/full accepts the open and fails the flush of every write.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("/dev/full is not available");
    BinaryStream f(&full);
    try {
        f.Write(QByteArray(64, 'x'));
        QFAIL("write to /dev/full did not throw");
    } catch (const IOException& e) {
        // The message must mention space, which shows that the device's reason is passed on.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("space"), Qt::CaseInsensitive), e.what());
    }
}

QTEST_MAIN(TestBinaryStream)
#include "tst_binarystream.moc"
