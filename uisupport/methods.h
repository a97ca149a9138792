#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QWidget;

// Small helpers that windows all over the program call.
namespace Methods {

// Set while the connect window is open. Reaching the connect window through
// its accessor creates one, so callers that only want to update an open one
// test this first.
extern bool ConnectWinOpen;
// Methods::consoleopen, which only the settings file stores and reads back,
// is kept with the settings (settings/preferences.h).

// Centres the window's frame (title bar and borders included) on the main
// screen (its whole area), kept inside the screen's available area. The size
// is kept.
void Center(QWidget* window);
// The top-left corner that centres a window of the given size on a screen of
// the given size: each half-difference cut toward zero (-0.5 gives 0).
QPoint CenteredPosition(const QSize& screen, const QSize& window);

// A new 64 x 64 chat icon: the speech bubble with a red badge holding the
// unread count when it is 1 or more. Counts of 1000 or more show "999+".
// `shown` (whether the room is the one on view) does not change the drawing.
QImage DrawNumberedChatIcon(qint64 count, bool shown);

// Seconds since 1970-01-01 00:00 UTC as local time: the abbreviated date, then
// " at ", then the short time, in the user's locale. Empty when the value is no
// representable time.
QString Seconds1970DateToString(double seconds);

// Starts the chat sound unless it is still playing. Callers check whether
// sounds are enabled.
void PlayChatSound();

// Beeps, then shows the message with its explanation as a sheet on the parent
// window; returns when it is dismissed.
void QuickSheet(const QString& message, const QString& explanation, QWidget* parent);

// Shows the file selected in the file manager, or opens its folder when no
// file manager answers. A missing file does nothing.
void ShowInFinder(const QString& path);

} // namespace Methods
