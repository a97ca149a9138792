/*
 * Loads the package's sounds and pictures on demand into two function-local arrays, one slot per
 * enum id, each accessor below naming its slot and file. A sound slot is tried once and the same
 * object is returned by reference afterwards; a picture slot loads again on every call until a
 * load gives a non-null image. resetForTesting empties both arrays so every slot loads anew.
 */
#include "uisupport/resources.h"

#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace {

// used records that the file was looked for, not that it loaded; sound stays default-constructed
// when nothing was found.
struct HeldSound
{
    bool used = false;
    Sound sound;
};

// used with a null picture means earlier loads gave nothing, so the next call tries again.
struct HeldPicture
{
    bool used = false;
    QImage picture;
};

// Indexes sounds(); SoundCount sizes the array, so a new id belongs before it.
enum SoundId
{
    ChatSoundId,
    LoggedInId,
    UserJoinId,
    UserLeaveId,
    SoundCount
};

// Indexes pictures(); PictureCount sizes the array, so a new id belongs before it.
enum PictureId
{
    NewAppIconId,
    SpeechBubbleId,
    ConsoleId,
    ConferenceId,
    ExitId,
    CommentNewId,
    SpannerRedId,
    SignInfoId,
    AboutId,
    UploadId,
    CancelId,
    CollaborationId,
    ExchangeId,
    SynchronizeId,
    ReloadId,
    AddNewId,
    ComposeId,
    PictureCount
};

// Built on the first call, so nothing loads at start-up.
std::array<HeldSound, SoundCount>& sounds()
{
    static std::array<HeldSound, SoundCount> s;
    return s;
}

std::array<HeldPicture, PictureCount>& pictures()
{
    static std::array<HeldPicture, PictureCount> p;
    return p;
}

// Returns a reference into the array: every caller of one accessor shares one Sound.
Sound& heldSound(SoundId id, const char* fileName)
{
    HeldSound& held = sounds()[id];
    if (held.used)
        return held.sound;
    // Marked before trying, so a failed attempt is not repeated.
    held.used = true;
    // An empty folder or a missing file leaves the default sound for the rest of the run.
    const QString folder = Files::resourcesFolder();
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
        if (QFileInfo::exists(path))
            held.sound = Sound::open(path);
    }
    return held.sound;
}

QImage heldPicture(PictureId id, const char* resourceName)
{
    HeldPicture& held = pictures()[id];
    // A picture absent on the first call but present on the third is loaded on the third; once
    // non-null it is returned without loading.
    if (!held.used) {
        held.used = true;
        held.picture = QImage();
    } else if (!held.picture.isNull()) {
        return held.picture;
    }
    held.picture = Pictures::load(QString::fromLatin1(resourceName));
    return held.picture;
}

} // namespace

Sound& ChatSound()
{
    return heldSound(ChatSoundId, "ChatSound.aiff");
}
Sound& LoggedIn()
{
    return heldSound(LoggedInId, "LoggedIn.wav");
}
Sound& userjoin()
{
    return heldSound(UserJoinId, "userjoin.wav");
}
Sound& userleave()
{
    return heldSound(UserLeaveId, "userleave.wav");
}

QImage newappicon()
{
    return heldPicture(NewAppIconId, "newappicon");
}
QImage icons8speechbubble64()
{
    return heldPicture(SpeechBubbleId, "icons8speechbubble64");
}
QImage icons8console()
{
    return heldPicture(ConsoleId, "icons8console");
}
QImage icons8conference64()
{
    return heldPicture(ConferenceId, "icons8conference64");
}
QImage icons8exit64()
{
    return heldPicture(ExitId, "icons8exit64");
}
QImage comment_new()
{
    return heldPicture(CommentNewId, "comment_new");
}
QImage spanner_red()
{
    return heldPicture(SpannerRedId, "spanner_red");
}
QImage sign_info()
{
    return heldPicture(SignInfoId, "sign_info");
}
QImage icons8about64()
{
    return heldPicture(AboutId, "icons8about64");
}
QImage icons8uploadtoftp64()
{
    return heldPicture(UploadId, "icons8uploadtoftp64");
}
QImage icons8cancel64()
{
    return heldPicture(CancelId, "icons8cancel64");
}
QImage icons8collaboration64()
{
    return heldPicture(CollaborationId, "icons8collaboration64");
}
QImage icons8exchange64()
{
    return heldPicture(ExchangeId, "icons8exchange64");
}
QImage icons8synchronize64()
{
    return heldPicture(SynchronizeId, "icons8synchronize64");
}
QImage reload()
{
    return heldPicture(ReloadId, "reload");
}
QImage icons8addnew64()
{
    return heldPicture(AddNewId, "icons8addnew64");
}
QImage icons8compose64()
{
    return heldPicture(ComposeId, "icons8compose64");
}

namespace Resources {
// Assigning default arrays clears every used flag.
void resetForTesting()
{
    sounds() = {};
    pictures() = {};
}
} // namespace Resources
