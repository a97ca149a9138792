#include "platform/keyboard.h"

#include <QGuiApplication>
#include <optional>

namespace Keyboard {
namespace {
std::optional<State>& injected()
{
    static std::optional<State> s;
    return s;
}
} // namespace

State current()
{
    if (injected())
        return *injected();
    State s;
    // Without a GUI application (command-line tools, protocol tests) no key is down.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return s;
    // Qt reports the Mac's Command as Control and its Control as Meta, so the
    // same mapping holds on both systems.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    s.option = m.testFlag(Qt::AltModifier);
    s.command = m.testFlag(Qt::ControlModifier);
    s.shift = m.testFlag(Qt::ShiftModifier);
    s.control = m.testFlag(Qt::MetaModifier);
    return s;
}

bool OptionKey()
{
    return current().option;
}

bool CommandKey()
{
    return current().command;
}

bool ShiftKey()
{
    return current().shift;
}

void setOverride(const State& s)
{
    injected() = s;
}

void clearOverride()
{
    injected().reset();
}
} // namespace Keyboard
