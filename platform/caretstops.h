#pragma once

#include <QPointer>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

// Where the caret and the anchor of a selection may stand in the text
// controls: on character boundaries (see Graphemes), whatever put them there.
// Qt 6.4 finds characters by rules of its own, which stop inside an emoji
// after Thai or Devanagari and even between the halves of a code point. So
// the controls let Qt move the caret, as it does in text of either direction,
// and settle it afterwards: a key that moves by characters moves one whole
// character the way Qt went, any other move (words, lines, the mouse, an
// input method) stops on the boundary in the direction it went (a click on
// the nearest one), and a selection takes in every character it touches.
// The keys that delete forwards, and by words, take whole characters.
// Each question reads only the text around the position asked about.
namespace CaretStops {

// Settles the caret and anchor of a control after the event it is made
// for, if that event is one that moves them; kept for the event's length.
class Settling
{
public:
    Settling(QLineEdit* edit, const QEvent* e);
    Settling(QPlainTextEdit* edit, const QEvent* e);
    ~Settling();
    Settling(const Settling&) = delete;
    Settling& operator=(const Settling&) = delete;

private:
    // A control may close for good inside its own event.
    QPointer<QLineEdit> line;
    QPointer<QPlainTextEdit> area;
    const QEvent* event;
    int caret = -1;
    int anchor = -1;
};

// Delete, and the keys that delete a word forwards or backwards, carried out
// over whole characters: true when e was one of them and the control took it.
bool deleteWhole(QLineEdit* edit, QKeyEvent* e);
bool deleteWhole(QPlainTextEdit* edit, QKeyEvent* e);

// Puts a text area's caret, with no selection, on the nearest boundary: where
// a drop goes in.
void settleForInsertion(QPlainTextEdit* edit);

// The boundary of a line edit's text nearest to pos: where a drop at the
// position Qt found under the mouse goes in.
int nearestStop(const QLineEdit* edit, int pos);

} // namespace CaretStops
