#include "platform/controls.h"
#include "platform/guard.h"
#include "platform/menus.h"
#include "platform/singlewindow.h"
#include "platform/toolbar.h"
#include "platform/waiting.h"
#include "platform/window.h"
#include "support/contextmenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

// A window in the shape of the one-line prompt: label and field stretch, the
// buttons keep to the right edge, the icon stays put.
class PromptLike : public KWindow
{
public:
    PromptLike()
    {
        applyProperties({.title = {},
                         .frame = Frame::Sheet,
                         .width = 428,
                         .height = 127,
                         .minWidth = 428,
                         .minHeight = 127,
                         .maxWidth = 32000,
                         .maxHeight = 127});
        buildControls({
            {"Prompt", Kind::Label, 104, 15, 300, 34, Edge::L | Edge::R},
            {"EditField1", Kind::TextField, 104, 55, 300, 22, Edge::L | Edge::R},
            {"PushButton1", Kind::PushButton, 335, 87, 69, 20, Edge::R},
            {"PushButton2", Kind::PushButton, 254, 87, 69, 20, Edge::R},
            {"Canvas1", Kind::Canvas, 24, 15, 64, 64, Edge::L | Edge::T},
        });
        OK()->setText(QStringLiteral("OK"));
        OK()->setDefault(true);
        Cancel()->setText(QStringLiteral("Cancel"));
        Cancel()->setCancel(true);
        openWindow();
    }
    Label* Prompt() const { return control<Label>(QStringLiteral("Prompt")); }
    TextField* EditField1() const { return control<TextField>(QStringLiteral("EditField1")); }
    PushButton* OK() const { return control<PushButton>(QStringLiteral("PushButton1")); }
    PushButton* Cancel() const { return control<PushButton>(QStringLiteral("PushButton2")); }
};

// A window of which at most one exists.
class SoloWindow : public KWindow, public SingleWindow<SoloWindow>
{
    friend class SingleWindow<SoloWindow>;
    SoloWindow()
    {
        setTitle(QStringLiteral("Solo"));
        openWindow();
    }
};

class TstWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void placementFollowsEdges_data();
    void placementFollowsEdges();
    void promptWidensKeepingButtonsRight();
    void pageControlsUseContentCoordinates();
    void sizeBelowZeroGrowsBack();
    void runtimeControlTakesCurrentSize();
    void sizeLimits();
    void accessorsByName();
    void removedControlsLeaveRegistry();
    void openEventsInBuildOrder();
    void defaultAndCancelKeys_data();
    void defaultAndCancelKeys();
    void keyDownConsumes();
    void throwingHandlerIsReported();
    void showModalEndsWhenHidden();
    void closingWaitsForTheBox();
    void endedJustBeforeABoxWaitsForIt();
    void singleWindowClosedDuringAWait();
    void nestedShowModalOfOneWindow();
    void toolbarSitsAboveContent();
    void tabPanelPagesUseContentCoordinates();
    void mouseAndFocusEvents();
    void sheetIsModalOnItsParent();
    void cancelCloseKeepsWindow();
    void hiddenWindowResizedByCode();
    void droppedFilesReachTheWindow_data();
    void droppedFilesReachTheWindow();
    void contextualMenuIsBuiltAfreshEachTime();
    void contextualMenuOfAClosedWindow();
    void openWindowsByIndex();
    void frameFitted_data();
    void frameFitted();
    void placedFrameLiesOnTheScreen();
    void menuBarIsDeclaredPerWindow();
};

void TstWindow::cleanup()
{
    Guard::setUnhandledExceptionHandler({});
}

void TstWindow::placementFollowsEdges_data()
{
    QTest::addColumn<unsigned>("edges");
    QTest::addColumn<QRect>("expected"); // for a control at 50,40 100x30, window 400x300 -> 500x360

    QTest::newRow("L+T fixed") << (Edge::L | Edge::T) << QRect(50, 40, 100, 30);
    QTest::newRow("none fixed") << 0u << QRect(50, 40, 100, 30);
    QTest::newRow("L+R grows") << (Edge::L | Edge::R) << QRect(50, 40, 200, 30);
    QTest::newRow("only R moves") << Edge::R << QRect(150, 40, 100, 30);
    QTest::newRow("T+B grows") << (Edge::T | Edge::B) << QRect(50, 40, 100, 90);
    QTest::newRow("only B moves") << Edge::B << QRect(50, 100, 100, 30);
    QTest::newRow("R+B moves") << (Edge::R | Edge::B) << QRect(150, 100, 100, 30);
    QTest::newRow("all grows") << Edge::All << QRect(50, 40, 200, 90);
}

void TstWindow::placementFollowsEdges()
{
    QFETCH(unsigned, edges);
    QFETCH(QRect, expected);

    auto* w = new KWindow;
    w->applyProperties({.title = QStringLiteral("t"), .width = 400, .height = 300});
    w->buildControls({{"C", Kind::Rectangle, 50, 40, 100, 30, edges}});
    w->openWindow();
    w->show();
    QWidget* c = w->findControl(QStringLiteral("C"));
    QVERIFY(c);

    w->setContentSize(500, 360);
    QCOMPARE(w->contentSize(), QSize(500, 360));
    QCOMPARE(w->boundsOf(c), expected);
    QCOMPARE(c->geometry(), expected);

    // A resize by the user (not through setContentSize) follows the same rule,
    // and going back restores the layout.
    w->resize(400, 300);
    QTRY_COMPARE(w->contentSize(), QSize(400, 300));
    QCOMPARE(c->geometry(), QRect(50, 40, 100, 30));
    delete w;
}

void TstWindow::promptWidensKeepingButtonsRight()
{
    auto* w = new PromptLike;
    w->show();
    w->setContentSize(600, 300); // the height cannot change
    QCOMPARE(w->contentSize(), QSize(600, 127));
    QCOMPARE(w->OK()->bounds().right() + 1, 600 - 24);
    QCOMPARE(w->Cancel()->bounds().right() + 1, 600 - 105);
    QCOMPARE(w->Prompt()->bounds().width(), 472);
    QCOMPARE(w->EditField1()->bounds().width(), 472);
    QCOMPARE(w->control<Canvas>(QStringLiteral("Canvas1"))->bounds(), QRect(24, 15, 64, 64));
    delete w;
}

void TstWindow::pageControlsUseContentCoordinates()
{
    // A page panel overhanging the content area by 10 on the left and top, as the
    // connection window's is; a control on its page is still given in content
    // coordinates.
    auto* w = new KWindow;
    w->applyProperties({.width = 620, .height = 400, .minWidth = 450, .minHeight = 100});
    w->buildControls({
        {"TabPanel1", Kind::PagePanel, -10, -10, 646, 415, Edge::All},
    });
    w->control<PagePanel>(QStringLiteral("TabPanel1"))->setPageCount(4);
    w->buildControls({
        {"PushButton2", Kind::PushButton, 531, 360, 69, 20, Edge::R | Edge::B, {"TabPanel1", 1}},
        {"Channels", Kind::TextArea, -1, 48, 622, 297, Edge::All, {"TabPanel1", 1}},
    });
    w->openWindow();
    w->show();
    auto* reload = w->control<PushButton>(QStringLiteral("PushButton2"));
    auto* panel = w->control<PagePanel>(QStringLiteral("TabPanel1"));
    QCOMPARE(reload->parentWidget(), panel->page(1));
    QCOMPARE(reload->geometry(), QRect(541, 370, 69, 20)); // inside the page
    w->setContentSize(800, 500);
    QCOMPARE(reload->bounds().topLeft(), QPoint(711, 460));
    QCOMPARE(reload->mapTo(w->contentArea(), QPoint(0, 0)), QPoint(711, 460));
    QCOMPARE(w->control<TextArea>(QStringLiteral("Channels"))->bounds().size(), QSize(802, 397));
    delete w;
}

void TstWindow::sizeBelowZeroGrowsBack()
{
    // A list that is H - 103 high reaches zero and below at the smallest heights;
    // it shows as empty there and comes back to its size when the window grows.
    auto* w = new KWindow;
    w->applyProperties({.width = 620, .height = 400, .minWidth = 450, .minHeight = 100});
    w->buildControls({{"L", Kind::Rectangle, -1, 48, 622, 297, Edge::All}});
    w->show();
    QWidget* l = w->findControl(QStringLiteral("L"));
    w->setContentSize(620, 100);
    QCOMPARE(w->boundsOf(l).height(), -3);
    QCOMPARE(l->height(), 0);
    w->setContentSize(620, 400);
    QCOMPARE(l->geometry(), QRect(-1, 48, 622, 297));
    delete w;
}

void TstWindow::runtimeControlTakesCurrentSize()
{
    auto* w = new KWindow;
    w->applyProperties({.width = 620, .height = 400, .minWidth = 450, .minHeight = 100});
    w->openWindow();
    w->show();
    w->setContentSize(800, 500);
    int opens = 0;
    // A row written for the layout's size, added later: it lands where it would
    // have been had it been there from the start.
    auto* view =
        static_cast<TextArea*>(w->addControl({"ChannelField", Kind::TextArea, 149, 30, 472, 340, Edge::All, {}, 1}));
    QVERIFY(view);
    view->Open = [&](TextArea&) { ++opens; };
    QCOMPARE(view->bounds(), QRect(149, 30, 652, 440));
    view->setBounds(QRect(149, 24, 800 - 148, 500 - 60));
    w->setContentSize(900, 500);
    QCOMPARE(view->bounds(), QRect(149, 24, 752, 440));
    QCOMPARE(w->control<TextArea>(QStringLiteral("ChannelField"), 1), view);
    // Added after opening: Open is raised at once (the handler above was bound
    // too late for it, so bind before adding to see it).
    QCOMPARE(opens, 0);
    auto* later = new Label;
    later->Open = [&](Label&) { ++opens; };
    w->placeControl(later, QStringLiteral("Late"), QRect(0, 0, 10, 10));
    QCOMPARE(opens, 1);
    delete w;
}

void TstWindow::sizeLimits()
{
    auto* w = new KWindow;
    w->applyProperties({.width = 620, .height = 400, .minWidth = 450, .minHeight = 100});
    w->show();
    w->setContentSize(100, 50);
    QCOMPARE(w->contentSize(), QSize(450, 100));
    w->setContentSize(40000, 40000);
    QCOMPARE(w->contentSize(), QSize(32000, 32000));

    auto* fixed = new KWindow;
    fixed->applyProperties({.width = 340, .height = 127, .resizable = false});
    fixed->show();
    QCOMPARE(fixed->minimumSize(), fixed->maximumSize());
    QCOMPARE(fixed->contentArea()->size(), QSize(340, 127));
    delete w;
    delete fixed;
}

void TstWindow::accessorsByName()
{
    auto* w = new PromptLike;
    QVERIFY(w->OK());
    QCOMPARE(w->OK()->controlName(), QStringLiteral("PushButton1"));
    QCOMPARE(w->OK()->ownerWindow(), w);
    QCOMPARE(w->nameOf(w->Prompt()), QStringLiteral("Prompt"));
    // The wrong kind or an unknown name gives nothing, never a wrong object.
    QVERIFY(!w->control<Label>(QStringLiteral("PushButton1")));
    QVERIFY(!w->control<PushButton>(QStringLiteral("NoSuchControl")));
    QVERIFY(!w->control<PushButton>(QStringLiteral("pushbutton1")));

    // A control set: members by index, in index order.
    for (int i : {2, 0, 1})
        w->addControl({"Permission", Kind::RadioButton, 141, 54 + 22 * i, 195, 20, Edge::L | Edge::T, {}, i});
    const QList<QWidget*> set = w->controlSet(QStringLiteral("Permission"));
    QCOMPARE(set.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(set[i], w->findControl(QStringLiteral("Permission"), i));
        QCOMPARE(dynamic_cast<Control*>(set[i])->controlIndex(), i);
    }
    delete w;
}

void TstWindow::removedControlsLeaveRegistry()
{
    auto* w = new PromptLike;
    QPointer<Label> label = w->Prompt();
    w->removeControl(label);
    QVERIFY(!w->Prompt());
    QTRY_VERIFY(label.isNull());
    // A control deleted by other code is forgotten as well.
    delete w->EditField1();
    QVERIFY(!w->EditField1());
    QCOMPARE(w->controls().size(), 3);
    w->setContentSize(500, 127); // relayout over the remaining ones only
    delete w;
}

void TstWindow::openEventsInBuildOrder()
{
    QStringList order;
    bool inOpen = false;
    auto* w = new KWindow;
    w->buildControls({
        {"A", Kind::Label, 0, 0, 10, 10},
        {"B", Kind::TextArea, 0, 20, 10, 10},
        {"T", Kind::Toolbar, 0, 0, 0, 0},
    });
    w->control<Label>(QStringLiteral("A"))->Open = [&](Label&) { order << QStringLiteral("A"); };
    w->control<TextArea>(QStringLiteral("B"))->Open = [&](TextArea& t) {
        inOpen = t.InOpenEvent;
        order << QStringLiteral("B");
    };
    w->control<Toolbar>(QStringLiteral("T"))->Open = [&](Toolbar& t) {
        t.addButton(QStringLiteral("Console"));
        order << QStringLiteral("T");
    };
    w->Open = [&](KWindow&) { order << QStringLiteral("window"); };
    w->openWindow();
    w->openWindow(); // only once
    QCOMPARE(order, (QStringList{"A", "B", "T", "window"}));
    QVERIFY(inOpen);
    QVERIFY(!w->control<TextArea>(QStringLiteral("B"))->InOpenEvent);
    QCOMPARE(w->toolbar(), w->control<Toolbar>(QStringLiteral("T")));
    QCOMPARE(w->toolbar()->Count(), 1);
    delete w;
}

void TstWindow::defaultAndCancelKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("defaultEnabled");
    QTest::addColumn<int>("okPresses");
    QTest::addColumn<int>("cancelPresses");

    QTest::newRow("Return in a field") << "EditField1" << int(Qt::Key_Return) << true << 1 << 0;
    QTest::newRow("keypad Enter in a field") << "EditField1" << int(Qt::Key_Enter) << true << 1 << 0;
    QTest::newRow("Escape in a field") << "EditField1" << int(Qt::Key_Escape) << true << 0 << 1;
    QTest::newRow("Return on the cancel button") << "PushButton2" << int(Qt::Key_Return) << true << 0 << 1;
    QTest::newRow("Return in a one-line area") << "Line" << int(Qt::Key_Return) << true << 1 << 0;
    QTest::newRow("Return in a combo box") << "Combo" << int(Qt::Key_Return) << true << 1 << 0;
    QTest::newRow("Escape in a combo box") << "Combo" << int(Qt::Key_Escape) << true << 0 << 1;
    QTest::newRow("Return in a multi-line area") << "Area" << int(Qt::Key_Return) << true << 0 << 0;
    QTest::newRow("disabled default button") << "EditField1" << int(Qt::Key_Return) << false << 0 << 0;
}

void TstWindow::defaultAndCancelKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, defaultEnabled);
    QFETCH(int, okPresses);
    QFETCH(int, cancelPresses);

    auto* w = new PromptLike;
    w->buildControls({
        {"Line", Kind::TextArea, 104, 100, 100, 22},
        {"Area", Kind::TextArea, 104, 130, 100, 60},
        {"Combo", Kind::ComboBox, 220, 100, 100, 22},
    });
    w->control<TextArea>(QStringLiteral("Line"))->setMultiline(false);
    int ok = 0, cancel = 0;
    w->OK()->Action = [&](PushButton&) { ++ok; };
    w->Cancel()->Action = [&](PushButton&) { ++cancel; };
    w->OK()->setEnabled(defaultEnabled);
    w->setContentSize(428, 300);
    w->show();
    QWidget* target = w->findControl(focus);
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(ok, okPresses);
    QCOMPARE(cancel, cancelPresses);
    delete w;
}

void TstWindow::keyDownConsumes()
{
    auto* w = new PromptLike;
    w->show();
    QStringList seen;
    w->EditField1()->KeyDown = [&](TextField&, const QString& key) {
        seen << key;
        return key == QLatin1String(" "); // refuse blanks
    };
    int ok = 0;
    w->OK()->Action = [&](PushButton&) { ++ok; };
    QTest::keyClicks(w->EditField1(), QStringLiteral("a b"));
    QCOMPARE(w->EditField1()->text(), QStringLiteral("ab"));
    QTest::keyClick(w->EditField1(), Qt::Key_Left);
    QTest::keyClick(w->EditField1(), Qt::Key_A, Qt::ControlModifier); // a shortcut, not typing
    QTest::keyClick(w->EditField1(), Qt::Key_Return);
    QCOMPARE(seen, (QStringList{"a", " ", "b", QString(QChar(28)), "\r"}));
    QCOMPARE(ok, 1); // not consumed: the default button still answers
    delete w;
}

void TstWindow::throwingHandlerIsReported()
{
    QStringList reported;
    Guard::setUnhandledExceptionHandler([&](const QString& what) { reported << what; });
    auto* w = new PromptLike;
    w->OK()->Action = [](PushButton&) { throw std::runtime_error("boom"); };
    w->EditField1()->KeyDown = [](TextField&, const QString&) -> bool { throw std::runtime_error("key"); };
    w->OK()->click();
    QTest::keyClick(w->EditField1(), Qt::Key_X);
    QCOMPARE(reported, (QStringList{"boom", "key"}));
    QCOMPARE(w->EditField1()->text(), QStringLiteral("x")); // a throwing KeyDown does not eat the key
    delete w;
}

void TstWindow::showModalEndsWhenHidden()
{
    auto* w = new PromptLike;
    bool didit = false;
    w->OK()->Action = [&](PushButton&) {
        didit = true;
        w->hide();
    };
    QTimer::singleShot(0, w, [w] {
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowModality(), Qt::ApplicationModal); // a sheet without a parent
        QTest::keyClicks(w->EditField1(), QStringLiteral("nick"));
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
    });
    QVERIFY(w->showModal());
    QVERIFY(didit);
    QCOMPARE(w->EditField1()->text(), QStringLiteral("nick"));

    // Closing by the close button ends it too, and the window goes away.
    QPointer<PromptLike> second = new PromptLike;
    QTimer::singleShot(0, second, [&] { second->close(); });
    second->showModal();
    QTRY_VERIFY(second.isNull());
    delete w;
}

// A window closed or a control removed while a box waits (here a modal window)
// is closed at once, but deleted only once the box has returned: the code that
// waits may belong to it.
void TstWindow::closingWaitsForTheBox()
{
    QPointer<PromptLike> owner = new PromptLike;
    QPointer<PromptLike> other = new PromptLike;
    QPointer<PromptLike> box = new PromptLike;
    const auto cleanUp = qScopeGuard([&] {
        for (const QPointer<PromptLike>& w : {owner, other, box})
            delete w.data();
    });
    owner->show();
    QPointer<Label> control = owner->Prompt();
    other->show();
    bool aliveInside = false;
    QTimer::singleShot(0, box, [&] {
        owner->removeControl(control);
        other->close();
        // What a nested loop would run of the deletions posted so far.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveInside = control && other && other->isClosed() && !other->isVisible();
        box->hide();
    });
    QVERIFY(box->showModal());
    QVERIFY(aliveInside);
    QVERIFY(control && other); // still there in the code that waited
    QTRY_VERIFY(control.isNull() && other.isNull());
    QVERIFY(owner && !owner->Prompt());
}

// What was ended through the waiting rule just before a box opens, while its
// deletion has not run yet, is freed after the box and not inside it: Qt runs
// a deletion asked for before its event loop runs (at start-up), or from
// deeper inside an event's handler than the box, in the box's own loop.
void TstWindow::endedJustBeforeABoxWaitsForIt()
{
    QPointer<PromptLike> ended = new PromptLike;
    QPointer<PromptLike> box = new PromptLike;
    const auto cleanUp = qScopeGuard([&] {
        for (const QPointer<PromptLike>& w : {ended, box})
            delete w.data();
    });
    ended->show();
    ended->hide();
    Waiting::deleteLater(ended);
    bool aliveInside = false;
    QTimer::singleShot(100, box, [&] {
        aliveInside = !ended.isNull();
        box->hide();
    });
    QVERIFY(box->showModal());
    QVERIFY(aliveInside);
    QVERIFY(ended); // still there in the code that waited
    QTRY_VERIFY(ended.isNull());
}

// A single window closed while a box waits is gone for the user, though its
// deletion is held: asking for the window then makes a new one, which stays.
void TstWindow::singleWindowClosedDuringAWait()
{
    QPointer<SoloWindow> first = SoloWindow::instance();
    QPointer<PromptLike> box = new PromptLike;
    QPointer<SoloWindow> second;
    const auto cleanUp = qScopeGuard([&] {
        for (KWindow* w : {static_cast<KWindow*>(first.data()), static_cast<KWindow*>(second.data()),
                           static_cast<KWindow*>(box.data())})
            delete w;
    });
    QVERIFY(first && first->isVisible());
    QTimer::singleShot(0, box, [&] {
        first->close();
        second = SoloWindow::instance();
        box->hide();
    });
    QVERIFY(box->showModal());
    QVERIFY(second);
    QVERIFY(second != first);
    QVERIFY(SoloWindow::exists());
    QTRY_VERIFY(first.isNull());
    QVERIFY(second && second->isVisible() && !second->isClosed());
    QCOMPARE(SoloWindow::instance(), second.data());
}

// A window shown modally again while it already waits modally (the update
// check opened while the updates window waits): each wait returns once the
// window is hidden, the outer one too.
void TstWindow::nestedShowModalOfOneWindow()
{
    QPointer<PromptLike> w = new PromptLike;
    const auto cleanUp = qScopeGuard([&] { delete w.data(); });
    bool innerReturned = false;
    QTimer::singleShot(0, w, [&] {
        QTimer::singleShot(0, w, [&] { w->hide(); });
        innerReturned = w->showModal();
    });
    QVERIFY(w->showModal());
    QVERIFY(innerReturned);
    QVERIFY(!w->isVisible());
}

void TstWindow::toolbarSitsAboveContent()
{
    auto* w = new KWindow;
    w->applyProperties({.width = 427, .height = 300, .minWidth = 200, .minHeight = 150});
    w->buildControls({{"chat", Kind::TextArea, -1, -1, 429, 260, Edge::All}, {"Toolbar1", Kind::Toolbar, 0, 0, 0, 0}});
    // The toolbar is filled when it opens, with pictures that make it taller.
    QPixmap icon(64, 64);
    icon.fill(Qt::red);
    w->control<Toolbar>(QStringLiteral("Toolbar1"))->Open = [&](Toolbar& t) {
        t.addButton(QStringLiteral("Whois"), QIcon(icon));
        t.addFlexibleSpace();
        t.addButton(QStringLiteral("Disconnect"), QIcon(icon));
    };
    w->openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    Toolbar* bar = w->toolbar();
    QVERIFY(bar->height() >= 32);
    QTRY_COMPARE(w->contentOrigin().y(), bar->geometry().bottom() + 1);
    QCOMPARE(w->contentArea()->size(), QSize(427, 300));
    QCOMPARE(w->height(), 300 + w->contentOrigin().y());
    QCOMPARE(w->control<TextArea>(QStringLiteral("chat"))->bounds(), QRect(-1, -1, 429, 260));
    // The flexible space pushes the last button to the right end.
    QWidget* last = bar->widgetForAction(bar->item(2)->action());
    QVERIFY(last->geometry().right() > 427 - 80);
    delete w;
}

void TstWindow::tabPanelPagesUseContentCoordinates()
{
    // A tab panel lays its pages out below its tabs; controls on a page are still
    // placed by content coordinates, also on a page first shown later.
    auto* w = new KWindow;
    w->applyProperties({.title = QStringLiteral("Preferences"), .width = 436, .height = 261, .resizable = false});
    auto* tabs = static_cast<TabPanel*>(w->addControl({"TabPanel1", Kind::TabPanel, -2, 10, 440, 253}));
    tabs->setTabs({QStringLiteral("Identity"), QStringLiteral("Chatting")});
    w->buildControls({
        {"NickField", Kind::TextField, 141, 53, 240, 22, Edge::L | Edge::T, {"TabPanel1", 0}},
        {"CheckBox3", Kind::CheckBox, 141, 54, 257, 20, Edge::L | Edge::T, {"TabPanel1", 1}},
    });
    w->openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget* nick = w->findControl(QStringLiteral("NickField"));
    QTRY_COMPARE(nick->mapTo(w->contentArea(), QPoint(0, 0)), QPoint(141, 53));
    tabs->setValue(1);
    QWidget* box = w->findControl(QStringLiteral("CheckBox3"));
    QTRY_COMPARE(box->mapTo(w->contentArea(), QPoint(0, 0)), QPoint(141, 54));
    QCOMPARE(box->size(), QSize(257, 20));
    delete w;
}

void TstWindow::mouseAndFocusEvents()
{
    auto* w = new PromptLike;
    w->buildControls({{"Label1", Kind::Label, 20, 100, 200, 16}, {"Notes", Kind::TextArea, 240, 100, 150, 20}});
    w->setContentSize(428, 127);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QList<QPoint> labelDowns, areaDowns, windowDowns;
    auto* label = w->control<Label>(QStringLiteral("Label1"));
    label->setText(QStringLiteral("A clickable credit line"));
    label->MouseDown = [&](Label&, int x, int y) {
        labelDowns << QPoint(x, y);
        return false;
    };
    auto* notes = w->control<TextArea>(QStringLiteral("Notes"));
    notes->MouseDown = [&](TextArea&, int x, int y) {
        areaDowns << QPoint(x, y);
        return true; // consumed
    };
    w->MouseDown = [&](KWindow&, int x, int y) {
        windowDowns << QPoint(x, y);
        return false;
    };
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(7, 5));
    QCOMPARE(labelDowns, QList<QPoint>{QPoint(7, 5)});
    QVERIFY(windowDowns.isEmpty()); // a click on a control is not the window's
    // Clicks in a scrolling control arrive in the control's coordinates.
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, QPoint(4, 3));
    QCOMPARE(areaDowns, QList<QPoint>{notes->viewport()->mapTo(notes, QPoint(4, 3))});
    QTest::mouseClick(w->contentArea(), Qt::LeftButton, {}, QPoint(5, 120));
    QCOMPARE(windowDowns, QList<QPoint>{QPoint(5, 120)});

    // The field that gives the focus straight back when it loses it.
    int lost = 0, got = 0;
    TextField* field = w->EditField1();
    field->GotFocus = [&](TextField&) { ++got; };
    field->LostFocus = [&](TextField& f) {
        ++lost;
        f.setFocus();
    };
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(got, 1);
    QTest::keyClick(field, Qt::Key_Tab);
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(lost, 1);
    QCOMPARE(got, 2);
    delete w;
}

void TstWindow::sheetIsModalOnItsParent()
{
    auto* parent = new KWindow;
    parent->applyProperties({.title = QStringLiteral("Networks"), .width = 479, .height = 402});
    parent->show();
    auto* sheet = new KWindow(parent);
    sheet->applyProperties(
        {.frame = KWindow::Frame::Sheet, .width = 350, .height = 532, .minWidth = 350, .minHeight = 419});
    QVERIFY(sheet->isWindow());
    QTimer::singleShot(0, sheet, [sheet] {
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        sheet->close();
    });
    sheet->showModal();
    delete parent;
}

void TstWindow::cancelCloseKeepsWindow()
{
    QPointer<KWindow> w = new KWindow;
    int closes = 0;
    bool refuse = true;
    w->CancelClose = [&](KWindow&) { return refuse; };
    w->Close = [&](KWindow&) { ++closes; };
    w->show();
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    refuse = false;
    QVERIFY(w->close());
    QCOMPARE(closes, 1);
    QTRY_VERIFY(w.isNull()); // a closed window is gone
}

void TstWindow::hiddenWindowResizedByCode()
{
    // A connection window is hidden right after it is made and its saved frame
    // is restored before it is shown: its controls must follow at once.
    auto* w = new KWindow;
    w->applyProperties({.width = 620, .height = 400, .minWidth = 450, .minHeight = 100});
    w->buildControls({{"PushButton2", Kind::PushButton, 531, 360, 69, 20, Edge::R | Edge::B}});
    w->openWindow();
    int resized = 0;
    w->Resized = [&](KWindow&) { ++resized; };
    w->setContentBounds(QRect(40, 50, 800, 500));
    QCOMPARE(w->control<PushButton>(QStringLiteral("PushButton2"))->geometry().topLeft(), QPoint(711, 460));
    QCOMPARE(w->contentBounds(), QRect(40, 50, 800, 500));
    QCOMPARE(resized, 1);
    w->show();
    QCOMPARE(w->control<PushButton>(QStringLiteral("PushButton2"))->geometry().topLeft(), QPoint(711, 460));
    QCOMPARE(resized, 1);
    delete w;
}

void TstWindow::droppedFilesReachTheWindow_data()
{
    QTest::addColumn<bool>("onTextArea");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // empty: the drop is refused
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a file.bin"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"));
    const QUrl web(QStringLiteral("https://example.org/x"));
    QTest::newRow("one file") << false << QList<QUrl>{a} << QString() << QStringList{"/tmp/a file.bin"};
    QTest::newRow("two files, in order") << false << QList<QUrl>{a, b} << QString()
                                         << QStringList{"/tmp/a file.bin", "/tmp/b.txt"};
    QTest::newRow("web address only") << false << QList<QUrl>{web} << QString() << QStringList{};
    QTest::newRow("web address and file") << false << QList<QUrl>{web, b} << QString() << QStringList{"/tmp/b.txt"};
    QTest::newRow("plain text") << false << QList<QUrl>{} << "text" << QStringList{};
    QTest::newRow("file onto a text area") << true << QList<QUrl>{a} << QString() << QStringList{"/tmp/a file.bin"};
}

void TstWindow::droppedFilesReachTheWindow()
{
    QFETCH(bool, onTextArea);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    KWindow w;
    w.applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    w.buildControls({{"chat", Kind::TextArea, 10, 10, 200, 100, Edge::All}});
    w.openWindow();
    w.setAcceptFileDrops(true);
    w.show();
    QList<QStringList> drops;
    w.DropObject = [&](KWindow&, const QStringList& files) { drops << files; };

    QMimeData mime;
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    auto* area = w.control<TextArea>(QStringLiteral("chat"));
    QWidget* target = onTextArea ? area->viewport() : static_cast<QWidget*>(&w);
    const QPoint at = onTextArea ? QPoint(20, 20) : QPoint(250, 150);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), !expected.isEmpty());
    if (expected.isEmpty())
        return;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(drops, QList<QStringList>{expected});
    QCOMPARE(area->Text(), QString()); // nothing went into the text
}

void TstWindow::contextualMenuIsBuiltAfreshEachTime()
{
    KWindow w;
    w.applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    w.openWindow();
    w.show();
    int builds = 0;
    int notEmpty = 0;
    bool add = true;
    QStringList shown;
    QStringList chosen;
    w.ConstructContextualMenu = [&](KWindow&, QMenu& base, int, int) {
        ++builds;
        // Each right-click starts from an empty base menu.
        notEmpty += !base.isEmpty();
        if (add) {
            base.addAction(QStringLiteral("Enter \"DIR\""));
            base.addAction(QStringLiteral("-"));
            base.addAction(QStringLiteral("List current directory"));
        }
        return true;
    };
    w.ContextualMenuAction = [&](KWindow&, QAction& item) {
        chosen << item.text();
        return true;
    };
    auto rightClick = [&] {
        shown.clear();
        // Bound to the window: a click that shows no menu leaves it pending.
        QTimer::singleShot(0, &w, [&] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : m->actions())
                    shown << (a->isSeparator() ? QStringLiteral("--") : a->text());
                QTest::keyClick(m, Qt::Key_Down);
                QTest::keyClick(m, Qt::Key_Return);
            }
        });
        QContextMenuEvent ce(QContextMenuEvent::Mouse, QPoint(50, 60), w.mapToGlobal(QPoint(50, 60)));
        QApplication::sendEvent(&w, &ce);
    };
    rightClick();
    rightClick();
    QCOMPARE(builds, 2);
    QCOMPARE(notEmpty, 0);
    QCOMPARE(shown, (QStringList{"Enter \"DIR\"", "--", "List current directory"}));
    QCOMPARE(chosen, (QStringList{"Enter \"DIR\"", "Enter \"DIR\""}));
    // Taken but nothing added: no menu, no choice.
    add = false;
    rightClick();
    QCOMPARE(builds, 3);
    QVERIFY(shown.isEmpty());
    QCOMPARE(chosen.size(), 2);
}

// A window closed while its context menu is up (a line from the server, a
// close from elsewhere) takes no command from the entry chosen as it goes.
void TstWindow::contextualMenuOfAClosedWindow()
{
    QPointer<KWindow> w = new KWindow;
    const auto cleanUp = qScopeGuard([&] { delete w.data(); });
    w->applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    w->openWindow();
    w->show();
    w->ConstructContextualMenu = [&](KWindow&, QMenu& base, int, int) {
        base.addAction(QStringLiteral("Kick"));
        return true;
    };
    QStringList chosen;
    w->ContextualMenuAction = [&](KWindow&, QAction& item) {
        chosen << item.text();
        return true;
    };
    QVERIFY(TestSupport::chooseFromMenuOfClosedWindow(w, QPoint(50, 60), w));
    QVERIFY(chosen.isEmpty());
    QTRY_VERIFY(w.isNull());
}

void TstWindow::openWindowsByIndex()
{
    const int before = Windows::WindowCount();
    QPointer<KWindow> a = new KWindow;
    QPointer<KWindow> b = new KWindow;
    QCOMPARE(Windows::WindowCount(), before + 2);
    QCOMPARE(Windows::Window(0), b.data()); // the newest first
    QCOMPARE(Windows::Window(1), a.data());
    QCOMPARE(Windows::Window(-1), nullptr);
    QCOMPARE(Windows::Window(Windows::WindowCount()), nullptr);

    // Activation brings a window to the front of the list.
    a->show();
    b->show();
    QApplication::setActiveWindow(a);
    QTRY_COMPARE(Windows::Window(0), a.data());
    QCOMPARE(Windows::Window(1), b.data());

    // Hidden is still open; a refused close keeps it; while closing it still counts.
    a->hide();
    QCOMPARE(Windows::WindowCount(), before + 2);
    b->CancelClose = [](KWindow&) { return true; };
    QVERIFY(!b->close());
    QCOMPARE(Windows::WindowCount(), before + 2);
    int countWhileClosing = -1;
    b->CancelClose = {};
    b->Close = [&](KWindow&) { countWhileClosing = Windows::WindowCount(); };
    QVERIFY(b->close());
    QCOMPARE(countWhileClosing, before + 2);
    QCOMPARE(Windows::WindowCount(), before + 1);
    QCOMPARE(Windows::Window(0), a.data());
    delete a.data();
    QCOMPARE(Windows::WindowCount(), before);
    QTRY_VERIFY(b.isNull());
}

void TstWindow::frameFitted_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("expected");
    // In an area of 1000 x 700 at the origin.
    QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << QPoint(100, 100);
    QTest::newRow("below the bottom") << QRect(20, 560, 400, 197) << QPoint(20, 503);
    QTest::newRow("past the right") << QRect(900, 50, 300, 200) << QPoint(700, 50);
    QTest::newRow("above and left") << QRect(-30, -10, 300, 200) << QPoint(0, 0);
    QTest::newRow("larger keeps the title bar on") << QRect(-50, -50, 1200, 900) << QPoint(0, 0);
}

void TstWindow::frameFitted()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, expected);
    QCOMPARE(Placement::fitted(frame, QRect(0, 0, 1000, 700)), expected);
    QCOMPARE(Placement::fitted(frame.translated(1440, 20), QRect(1440, 20, 1000, 700)), expected + QPoint(1440, 20));
}

// A window placed with its bottom edge on the bottom of the screen, as the
// file-transfers window is: the frame, title bar included, lies on the screen,
// by the assumed frame while hidden and by the real one once shown.
void TstWindow::placedFrameLiesOnTheScreen()
{
    Placement::setAssumedFrameMargins(QMargins(4, 30, 4, 4));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    auto* w = new KWindow;
    w->setContentSize(400, 157);
    const Placement::Rule bottomLeft = [](const QRect&, const QRect& area, const QSize& frame) {
        return QPoint(area.left() + 20, area.bottom() + 1 - frame.height());
    };
    Placement::place(w, bottomLeft);
    QCOMPARE(Placement::frameRect(w), QRect(available.left() + 20, available.bottom() + 1 - 191, 408, 191));
    QVERIFY(available.contains(Placement::frameRect(w)));

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(Placement::frameRect(w).bottom(), available.bottom());
    QVERIFY(available.contains(Placement::frameRect(w)));
    delete w;
}

// A window declares whether it carries the menu bar. One that does keeps its
// content size below the bar; one that does not still answers the menus'
// shortcuts.
void TstWindow::menuBarIsDeclaredPerWindow()
{
    Menus& menus = Menus::instance();
    if (!menus.menu(QStringLiteral("WinTestMenu")))
        menus.addMenu(QStringLiteral("WinTestMenu"), QStringLiteral("File"));
    MenuItem* close = menus.item(QStringLiteral("WinTestClose"));
    if (!close)
        close = menus.addItem(QStringLiteral("WinTestMenu"), QStringLiteral("WinTestClose"), QStringLiteral("Close"),
                              QStringLiteral("Cmd+W"), true);

    KWindow document;
    document.applyProperties({.width = 500, .height = 300, .menuBar = true});
    QVERIFY(document.carriesMenuBar());
    QVERIFY(document.menuBar());
    QCOMPARE(document.contentSize(), QSize(500, 300));
    QCOMPARE(document.contentArea()->geometry(), QRect(0, document.menuBar()->sizeHint().height(), 500, 300));
    document.setCarriesMenuBar(false);
    QTRY_VERIFY(!document.menuBar());
    QCOMPARE(document.size(), QSize(500, 300));

    QPointer<KWindow> small = new KWindow;
    small->applyProperties({.width = 284, .height = 188});
    QVERIFY(!small->menuBar());
    int closes = 0;
    menus.bind(small, QStringLiteral("WinTestClose"), [&] {
        ++closes;
        return true;
    });
    small->show();
    QVERIFY(small->actions().contains(close));
    small->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(small));
    QTest::keyClick(small, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(closes, 1);
    QCOMPARE(small->size(), QSize(284, 188));
    delete small.data();
}

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
