#pragma once

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QMenu;
class QMenuBar;
class QScreen;
class QWidget;

// One entry of the menu bar: a top-level menu or an item of one. Each has a
// name, by which handlers are bound and code finds it, and the AutoEnabled flag
// that the enabling pass resets it to.
//
// Text() and setText() take the caption literally: an '&' in it (a nick in a
// per-member caption) is shown as '&', never as a mnemonic marker, and a line
// break as a blank (a caption is one line). A separator
// is written "-": its Text() answers "-", while the action itself has no text.
class MenuItem : public QAction
{
    Q_OBJECT
public:
    enum class Kind
    {
        Plain,
        ApplicationMenu, // shown in the application menu where the platform has one
        Preferences      // the application menu's preferences command there
    };

    MenuItem(const QString& name, const QString& text, QObject* parent);

    QString Name() const { return itemName; }
    QString Text() const;
    void setText(const QString& text);
    bool AutoEnabled() const { return autoEnabled; }
    void setAutoEnabled(bool on) { autoEnabled = on; }
    bool Enabled() const { return isEnabled(); }
    // The shortcut as the menus were written ("Cmd+N"); Command is Ctrl here.
    QString ShortcutText() const { return shortcutText; }
    Kind kind() const { return itemKind; }
    bool isTopLevel() const { return topLevel; }
    // The items of a top-level menu, in order.
    QList<MenuItem*> items() const { return children; }

private:
    friend class Menus;
    QString itemName;
    QString shortcutText;
    Kind itemKind = Kind::Plain;
    bool autoEnabled = false;
    bool topLevel = false;
    QList<MenuItem*> children;
};

// The Edit menu's commands that a text control carries out itself, by the
// names the menus give them.
enum class EditCommand
{
    Undo,      // "EditUndo"
    Cut,       // "EditCut"
    Copy,      // "EditCopy"
    Paste,     // "EditPaste"
    Clear,     // "EditClear" (Delete)
    SelectAll, // "EditSelectAll"
};

// Turns every item whose text is "-" into a separator, the way menu texts are
// written throughout the program; contextual-menu handlers may add such items.
// A separator keeps no text (Qt would draw it as a section title).
void MakeDashSeparators(QMenu& menu);

// The menu registry: one set of named menu entries shared by every window.
//
// Building: addMenu() appends a top-level menu, addItem() an item to a menu
// (the text "-" makes a separator). Names are looked up ignoring letter case.
//
// Windows: buildMenuBar() gives a window its own QMenuBar made of the shared
// actions (on macOS the first call makes the global, parentless menu bar and
// later calls answer it again). Items added later appear in every menu bar built
// before.
//
// Handlers: bind() attaches a handler for an item name to the application
// (target null), to a window or to a control; a handler answers true when it
// handled the command. A chosen item is offered to the focused control (the
// focus widget or its nearest ancestor below the window with a handler for the
// name), then to the front window, then to the application; the first true
// ends it. Nobody handling File > Quit ("FileQuit") runs the default quit: every
// window is asked to close, and when all did the application quits.
//
// The enabling pass, run before a menu opens and before a shortcut of an item
// is handled: every item is set to its AutoEnabled flag (in a front window that
// is a KWindow, an item that no handler would take is disabled instead: it
// would do nothing there), then the enabling
// rules run in this order: the application's, the front window's, the focused
// control's (nearest ancestor with a rule, as for handlers). A front window
// that is a KWindow without a rule here has its Event_EnableMenuItems run.
// A disabled item neither fires from its shortcut nor from its menu. While a
// box waits for its answer (a modal window), the windows it keeps from the
// user take no command at all, and in the box itself only its own rules
// enable items: nothing is AutoEnabled and the application's rule does not
// run.
//
// Standard editing: a text control registers what it can do with the Edit
// menu's commands (setStandardEdit). While it has the focus, the enabling pass
// enables what it can do (after the front window's rule, before the control's
// own rule), and a chosen command it can do is carried out by it when neither a
// handler of the control itself nor of the front window took it; the
// application's handlers come after.
//
// Handlers and rules run guarded (Guard::runGuarded); a handler that throws
// counts as having handled the command.
//
// The keyboard: F10 opens the menu bar of the window the key went to (arrows
// move through it, Return chooses, Escape closes). Alt with a character that
// no shortcut took is dropped, so it never types into a field.
class Menus : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    using EnableRule = std::function<void()>;

    explicit Menus(QObject* parent = nullptr);
    ~Menus() override;

    // The application's registry, made on first use.
    static Menus& instance();

    // --- building ---
    MenuItem* addMenu(const QString& name, const QString& text, bool autoEnabled = false);
    // shortcut: "Cmd+N" (or "Ctrl+N"), empty for none. Null when the menu does not exist.
    MenuItem* addItem(const QString& menuName, const QString& name, const QString& text, const QString& shortcut = {},
                      bool autoEnabled = false, MenuItem::Kind kind = MenuItem::Kind::Plain);

    // --- lookup (letter case ignored) ---
    MenuItem* item(const QString& name) const; // any entry; null when none
    MenuItem* menu(const QString& name) const; // top-level entries only
    QList<MenuItem*> menus() const { return topLevel; }

    // --- menu bars ---
    QMenuBar* buildMenuBar(QWidget* window = nullptr);
    // Where a menu that opened at `menu` goes instead, so that it never covers
    // its title in the bar and stays in the screen's usable area (without
    // panels): below the title, else above it, else beside it. A menu that
    // neither covers its title nor leaves the area stays where it opened.
    static QRect placedOffTitle(const QRect& menu, const QRect& title, const QRect& usable);
    // The usable area of a screen (QScreen::availableGeometry unless a test
    // answers for it).
    static QRect usableArea(const QScreen* screen);
    static void setUsableAreaSource(std::function<QRect(const QScreen*)> source);
    // The items that have a shortcut, in menu order. A window without a menu
    // bar adds them to itself so that their shortcuts work there too.
    QList<MenuItem*> shortcutItems() const;

    // --- binding ---
    // target null: the application. Binding a name again on the same target
    // replaces the handler. Bindings go when their target is destroyed.
    void bind(QObject* target, const QString& name, Handler handler);
    void unbind(QObject* target, const QString& name);
    void setEnableRule(QObject* target, EnableRule rule); // target null: the application

    struct StandardEdit
    {
        std::function<bool(EditCommand)> can; // whether the command would do something now
        std::function<void(EditCommand)> run;
    };
    // Registers the control's standard editing; it goes with the control.
    void setStandardEdit(QWidget* control, StandardEdit edit);
    static QString nameOf(EditCommand c);

    // --- running ---
    void runEnablingPass(QWidget* front = nullptr);
    // Offers the item to the handlers as described above; true when handled
    // (the default quit counts as handled).
    bool dispatch(const QString& name, QWidget* front = nullptr);
    // The window the enabling pass and dispatch use when given none: the active
    // window unless a source has been set (tests set one).
    QWidget* frontWindow() const;
    void setFrontWindowSource(std::function<QWidget*()> source) { frontSource = std::move(source); }

    // The default quit: asks every window to close; when all closed, quits the
    // application (QCoreApplication::quit, or the function set here; tests set
    // one). isQuitting() is true from the start of the default quit until a
    // window refuses to close, so a window can tell a quit from a plain close.
    // Answers whether the quit went through (false: a window stayed open).
    bool defaultQuit();
    void setQuitFunction(std::function<void()> f) { quitAction = std::move(f); }
    bool isQuitting() const { return quitting; }
    // Runs at the start of the default quit, after isQuitting() turned true and
    // before the first window is asked to close: the moment to note state that
    // closing the windows would change.
    void setBeforeQuit(std::function<void()> f) { beforeQuitAction = std::move(f); }
    // Runs when a window refused to close and the default quit was called off.
    void setQuitCancelled(std::function<void()> f) { quitCancelledAction = std::move(f); }

    // Converts "Cmd+X" to the key sequence of this platform (Command is Ctrl).
    static QKeySequence shortcutFor(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Target
    {
        QHash<QString, Handler> handlers; // by lower-case name
        EnableRule rule;
    };
    static QString key(const QString& name) { return name.toLower(); }
    Target* targetFor(QObject* o);
    void watch(QObject* o);
    QWidget* focusedControl(QWidget* front, const std::function<bool(const Target&)>& wanted) const;
    // Whether dispatch would find someone to carry out the item (by lower-case name).
    bool hasHandler(QWidget* front, const QString& lname) const;
    const StandardEdit* focusedEditor(QWidget* front) const;
    bool offer(QObject* target, const QString& lname, bool& handled);
    bool runStandardEdit(QWidget* front, const QString& lname);
    void populate(QMenu* m, MenuItem* top);
    void addMenuTo(QMenuBar* bar, MenuItem* top);
    void addToBuilt(MenuItem* top, MenuItem* it);
    bool matchesShortcut(const QKeyCombination& k) const;
    // Opens the menu bar of w's window from the keyboard; false when it has none.
    bool openMenuBarFrom(QWidget* w);
    void ensureKeyWatch();

    QList<MenuItem*> topLevel;
    QHash<QString, MenuItem*> byName;
    QHash<QObject*, Target> targets;
    QHash<QObject*, StandardEdit> editors;
    Target app;
    QHash<MenuItem*, QList<QPointer<QMenu>>> built;
    QList<QPointer<QMenuBar>> bars;
    QPointer<QMenuBar> globalBar;
    QList<QKeySequence> shortcuts;
    QPointer<QWidget> lastFront;
    std::function<QWidget*()> frontSource;
    std::function<void()> quitAction;
    std::function<void()> beforeQuitAction;
    std::function<void()> quitCancelledAction;
    bool quitting = false;
    bool watchingKeys = false;
    const QEvent* lastOverride = nullptr;
    quint64 lastOverrideTime = 0;
    // Keys sent one after another (a modifier, then its key) may share the
    // event's address and time stamp.
    QKeyCombination lastOverrideKey;
    QPointer<QWidget> lastReceiver;
};
