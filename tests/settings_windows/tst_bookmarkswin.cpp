/*
 * Qt Test cases for the networks window drive its list and toolbar with simulated mouse and key
 * events. After each step they compare the list's rows with Preferences::Networks, so a change
 * made in the window and the stored records must always agree. initTestCase points the settings at
 * a temporary home once, and init resets the preferences to their defaults before every test.
 * cleanup closes every top-level window, so the BookmarksWIN::instance() call in each test builds
 * a window from the records that test set up. rowNames and selectRow read and click the current
 * window's list.
 */
#include "chat/stripedlistbox.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "settings_windows/bookmarkswin.h"
#include "settings_windows/networkeditor.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"
#include "uisupport/methods.h"
#include "windowtesthelpers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

using namespace SettingsTest;

// Every slot below runs between init and cleanup, so no test sees a window or network list left by
// another.
class TestBookmarksWIN : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheSavedNetworksInOrder();
    void selectionEnablesEditAndDelete();
    void deleteRemovesRowAndEntry();
    void deleteTellsTheNetworksChanged();
    void dragReorderSurvivesSaveAndLoad();
    void headerClickNeitherSortsNorSelects();
    void doubleClickBelowTheRowsOpensNothing();
    void newThenCancelChangesNothing();
    void newThenOkAppendsSelectedRow();
    void autoConnectColumnEditsTheRecord();
    void reopenedWindowShowsTheCurrentList();
    void everyActionFromTheKeyboard_data();
    void everyActionFromTheKeyboard();

private:
    // Goes through BookmarksWIN::instance() on each call, so it reaches the window open at that
    // moment, including one reopened after a close.
    static StripedListbox* list() { return BookmarksWIN::instance()->ListBox1(); }
    static QStringList rowNames();
    static void selectRow(int row);

    // Lives as long as the test object, so settings saved by any test land in this folder and not
    // in the user's real home.
    TestSupport::TempDir home;
};

void TestBookmarksWIN::initTestCase()
{
    useHome(home.path());
}

void TestBookmarksWIN::init()
{
    // Restores the default network list, which showsTheSavedNetworksInOrder expects to hold 16
    // entries.
    Preferences::SetDefaults();
}

void TestBookmarksWIN::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    // Runs pending deferred deletions right away, so objects scheduled for deletion by the closes
    // are destroyed before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList TestBookmarksWIN::rowNames()
{
    QStringList names;
    // Column 0 holds the network name, so the result can be compared directly with networkNames().
    for (int r = 0; r < list()->ListCount(); ++r)
        names << list()->Cell(r, 0);
    return names;
}

void TestBookmarksWIN::selectRow(int row)
{
    // CellRect is in the list's coordinates while clicks go to the viewport, hence the mapFrom
    // below; an empty rect means the row has no place on screen to click.
    const QRect cell = list()->CellRect(row, 0);
    // A failed QVERIFY only returns from this helper, so the calling test goes on and fails at its
    // next check.
    QVERIFY(!cell.isEmpty());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->viewport()->mapFrom(list(), cell.center()));
}

void TestBookmarksWIN::showsTheSavedNetworksInOrder()
{
    // Guards the default data: the row and address checks below cover whatever the list holds, so
    // a short list would still pass them.
    QCOMPARE(Preferences::Networks.size(), 16);
    BookmarksWIN* w = BookmarksWIN::instance();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Networks"));
    QCOMPARE(rowNames(), networkNames());
    for (int r = 0; r < Preferences::Networks.size(); ++r)
        QCOMPARE(list()->Cell(r, 1), Preferences::Networks.at(r)->address);
    QCOMPARE(list()->Heading(0), QStringLiteral("Network"));
    QCOMPARE(list()->Heading(1), QStringLiteral("Server"));
    QCOMPARE(list()->Heading(2), QStringLiteral("AutoConnect"));
    // Nothing is selected when the window opens, so only New is enabled, as the next three checks
    // show.
    QCOMPARE(list()->ListIndex(), -1);
    QVERIFY(w->nb->Enabled());
    QVERIFY(!w->eb->Enabled());
    QVERIFY(!w->db->Enabled());
    // New, Edit, a space and Delete, in that order.
    Toolbar* bar = w->Toolbar1();
    // The flexible space counts as an item, which is why Delete is at index 3 and not 2.
    QCOMPARE(bar->Count(), 4);
    QCOMPARE(bar->item(0)->Caption(), QStringLiteral("New"));
    QCOMPARE(bar->item(1)->Caption(), QStringLiteral("Edit"));
    QCOMPARE(bar->item(2)->style(), ToolButton::FlexibleSpace);
    QCOMPARE(bar->item(3)->Caption(), QStringLiteral("Delete"));
}

void TestBookmarksWIN::selectionEnablesEditAndDelete()
{
    BookmarksWIN* w = BookmarksWIN::instance();
    selectRow(2);
    QCOMPARE(list()->ListIndex(), 2);
    QVERIFY(w->eb->Enabled());
    QVERIFY(w->db->Enabled());
    w->Toolbar1()->click(QStringLiteral("Edit"));
    NetworkEditor* editor = openEditor();
    QVERIFY(editor);
    // The editor must be bound to the very entry behind row 2, not to a record that merely has the
    // same name.
    QCOMPARE(editor->myNetwork, Preferences::Networks.at(2));
    QCOMPARE(editor->EditField1()->Text(), Preferences::Networks.at(2)->name);
    // The sheet keeps the networks window from taking input.
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(editor->parentWidget(), w);
}

void TestBookmarksWIN::deleteRemovesRowAndEntry()
{
    setNetworks({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // Kept across the delete, so the check after it shows that the removed record is still usable
    // by whoever holds it.
    const IRCNetworkRef two = Preferences::Networks.at(1);
    BookmarksWIN* w = BookmarksWIN::instance();
    selectRow(1);
    // click reports whether the button acted; it returns false when the button is disabled, as it
    // is at the end once the list is empty.
    QVERIFY(w->Toolbar1()->click(QStringLiteral("Delete")));
    QCOMPARE(networkNames(), QStringList({QStringLiteral("One"), QStringLiteral("Three")}));
    QCOMPARE(rowNames(), networkNames());
    // Deleting clears the selection, so Edit and Delete go back to disabled.
    QCOMPARE(list()->ListIndex(), -1);
    QVERIFY(!w->eb->Enabled());
    QVERIFY(!w->db->Enabled());
    // A holder of the record keeps a working record.
    QCOMPARE(two->name, QStringLiteral("Two"));

    // Down to nothing: the list is empty and New still works.
    for (int i = 0; i < 2; ++i) {
        // Row 0 each time: the first pass removes One, the second removes Three.
        selectRow(0);
        QVERIFY(w->Toolbar1()->click(QStringLiteral("Delete")));
    }
    QVERIFY(Preferences::Networks.isEmpty());
    QCOMPARE(list()->ListCount(), 0);
    QVERIFY(!w->Toolbar1()->click(QStringLiteral("Delete")));
    QVERIFY(w->Toolbar1()->click(QStringLiteral("New")));
    QVERIFY(openEditor());
}

void TestBookmarksWIN::deleteTellsTheNetworksChanged()
{
    // The connect window's server box follows this signal (the application
    // connects it); a selection or a refused delete says nothing.
    BookmarksWIN* w = BookmarksWIN::instance();
    QSignalSpy deleted(w, &BookmarksWIN::networkDeleted);
    selectRow(0);
    // Selecting a row alone must not emit the signal.
    QCOMPARE(deleted.count(), 0);
    QVERIFY(w->Toolbar1()->click(QStringLiteral("Delete")));
    QCOMPARE(deleted.count(), 1);
    // The delete cleared the selection, so this second Delete is refused and the count stays at 1.
    QVERIFY(!w->Toolbar1()->click(QStringLiteral("Delete")));
    QCOMPARE(deleted.count(), 1);
}

void TestBookmarksWIN::dragReorderSurvivesSaveAndLoad()
{
    setNetworks({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});
    BookmarksWIN::instance();
    QWidget* view = list()->viewport();
    // All drag positions are worked out from the default row height, so the rows are assumed to
    // start at the top of the viewport.
    const int rh = list()->DefaultRowHeight();
    const QPoint from = view->mapFrom(list(), list()->CellRect(0, 0).center());
    // Below the third row, where the gap after it is.
    const QPoint to(from.x(), 3 * rh + rh / 4);
    sendMouse(view, QEvent::MouseButtonPress, from);
    // The move by one row before the final move makes the gesture a drag and not a click.
    sendMouse(view, QEvent::MouseMove, from + QPoint(0, rh));
    sendMouse(view, QEvent::MouseMove, to);
    sendMouse(view, QEvent::MouseButtonRelease, to);

    const QStringList moved{QStringLiteral("Second"), QStringLiteral("Third"), QStringLiteral("First")};
    QCOMPARE(rowNames(), moved);
    QCOMPARE(networkNames(), moved);

    // Catches any alert raised while the settings are saved or loaded; the count below must stay
    // at zero.
    FakeDialogs dialogs;
    Preferences::SavePreferences();
    // Cleared first, so the order checked afterwards can only come from the file that was just
    // written.
    Preferences::Networks.clear();
    Preferences::LoadPreferences();
    QCOMPARE(networkNames(), moved);
    QCOMPARE(dialogs.count(FakeDialogs::Alert), 0);
}

void TestBookmarksWIN::headerClickNeitherSortsNorSelects()
{
    setNetworks({QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid")});
    BookmarksWIN::instance();
    QHeaderView* header = list()->header();
    QVERIFY(header->isVisible());
    for (int column = 0; column < 2; ++column) {
        // Clicks the middle of the Network and Server headings, halfway down the header.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QCOMPARE(rowNames(), networkNames());
    QCOMPARE(list()->ListIndex(), -1);
    // -1 means that no column is sorted.
    QCOMPARE(list()->SortedColumn(), -1);
}

void TestBookmarksWIN::doubleClickBelowTheRowsOpensNothing()
{
    setNetworks({QStringLiteral("One")});
    BookmarksWIN::instance();
    QWidget* view = list()->viewport();
    // Five pixels above the bottom of the viewport is below the single row, provided the viewport
    // is taller than one row.
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, view->height() - 5));
    QCOMPARE(list()->ListIndex(), -1);
    QVERIFY(!openEditor());

    // On a row it edits that row's network (the first click selects it).
    const QPoint onRow = view->mapFrom(list(), list()->CellRect(0, 0).center());
    QTest::mouseClick(view, Qt::LeftButton, {}, onRow);
    // The double-click lands on the row selected by the click above; the editor opened must be
    // bound to that row's network.
    QTest::mouseDClick(view, Qt::LeftButton, {}, onRow);
    QVERIFY(openEditor());
    QCOMPARE(openEditor()->myNetwork, Preferences::Networks.at(0));
}

void TestBookmarksWIN::newThenCancelChangesNothing()
{
    const QStringList before = networkNames();
    BookmarksWIN* w = BookmarksWIN::instance();
    w->Toolbar1()->click(QStringLiteral("New"));
    NetworkEditor* editor = openEditor();
    QVERIFY(editor);
    QTest::keyClicks(editor->EditField2(), QStringLiteral("irc.example.net"));
    // PushButton2 closes the sheet without adding anything, so the typed address is thrown away.
    QTest::mouseClick(editor->PushButton2(), Qt::LeftButton);
    QVERIFY(!openEditor());
    QCOMPARE(networkNames(), before);
    QCOMPARE(rowNames(), before);
}

void TestBookmarksWIN::newThenOkAppendsSelectedRow()
{
    setNetworks({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    BookmarksWIN* w = BookmarksWIN::instance();
    w->Toolbar1()->click(QStringLiteral("New"));
    NetworkEditor* editor = openEditor();
    QVERIFY(editor);
    // Selecting all first lets the typed name replace the "Untitled Network" text that a new sheet
    // starts with.
    editor->EditField1()->selectAll();
    QTest::keyClicks(editor->EditField1(), QStringLiteral("Fourth"));
    QTest::keyClicks(editor->EditField2(), QStringLiteral("irc.fourth.example"));
    QTest::mouseClick(editor->OKButton(), Qt::LeftButton);
    QVERIFY(!openEditor());

    QCOMPARE(Preferences::Networks.size(), 4);
    const IRCNetworkRef added = Preferences::Networks.at(3);
    QCOMPARE(added->name, QStringLiteral("Fourth"));
    QCOMPARE(added->address, QStringLiteral("irc.fourth.example"));
    // The port field was never touched, so the record keeps the default 6667 that a new sheet
    // shows.
    QCOMPARE(added->port, 6667);
    QCOMPARE(list()->ListCount(), 4);
    QCOMPARE(list()->Cell(3, 0), QStringLiteral("Fourth"));
    QCOMPARE(list()->Cell(3, 1), QStringLiteral("irc.fourth.example"));
    // The added row comes back selected, which in turn enables Edit.
    QCOMPARE(list()->ListIndex(), 3);
    QVERIFY(w->eb->Enabled());
}

void TestBookmarksWIN::autoConnectColumnEditsTheRecord()
{
    setNetworks({QStringLiteral("One"), QStringLiteral("Two")});
    Preferences::Networks.at(1)->autoConnect = true;
    BookmarksWIN::instance();
    const int c = BookmarksWIN::AutoConnectColumn;
    // Rows are created with a check box in this column, ticked from each record's autoConnect.
    QCOMPARE(list()->CellType(0, c), ListBox::CellKind::CheckBox);
    QVERIFY(!list()->CellCheck(0, c));
    QVERIFY(list()->CellCheck(1, c));

    // A click on the box in the row ticks it and the record follows.
    const QRect cell = list()->CellRect(0, c);
    // A click on the box toggles both the tick and the record; the second click below clears both
    // again.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->viewport()->mapFrom(list(), cell.center()));
    QVERIFY(list()->CellCheck(0, c));
    QVERIFY(Preferences::Networks.at(0)->autoConnect);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->viewport()->mapFrom(list(), cell.center()));
    QVERIFY(!Preferences::Networks.at(0)->autoConnect);
}

void TestBookmarksWIN::reopenedWindowShowsTheCurrentList()
{
    BookmarksWIN* first = BookmarksWIN::instance();
    QCOMPARE(BookmarksWIN::instance(), first);
    first->close();
    // Closing removes the single instance, so the next instance() call builds a new window and
    // reads the list as it is now.
    QVERIFY(!BookmarksWIN::exists());
    setNetworks({QStringLiteral("Only")});
    BookmarksWIN* second = BookmarksWIN::instance();
    QVERIFY(second != first);
    QCOMPARE(rowNames(), QStringList{QStringLiteral("Only")});
}

// New, Edit, Delete and the AutoConnect tick without the mouse: the list has
// the keyboard, Tab and Shift+Tab reach the toolbar's buttons, which Space and
// Return press; on a row Return edits, Delete deletes and Space ticks.
void TestBookmarksWIN::everyActionFromTheKeyboard_data()
{
    // Each row lists key names that are sent to whichever widget has the focus; it also gives the
    // network names left, the editor expected and the autoConnect flags expected for each network
    // in turn.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("networks");
    QTest::addColumn<QString>("edited"); // the editor's network, "new", or none
    QTest::addColumn<QList<bool>>("autoConnect");
    const QStringList all{"One", "Two", "Three"};
    const QList<bool> none{false, false, false};
    // The first Down selects row 0 (One), and Space ticks that row.
    QTest::newRow("Space ticks") << QStringList{"Down", "Space"} << all << "" << QList<bool>{true, false, false};
    // Two Downs select Two; the two Spaces tick it and then clear it again.
    QTest::newRow("Space twice clears") << QStringList{"Down", "Down", "Space", "Space"} << all << "" << none;
    QTest::newRow("Space without a row") << QStringList{"Space"} << all << "" << none;
    QTest::newRow("Return edits") << QStringList{"Down", "Down", "Return"} << all << "Two" << none;
    QTest::newRow("Delete deletes") << QStringList{"Down", "Delete"} << QStringList{"Two", "Three"} << "" << none;
    // From the list, Tab reaches New and Space presses it, which opens an editor with no record.
    QTest::newRow("Tab to New, Space") << QStringList{"Tab", "Space"} << all << "new" << none;
    QTest::newRow("Shift+Tab to Delete, Return")
        << QStringList{"Down", "Backtab", "Return"} << QStringList{"Two", "Three"} << "" << none;
    QTest::newRow("Shift+Tab to Edit, Space")
        << QStringList{"Down", "Backtab", "Backtab", "Space"} << all << "One" << none;
}

void TestBookmarksWIN::everyActionFromTheKeyboard()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, networks);
    QFETCH(QString, edited);
    QFETCH(QList<bool>, autoConnect);
    setNetworks({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    BookmarksWIN* w = BookmarksWIN::instance();
    // The window has to be active, or the key clicks below would not move the focus the way a
    // user's keys do.
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The list has the keyboard on opening; every row of keys depends on this starting point.
    QCOMPARE(QApplication::focusWidget(), list());
    const QHash<QString, Qt::Key> named{{"Down", Qt::Key_Down},     {"Space", Qt::Key_Space},
                                        {"Return", Qt::Key_Return}, {"Delete", Qt::Key_Delete},
                                        {"Tab", Qt::Key_Tab},       {"Backtab", Qt::Key_Backtab}};
    for (const QString& k : keys) {
        QWidget* focused = QApplication::focusWidget();
        // Each key goes to the widget that has the focus now, so Tab and Shift+Tab really decide
        // where the next key lands; the check fails with the key's name if the focus has left the
        // window.
        QVERIFY2(focused && focused->window() == w, qPrintable(k));
        // Backtab is sent with Shift held, as a real Shift+Tab would be.
        QTest::keyClick(focused, named.value(k), k == "Backtab" ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QCOMPARE(networkNames(), networks);
    QCOMPARE(rowNames(), networks);
    NetworkEditor* editor = openEditor();
    // Reduces the outcome to one text: no editor gives an empty string, an editor without a record
    // gives "new", and any other editor gives its network's name.
    QCOMPARE(editor ? (editor->myNetwork ? editor->myNetwork->name : QStringLiteral("new")) : QString(), edited);
    QList<bool> ticked;
    for (const IRCNetworkRef& n : std::as_const(Preferences::Networks))
        ticked << n->autoConnect;
    // mid cuts the expected flags down to the networks still present; after "Delete deletes" two
    // remain, so the check uses {false, false}.
    QCOMPARE(ticked, autoConnect.mid(0, ticked.size()));
    for (int row = 0; row < list()->ListCount(); ++row)
        QCOMPARE(list()->CellCheck(row, BookmarksWIN::AutoConnectColumn), ticked.at(row));
}

QTEST_MAIN(TestBookmarksWIN)
#include "tst_bookmarkswin.moc"
