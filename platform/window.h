#pragma once

#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class Control;
class PushButton;
class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;
class Toolbar;

// The window edges a control follows when its window is resized. Following left
// and right stretches it with the width; following only the right edge moves it
// with that edge; following neither keeps its distance to the left edge. The same
// holds vertically for top and bottom.
struct Edge
{
    static constexpr unsigned L = 1;
    static constexpr unsigned T = 2;
    static constexpr unsigned R = 4;
    static constexpr unsigned B = 8;
    static constexpr unsigned All = L | T | R | B;
};

// The control kinds a layout row can name directly.
enum class Kind
{
    Label,
    PushButton,
    BevelButton,
    TextField,
    TextArea,
    ComboBox,
    PopupMenu,
    CheckBox,
    RadioButton,
    Canvas,
    PagePanel,
    TabPanel,
    ProgressBar,
    Rectangle,
    Toolbar
};

// What a layout row creates: one of the basic kinds, any widget from a factory,
// or a widget made beforehand.
//   {"Prompt", Kind::Label, ...}
//   {"EditField1", ControlMaker::of<ExtendedField>(), ...}
//   {"ListBox1", ControlMaker(existingWidget), ...}
class ControlMaker
{
public:
    ControlMaker(Kind k);
    ControlMaker(std::function<QWidget*()> factory);
    ControlMaker(QWidget* existing);

    template <class T, class... Args> static ControlMaker of(Args... args)
    {
        return ControlMaker(std::function<QWidget*()>([=] { return static_cast<QWidget*>(new T(args...)); }));
    }

    QWidget* make() const;

private:
    std::function<QWidget*()> factory;
};

// Where a control lies: the content area, or page `page` of the page or tab
// panel registered as `panel`. Coordinates are always the content area's.
struct PageRef
{
    QString panel = {};
    int page = -1;
};

// Declares a window's accessor for a control: KWINDOW_CONTROL(PushButton, OKButton)
// gives `PushButton* OKButton() const`, finding the control registered as "OKButton".
#define KWINDOW_CONTROL(Type, Name)                                                                                    \
    Type* Name() const                                                                                                 \
    {                                                                                                                  \
        return control<Type>(QStringLiteral(#Name));                                                                   \
    }

// One row of a window's layout table.
struct LayoutRow
{
    QString name;
    ControlMaker kind;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    unsigned edges = Edge::L | Edge::T;
    PageRef page = {};
    int index = -1; // member index of a control set; -1 for a lone control
};

// A top-level window whose controls are placed from a layout table: each control
// has a name, a kind, a rectangle in the content area and the edges it follows;
// the placement is re-applied on every resize. No Qt layouts are involved. The
// menu bar and toolbar sit above the content area; window sizes in this class
// are content sizes.
//
// A window subclass builds itself in its constructor:
//   applyProperties({...});            // title, frame kind, sizes
//   buildControls({ {...}, {...} });   // the layout table, in build order
//   ...settings and event bindings through the accessors...
//   openWindow();                      // raises the Open events
// Controls are found by name with control<T>(name) (control<T>(name, i) for a
// member of a control set); a subclass offers one accessor per control.
//
// Window events follow the controls' pattern: virtual Event_* methods whose
// default runs the std::function member of the same name; handlers run guarded.
// Return and Escape press the window's default and cancel push buttons when the
// focused control does not take the key itself.
//
// A closed window is deleted (Qt::WA_DeleteOnClose): make windows with new and
// hold them in a QPointer; clear the attribute to keep a window after closing.
class KWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Frame
    {
        Document, // an ordinary window
        Modal,    // a movable modal dialog
        Sheet     // a window-modal dialog on its parent (application-modal without one)
    };

    struct Properties
    {
        QString title = {};
        Frame frame = Frame::Document;
        int width = 300;
        int height = 200;
        int minWidth = 64;
        int minHeight = 64;
        int maxWidth = 32000;
        int maxHeight = 32000;
        bool resizable = true;
        bool closeButton = true;
        bool minimizeButton = true;
        bool zoomButton = true;
        // Whether the window carries the menu bar (see setCarriesMenuBar).
        bool menuBar = false;
    };

    explicit KWindow(QWidget* parentWindow = nullptr);
    ~KWindow() override;

    // --- Window properties ---
    void applyProperties(const Properties& p);
    void setFrame(Frame f);
    Frame frame() const { return frameKind; }
    void setTitleBarButtons(bool close, bool minimize, bool zoom);
    // A title is one line: each line break in it shows as a blank.
    void setTitle(const QString& t);
    QString Title() const { return windowTitle(); }
    // Resizes the content area at once, also while the window is hidden (a plain
    // resize() of a hidden window is applied to the controls only when shown).
    void setContentSize(int w, int h);
    // The window's place on screen (its frame's top-left) with the content size,
    // as saved and restored with the settings.
    void setContentBounds(const QRect& r);
    QRect contentBounds() const;
    QSize contentSize() const { return applied; }
    int Width() const { return applied.width(); }
    int Height() const { return applied.height(); }
    void setMinContentSize(int w, int h);
    void setMaxContentSize(int w, int h);
    void setResizable(bool on);
    bool isResizable() const { return resizable; }
    // The widget the layout coordinates refer to.
    QWidget* contentArea() const { return content; }
    // Top-left of the content area within the window.
    QPoint contentOrigin() const;

    // --- Building ---
    void buildControls(std::initializer_list<LayoutRow> rows);
    QWidget* addControl(const LayoutRow& row);
    // Places a widget made elsewhere; the window takes ownership.
    void placeControl(QWidget* w, const QString& name, const QRect& r, unsigned edges = Edge::L | Edge::T,
                      const PageRef& page = {}, int index = -1);
    template <class T>
    T* add(const QString& name, const QRect& r, unsigned edges = Edge::L | Edge::T, const PageRef& page = {},
           int index = -1)
    {
        T* w = new T();
        placeControl(w, name, r, edges, page, index);
        return w;
    }
    // Takes a control out of the window and destroys it.
    void removeControl(QWidget* w);
    // Tab moves through these widgets in the order given (nulls are skipped),
    // Shift+Tab back: for windows whose controls were not built in the order
    // they stand. Which of them has the keyboard when the window comes up is
    // the window's to say (setFocus).
    static void setTabChain(const QList<QWidget*>& chain);

    // --- Access ---
    QWidget* findControl(const QString& name, int index = -1) const;
    template <class T> T* control(const QString& name, int index = -1) const
    {
        return dynamic_cast<T*>(findControl(name, index));
    }
    // The members of a control set in index order.
    QList<QWidget*> controlSet(const QString& name) const;
    // Every registered control, in build order.
    QList<QWidget*> controls() const;
    QString nameOf(const QWidget* w) const;
    QRect boundsOf(const QWidget* w) const;
    // Bounds are the layout's; a control placed taller than them says so
    // itself (Control::rowsBeyondLayout).
    void setBoundsOf(QWidget* w, const QRect& r);
    // Places a control again where its bounds and its own needs put it.
    void placeAgain(QWidget* w);
    // The control gives way to a neighbour below it that grows upwards beyond
    // its bounds (a typing field whose lines need more than its box): it
    // ends as many rows higher, shorter by them when it stretches with the
    // window and moved up by them otherwise, so that the neighbour covers
    // none of it. Its bounds stay the layout's.
    void giveWayTo(QWidget* w, QWidget* grower);
    // The box the layout gives a control: its bounds, less the rows it gives
    // way to a neighbour. What the control asks for beyond it comes on top.
    QRect layoutBoxOf(const QWidget* w) const;
    unsigned edgesOf(const QWidget* w) const;

    PushButton* defaultButton() const;
    PushButton* cancelButton() const;

    // --- Chrome ---
    // Whether the window carries the application's menu bar: the connection,
    // connect and file-transfers windows and the document-like windows do;
    // small windows (About, the prompt, progress windows) do not. A window
    // declares it in its constructor (Properties::menuBar, or this call); on
    // macOS the one global menu bar serves every window either way. A window
    // without a menu bar still answers the menus' shortcuts (Ctrl+W, Ctrl+Q...):
    // it carries their items as window actions.
    void setCarriesMenuBar(bool on);
    bool carriesMenuBar() const { return carriesMenus; }
    void setMenuBar(QMenuBar* bar);
    QMenuBar* menuBar() const;
    void setToolbar(Toolbar* bar);
    Toolbar* toolbar() const;

    // --- Life ---
    // Raises Open on every control in build order (the toolbar included), then
    // the window's own Open. Call once, at the end of the subclass constructor.
    void openWindow();
    bool isOpen() const { return opened; }
    // Whether the window has been closed. A closed window that is deleted on
    // close may still be there while some code waits in a box (see
    // platform/waiting.h); code that waited checks this before it goes on.
    bool isClosed() const { return closed; }
    // Whether the window was closed for good: its deletion is held only until
    // the boxes that wait now have returned. Such a window is never shown again.
    bool isGoing() const { return going; }
    // Shows the window above the others without taking the keyboard from the
    // window the user is typing in: for a window that something other than the
    // user opened (a line from the server). A shown window is left as it is.
    void showWithoutActivating();
    // Shows the window modally (application-modal, or window-modal for a sheet
    // with a parent) and returns when it has been hidden or closed. Returns
    // false when the window was destroyed meanwhile. The window is asked for
    // (owner, else the parent's window) is watched as a box's window is: when
    // it closes or goes, this one is answered with its cancel button (or just
    // hidden). Windows may wait in showModal inside one another, the same
    // window too: each call returns once the window is hidden.
    bool showModal(QWidget* owner = nullptr);
    // Accept files dropped on the window (raised as DropObject).
    void setAcceptFileDrops(bool on) { setAcceptDrops(on); }
    // Offers a right-click at a global position to the window: a fresh menu is
    // built through ConstructContextualMenu (content-area coordinates; items
    // "-" become separators) and shown when it has items. Answers whether the
    // window took the click (its handler answered true), also when it added
    // nothing and so no menu showed. Text areas ask here before showing their
    // own edit menu.
    bool runContextualMenu(const QPoint& globalPos);

    // --- Events ---
    std::function<void(KWindow&)> Open;
    std::function<bool(KWindow&)> CancelClose; // true keeps the window open
    std::function<void(KWindow&)> Close;
    std::function<void(KWindow&)> Activate;
    std::function<void(KWindow&)> Deactivate;
    std::function<void(KWindow&)> Resizing;
    std::function<void(KWindow&)> Resized;
    std::function<void(KWindow&)> Moved;
    std::function<bool(KWindow&, int x, int y)> MouseDown;
    std::function<void(KWindow&, const QStringList& files)> DropObject;
    std::function<bool(KWindow&, QMenu& menu, int x, int y)> ConstructContextualMenu;
    std::function<bool(KWindow&, QAction& item)> ContextualMenuAction;
    // Run by the menu registry's enabling pass while this window is in front.
    std::function<void(KWindow&)> EnableMenuItems;

    virtual void Event_Open();
    virtual bool Event_CancelClose();
    virtual void Event_Close();
    virtual void Event_Activate();
    virtual void Event_Deactivate();
    virtual void Event_Resizing();
    virtual void Event_Resized();
    virtual void Event_Moved();
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_DropObject(const QStringList& files);
    virtual bool Event_ConstructContextualMenu(QMenu& menu, int x, int y);
    virtual bool Event_ContextualMenuAction(QAction& item);
    virtual void Event_EnableMenuItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void bringToFrontOfList();
    void leaveOpenList();

    struct Placed
    {
        QPointer<QWidget> widget;
        const QObject* raw = nullptr; // the widget, for finding the entry while it is destroyed
        Control* control = nullptr;
        QString name;
        int index = -1;
        QRect rect; // in the content area, as the layout sees it (may be negative)
        unsigned edges = Edge::L | Edge::T;
        QPointer<QWidget> grower;        // the neighbour it gives way to
        QList<QPointer<QWidget>> givers; // the neighbours that give way to it
    };
    class ContentArea;

    Placed* placedFor(const QWidget* w);
    const Placed* placedFor(const QWidget* w) const;
    void applyGeometry(const Placed& p);
    // The box the layout gives a placed control, and the rows it asks for
    // beyond it.
    QRect layoutBox(const Placed& p) const;
    int rowsBeyond(const Placed& p) const;
    void relayout(const QSize& newContent);
    void layoutChrome();
    void refreshChrome();
    int chromeHeight() const;
    void updateSizeLimits();
    void applyFlags();
    void forget(QObject* w);
    void contentPressed(QMouseEvent* e);

    std::vector<std::unique_ptr<Placed>> placed; // build order
    QHash<const QObject*, Placed*> byWidget;
    QHash<QString, QList<Placed*>> byName; // build order within a name
    QSet<const QObject*> pages;            // panel pages holding controls
    QWidget* content = nullptr;
    QPointer<QMenuBar> menus;
    QPointer<Toolbar> tools;
    QList<QEventLoop*> modalLoops; // innermost last
    void quitModalLoops();
    Frame frameKind = Frame::Document;
    QSize design{300, 200}; // the content size the layout rows are written for
    QSize applied{300, 200};
    QSize minContent{64, 64};
    QSize maxContent{32000, 32000};
    bool resizable = true;
    bool closeBtn = true;
    bool minBtn = true;
    bool zoomBtn = true;
    bool opened = false;
    bool closed = false;
    bool going = false;
    bool inRelayout = false;
    bool carriesMenus = false;
};

// The application's open windows, read by index as the program's windows do:
// every KWindow that has been made and not yet closed, hidden ones included (a
// hidden window is still open), front-most first: the window activated last
// comes first, a newly made window before the others until another is activated.
// A window still counts while its Close handler runs.
namespace Windows {
int WindowCount();
KWindow* Window(int index); // null outside 0 .. WindowCount() - 1

// The Window menu's commands, acting on the front window (null: none).
void Minimize(QWidget* window);
// Maximises the window, or restores it when it is maximised.
void Zoom(QWidget* window);
// Raises every shown window of the application, keeping their order and the
// front window in front.
void BringAllToFront(QWidget* front);
} // namespace Windows

// Placing top-level windows by their frame, the title bar and borders the
// window manager adds, so that no window opens partly off the screen. A
// window's pos() is its frame's top-left; its size leaves the frame out.
namespace Placement {
// The frame around the window: the window manager's real margins once it has
// framed the window; before that, the margins last seen on a framed window of
// the application, or else the assumed ones (a title bar and thin borders).
QMargins frameMargins(const QWidget* window);
void setAssumedFrameMargins(const QMargins& m);
// The frame as it lies (or will lie) on the screen.
QRect frameRect(const QWidget* window);
// The top-left of `frame` moved the least to lie inside `area`; a frame larger
// than the area keeps its top-left edges inside it.
QPoint fitted(const QRect& frame, const QRect& area);
// The rule that gives a frame's top-left from the screen area (whole and
// available) and the frame's size.
using Rule = std::function<QPoint(const QRect& screen, const QRect& available, const QSize& frame)>;
// Places the window's frame by the rule on the main screen, kept inside the
// available area (without panels). Until the window manager has framed the
// window its frame is assumed; once it is shown and framed, the rule is applied
// again with the real frame.
void place(QWidget* window, Rule rule);
// The top-left corner that centres a frame of the given size on a screen of
// the given size: each half-difference cut toward zero (-0.5 gives 0).
QPoint centeredPosition(const QSize& screen, const QSize& frame);
// Places the window's frame, title bar included, at the centre of the main
// screen's whole area, kept inside its available area. The size is kept.
void center(QWidget* window);
} // namespace Placement
