#pragma once

#include <exception>
#include <functional>

class QString;

// Exceptions thrown inside event handlers (socket, timer, menu, control) must
// never cross Qt's event dispatch. Every place that calls into handler code runs
// it through runGuarded(), which hands anything thrown to the application's
// unhandled-exception hook and lets the event loop go on.
namespace Guard {

// The hook receives a description of what was thrown. Without a hook the
// exception is written to the debug log only.
using Handler = std::function<void(const QString& what)>;
void setUnhandledExceptionHandler(Handler h);

// Reports an exception the way runGuarded() does (for code that catches itself).
void reportUnhandled(const QString& what);

// Runs f; returns false when it threw (the exception has been reported).
bool runGuarded(const std::function<void()>& f);

} // namespace Guard
