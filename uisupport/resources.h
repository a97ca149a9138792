#pragma once

#include "platform/media.h"

#include <QImage>

// The package's sounds and pictures, one global accessor each. Nothing is read
// at start-up: a resource loads on the first call of its accessor and the same
// object is handed out afterwards.
//
// A sound is looked for once per run: when it is missing or unreadable the
// accessor keeps returning an empty sound, which plays nothing. A picture that
// is missing is looked for again at each call until it is found.

// Sounds.
Sound& ChatSound();
Sound& LoggedIn();
Sound& userjoin();
Sound& userleave();

// Pictures.
QImage newappicon();
QImage icons8speechbubble64();
QImage icons8console();
QImage icons8conference64();
QImage icons8exit64();
QImage comment_new();
QImage spanner_red();
QImage sign_info();
QImage icons8about64();
QImage icons8uploadtoftp64();
QImage icons8cancel64();
QImage icons8collaboration64();
QImage icons8exchange64();
QImage icons8synchronize64();
QImage reload();
QImage icons8addnew64();
QImage icons8compose64();

namespace Resources {
// Forgets every loaded resource, as at the start of a run (for tests).
void resetForTesting();
} // namespace Resources
