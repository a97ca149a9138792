#pragma once

#include "platform/control.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QToolButton;
class Toolbar;

// One item of a window toolbar: a push button, a toggle button (shown pushed or
// not; of a toolbar's toggle buttons only the one pushed last shows pushed), or
// a flexible space that pushes the following items to the right.
class ToolButton : public QObject
{
    Q_OBJECT
public:
    enum Style
    {
        PushStyle,
        ToggleStyle,
        FlexibleSpace
    };

    Style style() const { return kind; }
    QString Name() const { return name; }
    void setName(const QString& n) { name = n; }
    QString Caption() const { return caption; }
    void setCaption(const QString& text);
    QIcon Icon() const { return icon; }
    void setIcon(const QIcon& i);
    bool Enabled() const;
    void setEnabled(bool on);
    bool Pushed() const;
    void setPushed(bool on);
    Toolbar* toolbar() const { return owner; }
    // The Qt action behind a button (null for a space).
    QAction* action() const { return act; }
    // The widget that shows a button (null for a space, or while it stands
    // behind the strip's arrow).
    QToolButton* button() const;
    // The Qt toolbar that shows the item: its own toolbar, or that toolbar's
    // middle strip (null once removed).
    QToolBar* holder() const { return holderBar; }

private:
    friend class Toolbar;
    ToolButton(Toolbar* bar, Style s);
    Toolbar* owner;
    Style kind;
    QString name;
    QString caption;
    QIcon icon;
    QAction* act = nullptr; // the button's action, or the space's widget action
    QToolBar* holderBar = nullptr;
};

// A window's toolbar, shown above the content area. Items are built by code
// (usually the toolbar's Open handler); a click on a button raises Action with
// the button. Captions are shown as they stand ('&' is not a shortcut mark).
class Toolbar : public QToolBar, public ControlEvents<Toolbar>
{
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);
    ~Toolbar() override;

    std::function<void(Toolbar&, ToolButton& item)> Action;

    // Appends a button; its name is its caption unless given.
    ToolButton* addButton(const QString& caption, const QIcon& icon = {},
                          ToolButton::Style style = ToolButton::PushStyle, const QString& name = {});
    ToolButton* addFlexibleSpace();
    // Inserts at an index from 0 to Count(); an index out of range appends.
    ToolButton* insertButton(int index, const QString& caption, const QIcon& icon = {},
                             ToolButton::Style style = ToolButton::PushStyle, const QString& name = {});
    ToolButton* insertFlexibleSpace(int index);
    // Takes the item out at once and frees it once control is back in the
    // event loop and nothing waits (platform/waiting.h): until then it is
    // detached and disabled. Code that keeps an item across a wait holds it in
    // a QPointer or looks it up again by name.
    void removeItem(int index);
    void removeItem(ToolButton* item);

    int Count() const { return int(items.size()); }
    ToolButton* item(int index) const;
    int indexOf(const ToolButton* item) const;
    // The first item whose name equals name (letter case ignored), or null.
    ToolButton* itemNamed(const QString& name) const;

    // The buttons between the first and the last flexible space stand in a
    // strip of their own when this is on (set it before adding items). When
    // the toolbar is too narrow for all its items, the strip gives up room
    // first and offers the buttons that no longer fit behind its own arrow,
    // so the items outside it (a Leave button at the end) stay in view.
    void setMiddleOverflows(bool on) { middleOverflows = on; }
    // The strip's own toolbar (null until a button went into it).
    QToolBar* middleStrip() const { return strip; }

    // Whether the buttons take the keyboard by Tab (not by a click), so that
    // everything the toolbar offers is within the keyboard's reach: Space and
    // Return press the button that holds it, and a ring shows which one does.
    // Off by default, as toolbars on the desktop are.
    void setButtonsTakeFocus(bool on);
    bool buttonsTakeFocus() const { return focusable; }

    // Presses an enabled button as a click would; false when there is none.
    bool click(const QString& name);
    bool click(ToolButton* item);

    virtual void Event_Action(ToolButton& item);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyFocusPolicy(ToolButton* item);
    ToolButton* insertItem(int index, ToolButton::Style style, const QString& caption, const QIcon& icon,
                           const QString& name);
    QToolBar* stripFor(int index);
    std::vector<ToolButton*> items;
    QActionGroup* toggles;
    bool middleOverflows = false;
    bool focusable = false;
    QToolBar* strip = nullptr;
    QAction* stripAction = nullptr; // the strip's place among the toolbar's own items
};
