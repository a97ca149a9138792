// The user information window: its rows as built, the CTCP buttons, the
// toolbar's Refresh and closing. The owner's reply handlers that fill it are
// tested with the connection window.

#include "connection_window/view/ircwindow.h"
#include "conversations/userinfowindow.h"
#include "irc/irctestsocket.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTest>
#include <QWindow>

// Before each test function, init builds a new owner window around a new test socket and asks it
// for bob's information window; cleanup deletes that owner afterwards, so no test depends on what
// an earlier one clicked or sent.
class TestUserinfoWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    // A guarded pointer: if the owner is already gone, owner.data() is null and the delete in
    // cleanup does nothing.
    QPointer<IRCWindow> owner;
    TestIRCSocket* irc = nullptr;
    // Guarded as well, so closingLeavesTheOwnersList can wait for it to turn null once the window
    // is destroyed.
    QPointer<UserinfoWindow> w;

    // What takeWire hands back, decoded as UTF-8, so tests compare whole lines such as "WHOIS
    // bob\r\n", CR LF included.
    QString wire() { return QString::fromUtf8(irc->takeWire()); }

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        irc = new TestIRCSocket(false);
        owner = new IRCWindow(irc);
        irc->readyAs(QStringLiteral("me"));
        // The server name set here is the one builtAsShown expects in the title "Whois: bob on
        // Net1".
        irc->ircServer = QStringLiteral("Net1");
        w = owner->GetUserInfo(QStringLiteral("bob"));
    }
    void cleanup()
    {
        // The owner goes first, while the fake dialogs it may still use exist; the dialogs are
        // reset after it.
        delete owner.data();
        dialogs.reset();
    }

    void builtAsShown()
    {
        QCOMPARE(w->Title(), QString("Whois: bob on Net1"));
        QStringList items;
        for (int i = 0; i < w->Toolbar1()->Count(); ++i)
            items << w->Toolbar1()->item(i)->Caption();
        // Five toolbar items; the fourth has an empty caption and stands between Send File and
        // Refresh.
        QCOMPARE(items, (QStringList{"Message", "DCC Chat", "Send File", "", "Refresh"}));
        QCOMPARE(w->control<Label>("StaticText7")->Text(), QString("* denotes operator status"));
        QCOMPARE(w->control<Label>("StaticText9")->Text(), QString("Signon Time:"));
        QCOMPARE(w->inrooms()->Text(), QString());
        // Value labels grow with the window; captions keep their place.
        w->setContentSize(500, 400);
        // Both expectations add the same 160 pixels: the value label widens by it and the Ping
        // button to its right moves by it, while the caption at 15 stays where it was.
        QCOMPARE(w->boundsOf(w->realname()).width(), 224 + 160);
        QCOMPARE(w->boundsOf(w->control<Label>("StaticText2")).left(), 15);
        QCOMPARE(w->boundsOf(w->BevelButton3()).left(), 308 + 160);
    }

    void buttonsSend_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("sent");
        QTest::newRow("ping") << "BevelButton3"
                              << "PRIVMSG bob :\x01PING\x01\r\n";
        QTest::newRow("time") << "BevelButton1"
                              << "PRIVMSG bob :\x01TIME\x01\r\n";
        QTest::newRow("version") << "BevelButton2"
                                 << "PRIVMSG bob :\x01VERSION\x01\r\n";
        QTest::newRow("refresh") << "Refresh"
                                 << "WHOIS bob\r\n";
    }
    void buttonsSend()
    {
        QFETCH(QString, button);
        QFETCH(QString, sent);
        FakeClock clock;
        // Refresh is no BevelButton, so control returns null for it and the click goes through the
        // toolbar by caption.
        if (auto* b = w->control<BevelButton>(button))
            b->click();
        else
            QVERIFY(w->Toolbar1()->click(button));
        QCOMPARE(wire(), sent);
        // Only Ping records when it was sent: pingms must equal the fake clock's micros then, and
        // stay 0.0 for Time, Version and Refresh.
        QCOMPARE(w->pingms, button == "BevelButton3" ? double(clock.micros) : 0.0);
    }

    // The window takes the keyboard when it comes up; Tab goes from the
    // toolbar down through the buttons beside Ping, Local Time and Client
    // Info, and Space or Return presses the one that holds it.
    void everyButtonFromTheKeyboard_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("sent");
        const struct
        {
            int tabs;
            const char* sent;
        } stops[] = {{3, "WHOIS bob\r\n"},
                     {4, "PRIVMSG bob :\x01PING\x01\r\n"},
                     {5, "PRIVMSG bob :\x01TIME\x01\r\n"},
                     {6, "PRIVMSG bob :\x01VERSION\x01\r\n"}};
        for (const auto& stop : stops) {
            // Two rows per stop, eight in all: three Tabs reach Refresh, four Ping, five Time and
            // six Version.
            QTest::addRow("%d tabs, Space", stop.tabs) << stop.tabs << int(Qt::Key_Space) << stop.sent;
            QTest::addRow("%d tabs, Return", stop.tabs) << stop.tabs << int(Qt::Key_Return) << stop.sent;
        }
    }
    void everyButtonFromTheKeyboard()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, sent);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first && first->window() == w);
        // The tab counts in the data are counted from this first holder, the toolbar widget of
        // msb's action.
        QCOMPARE(first, w->Toolbar1()->widgetForAction(w->msb->action()));
        // Each Tab goes to whatever holds the focus now, since the previous Tab moved it.
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(wire(), sent);
    }

    void buttonsWhileDisconnectedSendNothing()
    {
        irc->Connected = false;
        w->BevelButton2()->click();
        w->Toolbar1()->click("Refresh");
        QCOMPARE(wire(), QString());
        // The version label keeps its single blank: no request went out, so nothing changed it.
        QCOMPARE(w->version()->Text(), QString(" "));
    }

    // The values are plain labels: a drag across one selects nothing and
    // leaves the keyboard where it was, and there is nothing to copy.
    void valuesCannotBeSelected()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Label* v = w->domain();
        v->setText(QStringLiteral("host-7.example.net"));
        QWindow* win = w->windowHandle();
        // Both points lie at mid height, one pixel in from the left and two from the right, mapped
        // into the window's coordinates for the QWindow mouse events below.
        const QPoint from = v->mapTo(w, QPoint(1, v->height() / 2));
        const QPoint to = v->mapTo(w, QPoint(v->width() - 2, v->height() / 2));
        QTest::mousePress(win, Qt::LeftButton, {}, from);
        QTest::mouseMove(win, to);
        QTest::mouseRelease(win, Qt::LeftButton, {}, to);
        QCOMPARE(v->selectedText(), QString());
        QCOMPARE(v->textInteractionFlags(), Qt::NoTextInteraction);
        QVERIFY(QApplication::focusWidget() != v);
        // Copy's state is only settled by an enabling pass, so the check on EditCopy comes after
        // one.
        Menus::instance().runEnablingPass(w);
        QVERIFY(!Menus::instance().item(QStringLiteral("EditCopy"))->isEnabled());
    }

    void closingLeavesTheOwnersList()
    {
        Menus::instance().dispatch(QStringLiteral("FileClose"), w);
        // The owner's list is empty right after the dispatch, while the window itself is only
        // waited for: its destruction may come on a later turn of the event loop.
        QVERIFY(owner->UserInfos.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !w; }, TestSupport::WaitLimitMs));
    }
};

// A widgets test, so QTEST_MAIN and not the guiless main of the other tests.
QTEST_MAIN(TestUserinfoWindow)
#include "tst_userinfowindow.moc"
