#include "app/settingsowner.h"

#include "app/instancelink.h"
#include "platform/debuglog.h"
#include "platform/files.h"
#include "settings/preferences.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace SettingsOwner {
namespace {

// Once a copy listens, it is given at least this long to answer: it answers
// from its event loop, which a busy machine may reach late in a start.
constexpr int AnswerMs = 30000;
// How often a start looks again for an owner that is still starting.
constexpr int RetryMs = 50;

enum class State
{
    NotClaimed, // in-process runs of the start-up (tests) never claim
    Held,
    Unlocked,
    Released,
};

State state = State::NotClaimed;
int handle = -1;
// Why the lock could not be taken, when the user is to hear of it.
QString unlockedReason;

} // namespace

Claim claim(const QStringList& urls, int waitMs)
{
    QString error;
    if (!Preferences::MakeSettingsFolder(&error)) {
        // Nothing can be saved then, so nothing can be saved over either; the
        // settings say why at their first save.
        DebugLog(QStringLiteral("Running without the settings lock: %1").arg(error));
        state = State::Unlocked;
        return Claim::Unlocked;
    }
    const QString lockFile = Preferences::SettingsLockFile();
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        switch (Files::lockFile(lockFile, &handle, &error)) {
        case Files::LockResult::Taken:
            state = State::Held;
            return Claim::Owner;
        case Files::LockResult::Failed:
            DebugLog(QStringLiteral("Running without the settings lock: %1: %2").arg(lockFile, error));
            state = State::Unlocked;
            unlockedReason = error;
            return Claim::Unlocked;
        case Files::LockResult::Held:
            break;
        }
        bool timedOut = false;
        if (InstanceLink::handOver(urls, int(std::max<qint64>(deadline.remainingTime(), AnswerMs)), &timedOut)) {
            DebugLog(QStringLiteral("Handed over to the copy that owns these settings"));
            return Claim::HandedOver;
        }
        // One that had the URLs and did not answer has had its time (asked
        // again, it might open them twice). One that does not listen yet is
        // looked for again: it may be starting, or quitting, which frees the
        // lock.
        if (timedOut || deadline.hasExpired() || InstanceLink::socketPath().isEmpty()) {
            DebugLog(QStringLiteral("The copy that owns these settings did not take this start"));
            return Claim::NotAnswering;
        }
        QThread::msleep(RetryMs);
    }
}

QString unlockedText()
{
    if (state != State::Unlocked || unlockedReason.isEmpty())
        return {};
    return QStringLiteral("KAVO IRC could not lock its settings (%1: %2).\n\nAnother copy of KAVO IRC started now "
                          "would run beside this one, and whichever quits last would replace what the other saved.")
        .arg(Preferences::SettingsLockFile(), unlockedReason);
}

QString notAnsweringText()
{
    return QStringLiteral("KAVO IRC is already running with these settings, but it did not answer.\n\nQuit it (or "
                          "end it), then start KAVO IRC again.");
}

void release()
{
    if (state != State::Held)
        return;
    Files::unlockFile(handle);
    handle = -1;
    state = State::Released;
}

void retake()
{
    if (state != State::Released)
        return;
    QString error;
    if (Files::lockFile(Preferences::SettingsLockFile(), &handle, &error) == Files::LockResult::Taken) {
        state = State::Held;
        return;
    }
    DebugLog(QStringLiteral("Another copy owns the settings now; this one will not save them"));
}

bool mayWrite()
{
    return state != State::Released;
}

} // namespace SettingsOwner
