#pragma once

#include <QPointer>

// Base for the windows of which at most one exists at a time. The window
// class derives from it beside its widget base and lets it reach its private
// constructor:
//
//   class FooWIN : public KWindow, public SingleWindow<FooWIN>
//   {
//       friend class SingleWindow<FooWIN>;
//       FooWIN();
//   };
//
// A new window made by instance() is shown. A window that must be set up
// otherwise when made (modal, or left hidden) declares its own
// `static void showNew(FooWIN&)`, which hides the default one below.
//
// The pointer is guarded, so a window that is closed and deleted no longer
// counts as existing. Nor does one that was closed while a box waited: its
// deletion is held until the wait returns (platform/waiting.h), but it is gone
// for the user, and showing it again would only have it vanish then.
template <class T> class SingleWindow
{
public:
    // The open window, or a new one when none is open. Never null.
    static T* instance()
    {
        if (!open()) {
            slot() = new T;
            T::showNew(*slot());
        }
        return slot();
    }

    // Whether the window exists, for callers that must not create one.
    static bool exists() { return open() != nullptr; }

    // Closes the window when one is open; makes none.
    static void closeIfOpen()
    {
        if (T* window = open())
            window->close();
    }

protected:
    SingleWindow() = default;
    ~SingleWindow() = default;

    // The window held, closed ones whose deletion waits included, or null;
    // never makes one. For a destructor that asks whether it is the one held.
    static T* current() { return slot(); }

    // The open window, or a new one that is not shown.
    static T* instanceHidden()
    {
        if (!open())
            slot() = new T;
        return slot();
    }

    // Forgets the window at once, for a destructor that must not wait for the
    // guard to clear (it clears only when the QObject part goes).
    static void forgetInstance(const T* window)
    {
        if (slot() == window)
            slot() = nullptr;
    }

    static void showNew(T& window) { window.show(); }

private:
    // The window unless it is gone: deleted, or closed for good and only
    // waiting for its deletion.
    static T* open()
    {
        T* window = slot();
        return window && !window->isGoing() ? window : nullptr;
    }

    static QPointer<T>& slot()
    {
        static QPointer<T> window;
        return window;
    }
};
