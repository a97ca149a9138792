#include "platform/menus.h"

#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/linebreaks.h"
#include "platform/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

// ---------------------------------------------------------------- MenuItem

MenuItem::MenuItem(const QString& name, const QString& text, QObject* parent) : QAction(parent), itemName(name)
{
    setMenuRole(QAction::NoRole);
    if (text == QLatin1String("-"))
        setSeparator(true); // and no text: Qt draws a separator's text as a section title
    else
        setText(text);
}

QString MenuItem::Text() const
{
    if (isSeparator())
        return QStringLiteral("-");
    QString t = QAction::text();
    t.replace(QLatin1String("&&"), QLatin1String("&"));
    return t;
}

void MenuItem::setText(const QString& text)
{
    if (isSeparator())
        return;
    // A caption is one line, whatever a nick or channel name in it holds.
    QString t = LineBreaks::asOneLine(text);
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction::setText(t);
}

void MakeDashSeparators(QMenu& menu)
{
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && !a->menu() && a->text() == QLatin1String("-")) {
            a->setSeparator(true);
            a->setText(QString());
        }
}

// ---------------------------------------------------------------- Menus

Menus::Menus(QObject* parent) : QObject(parent)
{
    ensureKeyWatch();
}

void Menus::ensureKeyWatch()
{
    // Made before the application object, the registry starts watching keys when
    // it is first built from.
    if (!watchingKeys && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        watchingKeys = true;
    }
}

Menus::~Menus() = default;

Menus& Menus::instance()
{
    static QPointer<Menus> registry;
    if (!registry)
        registry = new Menus(QCoreApplication::instance());
    return *registry;
}

QKeySequence Menus::shortcutFor(const QString& text)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    // "Cmd+," and "Cmd+/" would confuse the key-sequence parser (a comma separates
    // sequences there), so a single character after the modifier is mapped directly.
    static const QString prefixes[] = {QStringLiteral("cmd+"), QStringLiteral("ctrl+")};
    for (const QString& p : prefixes) {
        if (s.size() == p.size() + 1 && s.startsWith(p, Qt::CaseInsensitive)) {
            const QChar c = s.back().toUpper();
            if (c.unicode() > 0x20 && c.unicode() < 0x7f)
                return QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(c.unicode())));
        }
    }
    s.replace(QLatin1String("Cmd+"), QLatin1String("Ctrl+"), Qt::CaseInsensitive);
    return QKeySequence::fromString(s, QKeySequence::PortableText);
}

MenuItem* Menus::addMenu(const QString& name, const QString& text, bool autoEnabled)
{
    auto* m = new MenuItem(name, text, this);
    m->topLevel = true;
    m->autoEnabled = autoEnabled;
    topLevel.append(m);
    byName.insert(key(name), m);
    // Menu bars built before get the new menu too.
    for (const QPointer<QMenuBar>& bar : std::as_const(bars))
        if (bar)
            addMenuTo(bar, m);
    return m;
}

MenuItem* Menus::addItem(const QString& menuName, const QString& name, const QString& text, const QString& shortcut,
                         bool autoEnabled, MenuItem::Kind kind)
{
    MenuItem* top = menu(menuName);
    if (!top)
        return nullptr;
    ensureKeyWatch();
    auto* it = new MenuItem(name, text, this);
    it->autoEnabled = autoEnabled;
    it->itemKind = kind;
    if (kind == MenuItem::Kind::ApplicationMenu)
        it->setMenuRole(QAction::ApplicationSpecificRole);
    else if (kind == MenuItem::Kind::Preferences)
        it->setMenuRole(QAction::PreferencesRole);
    if (!it->isSeparator() && !shortcut.isEmpty()) {
        it->shortcutText = shortcut;
        const QKeySequence seq = shortcutFor(shortcut);
        it->setShortcut(seq);
        if (!seq.isEmpty())
            shortcuts.append(seq);
    }
    connect(it, &QAction::triggered, this, [this, it] { dispatch(it->Name()); });
    top->children.append(it);
    byName.insert(key(name), it);
    addToBuilt(top, it);
    return it;
}

MenuItem* Menus::item(const QString& name) const
{
    return byName.value(key(name), nullptr);
}

MenuItem* Menus::menu(const QString& name) const
{
    MenuItem* m = item(name);
    return m && m->topLevel ? m : nullptr;
}

// ---------------------------------------------------------------- menu bars

void Menus::populate(QMenu* m, MenuItem* top)
{
    for (MenuItem* it : top->children)
        m->addAction(it);
}

void Menus::addToBuilt(MenuItem* top, MenuItem* it)
{
    auto found = built.find(top);
    if (found == built.end())
        return;
    for (const QPointer<QMenu>& m : *found)
        if (m)
            m->addAction(it);
}

namespace {
std::function<QRect(const QScreen*)>& usableAreaSource()
{
    static std::function<QRect(const QScreen*)> source;
    return source;
}

// Qt's menu bar decides whether a menu fits below its title against the whole
// screen, and the menu then pushes itself up into the usable area, over its
// title when a panel keeps the bottom: the usual second click on the title
// would then choose an item. Set right before the menu is shown, the menu is
// moved off its title.
class TitleKeeper : public QObject
{
public:
    TitleKeeper(QMenu* menu, QMenuBar* bar) : QObject(menu), menu(menu), bar(bar) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == menu && e->type() == QEvent::Show && bar && bar->isVisible()) {
            const QRect local = bar->actionGeometry(menu->menuAction());
            if (!local.isEmpty()) {
                const QRect title(bar->mapToGlobal(local.topLeft()), local.size());
                const QScreen* screen = bar->screen();
                if (QScreen* at = QGuiApplication::screenAt(title.center()))
                    screen = at;
                const QRect placed = Menus::placedOffTitle(menu->geometry(), title, Menus::usableArea(screen));
                if (placed != menu->geometry())
                    menu->move(placed.topLeft());
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QMenu* menu;
    QPointer<QMenuBar> bar;
};
} // namespace

QRect Menus::usableArea(const QScreen* screen)
{
    if (usableAreaSource())
        return usableAreaSource()(screen);
    return screen ? screen->availableGeometry() : QRect();
}

void Menus::setUsableAreaSource(std::function<QRect(const QScreen*)> source)
{
    usableAreaSource() = std::move(source);
}

QRect Menus::placedOffTitle(const QRect& menu, const QRect& title, const QRect& usable)
{
    if (usable.isEmpty() || (!menu.intersects(title) && usable.contains(menu)))
        return menu;
    QRect r = menu;
    // Across, the menu keeps its place as far as the area allows.
    r.moveLeft(qMax(usable.left(), qMin(r.left(), usable.right() + 1 - r.width())));
    if (title.bottom() + 1 + r.height() <= usable.bottom() + 1) {
        r.moveTop(title.bottom() + 1);
        return r;
    }
    if (title.top() - r.height() >= usable.top()) {
        r.moveBottom(title.top() - 1);
        return r;
    }
    // Too tall for either side: beside the title (on its right when there is
    // room), as low as the area lets it stand.
    r.moveTop(qMax(usable.top(), usable.bottom() + 1 - r.height()));
    if (title.right() + 1 + r.width() <= usable.right() + 1)
        r.moveLeft(title.right() + 1);
    else
        r.moveRight(title.left() - 1);
    return r;
}

void Menus::addMenuTo(QMenuBar* bar, MenuItem* top)
{
    // A menu without a title and without items has nothing to show.
    if (top->QAction::text().isEmpty() && top->children.isEmpty())
        return;
    QPointer<QMenuBar> guard(bar);
    QMenu* m = bar->addMenu(top->QAction::text());
    // Items may quote a nick or a channel, emoji and all.
    Fonts::colourEmojiIn(m);
    populate(m, top);
    // The menus of closed windows are gone: their places go too.
    QList<QPointer<QMenu>>& menus = built[top];
    menus.removeAll(nullptr);
    menus.append(m);
    new TitleKeeper(m, bar);
    connect(m, &QMenu::aboutToShow, this, [this, guard] {
        QWidget* w = guard ? guard->window() : nullptr;
        runEnablingPass(w && w != guard.data() ? w : nullptr);
    });
}

QList<MenuItem*> Menus::shortcutItems() const
{
    QList<MenuItem*> out;
    for (MenuItem* top : topLevel)
        for (MenuItem* it : top->children)
            if (!it->shortcut().isEmpty())
                out.append(it);
    return out;
}

QMenuBar* Menus::buildMenuBar(QWidget* window)
{
#ifdef Q_OS_MACOS
    // One global menu bar, shared by every window.
    if (globalBar)
        return globalBar;
    window = nullptr;
#endif
    auto* bar = new QMenuBar(window);
    for (MenuItem* top : topLevel)
        addMenuTo(bar, top);
    bars.removeAll(nullptr);
    bars.append(bar);
#ifdef Q_OS_MACOS
    globalBar = bar;
#endif
    return bar;
}

// ---------------------------------------------------------------- binding

Menus::Target* Menus::targetFor(QObject* o)
{
    if (!o)
        return &app;
    auto it = targets.find(o);
    if (it == targets.end()) {
        it = targets.insert(o, Target{});
        connect(o, &QObject::destroyed, this, [this](QObject* gone) { targets.remove(gone); });
    }
    return &*it;
}

void Menus::bind(QObject* target, const QString& name, Handler handler)
{
    targetFor(target)->handlers.insert(key(name), std::move(handler));
}

void Menus::unbind(QObject* target, const QString& name)
{
    if (!target)
        app.handlers.remove(key(name));
    else if (auto it = targets.find(target); it != targets.end())
        it->handlers.remove(key(name));
}

void Menus::setEnableRule(QObject* target, EnableRule rule)
{
    targetFor(target)->rule = std::move(rule);
}

namespace {
constexpr EditCommand AllEditCommands[] = {EditCommand::Undo,  EditCommand::Cut,   EditCommand::Copy,
                                           EditCommand::Paste, EditCommand::Clear, EditCommand::SelectAll};
} // namespace

QString Menus::nameOf(EditCommand c)
{
    switch (c) {
    case EditCommand::Undo:
        return QStringLiteral("EditUndo");
    case EditCommand::Cut:
        return QStringLiteral("EditCut");
    case EditCommand::Copy:
        return QStringLiteral("EditCopy");
    case EditCommand::Paste:
        return QStringLiteral("EditPaste");
    case EditCommand::Clear:
        return QStringLiteral("EditClear");
    case EditCommand::SelectAll:
        return QStringLiteral("EditSelectAll");
    }
    return {};
}

void Menus::setStandardEdit(QWidget* control, StandardEdit edit)
{
    if (!control)
        return;
    if (!editors.contains(control))
        connect(control, &QObject::destroyed, this, [this](QObject* gone) { editors.remove(gone); });
    editors.insert(control, std::move(edit));
}

const Menus::StandardEdit* Menus::focusedEditor(QWidget* front) const
{
    // The focus widget itself: an editable combo box's field is its own editor.
    QWidget* f = front ? front->focusWidget() : nullptr;
    if (!f || f->window() != front)
        return nullptr;
    auto it = editors.constFind(f);
    return it == editors.constEnd() ? nullptr : &*it;
}

// ---------------------------------------------------------------- running

QWidget* Menus::frontWindow() const
{
    if (frontSource)
        return frontSource();
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return lastFront.data();
}

QWidget* Menus::focusedControl(QWidget* front, const std::function<bool(const Target&)>& wanted) const
{
    if (!front)
        return nullptr;
    for (QWidget* w = front->focusWidget(); w && w != front; w = w->parentWidget()) {
        auto it = targets.constFind(w);
        if (it != targets.constEnd() && wanted(*it))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

namespace {
// How a box that waits for its answer stands to the front window.
enum class BoxState
{
    None,   // no box keeps the front window from the user
    IsBox,  // the front window is such a box
    Behind, // a box keeps the front window from the user
};

BoxState waitingAt(const QWidget* front)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!front || !modal)
        return BoxState::None;
    if (front == modal)
        return BoxState::IsBox;
    if (modal->windowModality() == Qt::ApplicationModal)
        return BoxState::Behind;
    for (const QWidget* w = modal->parentWidget(); w; w = w->parentWidget())
        if (w->window() == front)
            return BoxState::Behind;
    return front->isModal() ? BoxState::IsBox : BoxState::None;
}
} // namespace

void Menus::runEnablingPass(QWidget* front)
{
    if (!front)
        front = frontWindow();
    lastFront = front;
    // While a box waits for its answer, the windows behind it take no
    // command, as they take no click: the box's own rules enable what it does
    // itself (its field's editing), and nothing of the application's. In a
    // window of ours an item that nobody would carry out there does nothing:
    // it starts disabled, whatever its flag says.
    const BoxState waiting = waitingAt(front);
    const bool ours = qobject_cast<KWindow*>(front);
    for (MenuItem* top : topLevel)
        for (MenuItem* it : top->children)
            it->setEnabled(waiting == BoxState::None && it->autoEnabled &&
                           (!ours || it->isSeparator() || hasHandler(front, key(it->itemName))));

    // Each rule is copied before it runs: a rule may bind or unbind.
    auto runRule = [](EnableRule rule) {
        if (rule)
            Guard::runGuarded(rule);
    };
    if (waiting == BoxState::Behind)
        return;
    if (waiting == BoxState::None)
        runRule(app.rule);
    if (!front)
        return;
    QPointer<QWidget> frontGuard(front);
    auto t = targets.constFind(front);
    if (t != targets.constEnd() && t->rule)
        runRule(t->rule);
    else if (auto* kw = qobject_cast<KWindow*>(front))
        kw->Event_EnableMenuItems();
    if (!frontGuard)
        return;
    if (const StandardEdit* ed = focusedEditor(front)) {
        const StandardEdit edit = *ed;
        for (EditCommand c : AllEditCommands) {
            bool can = false;
            if (edit.can)
                Guard::runGuarded([&] { can = edit.can(c); });
            if (MenuItem* it = can ? item(nameOf(c)) : nullptr)
                it->setEnabled(true);
        }
    }
    if (!frontGuard)
        return;
    if (QWidget* c = focusedControl(front, [](const Target& tg) { return bool(tg.rule); }))
        runRule(targets.value(c).rule);
}

bool Menus::hasHandler(QWidget* front, const QString& lname) const
{
    // Whom dispatch would offer the item to, and the default quit.
    const auto handles = [&](const Target& t) { return t.handlers.contains(lname); };
    if (handles(app) || lname == QLatin1String("filequit") || focusedControl(front, handles))
        return true;
    const auto t = targets.constFind(front);
    return t != targets.constEnd() && handles(*t);
}

bool Menus::offer(QObject* target, const QString& lname, bool& handled)
{
    const Target* t = target ? (targets.contains(target) ? &targets[target] : nullptr) : &app;
    if (!t)
        return false;
    const Handler h = t->handlers.value(lname);
    if (!h)
        return false;
    bool result = false;
    // A handler that throws has taken the command: it is reported, not passed on.
    handled = !Guard::runGuarded([&] { result = h(); }) || result;
    return true;
}

bool Menus::runStandardEdit(QWidget* front, const QString& lname)
{
    const StandardEdit* ed = focusedEditor(front);
    if (!ed)
        return false;
    const StandardEdit edit = *ed;
    for (EditCommand c : AllEditCommands) {
        if (key(nameOf(c)) != lname)
            continue;
        bool can = false;
        if (edit.can)
            Guard::runGuarded([&] { can = edit.can(c); });
        if (!can || !edit.run)
            return false;
        Guard::runGuarded([&] { edit.run(c); });
        return true;
    }
    return false;
}

bool Menus::dispatch(const QString& name, QWidget* front)
{
    if (!front)
        front = frontWindow();
    const QString lname = key(name);
    bool handled = false;
    if (front) {
        QPointer<QWidget> frontGuard(front);
        QWidget* c = focusedControl(front, [&](const Target& t) { return t.handlers.contains(lname); });
        if (c && offer(c, lname, handled) && handled)
            return true;
        if (frontGuard && offer(front, lname, handled) && handled)
            return true;
        if (frontGuard && runStandardEdit(front, lname))
            return true;
    }
    if (offer(nullptr, lname, handled) && handled)
        return true;
    if (lname == QLatin1String("filequit")) {
        defaultQuit();
        return true;
    }
    return false;
}

bool Menus::defaultQuit()
{
    quitting = true;
    // Copies: a hook may replace the hooks.
    if (const auto before = beforeQuitAction)
        Guard::runGuarded(before);
    QApplication::closeAllWindows();
    // A window that refused to close keeps the application running.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::Desktop && type != Qt::ToolTip && type != Qt::Popup &&
            !w->testAttribute(Qt::WA_DontShowOnScreen)) {
            quitting = false;
            if (const auto cancelled = quitCancelledAction)
                Guard::runGuarded(cancelled);
            return false;
        }
    }
    if (quitAction)
        quitAction();
    else
        QCoreApplication::quit();
    return true;
}

// ---------------------------------------------------------------- shortcuts

bool Menus::matchesShortcut(const QKeyCombination& k) const
{
    const QKeyCombination noShift(k.keyboardModifiers() & ~Qt::ShiftModifier, k.key());
    for (const QKeySequence& s : shortcuts)
        if (s.count() == 1 && (s[0] == k || s[0] == noShift))
            return true;
    return false;
}

bool Menus::openMenuBarFrom(QWidget* w)
{
    QWidget* window = w->window();
    for (const QPointer<QMenuBar>& bar : std::as_const(bars)) {
        if (!bar || bar->window() != window || !bar->isVisible())
            continue;
        for (QAction* a : bar->actions()) {
            if (a->isVisible() && a->isEnabled() && a->menu() && !a->text().isEmpty()) {
                // Opens its first menu; arrows move through the bar and the
                // menus from there, Return chooses, Escape closes.
                bar->setActiveAction(a);
                return true;
            }
        }
    }
    return false;
}

bool Menus::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        // F10 reaches the window's menu bar, as on the desktops of Linux.
        if (w && ke->key() == Qt::Key_F10 && mods == Qt::NoModifier && openMenuBarFrom(w))
            return true;
        // Alt with a character is a command key, never typing: what no
        // shortcut took is dropped before a field would insert the character.
        // (AltGr, which types characters, does not report itself as Alt.)
        const QString text = ke->text();
        if (w && (mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty() &&
            text.front().isPrint() && !qobject_cast<QMenu*>(w) && !qobject_cast<QMenuBar*>(w))
            return true;
    }
    // Qt offers a key to the focused widget as ShortcutOverride before it looks
    // for a shortcut: the moment to bring the items' enabled state up to date.
    // The event climbs the parents while nobody accepts it; one pass per key.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        const bool climbing = e == lastOverride && ke->timestamp() == lastOverrideTime &&
                              ke->keyCombination() == lastOverrideKey && w && lastReceiver &&
                              w->isAncestorOf(lastReceiver);
        lastOverride = e;
        lastOverrideTime = ke->timestamp();
        lastOverrideKey = ke->keyCombination();
        lastReceiver = w;
        if (!climbing && matchesShortcut(ke->keyCombination()))
            runEnablingPass(w ? w->window() : nullptr);
    }
    return QObject::eventFilter(watched, e);
}
