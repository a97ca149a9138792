#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtGlobal>

class QWidget;

// A box the user did not open (an offer from a peer, a question raised by a
// server's reply) comes up while the user may be typing elsewhere, and takes
// the keyboard at once: the Space or Return of the sentence being typed would
// answer it. A peer could time an offer to be accepted so. Such a box takes no
// key while the user is still typing: only once the keyboard has been quiet
// for longer than the pauses of someone writing a sentence, and the box has
// been on screen for a moment. Until then its buttons are shown disabled, and
// what is typed goes on to the field it was typed in. Its caller marks it; the
// box code holds the keys.
namespace Unasked {

// The least time a box the user did not open is on screen before it takes a
// key.
constexpr qint64 HoldMicroseconds = 1'000'000;
// How long no key may have come, anywhere in the program, before such a box
// takes one: longer than a pause to think in the middle of a sentence.
constexpr qint64 QuietMicroseconds = 3'000'000;

// While it lives, the next box shown (a box of the Dialogs service or a
// window shown modally) is one the user did not open.
class Box
{
public:
    Box();
    ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
};

// For the box code: whether the box about to be shown was marked. Reading
// clears the mark, so a box the user opens while the first one waits is not
// held.
bool take();

// Starts noting when the user last pressed a key anywhere in the program (a
// box that comes up must know how long the keyboard has been quiet). Windows
// call it as they are made; more calls do nothing.
void watchKeys();

// Keeps every key away from box's window while the keyboard is busy: until
// the window has been on screen for HoldMicroseconds (timed from its first
// paint) and no key has come for QuietMicroseconds, by the process clock.
// Each key pressed or repeated meanwhile starts the quiet wait again. Held
// keys go to the control that had the keyboard when the hold began (outside
// the box), so nothing typed is lost; the box's buttons are disabled while it
// holds. A key that went down while held acts neither when it repeats nor
// when it is let go. Once the hold is over, Space presses only a button the
// user moved to (Tab, a click): the default answer takes Return. Made before
// the box is shown; lives for the wait.
class KeyHold : public QObject
{
public:
    explicit KeyHold(QWidget* box);
    ~KeyHold() override;
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;

    // Whether the box ignores keys now.
    bool holding() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool inBox(QObject* watched) const;
    // Sends a held key on to where the user was typing; false when that is gone.
    bool passOn(QEvent* e);
    void disableButtons();
    // The hold is over: the buttons are given back, and the focus with them.
    void release();

    QPointer<QWidget> box;
    QPointer<QWidget> typingIn;
    qint64 since = 0;
    bool painted = false;
    bool released = false;
    QSet<int> keysDown; // went down while held, not let go since
    QList<QPointer<QWidget>> disabled;
    QPointer<QWidget> focusBack;
    QPointer<QWidget> movedTo; // the button the user moved the focus to
    QTimer check;
};

} // namespace Unasked
