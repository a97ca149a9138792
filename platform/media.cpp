/*
 * Opens short sound effects and loads pictures. Sound::open hands the path to an installed opener,
 * or else reads the file itself, within a size limit. A WAV file goes to QSoundEffect by its path;
 * an uncompressed AIFF is first rebuilt as WAV bytes by SoundFiles::aiffToWav and played from a
 * temporary file. Pictures are looked up as an SVG, then a PNG, in one folder. Pictures::icon
 * wraps an image in an icon engine that keeps up to eight pixmaps it made, keyed by size, mode and
 * palette.
 */
#include "platform/media.h"

#include "platform/files.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QSoundEffect>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTemporaryFile>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// Sound files are short effects; anything bigger is not one of ours.
constexpr qint64 MaxSoundFileSize = 16 * 1024 * 1024;

// Plays through QSoundEffect. The effect is a child of the application object
// so it is gone before Qt Multimedia shuts down, even though sounds are held
// for the whole run by objects that outlive main().
class EffectPlayer : public Sound::Player
{
public:
    // An empty convertedWav means the file at path is played as it is.
    EffectPlayer(const QString& path, const QByteArray& convertedWav)
    {
        m_effect = new QSoundEffect(QCoreApplication::instance());
        if (convertedWav.isEmpty()) {
            m_effect->setSource(QUrl::fromLocalFile(path));
            return;
        }
        // QSoundEffect only decodes WAV: hand it the converted data through a
        // private temporary file that lives as long as the effect.
        auto* file = new QTemporaryFile(QDir::temp().filePath(QStringLiteral("kavo-sound-XXXXXX.wav")), m_effect);
        // When the temporary file cannot be written in full, the effect keeps no source and plays
        // nothing, yet the player exists, so the Sound is not empty.
        if (file->open() && file->write(convertedWav) == convertedWav.size() && file->flush())
            m_effect->setSource(QUrl::fromLocalFile(file->fileName()));
    }
    // If the application object has already deleted the effect, the QPointer yields null and the
    // delete does nothing.
    ~EffectPlayer() override { delete m_effect.data(); }

    void play() override
    {
        if (m_effect)
            m_effect->play();
    }
    bool isPlaying() const override { return m_effect && m_effect->isPlaying(); }

private:
    QPointer<QSoundEffect> m_effect;
};

// Returns null, and so an empty Sound, for an unreadable file or one over the size limit. Anything
// not detected as WAV must convert from AIFF or is refused.
std::shared_ptr<Sound::Player> openEffect(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxSoundFileSize)
        return nullptr;
    const QByteArray bytes = f.readAll();
    if (SoundFiles::looksLikeWav(bytes))
        return std::make_shared<EffectPlayer>(path, QByteArray());
    const QByteArray wav = SoundFiles::aiffToWav(bytes);
    if (wav.isEmpty())
        return nullptr;
    return std::make_shared<EffectPlayer>(path, wav);
}

// An empty Opener here means open() falls back to openEffect.
Sound::Opener& opener()
{
    static Sound::Opener o;
    return o;
}

quint16 be16(const char* p)
{
    return qFromBigEndian<quint16>(p);
}
quint32 be32(const char* p)
{
    return qFromBigEndian<quint32>(p);
}

// An 80-bit IEEE 754 extended number (AIFF's sample rate).
double extended80(const char* p)
{
    // Bias 16383 and an explicit integer bit give mantissa × 2^(exponent−63). For example, 44100
    // Hz is stored as exponent field 0x400E (exponent 15) and mantissa 0xAC44 shifted left by 48,
    // which gives 0xAC44 × 2^48 × 2^−48 = 44100.
    const int exponent = (be16(p) & 0x7FFF) - 16383;
    const bool negative = (be16(p) & 0x8000) != 0;
    const quint64 mantissa = qFromBigEndian<quint64>(p + 2);
    const double v = std::ldexp(double(mantissa), exponent - 63);
    return negative ? -v : v;
}

void appendLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

Sound::Sound(std::shared_ptr<Player> player) : m_player(std::move(player)) {}

Sound Sound::open(const QString& path)
{
    if (opener())
        return Sound(opener()(path));
    return Sound(openEffect(path));
}

void Sound::play()
{
    if (m_player)
        m_player->play();
}

bool Sound::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

void Sound::setOpener(Opener o)
{
    opener() = std::move(o);
}

namespace SoundFiles {

bool looksLikeWav(const QByteArray& bytes)
{
    // Only the two tags are checked, not the RIFF size or the chunks.
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

QByteArray aiffToWav(const QByteArray& aiff)
{
    if (aiff.size() < 12 || !aiff.startsWith("FORM"))
        return {};
    const QByteArray form = aiff.mid(8, 4);
    const bool compressedForm = form == "AIFC";
    if (form != "AIFF" && !compressedForm)
        return {};

    int channels = 0;
    int bits = 0;
    quint32 frames = 0;
    double rate = 0;
    bool littleEndian = false;
    bool haveComm = false;
    const char* samples = nullptr;
    qint64 sampleBytes = 0;

    const char* data = aiff.constData();
    // The FORM size counts from byte 8, so the chunk walk stops at whichever comes first: the
    // declared end or the real end of the bytes. A FORM claiming 100 bytes in an 80-byte file
    // gives end 80.
    const qint64 end = qMin<qint64>(aiff.size(), 8 + qint64(be32(data + 4)));
    qint64 pos = 12;
    while (pos + 8 <= end) {
        const QByteArray id(data + pos, 4);
        const qint64 size = be32(data + pos + 4);
        const qint64 body = pos + 8;
        // A chunk claiming more than remains rejects the whole file rather than reading past the
        // end.
        if (size > end - body)
            return {};
        if (id == "COMM") {
            if (size < 18)
                return {};
            // The signed reads make a negative count fail the later range check.
            channels = qint16(be16(data + body));
            frames = be32(data + body + 2);
            bits = qint16(be16(data + body + 6));
            // The rate takes 10 bytes at offset 8, hence the 18-byte minimum; the compression tag
            // at offset 18 needs 22.
            rate = extended80(data + body + 8);
            if (compressedForm) {
                if (size < 22)
                    return {};
                const QByteArray compression(data + body + 18, 4);
                if (compression == "sowt")
                    littleEndian = true;
                else if (compression != "NONE")
                    return {};
            }
            haveComm = true;
        } else if (id == "SSND") {
            if (size < 8)
                return {};
            // SSND starts with an offset and a block size; the offset skips extra bytes before the
            // first sample.
            const qint64 offset = be32(data + body);
            if (offset > size - 8)
                return {};
            samples = data + body + 8 + offset;
            sampleBytes = size - 8 - offset;
        }
        // Chunks are padded to even length: a 5-byte chunk moves pos on by 8 + 5 + 1 = 14.
        pos = body + size + (size & 1);
    }

    // The rate tests are written negated so a NaN rate also fails.
    if (!haveComm || !samples || channels < 1 || channels > 8 || (bits != 8 && bits != 16) || !(rate >= 1000) ||
        !(rate <= 384000))
        return {};
    const int bytesPerSample = bits / 8;
    const qint64 frameBytes = qint64(channels) * bytesPerSample;
    // Whole frames only, and no more than COMM announces. For 2 channels of 16 bits, frameBytes is
    // 4; with 1002 sample bytes and 300 frames, min(250, 300) × 4 = 1000 bytes are kept.
    const qint64 available = qMin<qint64>(sampleBytes / frameBytes, frames) * frameBytes;

    QByteArray pcm(available, Qt::Uninitialized);
    if (bits == 8) {
        // AIFF's 8-bit samples are signed, WAV's unsigned.
        for (qint64 i = 0; i < available; ++i)
            pcm[i] = char(quint8(samples[i]) ^ 0x80);
    } else if (littleEndian) {
        memcpy(pcm.data(), samples, size_t(available));
    } else {
        // AIFF stores 16-bit samples big-endian and WAV little-endian, so each byte pair is
        // swapped.
        for (qint64 i = 0; i + 1 < available; i += 2) {
            pcm[i] = samples[i + 1];
            pcm[i + 1] = samples[i];
        }
    }

    const quint32 sampleRate = quint32(std::lround(rate));
    QByteArray wav;
    wav.reserve(int(44 + available));
    wav.append("RIFF");
    // The RIFF size excludes its first 8 bytes: the 44-byte header minus 8 is 36, plus the data.
    appendLe32(wav, quint32(36 + available));
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1); // PCM
    appendLe16(wav, quint16(channels));
    appendLe32(wav, sampleRate);
    // The byte rate is samples per second times frame bytes, for example 44100 × 4 = 176400.
    appendLe32(wav, quint32(sampleRate * frameBytes));
    appendLe16(wav, quint16(frameBytes));
    appendLe16(wav, quint16(bits));
    wav.append("data");
    appendLe32(wav, quint32(available));
    wav.append(pcm);
    return wav;
}

} // namespace SoundFiles

namespace Pictures {

QImage loadFrom(const QString& folder, const QString& resourceName)
{
    // A slash or a leading dot in the name is refused, so the lookup stays inside folder.
    if (folder.isEmpty() || resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) ||
        resourceName.startsWith(QLatin1Char('.')))
        return {};
    const QDir dir(folder);

    const QString svgPath = dir.filePath(resourceName + QStringLiteral(".svg"));
    if (QFileInfo(svgPath).isFile()) {
        QSvgRenderer renderer(svgPath);
        const QSize size = renderer.defaultSize();
        // An invalid SVG, one with no size, or one larger than 4096 on a side falls through to the
        // PNG.
        if (renderer.isValid() && !size.isEmpty() && size.width() <= 4096 && size.height() <= 4096) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            renderer.render(&p);
            p.end();
            return image;
        }
    }

    const QString pngPath = dir.filePath(resourceName + QStringLiteral(".png"));
    if (QFileInfo(pngPath).isFile())
        return QImage(pngPath, "PNG");
    return {};
}

QImage load(const QString& resourceName)
{
    return loadFrom(Files::resourcesFolder(), resourceName);
}

namespace {

class PictureIconEngine final : public QIconEngine
{
public:
    explicit PictureIconEngine(const QImage& picture) : picture(picture) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Paints from a pixmap made at device pixels, so high-density screens get a sharp picture.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap pm = made((QSizeF(rect.size()) * dpr).toSize(), mode);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return fitted(size); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return made(size, mode); }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal) override { return made(size, mode); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // Only the normal, off state reports a size; other modes are derived from it.
        if (mode != QIcon::Normal || state != QIcon::Off || picture.isNull())
            return {};
        return {picture.size()};
    }

    QString key() const override { return QStringLiteral("KavoPictureIconEngine"); }
    QIconEngine* clone() const override { return new PictureIconEngine(picture); }
    bool isNull() override { return picture.isNull(); }

private:
    // The picture's size within `size`, keeping its proportions, never larger
    // than the picture.
    QSize fitted(const QSize& size) const
    {
        QSize s = picture.size();
        // Never enlarges: a 64×32 picture asked at 16×16 becomes 16×8, while at 128×128 it stays
        // 64×32.
        if (!s.isEmpty() && (s.width() > size.width() || s.height() > size.height()))
            s.scale(size, Qt::KeepAspectRatio);
        return s;
    }

    QPixmap made(const QSize& size, QIcon::Mode mode)
    {
        const QSize s = fitted(size);
        if (picture.isNull() || s.isEmpty())
            return {};
        // The palette's cache key is part of each entry, so after a palette change the old pixmaps
        // no longer match.
        const qint64 palette = QGuiApplication::palette().cacheKey();
        for (const Made& m : std::as_const(kept))
            if (m.size == s && m.mode == mode && m.palette == palette)
                return m.pixmap;
        QPixmap pm = QPixmap::fromImage(
            s == picture.size() ? picture : picture.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
            if (!generated.isNull())
                pm = generated;
        }
        // A button asks for one or two sizes in two or three modes; a change of
        // screen or palette starts afresh.
        if (kept.size() >= 8)
            kept.clear();
        kept.append({s, mode, palette, pm});
        return pm;
    }

    struct Made
    {
        QSize size;
        QIcon::Mode mode;
        qint64 palette;
        QPixmap pixmap;
    };
    QImage picture;
    QList<Made> kept;
};

} // namespace

// A null image gives a null icon rather than an engine that would draw nothing.
QIcon icon(const QImage& picture)
{
    if (picture.isNull())
        return {};
    return QIcon(new PictureIconEngine(picture));
}

} // namespace Pictures
