// The connection window's layout: every control's place at the design size and
// after resizing, the size limits, and the room page's chat views, topic bar and
// member-list scroll bar.

#include "chat/extendedfield.h"
#include "chat/mircstatictext.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "platform/controls.h"
#include "platform/toolbar.h"
#include "support/fakedialogs.h"

#include <QPointer>
#include <QTest>
#include <QToolButton>

// A QtTest suite that checks the connection window's layout. init builds a fresh FakeDialogs and
// IRCWindow for each test function, and cleanup deletes them again. The data-driven tests resize
// the window with setContentSize. They then compare the window's recorded bounds for a control
// (boundsOf) with the widget's real position inside contentArea. The toolbar and transcript tests
// first show the window and wait until it is exposed, so that the toolbar and the room views are
// laid out at real geometry before anything is measured.
class TestIRCWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The fake dialogs are created before the window and destroyed after it, so they outlive
        // each test's window.
        dialogs = std::make_unique<FakeDialogs>();
        window = new IRCWindow;
    }
    void cleanup()
    {
        // window is a QPointer, so if the window was already destroyed, data() is null and the
        // delete does nothing.
        delete window.data();
        dialogs.reset();
    }

    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("bounds");
        // Going from the design size to the big one adds 180 in width and 100 in height.
        // Right-anchored controls such as PushButton4 move by exactly that (390,360 to 570,460),
        // and stretching ones grow by it (Channels 622x297 to 802x397).
        const QSize design(620, 400);
        const QSize big(800, 500);
        const struct
        {
            const char* name;
            QRect at620;
            QRect at800;
        } rows[] = {
            {"TabPanel1", {-10, -10, 646, 415}, {-10, -10, 826, 515}},
            {"ChannelsInfo", {20, 14, 365, 20}, {20, 14, 545, 20}},
            {"Channels", {-1, 48, 622, 297}, {-1, 48, 802, 397}},
            {"PushButton4", {390, 360, 129, 20}, {570, 460, 129, 20}},
            {"EditField1", {149, 365, 471, 35}, {149, 465, 651, 35}},
            {"StaticText1", {400, 14, 38, 22}, {580, 14, 38, 22}},
            {"EditField2", {450, 14, 150, 22}, {630, 14, 150, 22}},
            {"NumChannels", {20, 360, 358, 20}, {20, 460, 538, 20}},
            {"EditField3", {-1, -1, 622, 370}, {-1, -1, 802, 470}},
            {"topictext", {156, 5, 459, 13}, {156, 5, 639, 13}},
            {"PushButton2", {531, 360, 69, 20}, {711, 460, 69, 20}},
            {"TextField1", {6, 374, 608, 20}, {6, 474, 788, 20}},
            {"BevelButton3", {35, 370, 24, 24}, {35, 470, 24, 24}},
            {"BevelButton2", {5, 370, 24, 24}, {5, 470, 24, 24}},
            {"ListBox1", {-1, -1, 150, 366}, {-1, -1, 150, 466}},
            {"ChannelField", {149, 30, 472, 340}, {149, 30, 652, 440}},
            {"BevelButton6", {65, 370, 24, 24}, {65, 470, 24, 24}},
            {"Rectangle1", {149, 23, 490, 1}, {149, 23, 670, 1}},
            {"Rectangle3", {148, 350, 1, 60}, {148, 450, 1, 60}},
            {"Rectangle2", {-7, 364, 650, 1}, {-7, 464, 830, 1}},
        };
        // Each control gives two rows, named after the control and the size, for example
        // "PushButton4 800x500".
        for (const auto& r : rows) {
            QTest::addRow("%s 620x400", r.name) << design << r.name << r.at620;
            QTest::addRow("%s 800x500", r.name) << big << r.name << r.at800;
        }
    }
    void geometry()
    {
        QFETCH(QSize, size);
        QFETCH(QString, control);
        QFETCH(QRect, bounds);
        window->setContentSize(size.width(), size.height());
        QCOMPARE(window->contentSize(), size);
        // ChannelField is a set of controls, so index 0 picks the first view; every other control
        // is looked up with -1.
        QWidget* w = window->findControl(control, control == "ChannelField" ? 0 : -1);
        QVERIFY(w);
        QCOMPARE(window->boundsOf(w), bounds);
        // The widget really stands there (controls on pages included).
        if (control != "TabPanel1") {
            // A matching boundsOf is not enough: the widget's actual position, mapped into
            // contentArea, must give the same rectangle.
            const QPoint at = w->mapTo(window->contentArea(), QPoint(0, 0));
            QCOMPARE(QRect(at, w->size()), bounds);
        }
    }

    void sizeLimits()
    {
        // Each dimension is clamped on its own: 300x50 is raised to the 450x100 minimum, and
        // 40000x40000 is cut to the 32000x32000 maximum.
        window->setContentSize(300, 50);
        QCOMPARE(window->contentSize(), QSize(450, 100));
        window->setContentSize(40000, 40000);
        QCOMPARE(window->contentSize(), QSize(32000, 32000));
        // At the smallest size every control of the room and console pages keeps a
        // positive size; the channel list may shrink to nothing.
        window->setContentSize(450, 100);
        for (QWidget* w : window->controls()) {
            const QString name = window->nameOf(w);
            // Channels may collapse at the minimum size and IRCToolbar is not checked, so both are
            // skipped.
            if (name == "Channels" || name == "IRCToolbar")
                continue;
            QVERIFY2(window->boundsOf(w).width() > 0 && window->boundsOf(w).height() > 0, qPrintable(name));
        }
    }

    // At the smallest width with four or more rooms, the room buttons give up
    // their room (the rest behind the strip's own arrow) and Console, Channels
    // and Leave stay in view; at a wide size every room button shows.
    void leaveStaysInView_data()
    {
        QTest::addColumn<int>("rooms");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("4 rooms, smallest width") << 4 << 450 << true;
        QTest::newRow("5 rooms, smallest width") << 5 << 450 << true;
        QTest::newRow("12 rooms, smallest width") << 12 << 450 << true;
        QTest::newRow("2 rooms, wide") << 2 << 900 << false;
    }
    void leaveStaysInView()
    {
        QFETCH(int, rooms);
        QFETCH(int, width);
        QFETCH(bool, overflow);
        // Names as long as those of a real network's rooms, so that four of
        // them pass the smallest width whichever sans-serif font the system
        // has (a narrow one fits four short names).
        const QString roomName = QStringLiteral("#kavo-room-%1");
        // The window is shown and exposed before rooms are added, so the toolbar has a real width
        // when it places the room buttons.
        window->setContentSize(width, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (int i = 1; i <= rooms; ++i)
            window->GetChatRoom(roomName.arg(i));
        Toolbar* bar = window->IRCToolbar();
        // This waits until Leave has a widget in the bar, and then pauses briefly so that pending
        // layout can finish before anything is measured.
        QTRY_VERIFY(bar->widgetForAction(window->LeaveButton->action()));
        QTest::qWait(50);
        // A button counts as shown only if it has a holder, its widget is visible, and the
        // widget's rectangle, mapped into the bar, lies wholly inside the bar. A button clipped at
        // the edge therefore fails.
        const auto shownInBar = [&](ToolButton* b) {
            QWidget* w = b->holder() ? b->holder()->widgetForAction(b->action()) : nullptr;
            if (!w || !w->isVisible())
                return false;
            const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
            return bar->rect().contains(r);
        };
        for (ToolButton* b : {window->ConsoleButton.data(), window->ChannelsButton.data(), window->LeaveButton.data()})
            QVERIFY2(shownInBar(b), qPrintable(b->Caption()));
        // The toolbar itself never runs out of room.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly))
            QVERIFY(!arrow->isVisible());
        int roomsShown = 0;
        for (int i = 1; i <= rooms; ++i)
            roomsShown += shownInBar(bar->itemNamed(roomName.arg(i)));
        QVERIFY(roomsShown >= 1);
        // With 4 rooms at width 450, fewer than 4 must be shown while at least one stays; with 2
        // rooms at 900, both must be shown.
        QCOMPARE(roomsShown < rooms, overflow);
        QToolBar* strip = bar->middleStrip();
        QVERIFY(strip);
        bool stripArrow = false;
        // This search is recursive, unlike the bar-level one, so any extension arrow inside the
        // strip is found.
        for (QToolButton* arrow : strip->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            stripArrow = stripArrow || arrow->isVisible();
        QCOMPARE(stripArrow, overflow);
        // A room behind the arrow is still shown by its button.
        QVERIFY(bar->click(roomName.arg(rooms)));
        QCOMPARE(window->Visibleroom, roomName.arg(rooms));
    }

    void initialState()
    {
        QCOMPARE(window->Title(), QStringLiteral("Brackenhollows IRC"));
        QCOMPARE(window->TabPanel1()->Value(), 0);
        QCOMPARE(window->TabPanel1()->PanelCount(), 4);
        QCOMPARE(window->Channels()->Heading(1), QStringLiteral(" #"));
        // The three column widths add up to 622 (100+31+491), the Channels list's width at the
        // design size.
        QCOMPARE(window->Channels()->ColumnWidths(), QStringLiteral("100,31,491"));
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("Press \"Reload\" to load the channels list."));
        QCOMPARE(window->PushButton2()->text(), QStringLiteral("Reload"));
        QCOMPARE(window->PushButton4()->text(), QStringLiteral("Other Channel..."));
        QVERIFY(!window->EditField2()->isEnabled());
        for (BevelButton* b : {window->BevelButton2(), window->BevelButton3(), window->BevelButton6()})
            QVERIFY(!b->isEnabled());
        // The first chat view already exists at start but is hidden, and unlike the two edit
        // fields it is styled.
        QVERIFY(window->ChannelField(0)->isHidden());
        QVERIFY(!window->EditField3()->isStyled());
        QVERIFY(!window->EditField1()->isStyled());
        QVERIFY(window->ChannelField(0)->isStyled());
    }

    // A new chat view fills the room page at the window's size, hidden.
    void newChannelField_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("bounds");
        // The new view's width is the window width minus 148 (620-148=472). Its bottom is 39 above
        // the window's bottom (30+331=361=400-39), which differs from ChannelField(0)'s 370.
        QTest::newRow("620x400") << QSize(620, 400) << QRect(149, 30, 472, 331);
        QTest::newRow("800x500") << QSize(800, 500) << QRect(149, 30, 652, 431);
    }
    void newChannelField()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, bounds);
        window->setContentSize(size.width(), size.height());
        ExtendedField* view = window->NewChannelField();
        QCOMPARE(window->boundsOf(view), bounds);
        QVERIFY(view->isHidden());
        QVERIFY(view->isStyled() && view->isReadOnly());
        // The set now holds the original view at index 0 and the new one at index 1.
        QCOMPARE(window->controlSet("ChannelField").size(), 2);
        QCOMPARE(window->ChannelField(1), view);
    }

    // SetTopic places the view under the topic bar or, without a topic, at the
    // top; either way it ends just above the input line.
    void setTopic_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("barShown");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("height");
        // With a topic the view starts at 24 and ends 36 above the bottom (24+340=364=400-36);
        // without one it starts at -1 and ends at the same place (-1+365=364).
        QTest::newRow("topic") << QSize(620, 400) << "Welcome" << true << 24 << 340;
        QTest::newRow("topic 800x500") << QSize(800, 500) << "Welcome" << true << 24 << 440;
        QTest::newRow("none") << QSize(620, 400) << "" << false << -1 << 365;
        // A topic of blanks only hides the bar just as an empty one does, while a topic with inner
        // and outer blanks is shown exactly as given.
        QTest::newRow("blanks only") << QSize(800, 500) << "   " << false << -1 << 465;
        QTest::newRow("blanks kept") << QSize(620, 400) << "  two  words " << true << 24 << 340;
        // The literal is split so that the 4 is not read as part of the \x03 hex escape, which
        // would otherwise become \x034.
        QTest::newRow("mIRC codes") << QSize(620, 400)
                                    << "\x03"
                                       "4red\x02 bold"
                                    << true << 24 << 340;
    }
    void setTopic()
    {
        QFETCH(QSize, size);
        QFETCH(QString, topic);
        QFETCH(bool, barShown);
        QFETCH(int, top);
        QFETCH(int, height);
        window->setContentSize(size.width(), size.height());
        // The bar is preset to "earlier" so that a topic which hides the bar can be shown to leave
        // the old text alone.
        window->topictext()->setText(QStringLiteral("earlier"));
        ExtendedField* view = window->NewChannelField();
        window->SetTopic(topic, view);
        QCOMPARE(window->boundsOf(view).top(), top);
        QCOMPARE(window->boundsOf(view).height(), height);
        QCOMPARE(window->boundsOf(view).top() + window->boundsOf(view).height(), size.height() - 36);
        QCOMPARE(!window->topictext()->isHidden(), barShown);
        QCOMPARE(!window->Rectangle1()->isHidden(), barShown);
        QCOMPARE(window->topictext()->Text(), barShown ? topic : QStringLiteral("earlier"));
    }

    // A short window's transcript is only a few lines tall and places its
    // lines itself; the box stays the layout's whatever sets it, topic after
    // topic and room after room, and when the window is tall again.
    void shortTranscriptKeepsTheLayoutsBox_data()
    {
        QTest::addColumn<int>("height");
        // Eleven heights, from 100 to 150 in steps of 5.
        for (int height = 100; height <= 150; height += 5)
            QTest::addRow("%d", height) << height;
    }
    void shortTranscriptKeepsTheLayoutsBox()
    {
        QFETCH(int, height);
        window->setContentSize(620, height);
        ExtendedField* rooms[] = {window->NewChannelField(), window->NewChannelField()};
        for (ExtendedField* view : rooms)
            for (int i = 0; i < 40; ++i)
                view->SmartAppend(QStringLiteral("<nick%1> line %1 glyph pudgy").arg(i), Qt::black, i > 0);
        window->TabPanel1()->setValue(2); // the room page
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // What is wrong with the transcript's place, or nothing.
        const auto misplaced = [this](ExtendedField* view, bool topic) -> QString {
            // At height 120, for example, the expected box is 149,24 472x60 with a topic and
            // 149,-1 472x85 without; both end at 84, which is 120-36.
            const QRect expected = topic ? QRect(149, 24, window->Width() - 148, window->Height() - 60)
                                         : QRect(149, -1, window->Width() - 148, window->Height() - 35);
            const QRect bounds = window->boundsOf(view);
            // Both the recorded bounds and the widget's real place in contentArea must equal the
            // expected box.
            const QRect shown(view->mapTo(window->contentArea(), QPoint(0, 0)), view->size());
            if (bounds == expected && shown == expected)
                return {};
            return QStringLiteral("bounds %1,%2 %3x%4, shown %5,%6 %7x%8, the layout's %9,%10 %11x%12")
                .arg(bounds.x())
                .arg(bounds.y())
                .arg(bounds.width())
                .arg(bounds.height())
                .arg(shown.x())
                .arg(shown.y())
                .arg(shown.width())
                .arg(shown.height())
                .arg(expected.x())
                .arg(expected.y())
                .arg(expected.width())
                .arg(expected.height());
        };
        for (int i = 0; i < 12; ++i) {
            // Room 0 is used for i = 0,1,4,5,8,9 and room 1 for the other steps. Topics are
            // dropped when i%3 is 2, which gives each room both cases (room 0 at 5 and 8, room 1
            // at 2 and 11).
            ExtendedField* view = rooms[i % 4 < 2 ? 0 : 1];
            for (ExtendedField* other : rooms)
                other->setVisible(other == view);
            const bool topic = i % 3 != 2;
            window->SetTopic(topic ? QStringLiteral("Topic %1").arg(i) : QString(), view);
            // Pending events are processed so that any deferred resize or relayout has run before
            // the place is checked.
            QCoreApplication::processEvents();
            const QString wrong = misplaced(view, topic);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("after topic %1: ").arg(i + 1) + wrong));
        }
        // Back at the design height, each room in turn is given a topic and must again match the
        // tall layout's box.
        window->setContentSize(620, 400);
        QCoreApplication::processEvents();
        for (ExtendedField* view : rooms) {
            for (ExtendedField* other : rooms)
                other->setVisible(other == view);
            window->SetTopic(QStringLiteral("Tall again"), view);
            QCoreApplication::processEvents();
            const QString wrong = misplaced(view, true);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("tall again: ") + wrong));
        }
    }

    void fixListBox_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrollBar");
        // At 620x400 the list is 366 tall and 18 rows fit without a scroll bar while 19 need one;
        // at height 500 it is 466 tall, so 19 fit and 24 do not.
        QTest::newRow("18 rows") << QSize(620, 400) << 18 << false;
        QTest::newRow("19 rows") << QSize(620, 400) << 19 << true;
        QTest::newRow("19 rows, taller") << QSize(620, 500) << 19 << false;
        QTest::newRow("24 rows, taller") << QSize(620, 500) << 24 << true;
    }
    void fixListBox()
    {
        QFETCH(QSize, size);
        QFETCH(int, rows);
        QFETCH(bool, scrollBar);
        StripedListbox* list = window->ListBox1();
        for (int i = 0; i < rows; ++i)
            list->AddRow(QStringLiteral("nick%1").arg(i));
        // The rows are added before the resize, and FixListBox is called explicitly before the
        // scroll bar state is read.
        window->setContentSize(size.width(), size.height());
        window->FixListBox();
        QCOMPARE(list->ScrollBarVertical(), scrollBar);
    }

private:
    std::unique_ptr<FakeDialogs> dialogs;
    // The QPointer becomes null if the window is destroyed elsewhere, which keeps cleanup's delete
    // harmless.
    QPointer<IRCWindow> window;
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestIRCWindowLayout)
#include "tst_ircwindow_layout.moc"
