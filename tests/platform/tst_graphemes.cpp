// Characters as the user sees them, the unit every character limit counts.
#include "platform/graphemes.h"
#include "support/textcases.h"

#include <QtTest>

namespace {
const QString kEmoji = QStringLiteral("\U0001F600");              // 😀, two units
const QString kSkinTone = QStringLiteral("\U0001F44D\U0001F3FD"); // 👍🏽, four units
const QString kFamily =
    QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");  // 👨‍👩‍👧‍👦
const QString kMarks = QStringLiteral("e\u0301\u0323");                            // e with two combining marks
const QString kFlags = QStringLiteral("\U0001F1FA\U0001F1F8\U0001F1E9\U0001F1EA"); // 🇺🇸🇩🇪
const QString kKa = QStringLiteral("\u0915");                                      // Devanagari KA

QString as(int n, char c = 'a')
{
    return QString(n, QLatin1Char(c));
}

using TextCases::hasLoneSurrogate;
} // namespace

class TestGraphemes : public QObject
{
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void fit_data();
    void fit();
    void fitInsertion_data();
    void fitInsertion();
    void longPasteIntoAShortLimit();
};

void TestGraphemes::count_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("characters");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ASCII") << QStringLiteral("#kavo") << 5;
    QTest::newRow("emoji") << QString(QLatin1Char('a') + kEmoji + QLatin1Char('b')) << 3;
    QTest::newRow("skin tone") << kSkinTone << 1;
    QTest::newRow("ZWJ family") << kFamily << 1;
    QTest::newRow("combining marks") << kMarks << 1;
    QTest::newRow("two flags") << kFlags << 2;
    QTest::newRow("CJK and Hebrew") << QStringLiteral("你好 שלום") << 7;
    // Qt's finder puts a boundary between the halves of the emoji after KA.
    QTest::newRow("emoji after Devanagari") << QString(kKa + kEmoji + kEmoji) << 3;
}

void TestGraphemes::count()
{
    QFETCH(QString, text);
    QFETCH(int, characters);
    QCOMPARE(Graphemes::count(text), qsizetype(characters));
}

void TestGraphemes::fit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("kept");
    for (const auto& [name, c] : {std::pair{"emoji", kEmoji}, std::pair{"skin tone", kSkinTone},
                                  std::pair{"ZWJ family", kFamily}, std::pair{"combining marks", kMarks}}) {
        QTest::addRow("%s at the limit", name) << as(31, '#') + c << 32 << as(31, '#') + c;
        QTest::addRow("%s beyond the limit", name) << as(32, '#') + c << 32 << as(32, '#');
        QTest::addRow("%s twice, one fits", name) << as(62) + c + c << 63 << as(62) + c;
    }
    QTest::newRow("no room") << kEmoji << 0 << QString();
    QTest::newRow("negative is no room") << QStringLiteral("abc") << -3 << QString();
    QTest::newRow("shorter") << QStringLiteral("abc") << 400 << QStringLiteral("abc");
    QTest::newRow("flags pair up") << kFlags << 1 << kFlags.left(4);
    QTest::newRow("emoji after Devanagari") << QString(kKa + kEmoji + kEmoji) << 2 << QString(kKa + kEmoji);
}

void TestGraphemes::fit()
{
    QFETCH(QString, text);
    QFETCH(int, most);
    QFETCH(QString, kept);
    QCOMPARE(text.left(Graphemes::fit(text, most)), kept);
}

void TestGraphemes::fitInsertion_data()
{
    // The text before, where the insertion goes, what is inserted, the limit,
    // and the text left once the insertion is cut where fitInsertion says.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("result");
    for (const auto& [name, c] : {std::pair{"emoji", kEmoji}, std::pair{"skin tone", kSkinTone},
                                  std::pair{"ZWJ family", kFamily}, std::pair{"combining marks", kMarks}}) {
        QTest::addRow("%s fits at the end", name) << as(3) << 3 << c << 4 << as(3) + c;
        QTest::addRow("%s left out at the end", name) << as(4) << 4 << c << 4 << as(4);
        QTest::addRow("%s twice, one fits", name) << as(3) << 3 << c + c << 4 << as(3) + c;
        QTest::addRow("%s in the middle, left out", name) << as(4) << 2 << c << 4 << as(4);
        QTest::addRow("%s in the middle, one fits", name)
            << QStringLiteral("abc") << 1 << c + c + QLatin1Char('x') << 4 << QString(QLatin1Char('a') + c + "bc");
    }
    // Marks and joined emoji added to a character make no new one.
    QTest::newRow("mark on the last letter")
        << as(4) << 4 << QStringLiteral("\u0301") << 4 << as(4) + QStringLiteral("\u0301");
    QTest::newRow("emoji joined to the last one")
        << QString(as(3) + QStringLiteral("\U0001F468")) << 5 << QStringLiteral("\u200D\U0001F469") << 4
        << QString(as(3) + QStringLiteral("\U0001F468\u200D\U0001F469"));
    QTest::newRow("skin tone on the last emoji") << QString(as(3) + QStringLiteral("\U0001F44D")) << 5
                                                 << QStringLiteral("\U0001F3FD") << 4 << QString(as(3) + kSkinTone);
    // A mark after the insertion belonged to the letter before it, and does again.
    QTest::newRow("before an existing mark")
        << QStringLiteral("abce\u0301") << 4 << kEmoji << 4 << QStringLiteral("abce\u0301");
    QTest::newRow("flags") << QStringLiteral("ab") << 2 << kFlags << 3
                           << QString(QStringLiteral("ab") + kFlags.left(4));
    QTest::newRow("emoji after Devanagari") << kKa << 1 << kEmoji + kEmoji << 2 << QString(kKa + kEmoji);
    QTest::newRow("under the limit") << QStringLiteral("ab") << 1 << kFamily << 400
                                     << QString(QLatin1Char('a') + kFamily + QLatin1Char('b'));
}

void TestGraphemes::fitInsertion()
{
    QFETCH(QString, before);
    QFETCH(int, at);
    QFETCH(QString, inserted);
    QFETCH(int, most);
    QFETCH(QString, result);
    const QString text = before.left(at) + inserted + before.mid(at);
    const qsizetype end = at + inserted.size();
    const qsizetype keep = Graphemes::fitInsertion(text, at, end, most);
    QVERIFY(keep >= at && keep <= end);
    const QString left = text.left(keep) + text.mid(end);
    QCOMPARE(left, result);
    QVERIFY(!hasLoneSurrogate(left));
}

// A paste of a megabyte into a field of 400 costs about what the 400 do.
void TestGraphemes::longPasteIntoAShortLimit()
{
    QString paste;
    while (paste.size() < 1024 * 1024)
        paste += kSkinTone + kFamily + QStringLiteral("ab");
    const QString text = QStringLiteral("xy") + paste;
    QElapsedTimer timer;
    timer.start();
    const qsizetype keep = Graphemes::fitInsertion(text, 2, text.size(), 400);
    QCOMPARE(Graphemes::count(QStringView(text).first(keep)), qsizetype(400));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_APPLESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
