/*
 * Qt Test cases for the Menus registry: case-insensitive lookup and binding of menus and items,
 * parsing of shortcut texts, the enabling pass, the order in which a chosen item is dispatched
 * from control to window to application, the default quit, per-window menu bars, drawing of emoji
 * in captions and placing a menu off its title. Each test gets a fresh registry from init and
 * drops it in cleanup, and most fill it first with buildSmallMenus. MenuWindow supplies a real
 * top-level window whose menu bar is built from the registry and whose line edit holds the focus,
 * so key clicks and refused closes can be exercised.
 */
#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/menus.h"
#include "platform/window.h"
#include "support/drawntext.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>
#include <malloc.h>
#include <memory>

// A top-level window with one focusable control and its own menu bar.
class MenuWindow : public QWidget
{
public:
    // The bar comes from the shared registry and is given this window, so
    // closedWindowsLeaveNothingBehind can check that deleting the window gives back what building
    // it took.
    explicit MenuWindow(Menus& reg)
    {
        auto* layout = new QVBoxLayout(this);
        bar = reg.buildMenuBar(this);
        // setMenuBar puts the bar above the layout's rows instead of adding it as one of them.
        layout->setMenuBar(bar);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        // The focus matters: shortcut key clicks are sent to this edit, and dispatch starts from
        // the focused control.
        edit->setFocus();
        resize(300, 120);
    }
    // When set, closeEvent ignores the close; aWindowRefusingToCloseStopsTheQuit uses this to make
    // the default quit fail.
    bool refuseClose = false;
    QMenuBar* bar = nullptr;
    QLineEdit* edit = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        if (refuseClose)
            e->ignore();
        else
            e->accept();
    }
};

class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lookupAndBindingIgnoreCase_data();
    void lookupAndBindingIgnoreCase();
    void shortcutTexts_data();
    void shortcutTexts();
    void captionsAreLiteral();
    void enablingPassResetsThenRunsRulesInOrder();
    void keyWindowWithoutRuleRunsItsOwnPass();
    void itemsNobodyCarriesOutAreDisabled_data();
    void itemsNobodyCarriesOutAreDisabled();
    void openingAMenuRunsThePass();
    void shortcutRunsThePassFirst();
    void dispatchOrder_data();
    void dispatchOrder();
    void unhandledQuitIsTheDefaultQuit();
    void aWindowRefusingToCloseStopsTheQuit();
    void everyWindowGetsItsMenuBarOfTheSameActions();
    void closedWindowsLeaveNothingBehind();
    void itemQuotingANickDrawsItsEmojiWhole_data();
    void itemQuotingANickDrawsItsEmojiWhole();
    void menuPlacedOffItsTitle_data();
    void menuPlacedOffItsTitle();
    void menuNeverCoversItsTitleAbovePanel_data();
    void menuNeverCoversItsTitleAbovePanel();

private:
    void buildSmallMenus();
    // Recreated for every test by init, so no menus, items, bindings or rules carry over; static
    // sources such as the usable-area source or the exception handler are not reset here, and the
    // tests that set them restore them themselves.
    std::unique_ptr<Menus> reg;
};

void TestMenus::init()
{
    reg = std::make_unique<Menus>();
}

void TestMenus::cleanup()
{
    reg.reset();
}

// The fifth argument is the state the enabling pass resets an item to: FileClose, FileQuit and
// ServerDisconnect start a pass enabled, fileNew and ServerGoToChannel disabled.
void TestMenus::buildSmallMenus()
{
    reg->addMenu("Filemenu", "File");
    reg->addItem("Filemenu", "fileNew", "New Connection", "Cmd+N", false);
    reg->addItem("Filemenu", "FileClose", "Close", "Cmd+W", true);
    // A caption of "-" makes the item a separator, as captionsAreLiteral checks.
    reg->addItem("Filemenu", "UntitledMenu13", "-");
    reg->addItem("Filemenu", "FileQuit", "Quit", "Cmd+Q", true);
    reg->addMenu("ServerMenu", "Network");
    // The caption ends in a single ellipsis character; the "Cmd+/" shortcut is the key
    // shortcutRunsThePassFirst presses.
    reg->addItem("ServerMenu", "ServerGoToChannel", "Go To Channel\u2026", "Cmd+/", false);
    reg->addItem("ServerMenu", "ServerDisconnect", "Disconnect", {}, true);
}

// ---------------------------------------------------------------- names

void TestMenus::lookupAndBindingIgnoreCase_data()
{
    // Each row pairs the case used when binding with the case used when choosing; every pair must
    // reach the same handler.
    QTest::addColumn<QString>("boundAs");
    QTest::addColumn<QString>("chosenAs");
    QTest::newRow("same") << "FileClose"
                          << "FileClose";
    QTest::newRow("lower binding") << "fileclose"
                                   << "FileClose";
    QTest::newRow("upper choice") << "FileClose"
                                  << "FILECLOSE";
}

void TestMenus::lookupAndBindingIgnoreCase()
{
    QFETCH(QString, boundAs);
    QFETCH(QString, chosenAs);
    buildSmallMenus();
    QVERIFY(reg->item(chosenAs));
    // Lookup returns the same object whatever the case, and Name keeps the case it was added with.
    QCOMPARE(reg->item(chosenAs), reg->item("FileClose"));
    QCOMPARE(reg->item(chosenAs)->Name(), QString("FileClose"));
    QVERIFY(!reg->item("NoSuchItem"));
    QVERIFY(reg->menu("filemenu"));
    // Menus and items are looked up separately, so an item's name does not find a menu.
    QVERIFY(!reg->menu("FileClose")); // an item is not a menu

    QWidget window;
    int calls = 0;
    reg->bind(&window, boundAs, [&] {
        ++calls;
        return true;
    });
    // dispatch returns true because the handler returned true.
    QVERIFY(reg->dispatch(chosenAs, &window));
    QCOMPARE(calls, 1);
    // Choosing the item itself reaches the same handler.
    reg->setFrontWindowSource([&] { return &window; });
    reg->item("FileClose")->trigger();
    QCOMPARE(calls, 2);
}

void TestMenus::shortcutTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("expected");
    // "Cmd" in a shortcut text stands for Qt::CTRL.
    QTest::newRow("letter") << "Cmd+N" << QKeySequence(Qt::CTRL | Qt::Key_N);
    QTest::newRow("comma") << "Cmd+," << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("slash") << "Cmd+/" << QKeySequence(Qt::CTRL | Qt::Key_Slash);
    // "?" maps to its own key, not to Shift with slash.
    QTest::newRow("question") << "Cmd+?" << QKeySequence(Qt::CTRL | Qt::Key_Question);
    QTest::newRow("digit") << "Cmd+1" << QKeySequence(Qt::CTRL | Qt::Key_1);
    // A lower-case letter gives the same key as its capital.
    QTest::newRow("lower-case letter") << "Cmd+q" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    // An empty text gives an empty sequence; ServerDisconnect is added with no text at all.
    QTest::newRow("none") << "" << QKeySequence();
}

void TestMenus::shortcutTexts()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, expected);
    QCOMPARE(Menus::shortcutFor(text), expected);
}

void TestMenus::captionsAreLiteral()
{
    buildSmallMenus();
    MenuItem* it = reg->item("ServerGoToChannel");
    // The quotes and the ampersand, which a plain QAction reads as a mnemonic marker, must come
    // back from Text unchanged.
    it->setText("Kick \"a&b\"");
    QCOMPARE(it->Text(), QString("Kick \"a&b\""));
    QVERIFY(reg->item("UntitledMenu13")->isSeparator());
    // ShortcutText keeps the text as it was written, not the parsed key sequence.
    QCOMPARE(reg->item("fileNew")->ShortcutText(), QString("Cmd+N"));
}

// ---------------------------------------------------------------- enabling

void TestMenus::enablingPassResetsThenRunsRulesInOrder()
{
    buildSmallMenus();
    QWidget window;
    auto* control = new QLineEdit(&window);
    control->setFocus();
    QCOMPARE(window.focusWidget(), control);

    MenuItem* autoItem = reg->item("FileClose");
    MenuItem* ruled = reg->item("ServerGoToChannel");
    // Both items are set opposite to their reset states, so the checks in the app rule show the
    // reset ran before any rule.
    autoItem->setEnabled(false);
    ruled->setEnabled(true);

    QStringList order;
    bool windowEnables = true;
    // A rule for nullptr is the application's; it runs first, then the window's, then the focused
    // control's.
    reg->setEnableRule(nullptr, [&] {
        order << "app";
        QVERIFY(autoItem->isEnabled()); // reset came first
        QVERIFY(!ruled->isEnabled());
    });
    reg->setEnableRule(&window, [&] {
        order << "window";
        if (windowEnables)
            ruled->setEnabled(true);
    });
    reg->setEnableRule(control, [&] {
        order << "control";
        // The control's rule sees what the window's rule left, which proves it runs after it.
        QVERIFY(ruled->isEnabled() == windowEnables); // runs after the window's rule
    });
    reg->runEnablingPass(&window);
    QCOMPARE(order, (QStringList{"app", "window", "control"}));
    QVERIFY(autoItem->isEnabled());
    QVERIFY(ruled->isEnabled());

    // The next pass starts over: without the rule the item is disabled again.
    windowEnables = false;
    order.clear();
    reg->runEnablingPass(&window);
    QVERIFY(!ruled->isEnabled());
    QCOMPARE(order.size(), 3);

    // A rule that throws is reported and the pass goes on.
    QStringList reported;
    // The handler collects the exception messages; it is cleared right after the pass so later
    // tests do not report into this list.
    Guard::setUnhandledExceptionHandler([&](const QString& what) { reported << what; });
    reg->setEnableRule(&window, [] { throw std::runtime_error("rule failed"); });
    order.clear();
    reg->runEnablingPass(&window);
    Guard::setUnhandledExceptionHandler({});
    QCOMPARE(reported, QStringList{"rule failed"});
    // "window" is missing because the replacing rule never appends it; the control's rule still
    // runs after the throw.
    QCOMPARE(order, (QStringList{"app", "control"}));
}

// A KWindow with no rule set through setEnableRule gets its own EnableMenuItems callback called
// once per pass instead.
void TestMenus::keyWindowWithoutRuleRunsItsOwnPass()
{
    buildSmallMenus();
    KWindow window;
    int passes = 0;
    window.EnableMenuItems = [&](KWindow&) {
        ++passes;
        Menus* r = reg.get();
        r->item("fileNew")->setEnabled(true);
    };
    reg->runEnablingPass(&window);
    QCOMPARE(passes, 1);
    QVERIFY(reg->item("fileNew")->isEnabled());
}

// In one of our windows an item that would do nothing there is shown
// disabled, whoever would have carried it out elsewhere; the rules may still
// enable an item.
void TestMenus::itemsNobodyCarriesOutAreDisabled_data()
{
    // The handler column is a key into targets below; an empty value means FileClose is bound
    // nowhere.
    QTest::addColumn<QString>("handler"); // who binds FileClose
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nobody") << "" << false;
    QTest::newRow("another window") << "other" << false;
    QTest::newRow("the window") << "window" << true;
    QTest::newRow("its focused control") << "control" << true;
    QTest::newRow("a control without the keyboard") << "unfocused" << false;
    QTest::newRow("the application") << "application" << true;
}

void TestMenus::itemsNobodyCarriesOutAreDisabled()
{
    QFETCH(QString, handler);
    QFETCH(bool, enabled);
    buildSmallMenus();
    KWindow window;
    KWindow other;
    window.setContentSize(200, 80);
    // Two controls on the same window, only the first of which gets the keyboard focus.
    auto* focused = window.add<QLineEdit>(QStringLiteral("Focused"), QRect(10, 10, 100, 22));
    auto* unfocused = window.add<QLineEdit>(QStringLiteral("Unfocused"), QRect(10, 40, 100, 22));
    focused->setFocus();
    QCOMPARE(window.focusWidget(), focused);
    // nullptr stands for the application; "other" is a second window the dispatch from window
    // never reaches.
    const QHash<QString, QObject*> targets{{"other", &other},
                                           {"window", &window},
                                           {"control", focused},
                                           {"unfocused", unfocused},
                                           {"application", nullptr}};
    if (!handler.isEmpty())
        reg->bind(targets.value(handler), "FileClose", [] { return true; });
    reg->runEnablingPass(&window);
    // FileClose stays enabled only when its binding is on the window, its focused control or the
    // application, the places a dispatch from this window would try.
    QCOMPARE(reg->item("FileClose")->isEnabled(), enabled);
    // FileQuit has no binding here, yet stays enabled because the default quit handles it.
    QVERIFY(reg->item("FileQuit")->isEnabled()); // the default quit carries it out
    // ServerDisconnect resets to enabled but nobody handles it, so inside a KWindow it ends
    // disabled.
    QVERIFY(!reg->item("ServerDisconnect")->isEnabled());
    // A rule may still enable an item it knows will work.
    window.EnableMenuItems = [&](KWindow&) { reg->item("ServerDisconnect")->setEnabled(true); };
    reg->runEnablingPass(&window);
    QVERIFY(reg->item("ServerDisconnect")->isEnabled());
    // Elsewhere than in our windows the flag alone decides.
    QWidget plain;
    // A plain QWidget is not a KWindow: FileClose goes back to its reset state even when nobody
    // binds it.
    reg->runEnablingPass(&plain);
    QVERIFY(reg->item("FileClose")->isEnabled());
}

void TestMenus::openingAMenuRunsThePass()
{
    buildSmallMenus();
    MenuWindow window(*reg);
    int passes = 0;
    reg->setEnableRule(&window, [&] {
        ++passes;
        reg->item("ServerGoToChannel")->setEnabled(true);
    });
    // Index 1 is Network because the bar lists menus in the order they were added.
    QMenu* network = window.bar->actions().at(1)->menu();
    QVERIFY(network);
    QCOMPARE(network->title(), QString("Network"));
    // Emitting aboutToShow stands for opening the menu without showing a popup.
    emit network->aboutToShow();
    QCOMPARE(passes, 1);
    QVERIFY(reg->item("ServerGoToChannel")->isEnabled());
}

void TestMenus::shortcutRunsThePassFirst()
{
    buildSmallMenus();
    MenuWindow window(*reg);
    window.show();
    window.activateWindow();
    // Shortcuts are only delivered once the window is active, so the test waits for that.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    bool allowed = false;
    int passes = 0;
    int fired = 0;
    reg->setEnableRule(&window, [&] {
        ++passes;
        if (allowed)
            reg->item("ServerGoToChannel")->setEnabled(true);
    });
    reg->bind(&window, "ServerGoToChannel", [&] {
        ++fired;
        return true;
    });
    // Enabled by an earlier state, but the pass before the key disables it.
    reg->item("ServerGoToChannel")->setEnabled(true);
    // Ctrl+/ matches the item's "Cmd+/" shortcut.
    QTest::keyClick(window.edit, Qt::Key_Slash, Qt::ControlModifier);
    QCOMPARE(passes, 1);
    QCOMPARE(fired, 0);

    allowed = true;
    QTest::keyClick(window.edit, Qt::Key_Slash, Qt::ControlModifier);
    QCOMPARE(passes, 2);
    QCOMPARE(fired, 1);

    // Keys that are no shortcut of an item run no pass.
    QTest::keyClick(window.edit, Qt::Key_X);
    QCOMPARE(passes, 2);
}

// ---------------------------------------------------------------- dispatch

void TestMenus::dispatchOrder_data()
{
    // One character per target, in the order of targets below.
    QTest::addColumn<QString>("answers"); // control, window, app: 't' true, 'f' false, '-' unbound, 'x' throws
    QTest::addColumn<QStringList>("called");
    QTest::addColumn<bool>("handled");
    QTest::newRow("control takes it") << "ttt" << QStringList{"control"} << true;
    QTest::newRow("control passes, window takes") << "ftt" << QStringList{"control", "window"} << true;
    QTest::newRow("all pass") << "fff" << QStringList{"control", "window", "app"} << false;
    QTest::newRow("only the application") << "--t" << QStringList{"app"} << true;
    QTest::newRow("nobody") << "---" << QStringList{} << false;
    // A handler that throws counts as handled, so the window and the application are never asked.
    QTest::newRow("a throwing handler takes it") << "xtt" << QStringList{"control"} << true;
}

void TestMenus::dispatchOrder()
{
    QFETCH(QString, answers);
    QFETCH(QStringList, called);
    QFETCH(bool, handled);
    buildSmallMenus();
    QWidget window;
    // The focus lies in the inner field, yet the binding on box is asked first, so dispatch must
    // look above the focus widget for a bound control.
    auto* box = new QWidget(&window); // a control made of parts: its inner field has the focus
    auto* inner = new QLineEdit(box);
    inner->setFocus();
    QStringList seen;
    QObject* targets[3] = {box, &window, nullptr};
    const char* names[3] = {"control", "window", "app"};
    for (int i = 0; i < 3; ++i) {
        const QChar a = answers[i];
        if (a == '-')
            continue;
        // a and the name are captured by value because the loop changes them; seen is shared by
        // reference to record the call order.
        reg->bind(targets[i], "ServerDisconnect", [&seen, a, name = QString(names[i])]() -> bool {
            seen << name;
            if (a == 'x')
                throw std::runtime_error("handler failed");
            // Returning true stops the chain; false passes the item on to the next target.
            return a == 't';
        });
    }
    // The lower-case name must still find the bindings made as "ServerDisconnect".
    QCOMPARE(reg->dispatch("serverdisconnect", &window), handled);
    QCOMPARE(seen, called);
}

void TestMenus::unhandledQuitIsTheDefaultQuit()
{
    buildSmallMenus();
    MenuWindow a(*reg), b(*reg);
    a.show();
    b.show();
    int quits = 0;
    bool quittingDuringClose = false;
    reg->setQuitFunction([&] { ++quits; });
    int appCalls = 0;
    // Returning false lets the default quit run after the handler; isQuitting is still false while
    // the handler runs.
    reg->bind(nullptr, "FileQuit", [&] {
        ++appCalls;
        quittingDuringClose = reg->isQuitting();
        return false; // not handled: the default quit follows
    });
    // The pre-quit hook sees the quit begun and every window still open.
    QStringList hooks;
    // The hook sees isQuitting already true and both windows still visible, so it runs before any
    // window is closed.
    reg->setBeforeQuit([&] {
        hooks << QStringLiteral("before quitting=%1 a=%2 b=%3")
                     .arg(reg->isQuitting())
                     .arg(a.isVisible())
                     .arg(b.isVisible());
    });
    reg->setQuitCancelled([&] { hooks << "cancelled"; });
    // dispatch reports true although the handler returned false, since the default quit took the
    // item.
    QVERIFY(reg->dispatch("FileQuit", &a));
    QCOMPARE(appCalls, 1);
    QVERIFY(!quittingDuringClose);
    QCOMPARE(hooks, QStringList{"before quitting=1 a=1 b=1"});
    QVERIFY(!a.isVisible());
    QVERIFY(!b.isVisible());
    QCOMPARE(quits, 1);
    // After a completed quit isQuitting stays true.
    QVERIFY(reg->isQuitting());

    // A handled quit is left alone.
    a.show();
    // The application's binding, now given in lower case, returns true, so no default quit
    // follows: no hook, no call to the quit function, and a stays visible.
    reg->bind(nullptr, "filequit", [] { return true; });
    QVERIFY(reg->dispatch("FileQuit", &a));
    QVERIFY(a.isVisible());
    QCOMPARE(quits, 1);
    QCOMPARE(hooks.size(), 1);
}

void TestMenus::aWindowRefusingToCloseStopsTheQuit()
{
    buildSmallMenus();
    MenuWindow a(*reg), b(*reg);
    b.refuseClose = true;
    a.show();
    b.show();
    int quits = 0;
    reg->setQuitFunction([&] { ++quits; });
    QStringList hooks;
    reg->setBeforeQuit([&] { hooks << "before"; });
    reg->setQuitCancelled([&] { hooks << QStringLiteral("cancelled quitting=%1").arg(reg->isQuitting()); });
    // Called directly, defaultQuit returns false as soon as b refuses its close; the quit function
    // is not called.
    QVERIFY(!reg->defaultQuit());
    QVERIFY(b.isVisible());
    QCOMPARE(quits, 0);
    QVERIFY(!reg->isQuitting());
    // The cancelled hook already sees isQuitting false, so the flag is reset before it runs.
    QCOMPARE(hooks, (QStringList{"before", "cancelled quitting=0"}));

    // Once the window lets go, the quit goes through and nothing is called off.
    hooks.clear();
    b.refuseClose = false;
    // With b letting go, the same call succeeds and only the before hook runs.
    QVERIFY(reg->defaultQuit());
    QCOMPARE(quits, 1);
    QCOMPARE(hooks, QStringList{"before"});
}

// ---------------------------------------------------------------- menu bars

void TestMenus::everyWindowGetsItsMenuBarOfTheSameActions()
{
    buildSmallMenus();
    // A menu with no title and no items gets no entry in the bar, which leaves two.
    reg->addMenu("UntitledMenu16", ""); // no title, no items: not shown
    MenuWindow a(*reg), b(*reg);
    QVERIFY(a.bar != b.bar);
    QCOMPARE(a.bar->actions().size(), 2);
    QMenu* fileA = a.bar->actions().at(0)->menu();
    QMenu* fileB = b.bar->actions().at(0)->menu();
    QCOMPARE(fileA->title(), QString("File"));
    // Both bars show the very same actions; an item is itself the QAction placed in every menu.
    QCOMPARE(fileA->actions(), fileB->actions());
    QCOMPARE(fileA->actions().at(0), static_cast<QAction*>(reg->item("fileNew")));

    // An item added later shows up in the menu bars built before.
    MenuItem* late = reg->addItem("Filemenu", "FileLate", "Late");
    QVERIFY(fileA->actions().contains(late));
    QVERIFY(fileB->actions().contains(late));
    // Adding to a menu that does not exist gives a null item.
    QVERIFY(!reg->addItem("NoMenu", "x", "x"));

    // So does a menu added later.
    reg->addMenu("WindowMenu", "Window");
    MenuItem* minimize = reg->addItem("WindowMenu", "WindowMinimize", "Minimize");
    // A menu added later becomes the third entry of every existing bar.
    QCOMPARE(a.bar->actions().size(), 3);
    QCOMPARE(a.bar->actions().at(2)->menu()->title(), QString("Window"));
    QVERIFY(b.bar->actions().at(2)->menu()->actions().contains(minimize));

    // A separator, written "-", carries no text.
    MenuItem* sep = reg->addItem("Filemenu", "FileSep", "-");
    QVERIFY(sep->isSeparator());
    QCOMPARE(sep->Text(), QString("-"));
    // Text keeps "-" while the QAction's own text is empty, so a separator draws no caption.
    QVERIFY(sep->QAction::text().isEmpty());
}

// A window's menu bar and its menus go with the window; the shared registry
// keeps nothing of them (a connection window is made and closed at every
// connection).
void TestMenus::closedWindowsLeaveNothingBehind()
{
    buildSmallMenus();
    // One window is made and deleted before measuring, so allocations that are only made once do
    // not count as growth.
    delete new MenuWindow(*reg);
    // mallinfo2().uordblks is glibc's count of bytes currently allocated.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1000; ++i)
        delete new MenuWindow(*reg);
    const qint64 grown = qint64(mallinfo2().uordblks) - qint64(before);
    // The limit of 16 KiB over 1000 windows allows on average about 16 bytes per window.
    QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("%1 bytes more in use").arg(grown)));
    // Items added now reach the menu bars of the windows there are.
    MenuWindow open(*reg);
    // Added after the loop, the item still reaches the window that is open, so the registry keeps
    // track of the live bars.
    MenuItem* late = reg->addItem("Filemenu", "FileLate", "Late");
    QVERIFY(open.bar->actions().at(0)->menu()->actions().contains(late));
}

// An item that quotes a nick shows each emoji sequence of it as one glyph of
// the colour font (Qt's styles draw an item's text in merged fonts, and a
// sequence with a U+FE0F inside in pieces), after Thai and Devanagari too,
// and the nick as plain text; the menu is wide enough for it, and keys,
// shortcuts and what accessibility reads are the item's own.
void TestMenus::itemQuotingANickDrawsItsEmojiWhole_data()
{
    QTest::addColumn<QString>("sequence");
    // One row per named sequence that DrawnText supplies.
    for (const auto& [name, sequence] : DrawnText::sequencesWithSelector())
        QTest::newRow(name) << sequence;
}

void TestMenus::itemQuotingANickDrawsItsEmojiWhole()
{
    QFETCH(QString, sequence);
    reg->addMenu("ChannelMenu", "Channel");
    reg->addItem("ChannelMenu", "ChannelChangeTopic", "Change Topic\u2026", "Cmd+T", true);
    MenuItem* promote = reg->addItem("ChannelMenu", "ChannelMakeOperator", "Make Operator\u2026", "Cmd+K", true);
    // Besides the sequence twice, the nick mixes a Thai letter, tag-like markup, an ampersand, a
    // Devanagari word and a rainbow emoji; the markup and ampersand must be drawn literally.
    const QString nick = QStringLiteral(u"n") + sequence + QStringLiteral(u"ก<b>x</b>&नमस्ते🌈") + sequence;
    const QString caption = QStringLiteral("Promote \"") + nick + QStringLiteral("\" To Operator");
    promote->setText(caption);
    int promoted = 0;
    reg->bind(nullptr, "ChannelMakeOperator", [&] {
        ++promoted;
        return true;
    });
    MenuWindow window(*reg);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QMenu* menu = window.bar->actions().at(0)->menu();
    // Making the title the active action opens its menu.
    window.bar->setActiveAction(window.bar->actions().at(0));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QList<DrawnText::Run> runs = DrawnText::runsOf(menu);
    // whyNotOneGlyph returns an empty string when every occurrence of the sequence is drawn as one
    // glyph, otherwise the reason.
    const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString drawn = DrawnText::textOf(runs);
    // The shortcut given as "Cmd+K" is expected to be drawn as "Ctrl+K".
    QVERIFY2(drawn.contains(caption) && drawn.contains(QStringLiteral("Ctrl+K")), qPrintable(drawn));
    const QRect item = menu->actionGeometry(promote);
    // The item must be wider than the caption's line width plus the drawn shortcut's width, so
    // neither is cut off.
    QVERIFY2(item.width() > Fonts::lineWidth(menu->font(), caption) + menu->fontMetrics().horizontalAdvance("Ctrl+K"),
             qPrintable(QStringLiteral("item %1 pixels wide").arg(item.width())));
    // The text is in its item, on a screen of any pixels to a unit (the test
    // runs once more with two): the rainbow in it leaves coloured ink there.
    const QImage shot = menu->grab().toImage();
    // The grab is in device pixels, so the item's logical rectangle is scaled by the ratio before
    // scanning it.
    const int ratio = qRound(shot.devicePixelRatio());
    int coloured = 0;
    for (int y = item.top() * ratio; y <= item.bottom() * ratio; ++y)
        for (int x = item.left() * ratio; x <= item.right() * ratio; ++x)
            coloured += shot.pixelColor(x, y).hsvSaturation() > 150 && shot.pixelColor(x, y).hue() < 100;
    // The threshold grows with the area of a unit: more than 10 pixels at ratio 1, more than 40 at
    // ratio 2.
    QVERIFY2(coloured > 10 * ratio * ratio,
             qPrintable(QStringLiteral("%1 coloured pixels at %2 pixels a unit").arg(coloured).arg(ratio)));

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
    // Two accessible children, one per item; child 1 is the promote item.
    QVERIFY(shown && shown->childCount() == 2);
    QCOMPARE(shown->child(1)->text(QAccessible::Name), caption);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    // Two Down presses are expected to land on the second item, and Return chooses it through the
    // application's binding.
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(promoted, 1);
    QTRY_VERIFY(!menu->isVisible());
    // Once the menu is closed, Ctrl+K from the edit reaches the same handler.
    QTest::keyClick(window.edit, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(promoted, 2);
}

// ---------------------------------------------------------------- placement

void TestMenus::menuPlacedOffItsTitle_data()
{
    // A screen of 1024 x 600 whose bottom 40 pixels a panel keeps; a "Window"
    // title of 60 x 20 and a menu of 150 x 120 (or taller).
    QTest::addColumn<QRect>("opened");
    QTest::addColumn<QRect>("title");
    QTest::addColumn<QRect>("expected");
    const QRect title(400, 440, 60, 20);
    // 460 + 80 = 540, within the usable bottom of 560, so the menu stays where it opened.
    QTest::newRow("fits below: stays") << QRect(400, 460, 150, 80) << title << QRect(400, 460, 150, 80);
    // Opened at 440 it covers the title; above the title it starts at 440 - 120 = 320.
    QTest::newRow("pushed up over its title: above") << QRect(400, 440, 150, 120) << title << QRect(400, 320, 150, 120);
    // Below the title it would end at 580, past 560, so it goes above to 320.
    QTest::newRow("below into the panel: above") << QRect(400, 460, 150, 120) << title << QRect(400, 320, 150, 120);
    // Above the title at 30 there is no room for 300 pixels, while below from 50 it ends at 350.
    QTest::newRow("high title, tall menu: below")
        << QRect(400, 0, 150, 300) << QRect(400, 30, 60, 20) << QRect(400, 50, 150, 300);
    // Neither 320 + 460 below nor 300 - 460 above fits, so it goes beside the title at x 400 + 60
    // = 460, keeping y 100.
    QTest::newRow("fits neither: beside on the right")
        << QRect(400, 100, 150, 460) << QRect(400, 300, 60, 20) << QRect(460, 100, 150, 460);
    // Right of the title it would end at 1010 + 150 = 1160, past 1024, so it goes left: 950 - 150
    // = 800.
    QTest::newRow("fits neither, at the right edge: on the left")
        << QRect(900, 100, 150, 460) << QRect(950, 300, 60, 20) << QRect(800, 100, 150, 460);
    // x is pulled back to 1024 - 150 = 874; below would end at 580, so it goes above to 440 - 120
    // = 320.
    QTest::newRow("past the right edge: kept on the screen")
        << QRect(950, 440, 150, 120) << QRect(950, 440, 60, 20) << QRect(874, 320, 150, 120);
}

void TestMenus::menuPlacedOffItsTitle()
{
    QFETCH(QRect, opened);
    QFETCH(QRect, title);
    QFETCH(QRect, expected);
    // The usable area is the screen less the bottom 40 pixels the panel keeps.
    const QRect usable(0, 0, 1024, 560);
    const QRect placed = Menus::placedOffTitle(opened, title, usable);
    QCOMPARE(placed, expected);
    // Whatever the row, the placed menu must neither touch its title nor leave the usable area.
    QVERIFY(!placed.intersects(title));
    QVERIFY(usable.contains(placed));
}

void TestMenus::menuNeverCoversItsTitleAbovePanel_data()
{
    // How far the bar's bottom is above the screen's bottom.
    QTest::addColumn<int>("aboveBottom");
    // Each row puts the bar's bottom this many pixels above the screen's bottom.
    for (int above : {95, 110, 130, 150})
        QTest::addRow("%d px", above) << above;
}

// A window near the bottom of a screen with a panel that keeps 40 pixels: its
// menu, opened by a click on the title, covers neither the title nor the panel.
void TestMenus::menuNeverCoversItsTitleAbovePanel()
{
    QFETCH(int, aboveBottom);
    reg->addMenu("WindowMenu", "Window");
    for (const char* text : {"Minimize", "Zoom", "-", "File Transfers", "Bring All to Front", "-", "Test Net"})
        reg->addItem("WindowMenu", QString("Win%1").arg(QString::fromLatin1(text).remove(' ')), text);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen->geometry();
    const QRect usable = whole.adjusted(0, 0, 0, -40);
    // The source is static; the scope guard restores it even when a failing check leaves the test
    // early.
    Menus::setUsableAreaSource([usable](const QScreen*) { return usable; });
    const auto restore = qScopeGuard([] { Menus::setUsableAreaSource(nullptr); });

    MenuWindow window(*reg);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The bar's bottom edge in screen coordinates.
    const int barBottom = window.bar->mapToGlobal(QPoint(0, window.bar->height())).y();
    // The window moves by the gap, so the bar's bottom lands at whole.bottom() + 1 - aboveBottom;
    // the +1 is there because QRect::bottom is one less than top + height, so a 1080 high screen
    // and 95 give 985.
    window.move(window.pos() + QPoint(0, whole.bottom() + 1 - aboveBottom - barBottom));
    // The move is waited for because the window system may apply it later.
    QTRY_COMPARE(window.bar->mapToGlobal(QPoint(0, window.bar->height())).y(), whole.bottom() + 1 - aboveBottom);

    QAction* title = window.bar->actions().at(0);
    QMenu* menu = title->menu();
    const QRect local = window.bar->actionGeometry(title);
    QTest::mouseClick(window.bar, Qt::LeftButton, {}, local.center());
    QTRY_VERIFY(menu->isVisible());
    const QRect titleOnScreen(window.bar->mapToGlobal(local.topLeft()), local.size());
    const QRect menuOnScreen = menu->geometry();
    // The menu is closed before the checks so a failure does not leave the popup open.
    menu->close();
    QVERIFY2(!menuOnScreen.intersects(titleOnScreen), qPrintable(QString("menu at y %1-%2, title at y %3-%4")
                                                                     .arg(menuOnScreen.top())
                                                                     .arg(menuOnScreen.bottom())
                                                                     .arg(titleOnScreen.top())
                                                                     .arg(titleOnScreen.bottom())));
    QVERIFY2(usable.contains(menuOnScreen), qPrintable(QString("menu ends at y %1").arg(menuOnScreen.bottom())));
}

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// for Q_OBJECT classes defined in a .cpp file.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
