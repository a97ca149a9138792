#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

// A short sound effect read from a file (WAV, or uncompressed AIFF).
//
// A Sound is a handle: copies share one player. An empty sound (nothing could
// be opened) plays nothing and is never playing, so callers need no checks.
class Sound
{
public:
    // What actually plays. The real one sits on Qt Multimedia; tests install
    // their own through setOpener().
    class Player
    {
    public:
        virtual ~Player() = default;
        virtual void play() = 0;
        virtual bool isPlaying() const = 0;
    };

    Sound() = default;
    explicit Sound(std::shared_ptr<Player> player);

    // Opens the file as a sound; empty when it cannot be read or is not a sound
    // file we know. A file that later fails to decode plays nothing.
    static Sound open(const QString& path);

    bool isEmpty() const { return !m_player; }
    // Starts playing once from the beginning (restarts one that is playing).
    void play();
    bool isPlaying() const;

    // Replaces the way open() makes players; an empty function restores the real one.
    using Opener = std::function<std::shared_ptr<Player>(const QString& path)>;
    static void setOpener(Opener opener);

private:
    std::shared_ptr<Player> m_player;
};

namespace SoundFiles {
// The sample data of an uncompressed AIFF file (or AIFF-C with "NONE"/"sowt"),
// re-wrapped as a WAV file; empty when the bytes are not such a file. 8- and
// 16-bit samples, 1 to 8 channels.
QByteArray aiffToWav(const QByteArray& aiff);
// Whether the bytes start like a RIFF WAVE file.
bool looksLikeWav(const QByteArray& bytes);
} // namespace SoundFiles

namespace Pictures {
// The picture of the package's resources with the given resource name (no
// extension): "<name>.svg" rendered at its own size, else "<name>.png", from
// Files::resourcesFolder(). A null image when there is none.
QImage load(const QString& resourceName);
// The same from a given folder.
QImage loadFrom(const QString& folder, const QString& resourceName);
// The picture as an icon: drawn at its own size or smaller (never larger), greyed
// by the style when disabled. The pixmaps it makes for the sizes asked of it are
// kept by the icon itself and go with its last copy. (An icon made from a pixmap
// puts them into Qt's application-wide pixmap cache under a key of that pixmap,
// where each new icon of a window adds its own until the cache is full.)
QIcon icon(const QImage& picture);
} // namespace Pictures
