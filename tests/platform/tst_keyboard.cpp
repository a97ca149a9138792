#include "platform/keyboard.h"

#include <QtTest>

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void overrideIsReportedUntilCleared();
};

void TestKeyboard::overrideIsReportedUntilCleared()
{
    // The offscreen platform has no key down.
    QVERIFY(!Keyboard::OptionKey() && !Keyboard::CommandKey() && !Keyboard::ShiftKey());

    Keyboard::State s;
    s.option = true;
    s.shift = true;
    Keyboard::setOverride(s);
    QVERIFY(Keyboard::OptionKey());
    QVERIFY(!Keyboard::CommandKey());
    QVERIFY(Keyboard::ShiftKey());

    s = {};
    s.command = true;
    Keyboard::setOverride(s);
    QVERIFY(!Keyboard::OptionKey());
    QVERIFY(Keyboard::CommandKey());

    Keyboard::clearOverride();
    QVERIFY(!Keyboard::CommandKey());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
