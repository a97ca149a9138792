#pragma once

// The state of the modifier keys right now. The Parts' Option key is Alt here
// and Command is Ctrl. Tests inject a state with setOverride.
namespace Keyboard {
struct State
{
    bool option = false;  // Alt
    bool command = false; // Ctrl
    bool shift = false;
    bool control = false; // the physical Meta/Control distinct from Command (unused on Linux)
};
State current();
bool OptionKey();
bool CommandKey();
bool ShiftKey();
void setOverride(const State& s);
void clearOverride();
} // namespace Keyboard
