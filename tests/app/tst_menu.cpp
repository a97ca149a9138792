/*
 * Exercises the application's menu registry against the real start-up, reaching it as
 * Menu::instance().registry() or Menus::instance(). It covers the menu tree and item properties,
 * name lookup and dispatch, and the enabling pass, plus the window and edit commands and keyboard
 * shortcuts with and without a modal prompt. initTestCase points HOME and the XDG directories at a
 * temporary directory before start-up, so it must run before any other slot. init swaps the quit
 * action for a counter and clears the front-window source, and cleanup closes every shown window,
 * so each test starts with nothing open. Commands are driven either by dispatch with a command
 * name, optionally with a target window, or by key clicks on an active window.
 */
#include "app/app.h"
#include "app/connectwin.h"
#include "chat/extendedfield.h"
#include "chat/stripedlistbox.h"
#include "dcc/window/dccfiletransferswin.h"
#include "platform/toolbar.h"
#include "platform/window.h"
#include "settings/preferences.h"
#include "settings_windows/bookmarkswin.h"
#include "settings_windows/preferenceswin.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"
#include "support/testsupport.h"
#include "uisupport/menu.h"
#include "uisupport/methods.h"
#include "uisupport/prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

using ItemKind = MenuItem::Kind;
// Registering the enum as a metatype is what lets items_data use it as a QTest column and items
// read it back with QFETCH.
Q_DECLARE_METATYPE(MenuItem::Kind)

// The application's menu bar as built at start-up, its commands and its
// enabling rule.
class TestMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void topLevelMenus();
    void items_data();
    void items();
    void accessorsFindTheirItems();
    void bindingIgnoresLetterCase();
    void enablingPassWithNoWindow();
    void fileTransfersToggles();
    void helpShowsOneMessage();
    void windowsOpenOnceAndComeToFront_data();
    void windowsOpenOnceAndComeToFront();
    void deletedNetworkLeavesTheConnectWindow();
    void shortcutsReachTheCommands();
    void noShortcutBehindAWaitingBox();
    void quitClosesEveryWindowAndQuits();
    void windowMenuActsOnTheFrontWindow();
    void editMenuFollowsTheFocusedField_data();
    void editMenuFollowsTheFocusedField();
    void editMenuCarriesOutInTheFocusedField();

private:
    // Closes every visible top-level window, then runs any deletions that closing queued.
    void closeAllWindows();

    // Holds HOME and the XDG directories for the whole run; the environment variables set in
    // initTestCase point into it, so it has to outlive every test.
    TestSupport::TempDir home;
    // Counts calls of the quit function that init installs, so FileQuit and Ctrl+Q can be checked
    // without ending the test process.
    int quits = 0;
};

void TestMenu::initTestCase()
{
    QVERIFY(home.isValid());
    // The environment is set before EarlyStartup, so whatever start-up reads or writes under the
    // home and XDG directories lands in the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toUtf8());
    Startup::InstallFailureHook();
    Startup::EarlyStartup();
    // Start-up must leave an application object behind, or none of the menu tests has a registry
    // to work on.
    QVERIFY(App());
}

void TestMenu::init()
{
    quits = 0;
    // Reset per test, because shortcutsReachTheCommands expects exactly 1 and
    // noShortcutBehindAWaitingBox expects 0.
    Menus::instance().setQuitFunction([this] { ++quits; });
    // windowsOpenOnceAndComeToFront installs a source that captures a local QPointer by reference,
    // so the source must not carry over into the next test.
    Menus::instance().setFrontWindowSource({});
}

void TestMenu::cleanup()
{
    closeAllWindows();
    // quitClosesEveryWindowAndQuits leaves the quitting flag set, and later tests open the
    // transfers window again.
    DCCFileTransfersWIN::setAppQuitting(false);
}

void TestMenu::closeAllWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Without this flush, deleteLater requests queued by closing would still be pending when the
    // next test counts or looks up windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMenu::topLevelMenus()
{
    const QList<MenuItem*> menus = Menu::instance().registry().menus();
    const QStringList names = {"Filemenu",   "UntitledMenu9", "ServerMenu",    "UntitledMenu3",
                               "WindowMenu", "UntitledMenu0", "UntitledMenu16"};
    const QStringList texts = {"File", "Edit", "Network", "Channel", "Window", "Help", ""};
    const QList<bool> autoEnabled = {false, false, false, false, true, false, true};
    // These counts sum to 45, which is the total checked below. The last menu is empty.
    const QList<int> itemCounts = {5, 12, 10, 8, 6, 4, 0};
    QCOMPARE(menus.size(), names.size());
    int total = 0;
    for (int i = 0; i < menus.size(); ++i) {
        QCOMPARE(menus[i]->Name(), names[i]);
        QCOMPARE(menus[i]->Text(), texts[i]);
        QCOMPARE(menus[i]->AutoEnabled(), autoEnabled[i]);
        // Top-level menus never carry a shortcut; only their items do.
        QVERIFY(menus[i]->ShortcutText().isEmpty());
        QCOMPARE(menus[i]->items().size(), itemCounts[i]);
        total += int(menus[i]->items().size());
    }
    QCOMPARE(total, 45);

    // A window's own menu bar shows the six titled menus; the seventh has
    // neither title nor items.
    KWindow window;
    // The menu bar built for a window drops the seventh menu, which has neither a title nor items.
    QMenuBar* bar = Menu::instance().buildMenuBar(&window);
    QStringList shown;
    int separators = 0;
    for (QAction* a : bar->actions()) {
        shown << a->text();
        // A separator carries no text: Qt would draw it as a section title.
        for (QAction* item : a->menu()->actions())
            if (item->isSeparator()) {
                ++separators;
                QVERIFY(item->text().isEmpty());
            }
    }
    QCOMPARE(shown, QStringList({"File", "Edit", "Network", "Channel", "Window", "Help"}));
    // Counting the "-" rows in items_data gives 12: 1 in Filemenu, 3 in UntitledMenu9, 2 in
    // ServerMenu, 3 in UntitledMenu3, 2 in WindowMenu and 1 in UntitledMenu0.
    QCOMPARE(separators, 12);
}

void TestMenu::items_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("autoEnabled");
    QTest::addColumn<MenuItem::Kind>("kind");

    const QKeySequence none;
    // Each "Cmd+" shortcut text corresponds to a Control key sequence, so "Cmd+N" expects Ctrl+N.
    auto ctrl = [](Qt::Key k) { return QKeySequence(QKeyCombination(Qt::ControlModifier, k)); };
    // The data tag is the item's expected Name, which items() reads back through currentDataTag.
    // The kind defaults to Plain, and only Preferences and the last three Help entries set it.
    auto row = [](const char* name, const char* menu, int pos, const char* text, const char* shortcut,
                  const QKeySequence& keys, bool autoEnabled, ItemKind kind = ItemKind::Plain) {
        // The text goes through fromUtf8 so that the ellipsis character in names such as "Find…"
        // compares equal to the registry's text.
        QTest::newRow(name) << QString(menu) << pos << QString::fromUtf8(text) << QString(shortcut) << keys
                            << autoEnabled << kind;
    };
    row("fileNew", "Filemenu", 0, "New Connection", "Cmd+N", ctrl(Qt::Key_N), false);
    row("FileBookmarks", "Filemenu", 1, "Networks", "Cmd+K", ctrl(Qt::Key_K), true);
    row("FileClose", "Filemenu", 2, "Close", "Cmd+W", ctrl(Qt::Key_W), true);
    // Separators are rows whose text is "-", with no shortcut. Their AutoEnabled value differs
    // from menu to menu and is recorded exactly as the registry sets it.
    row("UntitledMenu13", "Filemenu", 3, "-", "", none, false);
    row("FileQuit", "Filemenu", 4, "Quit", "Cmd+Q", ctrl(Qt::Key_Q), true);

    row("EditUndo", "UntitledMenu9", 0, "Undo", "Cmd+Z", ctrl(Qt::Key_Z), false);
    row("UntitledMenu12", "UntitledMenu9", 1, "-", "", none, false);
    row("EditCut", "UntitledMenu9", 2, "Cut", "Cmd+X", ctrl(Qt::Key_X), false);
    row("EditCopy", "UntitledMenu9", 3, "Copy", "Cmd+C", ctrl(Qt::Key_C), false);
    row("EditPaste", "UntitledMenu9", 4, "Paste", "Cmd+V", ctrl(Qt::Key_V), false);
    row("EditClear", "UntitledMenu9", 5, "Delete", "", none, false);
    row("EditSelectAll", "UntitledMenu9", 6, "Select All", "Cmd+A", ctrl(Qt::Key_A), false);
    row("UntitledMenu11", "UntitledMenu9", 7, "-", "", none, true);
    row("EditFind", "UntitledMenu9", 8, "Find\u2026", "Cmd+F", ctrl(Qt::Key_F), false);
    row("EditFindAgain", "UntitledMenu9", 9, "Find Again", "Cmd+G", ctrl(Qt::Key_G), false);
    row("UntitledMenu10", "UntitledMenu9", 10, "-", "", none, false);
    row("EditPreferences", "UntitledMenu9", 11, "Preferences", "Cmd+,", ctrl(Qt::Key_Comma), true,
        ItemKind::Preferences);

    row("ServerServerMessages", "ServerMenu", 0, "Server Messages", "", none, false);
    row("ServerChannelslist", "ServerMenu", 1, "Channels List", "", none, false);
    row("ServerGoToChannel", "ServerMenu", 2, "Go To Channel\u2026", "Cmd+/", ctrl(Qt::Key_Slash), false);
    row("UntitledMenu8", "ServerMenu", 3, "-", "", none, true);
    row("ServerSendMessage", "ServerMenu", 4, "Send Message\u2026", "", none, false);
    row("ServerDirectDCCMessage", "ServerMenu", 5, "Direct (DCC) Message\u2026", "", none, false);
    row("ServerGetWhois", "ServerMenu", 6, "Get Whois\u2026", "", none, false);
    row("ServerSendFile", "ServerMenu", 7, "Send File\u2026", "", none, false);
    row("UntitledMenu7", "ServerMenu", 8, "-", "", none, true);
    row("ServerDisconnect", "ServerMenu", 9, "Disconnect", "", none, true);

    row("ChannelChangeTopic", "UntitledMenu3", 0, "Change Topic\u2026", "", none, false);
    row("UntitledMenu6", "UntitledMenu3", 1, "-", "", none, true);
    row("ChannelMakeOperator", "UntitledMenu3", 2, "Make Operator\u2026", "", none, false);
    row("ChannelGiveVoice", "UntitledMenu3", 3, "Give Voice\u2026", "", none, false);
    row("UntitledMenu5", "UntitledMenu3", 4, "-", "", none, true);
    row("ChannelKick", "UntitledMenu3", 5, "Kick\u2026", "", none, false);
    row("UntitledMenu4", "UntitledMenu3", 6, "-", "", none, true);
    row("ChannelExitChannel", "UntitledMenu3", 7, "Exit Channel", "", none, false);

    row("WindowMinimize", "WindowMenu", 0, "Minimize", "", none, true);
    row("WindowZoom", "WindowMenu", 1, "Zoom", "", none, true);
    row("UntitledMenu2", "WindowMenu", 2, "-", "", none, true);
    row("WindowFileTransfers", "WindowMenu", 3, "File Transfers", "Cmd+1", ctrl(Qt::Key_1), true);
    row("UntitledMenu1", "WindowMenu", 4, "-", "", none, true);
    row("WindowBringAlltoFront", "WindowMenu", 5, "Bring All to Front", "", none, true);

    row("HelpIRCHelp", "UntitledMenu0", 0, "KAVO IRC Help", "Cmd+?", ctrl(Qt::Key_Question), false);
    // From this row on, the Help menu's entries, including the separator, are of the
    // ApplicationMenu kind.
    row("UntitledMenu15", "UntitledMenu0", 1, "-", "", none, true, ItemKind::ApplicationMenu);
    row("AppleAboutIRC", "UntitledMenu0", 2, "About KAVO IRC...", "", none, false, ItemKind::ApplicationMenu);
    row("AppleCheckforUpdates", "UntitledMenu0", 3, "Check for Updates\u2026", "", none, true,
        ItemKind::ApplicationMenu);
}

void TestMenu::items()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(QKeySequence, keys);
    QFETCH(bool, autoEnabled);
    QFETCH(MenuItem::Kind, kind);
    // The row's data tag doubles as the item name, so each row name must match the registry
    // exactly.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    MenuItem* top = Menu::instance().registry().menu(menu);
    QVERIFY(top);
    // Checking the bound first turns a shorter menu into a test failure instead of an out-of-range
    // at().
    QVERIFY(position < top->items().size());
    MenuItem* it = top->items().at(position);
    QCOMPARE(it->Name(), name);
    QCOMPARE(it->Text(), text);
    // An item counts as a separator exactly when its Text() is "-".
    QCOMPARE(it->isSeparator(), text == QLatin1String("-"));
    // Qt would draw a separator's text as a section title.
    if (it->isSeparator())
        QVERIFY(it->QAction::text().isEmpty());
    QCOMPARE(it->ShortcutText(), shortcut);
    // Besides the shortcut text, the QAction's real key sequence must match, since that is what
    // key clicks trigger.
    QCOMPARE(it->shortcut(), keys);
    QCOMPARE(it->AutoEnabled(), autoEnabled);
    QCOMPARE(it->kind(), kind);
    QVERIFY(it->isVisible());
}

void TestMenu::accessorsFindTheirItems()
{
    // Each free accessor function must return the registry item whose Name matches the paired
    // string.
    const QList<QPair<MenuItem* (*)(), const char*>> accessors = {
        {fileNew, "fileNew"},
        {AppleAboutIRC, "AppleAboutIRC"},
        {HelpIRCHelp, "HelpIRCHelp"},
        {EditSelectAll, "EditSelectAll"},
        {FileClose, "FileClose"},
        {ServerServerMessages, "ServerServerMessages"},
        {ServerChannelslist, "ServerChannelslist"},
        {ServerGoToChannel, "ServerGoToChannel"},
        {ServerSendMessage, "ServerSendMessage"},
        {ServerDirectDCCMessage, "ServerDirectDCCMessage"},
        {ServerGetWhois, "ServerGetWhois"},
        {ServerSendFile, "ServerSendFile"},
        {ServerDisconnect, "ServerDisconnect"},
        {ChannelChangeTopic, "ChannelChangeTopic"},
        {ChannelMakeOperator, "ChannelMakeOperator"},
        {ChannelGiveVoice, "ChannelGiveVoice"},
        {ChannelKick, "ChannelKick"},
        {ChannelExitChannel, "ChannelExitChannel"},
    };
    // The count guards the list itself, so an entry dropped from it shows up as a failure.
    QCOMPARE(accessors.size(), 18);
    for (const auto& [accessor, name] : accessors) {
        MenuItem* it = accessor();
        QVERIFY2(it, name);
        QCOMPARE(it->Name(), QString::fromLatin1(name));
        // Every accessor leads to a command item, never to a top-level menu.
        QVERIFY(!it->isTopLevel());
    }
    QCOMPARE(AppleAboutIRC()->kind(), ItemKind::ApplicationMenu);
    // A retitled item is the same item the menus show.
    const QString before = ChannelKick()->Text();
    ChannelKick()->setText(QStringLiteral("Kick a&b"));
    // The lookup with the all-lowercase name still finds the item, and the text is stored as
    // given, with its "&" intact.
    QCOMPARE(Menu::instance().registry().item(QStringLiteral("channelkick"))->Text(), QStringLiteral("Kick a&b"));
    // The original title is restored so that later tests see the menus unchanged.
    ChannelKick()->setText(before);
}

void TestMenu::bindingIgnoresLetterCase()
{
    KWindow window;
    int closes = 0;
    // The handler returns true, which is what makes dispatch report the command as taken.
    Menu::instance().registry().bind(&window, QStringLiteral("fileclose"), [&] {
        ++closes;
        return true;
    });
    // The binding was made with a lowercase name, yet both a mixed-case and an upper-case dispatch
    // reach it. That is why closes ends at 2.
    QVERIFY(Menu::instance().registry().dispatch(QStringLiteral("FileClose"), &window));
    QVERIFY(Menu::instance().registry().dispatch(QStringLiteral("FILECLOSE"), &window));
    QCOMPARE(closes, 2);
    QCOMPARE(Menu::instance().registry().item(QStringLiteral("fileclose")), FileClose());
}

void TestMenu::enablingPassWithNoWindow()
{
    Menus& menus = Menu::instance().registry();
    // The source returns null, which models the state where no window is in front.
    menus.setFrontWindowSource([] { return static_cast<QWidget*>(nullptr); });
    // Start from the opposite of what the pass must leave.
    for (MenuItem* top : menus.menus())
        for (MenuItem* it : top->items())
            it->setEnabled(!it->AutoEnabled());
    // The pass is run with no window argument, so it relies on the null front-window source set
    // above.
    menus.runEnablingPass();

    // These eight commands need no window and must be enabled after the pass.
    const QStringList applicationCommands = {"fileNew",         "FileBookmarks",       "FileQuit",
                                             "EditPreferences", "WindowFileTransfers", "HelpIRCHelp",
                                             "AppleAboutIRC",   "AppleCheckforUpdates"};
    for (const QString& name : applicationCommands)
        QVERIFY2(menus.item(name)->isEnabled(), qPrintable(name));
    for (MenuItem* top : menus.menus()) {
        for (MenuItem* it : top->items()) {
            // The rule is enabled if AutoEnabled or an application command, otherwise disabled.
            // For example, ServerDisconnect is AutoEnabled and stays on, while ServerChannelslist
            // is neither and goes off.
            const bool expected = it->AutoEnabled() || applicationCommands.contains(it->Name());
            QVERIFY2(it->isEnabled() == expected, qPrintable(it->Name()));
        }
    }
    // The Network and Channel commands wait for a connection window.
    QVERIFY(!ServerChannelslist()->isEnabled());
    QVERIFY(!ChannelKick()->isEnabled());
    QVERIFY(ServerDisconnect()->isEnabled());
}

void TestMenu::fileTransfersToggles()
{
    Menus& menus = Menu::instance().registry();
    DCCFileTransfersWIN* w = DCCFileTransfersWIN::instance();
    // Both starting states are tried, so the command must work as a toggle in each direction, not
    // just show the window.
    for (bool startVisible : {true, false}) {
        w->setVisible(startVisible);
        // Dispatch returns false for this command even though it flips the window's visibility.
        QVERIFY(!menus.dispatch(QStringLiteral("WindowFileTransfers")));
        QCOMPARE(w->Visible(), !startVisible);
        menus.dispatch(QStringLiteral("WindowFileTransfers"));
        QCOMPARE(w->Visible(), startVisible);
        // Toggling keeps the same window object rather than creating a new one.
        QCOMPARE(DCCFileTransfersWIN::instance(), w);
    }
}

void TestMenu::helpShowsOneMessage()
{
    // FakeDialogs records dialog requests instead of showing them, so calls() lists what the
    // command asked for.
    FakeDialogs dialogs;
    // The window count is taken before the command so the test can check that the help command
    // adds no window.
    const int windows = int(QApplication::topLevelWidgets().size());
    QVERIFY(!Menu::instance().registry().dispatch(QStringLiteral("HelpIRCHelp")));
    QCOMPARE(dialogs.calls().size(), 1);
    QCOMPARE(dialogs.last().kind, FakeDialogs::Alert);
    QCOMPARE(dialogs.last().message, QStringLiteral("Help\n\nHelp isn't available for KAVO IRC."));
    QCOMPARE(dialogs.last().tone, Dialogs::Tone::Message); // the information icon, not a warning
    QCOMPARE(int(QApplication::topLevelWidgets().size()), windows);
}

void TestMenu::windowsOpenOnceAndComeToFront_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");
    // The About window has an empty title and no menu bar. The shownWithTitle lookup below
    // therefore matches it by the empty string.
    QTest::addColumn<bool>("menuBar"); // small windows carry none
    QTest::newRow("Networks") << "FileBookmarks"
                              << "Networks" << true;
    QTest::newRow("Preferences") << "EditPreferences"
                                 << "Preferences" << true;
    QTest::newRow("New Connection") << "fileNew"
                                    << "New Connection" << true;
    QTest::newRow("About") << "AppleAboutIRC"
                           << "" << false;
}

void TestMenu::windowsOpenOnceAndComeToFront()
{
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(bool, menuBar);
    Menus& menus = Menu::instance().registry();

    // Collects the visible top-level windows whose title matches exactly. It is re-evaluated after
    // each step, because windows come and go.
    auto shownWithTitle = [&] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title)
                found << w;
        return found;
    };
    // cleanup closed everything left by the previous row, so none is shown yet.
    QVERIFY(shownWithTitle().isEmpty());
    QVERIFY(!menus.dispatch(command));
    QCOMPARE(shownWithTitle().size(), 1);
    QWidget* first = shownWithTitle().first();
    QVERIFY(qobject_cast<KWindow*>(first));
    QCOMPARE(qobject_cast<KWindow*>(first)->menuBar() != nullptr, menuBar);

    // Again: the same window, not a second one.
    menus.dispatch(command);
    QCOMPARE(shownWithTitle(), QList<QWidget*>{first});

    // "Close" with the window in front closes it.
    QPointer<QWidget> guard(first);
    menus.setFrontWindowSource([&] { return guard.data(); });
    menus.dispatch(QStringLiteral("FileClose"));
    QVERIFY(shownWithTitle().isEmpty());
}

// The networks window the application opens: a network deleted there leaves
// an open connect window's server box at once, and makes no connect window
// when none is open.
void TestMenu::deletedNetworkLeavesTheConnectWindow()
{
    // The bookmarks are reset to their defaults so that index 0 holds a known network whose name
    // can be checked against later.
    Preferences::SetDefaultBookmarks();
    const QString gone = Preferences::Networks.at(0)->name;
    Menus& menus = Menu::instance().registry();
    menus.dispatch(QStringLiteral("FileBookmarks"));
    QVERIFY(BookmarksWIN::exists());
    BookmarksWIN* networks = BookmarksWIN::instance();
    // Selects the first row of the networks list and presses the toolbar's Delete button,
    // returning whether the click was taken.
    auto deleteFirst = [&] {
        networks->ListBox1()->setListIndex(0);
        return networks->Toolbar1()->click(QStringLiteral("Delete"));
    };
    QVERIFY(deleteFirst());
    // Deleting a network while no connect window is open must not create one.
    QVERIFY(!ConnectWIN::exists());

    // After the first deletion, this is the new first network, which the second deletion removes.
    const QString next = Preferences::Networks.at(0)->name;
    menus.dispatch(QStringLiteral("fileNew"));
    QVERIFY(Methods::ConnectWinOpen);
    auto* servers = qobject_cast<QComboBox*>(ConnectWIN::instance()->findControl(QStringLiteral("ServerBox")));
    QVERIFY(servers);
    QVERIFY(servers->findText(next) >= 0);
    QVERIFY(deleteFirst());
    // The connect window is already open, and its server box loses the deleted name at once, with
    // no reopen needed.
    QCOMPARE(servers->findText(next), -1);
    QCOMPARE(servers->findText(gone), -1);
    // The box holds one entry more than Preferences::Networks, so it follows the shortened list.
    QCOMPARE(servers->count(), Preferences::Networks.size() + 1);
}

void TestMenu::shortcutsReachTheCommands()
{
    FakeDialogs dialogs;
    ConnectWIN* connect = ConnectWIN::instance();
    // Shortcuts reach only the active window, so the connect window is activated and waited for
    // before each key click.
    connect->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(connect));
    QVERIFY(Methods::ConnectWinOpen);

    QTest::keyClick(connect, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(BookmarksWIN::exists());
    QVERIFY(BookmarksWIN::instance()->isVisible());
    BookmarksWIN::instance()->close();

    // The window opened by the previous shortcut took activation, so the connect window has to be
    // brought back first.
    connect->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(connect));
    QTest::keyClick(connect, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(PreferencesWIN::exists());
    PreferencesWIN::instance()->close();

    connect->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(connect));
    QTest::keyClick(connect, Qt::Key_Question, Qt::ControlModifier);
    // The Ctrl+? shortcut leads to the same single help alert that the HelpIRCHelp test checks.
    QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);

    QTest::keyClick(connect, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
    // Quitting also closes the connect window, which clears the ConnectWinOpen flag.
    QVERIFY(!Methods::ConnectWinOpen);
}

void TestMenu::noShortcutBehindAWaitingBox()
{
    ConnectWIN* connect = ConnectWIN::instance();
    connect->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(connect));
    // Only non-modal windows are counted, so the prompt itself does not change the count before
    // and during its wait.
    const auto shownWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && !w->isModal();
        return n;
    };
    const int before = shownWindows();

    // Go To Channel's prompt waits; the user tries the menus' shortcuts,
    // then edits the prompt's own field with its keys.
    QString edited;
    int shownDuring = -1;
    // Methods::Prompt blocks in a modal loop, so the key clicks run from this timer. It fires
    // every 10 ms until the prompt is the active modal window, then stops so it acts only once.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<Prompter*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isActiveWindow())
            return;
        poll.stop();
        QWidget* field = QApplication::focusWidget();
        // These are the menus' own shortcuts: File Transfers, Preferences, Networks, New
        // Connection, Quit and Close.
        const QKeyCombination shortcuts[] = {Qt::CTRL | Qt::Key_1, Qt::CTRL | Qt::Key_Comma, Qt::CTRL | Qt::Key_K,
                                             Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::Key_Q,     Qt::CTRL | Qt::Key_W};
        for (const QKeyCombination k : shortcuts)
            QTest::keyClick(field, k.key(), k.keyboardModifiers());
        shownDuring = shownWindows();
        // Typing "abc", then Ctrl+A and Ctrl+X, leaves the field empty. Typing "#d" afterwards
        // makes the field read "#d", which shows the editing keys reached the field rather than
        // the menus.
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("#d"));
        edited = prompt->fieldText();
        // Escape cancels the prompt, which is why Prompt returns false below.
        QTest::keyClick(field, Qt::Key_Escape);
    });
    poll.start();
    // If the prompt never becomes active, this closes any modal box after 60000 ms. The test then
    // fails on passed() instead of hanging.
    const TestSupport::GiveUpAfter stuck(60000, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    QString channel;
    QVERIFY(!Methods::Prompt(QStringLiteral("Go to channel:"), QString(), QStringLiteral("Go To Channel"), 0, channel,
                             false, connect));
    QVERIFY(!stuck.passed());
    // The shortcuts opened no window while the prompt was waiting.
    QCOMPARE(shownDuring, before);
    QVERIFY(!BookmarksWIN::exists() || !BookmarksWIN::instance()->isVisible());
    QVERIFY(!PreferencesWIN::exists());
    QVERIFY(!DCCFileTransfersWIN::exists() || !DCCFileTransfersWIN::instance()->isVisible());
    // Ctrl+Q did not quit and Ctrl+W did not close the connect window.
    QCOMPARE(quits, 0);
    QVERIFY(connect->isVisible());
    QCOMPARE(edited, QStringLiteral("#d"));

    // Once the box has gone, the shortcuts act again.
    connect->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(connect));
    QTest::keyClick(connect, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(BookmarksWIN::exists() && BookmarksWIN::instance()->isVisible());
}

void TestMenu::quitClosesEveryWindowAndQuits()
{
    Menus& menus = Menu::instance().registry();
    // Three windows are created here, and the transfers window is also shown, so that Quit has
    // several windows to close.
    ConnectWIN::instance();
    BookmarksWIN::instance();
    DCCFileTransfersWIN* transfers = DCCFileTransfersWIN::instance();
    transfers->show();
    // FileQuit reports the command as taken, calls the quit function once, hides every top-level
    // window and sets the transfers window's quitting flag.
    QVERIFY(menus.dispatch(QStringLiteral("FileQuit")));
    QCOMPARE(quits, 1);
    QVERIFY(!Methods::ConnectWinOpen);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
    QVERIFY(DCCFileTransfersWIN::appQuitting());
}

namespace {
// A window with one control of each editing kind, shown and active.
class EditWindow : public KWindow
{
public:
    // The window has a menu bar, so the Edit menu applies to it. The window is opened in the
    // constructor.
    EditWindow()
    {
        Properties p;
        p.width = 300;
        p.height = 200;
        p.menuBar = true;
        applyProperties(p);
        buildControls({
            {QStringLiteral("Field"), Kind::TextField, 10, 10, 200, 22},
            {QStringLiteral("Password"), Kind::TextField, 10, 40, 200, 22},
            {QStringLiteral("Area"), Kind::TextArea, 10, 70, 200, 50},
            {QStringLiteral("Transcript"), ControlMaker::of<ExtendedField>(), 10, 130, 200, 50},
        });
        // The password and read-only settings are what the enabling rows for "Password" and "Area"
        // depend on.
        control<TextField>(QStringLiteral("Password"))->setPassword(true);
        control<TextArea>(QStringLiteral("Area"))->setReadOnly(true);
        // The transcript binds its own Edit-menu rule here, which the "transcript" row and the
        // Select All check at the end rely on.
        control<ExtendedField>(QStringLiteral("Transcript"))->BindEditMenu();
        openWindow();
    }
};

// Returns the texts of the enabled Edit-menu items in menu order, skipping separators and
// Preferences, which the pass enables with or without a window. The expected lists in the data
// rows therefore follow menu order.
QStringList enabledEditItems()
{
    QStringList on;
    for (MenuItem* it : Menus::instance().menu(QStringLiteral("UntitledMenu9"))->items())
        if (!it->isSeparator() && it->isEnabled() && it->Name() != QLatin1String("EditPreferences"))
            on << it->Text();
    return on;
}
} // namespace

void TestMenu::windowMenuActsOnTheFrontWindow()
{
    Menus& menus = Menu::instance().registry();
    auto* back = new EditWindow;
    auto* front = new EditWindow;
    back->show();
    front->show();
    QVERIFY(QTest::qWaitForWindowExposed(front));
    // Pinning the source to front makes the Window commands act on it even while back is the
    // active window.
    menus.setFrontWindowSource([front] { return front; });

    // Zoom maximises, and again restores.
    QVERIFY(menus.dispatch(QStringLiteral("WindowZoom")));
    // QTRY is used because maximising and restoring take effect asynchronously through the window
    // system.
    QTRY_VERIFY(front->isMaximized());
    QVERIFY(menus.dispatch(QStringLiteral("WindowZoom")));
    QTRY_VERIFY(!front->isMaximized());

    // Bring All to Front leaves the front window in front.
    back->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(back));
    QVERIFY(menus.dispatch(QStringLiteral("WindowBringAlltoFront")));
    QTRY_VERIFY(front->isActiveWindow());
    QVERIFY(back->isVisible() && !back->isMinimized());

    QVERIFY(menus.dispatch(QStringLiteral("WindowMinimize")));
    QTRY_VERIFY(front->isMinimized());
    // Minimize acts only on the front window.
    QVERIFY(!back->isMinimized());
}

void TestMenu::editMenuFollowsTheFocusedField_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("select"); // the whole text selected
    QTest::addColumn<QStringList>("enabled");

    // This is the full list, in menu order, of the commands that follow the focused control. Undo
    // and the Find items never appear in these rows.
    const QStringList all{"Cut", "Copy", "Paste", "Delete", "Select All"};
    QTest::newRow("field with a selection") << "Field"
                                            << "hello" << true << all;
    QTest::newRow("field without") << "Field"
                                   << "hello" << false << QStringList{"Paste", "Select All"};
    QTest::newRow("empty field") << "Field"
                                 << "" << false << QStringList{"Paste"};
    // Even with the text selected, a password field enables neither Cut nor Copy, but Delete and
    // Select All stay enabled.
    QTest::newRow("password field lets nothing out")
        << "Password"
        << "secret" << true << QStringList{"Paste", "Delete", "Select All"};
    // A read-only area allows only commands that leave its text unchanged.
    QTest::newRow("read-only area") << "Area"
                                    << "line" << true << QStringList{"Copy", "Select All"};
    // The transcript's own rule enables Select All, also without text.
    QTest::newRow("transcript") << "Transcript"
                                << "" << false << QStringList{"Paste", "Select All"};
}

void TestMenu::editMenuFollowsTheFocusedField()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(bool, select);
    QFETCH(QStringList, enabled);
    // The clipboard holds text so that Paste can be enabled, for example in the empty-field row
    // where Paste is the only enabled command.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    auto* w = new EditWindow;
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QWidget* c = w->findControl(control);
    // Only line edits and text areas get the row's text. The transcript's row has empty text, so
    // it needs none.
    if (auto* f = qobject_cast<QLineEdit*>(c))
        f->setText(text);
    else if (auto* a = qobject_cast<TextArea*>(c))
        a->setText(text);
    c->setFocus();
    if (select)
        QMetaObject::invokeMethod(c, "selectAll");
    // The pass is run for this window explicitly, so the front-window source plays no part.
    Menus::instance().runEnablingPass(w);
    QCOMPARE(enabledEditItems(), enabled);
}

void TestMenu::editMenuCarriesOutInTheFocusedField()
{
    Menus& menus = Menu::instance().registry();
    // The clipboard is cleared so that the first Copy's result is the only thing that can be found
    // there.
    QApplication::clipboard()->clear();
    auto* w = new EditWindow;
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* f = w->control<TextField>(QStringLiteral("Field"));
    f->setText(QStringLiteral("hello world"));
    f->setFocus();
    // The selection starts at 6 with length 5, which selects "world" in "hello world".
    f->setSelection(6, 5);

    QVERIFY(menus.dispatch(QStringLiteral("EditCopy"), w));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
    QVERIFY(menus.dispatch(QStringLiteral("EditCut"), w));
    QCOMPARE(f->text(), QStringLiteral("hello "));
    // After the cut, Undo has an action to reverse, and the clipboard holds "world" for Paste.
    menus.runEnablingPass(w);
    QVERIFY(menus.item(QStringLiteral("EditUndo"))->isEnabled());
    QVERIFY(menus.item(QStringLiteral("EditPaste"))->isEnabled());
    QVERIFY(menus.dispatch(QStringLiteral("EditPaste"), w));
    QVERIFY(menus.dispatch(QStringLiteral("EditPaste"), w));
    // Two pastes of "world" into "hello " give "hello worldworld".
    QCOMPARE(f->text(), QStringLiteral("hello worldworld"));
    QVERIFY(menus.dispatch(QStringLiteral("EditUndo"), w));
    // A single Undo removes only the last paste.
    QCOMPARE(f->text(), QStringLiteral("hello world"));
    QVERIFY(menus.dispatch(QStringLiteral("EditSelectAll"), w));
    QCOMPARE(f->selectedText(), QStringLiteral("hello world"));
    QVERIFY(menus.dispatch(QStringLiteral("EditClear"), w));
    QCOMPARE(f->text(), QString());
    // Nothing to cut: the command is not taken.
    QVERIFY(!menus.dispatch(QStringLiteral("EditCut"), w));

    // A handler of the window comes before the field's own Select All.
    int windowSelectAll = 0;
    f->setText(QStringLiteral("abc"));
    // The binding is on the window itself, so dispatch reaches this handler before the field's own
    // Select All. The field's text then stays unselected.
    menus.bind(w, QStringLiteral("EditSelectAll"), [&] {
        ++windowSelectAll;
        return true;
    });
    QVERIFY(menus.dispatch(QStringLiteral("EditSelectAll"), w));
    QCOMPARE(windowSelectAll, 1);
    QVERIFY(!f->hasSelectedText());

    // The transcript keeps its own Select All (which leaves the command to others).
    auto* t = w->control<ExtendedField>(QStringLiteral("Transcript"));
    // The window's handler is removed first, so the transcript's rule is what handles Select All.
    menus.unbind(w, QStringLiteral("EditSelectAll"));
    t->SmartAppend(QStringLiteral("line one"), Qt::black, true);
    t->setFocus();
    menus.dispatch(QStringLiteral("EditSelectAll"), w);
    // The dispatch result is not checked, but the whole transcript text must now be selected,
    // which the following Copy relies on.
    QCOMPARE(t->SelLength(), t->textLength());
    QVERIFY(menus.dispatch(QStringLiteral("EditCopy"), w));
    QCOMPARE(QApplication::clipboard()->text(), t->Text());
}

// QTEST_MAIN creates the QApplication and runs the private slots in declaration order, with init
// and cleanup around each one.
QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
