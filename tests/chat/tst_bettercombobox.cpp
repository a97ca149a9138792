#include "chat/bettercombobox.h"
#include "platform/window.h"

#include <QApplication>
#include <QtTest>

class TestBetterComboBox : public QObject
{
    Q_OBJECT

private slots:
    void hasFocusFollowsTab()
    {
        KWindow w;
        auto* server = w.add<BetterComboBox>("ServerBox", QRect(10, 10, 200, 24));
        auto* port = w.add<BetterComboBox>("ComboBox2", QRect(10, 40, 100, 24));
        auto* field = w.add<TextField>("Nick", QRect(10, 70, 100, 24));
        int gotFocusRaised = 0;
        server->GotFocus = [&](ComboBox&) { ++gotFocusRaised; };
        server->LostFocus = [&](ComboBox&) { ++gotFocusRaised; };
        w.openWindow();
        QVERIFY(!server->hasFocus);
        QVERIFY(!port->hasFocus);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        field->setFocus();
        QTRY_VERIFY(field->QWidget::hasFocus());
        QVERIFY(!server->hasFocus);

        server->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(server->hasFocus);
        QVERIFY(!port->hasFocus);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(port->hasFocus);
        QVERIFY(!server->hasFocus);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(field->QWidget::hasFocus());
        QVERIFY(!port->hasFocus);
        QVERIFY(!server->hasFocus);
        QCOMPARE(gotFocusRaised, 0);
    }

    // Clicking into the box's text counts as gaining the focus.
    void clickGivesFocus()
    {
        KWindow w;
        auto* box = w.add<BetterComboBox>("ServerBox", QRect(10, 10, 200, 24));
        auto* field = w.add<TextField>("Nick", QRect(10, 40, 100, 24));
        w.openWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        field->setFocus();
        QTRY_VERIFY(!box->hasFocus);
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(box->hasFocus);
    }
};

QTEST_MAIN(TestBetterComboBox)
#include "tst_bettercombobox.moc"
