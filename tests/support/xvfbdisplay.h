#pragma once

#include "support/waitlimits.h"

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

namespace TestSupport {

// A private X display for tests that drive the real client's windows as a
// user would: Xvfb on a display number it picks itself (-displayfd), with the
// openbox window manager for focus and activation, and xdotool to type and
// click. Keys do not auto-repeat on this display, so a key typed while the
// machine is busy never arrives twice. Each program runs under coreutils'
// timeout, so nothing outlives the test; both are stopped by process id.
//
// Every wait here is for a condition, and its limit is sized for a machine
// whose cores are all busy (a suite run with twice as many jobs as cores, and
// another beside it): it costs nothing where things are quick.
class XvfbDisplay
{
public:
    // What a copy through the clipboard may take. Tens of MB (a transcript at
    // its bound) move through an X selection slowly on a starved machine.
    static constexpr int CopyLimitMs = 300000;

    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether Xvfb, openbox and xdotool are installed.
    static bool available();

    // Starts the display (1440 x 900, or the size given) and its window
    // manager; false on failure, with the reason in error().
    bool start(const QSize& size = QSize(1440, 900));
    QString display() const { return name; } // ":N"
    QString error() const { return problem; }

    // Runs xdotool with the arguments on this display (bounded). True when it
    // succeeded; its standard output, trimmed, goes to output. On failure
    // error() says why. One command's own limit, short: the tests retry
    // commands (an activation the window manager has not taken yet) within
    // their waits.
    bool xdotool(const QStringList& args, QString* output = nullptr, int ms = 15000);
    // A user's hands, through xdotool: text typed a key at a time, a key or
    // combination pressed ("Return", "ctrl+a"), a window activated (waiting
    // until it is), the active window's id, a left click at x, y of a window.
    bool type(const QString& text);
    bool key(const QString& name);
    bool activate(const QString& window);
    QString activeWindow();
    bool click(const QString& window, int x, int y);
    // The ids of the visible windows whose titles match the pattern (a regular
    // expression, as xdotool takes it), in xdotool's order; empty when there is
    // none.
    QStringList visibleWindows(const QString& titlePattern);
    // The id of the visible window whose title matches the pattern, waiting
    // (bounded) for it to appear; empty when it never did.
    QString waitForWindow(const QString& titlePattern, int ms = TestSupport::WaitLimitMs);
    // Answers the box window (whose title matches titlePattern) with Return,
    // as a user does: activated, Return pressed, and again while it is still
    // shown (under load a key can reach a box before it takes the keyboard),
    // for up to ms. True once it has gone.
    bool answerWithReturn(const QString& window, const QString& titlePattern, int ms = TestSupport::WaitLimitMs);
    // The text on the display's clipboard (what a Ctrl+C in a window put
    // there), read within ms; empty when there is none, with the reason in
    // error().
    QString clipboardText(int ms = CopyLimitMs);
    // Puts text on the display's clipboard, as another program that copied it
    // would, and keeps it there until something else is copied or the display
    // stops. False on failure, with the reason in error().
    bool setClipboardText(const QString& text);
    // The text of a window's field as a user copies it: a click at x, y into
    // it, Select All and Copy (Ctrl+A, Ctrl+C), read from the clipboard once
    // the copy has replaced a marker put there before (within ms). The whole
    // text stays selected. Empty on failure, with the reason in error().
    QString copyAll(const QString& window, int x, int y, int ms = CopyLimitMs);
    // For a look at the windows: when KAVO_TEST_SCREENSHOT names a file, a
    // picture of the whole screen goes there (xwd's format, from x11-apps).
    void saveScreenIfAsked();

private:
    std::unique_ptr<QProcess> xvfb;
    std::unique_ptr<QProcess> wm;
    std::unique_ptr<QProcess> clipboardOwner;
    QString name;
    QString problem;
};

} // namespace TestSupport
