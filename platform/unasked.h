#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtGlobal>

class QWidget;

// A box the user did not open (an offer from a peer, a question raised by a
// server's reply) comes up while the user may be typing elsewhere, and takes
// the keyboard at once: the Space or Return of the sentence being typed would
// answer it. A peer could time an offer to be accepted so. Such a box takes no
// key until it has been on screen for a moment; after that it works as any
// box does. Its caller marks it; the box code holds the keys.
namespace Unasked {

// How long a box the user did not open ignores the keyboard.
constexpr qint64 HoldMicroseconds = 1'000'000;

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

// Keeps every key away from box's window until the window has been on screen
// for HoldMicroseconds (timed from the show and from its first paint, by the
// process clock). A key that went down while held acts neither when it
// repeats nor when it is let go. Made after the box is shown; lives for the
// wait.
class KeyHold : public QObject
{
public:
    explicit KeyHold(QWidget* box);
    ~KeyHold() override;
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool inBox(QObject* watched) const;

    QPointer<QWidget> box;
    qint64 since = 0;
    bool painted = false;
    QSet<int> keysDown; // went down while held, not let go since
};

} // namespace Unasked
