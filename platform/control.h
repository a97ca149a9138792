#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class KWindow;
class QKeyEvent;
class QWidget;

// A control of a window: the part every control kind shares, whatever Qt widget
// it is built on. A window registers its controls under a name (and, for members
// of a control set, an index) and keeps each one's bounds in its content area.
//
// Events are raised through virtual Event_* methods; the default of each runs the
// matching std::function member of ControlEvents<T> (an unbound member is skipped,
// and an unbound event with a result answers false). A subclass that needs its
// own behaviour overrides Event_X and usually ends by calling the base. Every
// handler runs through Guard::runGuarded: an exception is reported, never passed
// into Qt.
//
// Generic events (raised by the window for every registered control):
//   Open       once, when the window opens (or when the control is added to an
//              open window)
//   GotFocus, LostFocus
//   KeyDown    the typed key as text (see keyText); true consumes the key
//   MouseDown  x, y in the control; true consumes the press
//   MouseUp, MouseMove   x, y in the control
class Control
{
public:
    virtual ~Control();

    // The widget this control is (the object itself).
    virtual QWidget* asWidget() = 0;

    QString controlName() const { return name; }
    int controlIndex() const { return index; } // -1 unless a member of a control set
    KWindow* ownerWindow() const { return owner; }

    // Position and size in the window's content area (the numbers of the layout
    // tables). Setting them moves the widget; later resizes of the window move and
    // stretch from there by the control's edges.
    QRect bounds() const;
    void setBounds(const QRect& r);
    void setLeft(int x);
    void setTop(int y);
    void setWidth(int w);
    void setHeight(int h);
    // The rows the control needs beyond the height its layout gives it, at the
    // layout's size: the window places it that much taller (upwards when it is
    // tied to the bottom and not the top), while its bounds stay the layout's.
    // Asked each time the window places the control, so that the box follows
    // from the layout alone. 0 for most controls (see TextArea).
    virtual int rowsBeyondLayout(const QSize& laidOut);
    // Has the window place the control again, when what it needs has changed.
    void placeAgain();

    // The help tag (tool tip) shown over the control, as plain text; a CR or LF
    // starts a new line. Qt would read a tip that looks like markup as markup.
    void setHelpTag(const QString& text);
    static QString plainToolTip(const QString& text);

    // A font of the layouts by name ("System", "SmallSystem", "Monaco", ...).
    void setFontNamed(const QString& fontName, qreal pixelSize = 0, bool bold = false);

    // Events, raised by the window; see the class comment.
    virtual void Event_Open() {}
    virtual void Event_GotFocus() {}
    virtual void Event_LostFocus() {}
    virtual bool Event_KeyDown(const QString&) { return false; }
    virtual bool Event_MouseDown(int, int) { return false; }
    virtual void Event_MouseUp(int, int) {}
    virtual void Event_MouseMove(int, int) {}

    // True while the control's Open handler runs.
    bool InOpenEvent = false;

    // The text a key event stands for, in the form the handlers test: Return is
    // "\r" (13), keypad Enter "\x03", Tab "\t", Escape "\x1b", Backspace "\b",
    // Delete "\x7f", the arrows 28 (left) 29 (right) 30 (up) 31 (down), Home 1,
    // End 4, Page Up 11, Page Down 12; otherwise the text the key typed. Empty for
    // keys that type nothing (a modifier alone).
    static QString keyText(const QKeyEvent* e);

    // Runs a handler guarded; a throwing handler with a result answers false.
    static void run(const std::function<void()>& f);
    static bool runBool(const std::function<bool()>& f);

protected:
    Control() = default;

private:
    friend class KWindow;
    QString name;
    int index = -1;
    KWindow* owner = nullptr;
};

// The typed event table: handlers receive the control with its own type first.
template <class T> class ControlEvents : public Control
{
public:
    std::function<void(T&)> Open;
    std::function<void(T&)> GotFocus;
    std::function<void(T&)> LostFocus;
    std::function<bool(T&, const QString& key)> KeyDown;
    std::function<bool(T&, int x, int y)> MouseDown;
    std::function<void(T&, int x, int y)> MouseUp;
    std::function<void(T&, int x, int y)> MouseMove;

    QWidget* asWidget() override { return static_cast<T*>(this); }

    void Event_Open() override
    {
        InOpenEvent = true;
        if (Open)
            run([&] { Open(self()); });
        InOpenEvent = false;
    }
    void Event_GotFocus() override
    {
        if (GotFocus)
            run([&] { GotFocus(self()); });
    }
    void Event_LostFocus() override
    {
        if (LostFocus)
            run([&] { LostFocus(self()); });
    }
    bool Event_KeyDown(const QString& key) override
    {
        return KeyDown && runBool([&] { return KeyDown(self(), key); });
    }
    bool Event_MouseDown(int x, int y) override
    {
        return MouseDown && runBool([&] { return MouseDown(self(), x, y); });
    }
    void Event_MouseUp(int x, int y) override
    {
        if (MouseUp)
            run([&] { MouseUp(self(), x, y); });
    }
    void Event_MouseMove(int x, int y) override
    {
        if (MouseMove)
            run([&] { MouseMove(self(), x, y); });
    }

protected:
    T& self() { return *static_cast<T*>(this); }
};
