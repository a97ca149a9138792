#pragma once

#include <QString>
#include <QStringList>

// Which running copy of the client owns a user's settings: the one that holds
// the lock on the lock file beside them. Each start takes it before it reads
// the settings and holds it for its whole life; the system drops it when the
// copy ends, however it ends, so a copy that was killed blocks no later start.
// Of two starts a few milliseconds apart exactly one gets it; the other hands
// its irc URLs to it (InstanceLink) and ends, so no two copies ever save over
// each other.
namespace SettingsOwner {

enum class Claim
{
    Owner,        // this copy holds the lock
    Unlocked,     // the lock could not be had: this copy runs without it
    HandedOver,   // the owner took this start's URLs: this start ends
    NotAnswering, // a copy holds the lock but took no hand-over: this start ends
};

// The owner may still be starting when a later start comes: it is given this
// long to listen for hand-overs.
constexpr int HandOverWaitMs = 15000;

// Takes the lock, or, while another copy holds it, hands urls (none: "show
// yourself") to that copy, trying again until it listens, for up to waitMs.
Claim claim(const QStringList& urls, int waitMs = HandOverWaitMs);

// What a copy that runs without the lock tells the user; empty when there is
// nothing to tell (it holds the lock, or has no settings folder, which the
// settings report themselves).
QString unlockedText();
// What a start that found another copy that did not answer tells the user.
QString notAnsweringText();

// The new version an update starts takes the settings over: release() lets
// the lock go (the settings were just saved), retake() takes it back when that
// start failed.
void release();
void retake();
// Whether this copy may still write the settings: not once it gave them up
// to another copy.
bool mayWrite();

} // namespace SettingsOwner
