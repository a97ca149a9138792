// How a typed or pasted text falls into the lines that are sent one by one.

#include "support/textcases.h"
#include "uisupport/typedinput.h"

#include <QtTest>

class TstTypedInput : public QObject
{
    Q_OBJECT
private slots:
    // Every line break of the program's one rule ends a line, CR LF as one;
    // blank lines are not sent.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        const auto& breaks = TextCases::kLineBreaks;
        for (const auto& b : breaks)
            QTest::newRow(b.name) << "first" + QString::fromUtf16(b.brk) + "second" << QStringList{"first", "second"};
        QTest::newRow("blank lines left out") << "\n a\r\n\r\n \u2028b\u0085" << QStringList{" a", "b"};
        QTest::newRow("one line") << "one" << QStringList{"one"};
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(TypedInput::lines(text), lines);
    }
};

QTEST_MAIN(TstTypedInput)
#include "tst_typedinput.moc"
