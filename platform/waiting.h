#pragma once

#include <QPointer>

class QObject;

// A box that waits for the user (an alert, a question, a chooser, a pop-up
// menu) or a request that waits for the network runs a nested event loop, and
// that loop runs whatever else arrives meanwhile: a server's PART or ERROR, a
// click on another window's close box, a timer. Any of them may end the window
// or control that the waiting code belongs to, and the code below the wait on
// the stack would go on with it gone.
//
// So every nested loop is held inside a Waiting::Scope, and windows and
// controls are ended through Waiting::deleteLater(): while any scope is open,
// their deletion is held back until the last wait has returned. A window that
// closes still closes (it is hidden, its connection ends); only its memory
// stays until the code that waited has looked at it again.
namespace Waiting {

class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Whether some code waits in a nested loop now.
bool active();

// Deletes obj once control is back in the event loop and nothing waits:
// QObject::deleteLater() at once when nothing waits, else when the last open
// scope closes. A wait that begins before that deletion has run holds it back
// as well (Qt would run it inside the wait). Safe to call more than once for
// the same object.
void deleteLater(QObject* obj);

} // namespace Waiting
