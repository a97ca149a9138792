/*
 * Tests the sound and picture helpers. Small AIFF, AIFF-C and WAV byte streams are built in
 * memory, and SoundFiles::aiffToWav is checked byte for byte against the WAV it should produce, or
 * against an empty result for malformed input. Sound::open and Pictures::loadFrom are run on
 * resource files or on files written into a temporary folder. Pictures::icon is checked for the
 * sizes it draws and for heap growth. Resource paths are taken relative to the
 * KAVO_TEST_SOURCE_DIR environment variable.
 */
#include "platform/media.h"
#include "support/tempdir.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSoundEffect>
#include <QtEndian>
#include <QtTest>
#include <array>
#include <malloc.h>

namespace {

// Writes the value most significant byte first, so be16(0x0102) gives bytes 01 02; be32 does the
// same over four bytes.
QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Least significant byte first, so le16(0x0102) gives bytes 02 01, as WAV headers need.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// An integral sample rate as an 80-bit extended number.
QByteArray extended(quint32 rate)
{
    // A zero rate has no set bit for the search below, so it is encoded as ten zero bytes instead.
    if (rate == 0)
        return QByteArray(10, '\0');
    // Finds the highest set bit, which ends the loop because rate is nonzero; for 22050 that is
    // bit 14, since 16384 <= 22050 < 32768.
    int top = 31;
    while (!(rate & (1u << top)))
        --top;
    // Exponent biased by 16383, so 22050 gives 16397; the mantissa below shifts rate left by 63 -
    // top so its top bit lands on bit 63, the explicit integer bit.
    QByteArray b = be16(quint16(16383 + top));
    QByteArray m(8, '\0');
    qToBigEndian(quint64(rate) << (63 - top), m.data());
    return b + m;
}

QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    // The size field counts the body only; the pad byte added for odd bodies is not counted, so
    // chunk("NAME", "abc") is 12 bytes with size 3.
    QByteArray c = id + be32(quint32(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

QByteArray comm(int channels, quint32 frames, int bits, quint32 rate, const QByteArray& compression = {})
{
    // Channels, frame count, sample bits and rate make an 18-byte body; for AIFF-C the four-byte
    // compression type and a 16-byte name follow, keeping the body even.
    QByteArray body = be16(quint16(channels)) + be32(frames) + be16(quint16(bits)) + extended(rate);
    if (!compression.isEmpty())
        body += compression + QByteArray("\x0cnot compressed\0", 16);
    return chunk("COMM", body);
}

QByteArray ssnd(const QByteArray& samples, quint32 offset = 0)
{
    // Writes the offset, a zero block size, then offset filler bytes before the samples, so the
    // converter must skip exactly offset bytes to reach them.
    return chunk("SSND", be32(offset) + be32(0) + QByteArray(int(offset), 'j') + samples);
}

QByteArray form(const QByteArray& type, const QByteArray& chunks)
{
    // The FORM size counts the four-byte form type plus all chunks.
    return "FORM" + be32(quint32(4 + chunks.size())) + type + chunks;
}

QByteArray wav(int channels, quint32 rate, int bits, const QByteArray& data)
{
    // Bytes per frame; stereo 8-bit gives 2, so at 8000 Hz the byte rate field is 16000.
    const int block = channels * bits / 8;
    // A plain 44-byte PCM header (format 1, fmt size 16, RIFF size 36 plus data), which aiffToWav
    // must reproduce exactly for the comparisons to pass.
    return "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(quint16(channels)) +
           le32(rate) + le32(rate * block) + le16(quint16(block)) + le16(quint16(bits)) + "data" +
           le32(quint32(data.size())) + data;
}

QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("KAVO_TEST_SOURCE_DIR") + QLatin1Char('/') + relative;
}

QByteArray svgSquare(const char* colour)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" viewBox=\"0 0 8 8\">"
                      "<rect width=\"8\" height=\"8\" fill=\"") +
           colour + "\"/></svg>";
}

// A 4x4 solid PNG encoded in memory, for writing next to SVG files of the same name.
QByteArray pngSquare(const QColor& colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test slots; each slot with a _data partner runs once per row added there.
class TestMedia : public QObject
{
    Q_OBJECT

private slots:
    void aiffBecomesWav_data()
    {
        QTest::addColumn<QByteArray>("aiff");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray s16("\x01\x02\xff\xfe\x80\x00", 6);
        // Big-endian AIFF samples become little-endian in WAV: each 16-bit pair is swapped.
        QTest::newRow("16-bit mono, bytes swapped") << form("AIFF", comm(1, 3, 16, 22050) + ssnd(s16))
                                                    << wav(1, 22050, 16, QByteArray("\x02\x01\xfe\xff\x00\x80", 6));
        // AIFF 8-bit samples are signed and WAV 8-bit is unsigned, so each byte gains 0x80: 80
        // becomes 00, 00 becomes 80, 7f becomes ff, 01 becomes 81.
        QTest::newRow("8-bit stereo, made unsigned")
            << form("AIFF", comm(2, 2, 8, 8000) + ssnd(QByteArray("\x80\x00\x7f\x01", 4)))
            << wav(2, 8000, 8, QByteArray("\x00\x80\xff\x81", 4));
        // The sowt type already holds little-endian samples, so they pass through unswapped, while
        // NONE is treated like plain AIFF.
        QTest::newRow("AIFF-C little-endian kept as is")
            << form("AIFC", comm(1, 2, 16, 44100, "sowt") + ssnd(QByteArray("\x01\x02\x03\x04", 4)))
            << wav(1, 44100, 16, QByteArray("\x01\x02\x03\x04", 4));
        QTest::newRow("AIFF-C uncompressed")
            << form("AIFC", comm(1, 1, 16, 44100, "NONE") + ssnd(QByteArray("\x01\x02", 2)))
            << wav(1, 44100, 16, QByteArray("\x02\x01", 2));
        QTest::newRow("sample offset skipped")
            << form("AIFF", comm(1, 1, 16, 22050) + ssnd(QByteArray("\x01\x02", 2), 6))
            << wav(1, 22050, 16, QByteArray("\x02\x01", 2));
        QTest::newRow("odd chunk before COMM is padded")
            << form("AIFF", chunk("NAME", "abc") + comm(1, 1, 16, 22050) + ssnd(QByteArray("\x01\x02", 2)))
            << wav(1, 22050, 16, QByteArray("\x02\x01", 2));
        QTest::newRow("samples after SSND before COMM")
            << form("AIFF", ssnd(QByteArray("\x01\x02", 2)) + comm(1, 1, 16, 22050))
            << wav(1, 22050, 16, QByteArray("\x02\x01", 2));
        // Only frames x channels x bytes per sample are kept: 1 x 1 x 2 = 2 bytes, so the trailing
        // 03 04 is dropped.
        QTest::newRow("more data than frames")
            << form("AIFF", comm(1, 1, 16, 22050) + ssnd(QByteArray("\x01\x02\x03\x04", 4)))
            << wav(1, 22050, 16, QByteArray("\x02\x01", 2));
        // Nine stereo 16-bit frames need 36 bytes, but only 6 are there; one whole 4-byte frame is
        // kept and the 2 leftover bytes dropped.
        QTest::newRow("fewer whole frames than announced")
            << form("AIFF", comm(2, 9, 16, 22050) + ssnd(QByteArray("\x01\x02\x03\x04\x05\x06", 6)))
            << wav(2, 22050, 16, QByteArray("\x02\x01\x04\x03", 4));
    }
    void aiffBecomesWav()
    {
        QFETCH(QByteArray, aiff);
        QFETCH(QByteArray, expected);
        QCOMPARE(SoundFiles::aiffToWav(aiff), expected);
    }

    // Every row here must make aiffToWav return an empty array instead of a partial WAV.
    void notAnAiff_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray comm16 = comm(1, 1, 16, 22050);
        const QByteArray samples = ssnd(QByteArray("\x01\x02", 2));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << QByteArray("FORM");
        QTest::newRow("not AIFF") << form("WAVE", comm16 + samples);
        QTest::newRow("no COMM") << form("AIFF", samples);
        QTest::newRow("no SSND") << form("AIFF", comm16);
        QTest::newRow("COMM too short") << form("AIFF", chunk("COMM", be16(1)) + samples);
        QTest::newRow("chunk runs past the end") << form("AIFF", comm16 + "SSND" + be32(0x7fffffff) + be32(0));
        // Dropping the last five bytes leaves SSND shorter than its declared size.
        QTest::newRow("cut off") << form("AIFF", comm16 + samples).chopped(5);
        QTest::newRow("offset past the chunk")
            << form("AIFF", comm16 + chunk("SSND", be32(100) + be32(0) + QByteArray("\x01\x02", 2)));
        // The FORM size covers only the type and COMM, so the SSND that follows lies outside the
        // form and must not be read.
        QTest::newRow("chunks beyond the form")
            << (QByteArray("FORM") + be32(4 + quint32(comm16.size())) + "AIFF" + comm16 + samples);
        QTest::newRow("24-bit") << form("AIFF", comm(1, 1, 24, 22050) + ssnd(QByteArray("\x01\x02\x03", 3)));
        QTest::newRow("no channels") << form("AIFF", comm(0, 1, 16, 22050) + samples);
        QTest::newRow("rate 0") << form("AIFF", comm(1, 1, 16, 0) + samples);
        QTest::newRow("compressed") << form("AIFC", comm(1, 1, 16, 22050, "ulaw") + samples);
    }
    void notAnAiff()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(SoundFiles::aiffToWav(bytes).isEmpty());
    }

    void shippedChatSoundConvertsToPlayableWav()
    {
        QFile f(sourceFile(QStringLiteral("resources/sounds/ChatSound.aiff")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray wavBytes = SoundFiles::aiffToWav(f.readAll());
        QVERIFY(SoundFiles::looksLikeWav(wavBytes));

        TestSupport::TempDir dir;
        const QString path = dir.writeFile(QStringLiteral("chat.wav"), wavBytes);
        QSoundEffect effect;
        effect.setSource(QUrl::fromLocalFile(path));
        // Loading is asynchronous, so the status is polled until it leaves the loading states;
        // only then is Ready required.
        QTRY_VERIFY(effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error);
        QCOMPARE(effect.status(), QSoundEffect::Ready);
    }

    void openSound_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("empty");
        QTest::newRow("WAV") << sourceFile(QStringLiteral("resources/sounds/LoggedIn.wav")) << false;
        QTest::newRow("AIFF") << sourceFile(QStringLiteral("resources/sounds/ChatSound.aiff")) << false;
        QTest::newRow("not a sound") << sourceFile(QStringLiteral("resources/pictures/reload.svg")) << true;
        QTest::newRow("missing") << QStringLiteral("/nonexistent/sound.wav") << true;
        QTest::newRow("a folder") << sourceFile(QStringLiteral("resources/sounds")) << true;
    }
    void openSound()
    {
        QFETCH(QString, path);
        QFETCH(bool, empty);
        Sound sound = Sound::open(path);
        QCOMPARE(sound.isEmpty(), empty);
        // An empty sound must still accept play() and must not report that it is playing.
        if (empty) {
            sound.play();
            QVERIFY(!sound.isPlaying());
        }
    }

    void pictureByResourceName()
    {
        TestSupport::TempDir dir;
        const QString folder = dir.makeFolder(QStringLiteral("Resources"));
        dir.writeFile(QStringLiteral("Resources/both.svg"), svgSquare("#ff0000"));
        dir.writeFile(QStringLiteral("Resources/both.png"), pngSquare(Qt::blue));
        dir.writeFile(QStringLiteral("Resources/pngonly.png"), pngSquare(Qt::blue));
        dir.writeFile(QStringLiteral("Resources/broken.svg"), "<svg");
        dir.writeFile(QStringLiteral("Resources/broken.png"), pngSquare(Qt::green));
        dir.writeFile(QStringLiteral("Resources/brokenonly.svg"), "<svg");
        dir.writeFile(QStringLiteral("outside.svg"), svgSquare("#ff0000"));

        // With both.svg and both.png present the SVG wins: the 8x8 red square, not the 4x4 blue
        // PNG.
        const QImage svg = Pictures::loadFrom(folder, QStringLiteral("both"));
        QCOMPARE(svg.size(), QSize(8, 8));
        QCOMPARE(QColor(svg.pixel(4, 4)), QColor(Qt::red));
        QCOMPARE(QColor(Pictures::loadFrom(folder, QStringLiteral("pngonly")).pixel(1, 1)), QColor(Qt::blue));
        // An unparsable SVG falls back to the PNG of the same name.
        QCOMPARE(QColor(Pictures::loadFrom(folder, QStringLiteral("broken")).pixel(1, 1)), QColor(Qt::green));

        // Names that are empty, start with a dot, contain a separator or climb out of the folder
        // are rejected; outside.svg does exist one level up, so "../outside" must not reach it.
        for (const char* name : {"brokenonly", "missing", "", "../outside", "sub/both", ".both"})
            QVERIFY2(Pictures::loadFrom(folder, QString::fromLatin1(name)).isNull(), name);
        // With no folder given nothing is loaded, even for a name that exists elsewhere.
        QVERIFY(Pictures::loadFrom(QString(), QStringLiteral("both")).isNull());
    }

    // A picture's icon is drawn at its own size or smaller, greyed when
    // disabled; what it draws stays with it. Icons made and drawn again and
    // again (a toolbar's in every new window, a room button's at every count)
    // leave the heap where it was: an icon of a pixmap would leave 8 KB each
    // in Qt's pixmap cache here, keyed by that icon's own pixmap.
    void pictureIcon()
    {
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(0x20, 0x60, 0xE0));
        const auto drawn = [&] {
            const QIcon icon = Pictures::icon(picture);
            return std::array<QImage, 4>{icon.pixmap(32, QIcon::Normal).toImage(),
                                         icon.pixmap(32, QIcon::Disabled).toImage(), icon.pixmap(64).toImage(),
                                         icon.pixmap(128).toImage()};
        };
        // This first round also fills any caches Qt keeps once, so the heap measurement below
        // counts only growth from repeated rounds.
        const std::array<QImage, 4> first = drawn();
        QCOMPARE(first[0].size(), QSize(32, 32));
        QCOMPARE(QColor(first[0].pixel(16, 16)), QColor(0x20, 0x60, 0xE0));
        QCOMPARE(first[1].size(), QSize(32, 32));
        QVERIFY(first[1].pixel(16, 16) != first[0].pixel(16, 16)); // greyed
        QCOMPARE(first[2].size(), QSize(64, 64));
        QCOMPARE(first[3].size(), QSize(64, 64)); // never larger than the picture
        // A 16x24 request fits the square picture inside it, giving 16x16.
        QCOMPARE(Pictures::icon(picture).actualSize(QSize(16, 24)), QSize(16, 16));
        QVERIFY(Pictures::icon(QImage()).isNull());

        // mallinfo2's uordblks is glibc's count of heap bytes in use; 200 rounds leaking 8 KB each
        // would add about 1.6 MB, far past the 64 KB allowed.
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 200; ++i)
            drawn();
        const qint64 grown = qint64(mallinfo2().uordblks) - qint64(before);
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("%1 bytes more in use").arg(grown)));
    }
};

// Q_OBJECT in a .cpp needs the generated moc file included here so the slots are registered.
QTEST_MAIN(TestMedia)
#include "tst_media.moc"
