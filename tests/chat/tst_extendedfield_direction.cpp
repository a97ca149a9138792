// Each line of a transcript is drawn in its own direction, taken from its own
// text: a line never orders another. The room writes a line as its nick and
// then its message, in two appends; the console writes a line in one.

#include "chat/extendedfield.h"
#include "platform/linebreaks.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <algorithm>

namespace {

const QColor kBlack = QColor::fromRgb(0x000000);
const QColor kBlue = QColor::fromRgb(0x0000AA);

// Appends a line as a room writes a message: "nick: " and then the text. A
// line without ": " is written in one piece, as the console writes its lines.
void appendLine(ExtendedField& f, const QString& line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0) {
        f.SmartAppend(line, kBlack, true);
        return;
    }
    f.SmartAppendStyled(line.left(colon + 2), kBlue, true, true, false, false, true, true);
    f.SmartAppendStyled(line.mid(colon + 2), kBlack, false, false, false, false, true, false);
}

// The words of the line that starts at pos and is length long, in the order
// they are drawn from left to right, as laid out in the field.
QString drawnOrder(ExtendedField& f, int pos, int length)
{
    QTextDocument* doc = f.document();
    const QTextBlock block = doc->findBlock(pos);
    doc->documentLayout()->blockBoundingRect(block); // lays the block out
    const QTextLayout* layout = block.layout();
    const QString text = f.Text().mid(pos, length);
    QList<std::pair<qreal, QString>> words;
    int start = pos - block.position();
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // A word's left edge: the leftmost of the glyphs drawn for its
        // characters (a bidirectional control is drawn as nothing, anywhere).
        qreal left = 1e9;
        for (int i = 0; i < word.size(); ++i) {
            if (word[i].category() == QChar::Other_Format)
                continue;
            for (const QGlyphRun& run : layout->glyphRuns(start + i, 1))
                left = qMin(left, run.boundingRect().left());
        }
        words.append({left, word});
        start += int(word.size()) + 1;
    }
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    for (const auto& w : words)
        out << w.second;
    return out.join(QLatin1Char(' '));
}

// The characters of a line laid out in layout from pos on, length long, as
// drawn from left to right: their offsets in the line. Blanks and controls,
// which draw nothing, are left out.
QList<int> drawnCharacters(const QTextLayout& layout, int pos, const QString& line)
{
    QList<std::pair<qreal, int>> drawn;
    for (int i = 0; i < line.size(); ++i) {
        const int length = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        if (!line[i].isSpace() && line[i].category() != QChar::Other_Format) {
            qreal left = 1e9;
            for (const QGlyphRun& run : layout.glyphRuns(pos + i, length))
                left = qMin(left, run.boundingRect().left());
            drawn.append({left, i});
        }
        i += length - 1;
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<int> out;
    for (const auto& d : drawn)
        out << d.second;
    return out;
}

// The same for the line laid out alone, as a paragraph of its own.
QList<int> drawnAlone(const QString& line, const QFont& font)
{
    QTextLayout layout(line, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(100000);
    layout.endLayout();
    return drawnCharacters(layout, 0, line);
}

} // namespace

class TestExtendedFieldDirection : public QObject
{
    Q_OBJECT

private slots:
    // Lines one after another; the direction each is laid out in (L or R),
    // and the words of each as drawn, left to right.
    void eachLineInItsOwnDirection_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("directions");
        QTest::addColumn<QStringList>("drawn");

        const QString dani = QStringLiteral("דני: שלום");
        const QString daniDrawn = QStringLiteral("שלום דני:");
        const QString daniMixed = QStringLiteral("דני: שלום hello");
        const QString daniMixedDrawn = QStringLiteral("hello שלום דני:");
        const QString zoe = QStringLiteral("zoë: Hello שלום");
        const QString sami = QStringLiteral("سامي: مرحبا بك");
        const QString samiDrawn = QStringLiteral("بك مرحبا سامي:");
        const QString samiMixed = QStringLiteral("سامي: مرحبا KAVO 2");
        const QString samiMixedDrawn = QStringLiteral("KAVO 2 مرحبا سامي:");
        const QString zoeArabic = QStringLiteral("zoë: Hello مرحبا");
        const QString bob = QStringLiteral("bob: hi there");

        QTest::newRow("Hebrew first, Latin after")
            << QStringList{dani, zoe, bob} << "RLL" << QStringList{daniDrawn, zoe, bob};
        QTest::newRow("Latin first, Hebrew after")
            << QStringList{zoe, bob, daniMixed, dani} << "LLRR" << QStringList{zoe, bob, daniMixedDrawn, daniDrawn};
        QTest::newRow("Arabic before and after Latin") << QStringList{sami, zoeArabic, bob, samiMixed} << "RLLR"
                                                       << QStringList{samiDrawn, zoeArabic, bob, samiMixedDrawn};
        QTest::newRow("Hebrew and Arabic among many Latin lines")
            << QStringList{bob, bob, zoe, daniMixed, samiMixed, bob, zoeArabic, bob, dani, daniMixed, bob}
            << "LLLRRLLLRRL"
            << QStringList{
                   bob, bob, zoe, daniMixedDrawn, samiMixedDrawn, bob, zoeArabic, bob, daniDrawn, daniMixedDrawn, bob};
        // A line's direction is its first letter's, the nick's.
        QTest::newRow("Latin nick, Hebrew text; Hebrew nick, Latin text")
            << QStringList{QStringLiteral("zoë: שלום עולם"), QStringLiteral("דני: hello there"), bob} << "LRL"
            << QStringList{QStringLiteral("zoë: עולם שלום"), QStringLiteral("hello there דני:"), bob};
        // Digits lean on the letter before them in their paragraph: after a
        // line ending in Hebrew they would be drawn as if in a Hebrew text.
        QTest::newRow("a console line of numbers after Hebrew")
            << QStringList{zoe, QStringLiteral("12 34 users"), QStringLiteral("*** 5 6 ops")} << "LLL"
            << QStringList{zoe, QStringLiteral("12 34 users"), QStringLiteral("*** 5 6 ops")};
        // A message with line breaks of its own (a peer may send U+2028).
        QTest::newRow("a message's own lines")
            << QStringList{bob, QStringLiteral("zoë: one\u2028שלום עולם\u2028two"), dani,
                           QStringLiteral("דני: א\u2028b")}
            << "LLRLRRL"
            << QStringList{bob,       QStringLiteral("zoë: one"), QStringLiteral("עולם שלום"), QStringLiteral("two"),
                           daniDrawn, QStringLiteral("א דני:"),   QStringLiteral("b")};
        // Every line break of the one rule starts a line, CR LF one.
        QTest::newRow("a message's own lines, every kind of break")
            << QStringList{bob, QStringLiteral("a\u0085שלום 1"), QStringLiteral("zoë: one\r\nשלום\u2029two\u000Bx")}
            << "LLRLRL"
            << QStringList{bob,
                           QStringLiteral("a"),
                           QStringLiteral("1 שלום"),
                           QStringLiteral("zoë: one"),
                           QStringLiteral("שלום"),
                           QStringLiteral("two\u000Bx")};
        // An override a peer sends reverses its own line and no other.
        QTest::newRow("an override stays in its line")
            << QStringList{QStringLiteral("eve: \u202Eabc def"), bob, QStringLiteral("eve: \u202Bשלום abc"), bob}
            << "LLLL"
            << QStringList{QStringLiteral("eve: def \u202Eabc"), bob, QStringLiteral("eve: abc \u202Bשלום"), bob};
    }

    void eachLineInItsOwnDirection()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, directions);
        QFETCH(QStringList, drawn);

        for (const bool shown : {false, true}) {
            ExtendedField f;
            f.setStyled(true);
            f.setReadOnly(true);
            f.resize(600, 300);
            if (shown) {
                f.show();
                QVERIFY(QTest::qWaitForWindowExposed(&f));
            }
            for (const QString& line : lines)
                appendLine(f, line);
            f.flushAppends();
            // A message's own line breaks start lines too.
            const QString text = LineBreaks::split(lines.join(QLatin1Char('\n'))).join(QLatin1Char('\n'));
            QCOMPARE(f.Text(), text);

            QString laidOut;
            QStringList order;
            int pos = 0;
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                laidOut += f.document()->findBlock(pos).textDirection() == Qt::RightToLeft ? 'R' : 'L';
                order << drawnOrder(f, pos, int(line.size()));
                pos += int(line.size()) + 1;
            }
            QCOMPARE(laidOut, directions);
            QCOMPARE(order, drawn);
        }
    }

    // Every line after every other, in one transcript: each is drawn exactly
    // as it would be alone. The lines are those the bidirectional algorithm
    // reads differently after different neighbours: digits, combining marks,
    // controls and separators before or after the first letter, lines with no
    // letter at all.
    void eachLineAsIfAlone()
    {
        const QStringList lines = {
            QStringLiteral("bob: hi there"),
            QStringLiteral("zoë: Hello שלום"),
            QStringLiteral("דני: שלום"),
            QStringLiteral("דני: שלום hello"),
            QStringLiteral("سامي: مرحبا KAVO 2"),
            QStringLiteral("zoë: Hello مرحبا"),
            QStringLiteral("12 34 users"),
            QStringLiteral("*** 5 6 ops"),
            QStringLiteral("--> <--"),
            QStringLiteral("eve: \u202Eabc def"),
            QStringLiteral("eve: \u2067שלום abc"),
            QStringLiteral("דני: 1+2 שלום"),
            QStringLiteral("سامي: 1+2 مرحبا"),
            QStringLiteral("zoë: abc 12 34"),
            QStringLiteral("zoë: שלום 12-34"),
            QStringLiteral("\u0301x y"),
            QStringLiteral("[12]bob: hi"),
            QStringLiteral("_1: שלום 5"),
            QStringLiteral("zoë: ١٢ ٣٤ abc"),
            QStringLiteral("(3) مرحبا"),
            QStringLiteral("$5.00 hello"),
            QStringLiteral("\u200Fא: b"),
            QStringLiteral("x\u202Ay"),
            QStringLiteral("2 3"),
            QStringLiteral("--: שלום"),
            QStringLiteral("--: hi"),
            QStringLiteral("\u001Cשלום: 1 2"),
        };
        ExtendedField f;
        f.setStyled(true);
        f.setReadOnly(true);
        f.resize(900, 300);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QStringList written;
        for (const QString& a : lines) {
            for (const QString& b : lines) {
                for (const QString& line : {a, b}) {
                    appendLine(f, line);
                    written << line;
                }
            }
        }
        f.flushAppends();
        QCOMPARE(f.Text(), written.join(QLatin1Char('\n')));

        QTextDocument* doc = f.document();
        int pos = 0;
        for (qsizetype i = 0; i < written.size(); ++i) {
            const QTextBlock block = doc->findBlock(pos);
            doc->documentLayout()->blockBoundingRect(block);
            const QString& line = written[i];
            QVERIFY2(drawnCharacters(*block.layout(), pos - block.position(), line) == drawnAlone(line, f.font()),
                     qPrintable(QStringLiteral("line %1 \"%2\" after \"%3\"")
                                    .arg(i)
                                    .arg(line, i > 0 ? written[i - 1] : QString())));
            pos += int(line.size()) + 1;
        }
    }

    // A line that shares its block is split off it when its text turns out to
    // need a block of its own; a selection through the break stays on its text.
    void selectionThroughASplit_data()
    {
        QTest::addColumn<int>("from"); // from the line break before the line split off
        QTest::addColumn<int>("to");   // -1: to the end of the text
        QTest::newRow("before the break, to the end") << -1 << -1;
        QTest::newRow("at the break, to the end") << 0 << -1;
        QTest::newRow("after the break, to the end") << 1 << -1;
        QTest::newRow("across the break") << -3 << 2;
        QTest::newRow("ending at the break") << -4 << 0;
    }
    void selectionThroughASplit()
    {
        QFETCH(int, from);
        QFETCH(int, to);

        ExtendedField f;
        f.setStyled(true);
        f.setReadOnly(true);
        f.resize(600, 300);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        appendLine(f, QStringLiteral("bob: one"));
        appendLine(f, QStringLiteral("bob: two"));
        f.SmartAppendStyled(QStringLiteral("--: "), kBlue, true, true, false, false, true, true);
        f.flushAppends();
        const int lineBreak = int(f.Text().lastIndexOf(QLatin1Char('\n')));
        const int start = lineBreak + from;
        const int end = to < 0 ? f.textLength() : lineBreak + to;
        f.setSelection(start, end - start);
        const QString selected = f.SelText();

        f.SmartAppendStyled(QStringLiteral("שלום עולם"), kBlack, false, false, false, false, true, false);
        f.flushAppends();
        QCOMPARE(f.Text(), QStringLiteral("bob: one\nbob: two\n--: שלום עולם"));
        QCOMPARE(f.SelText(), selected);
        QCOMPARE(drawnOrder(f, lineBreak + 1, f.textLength() - lineBreak - 1), QStringLiteral("עולם שלום --:"));
        QCOMPARE(f.lineCount(), 3);
    }
};

QTEST_MAIN(TestExtendedFieldDirection)
#include "tst_extendedfield_direction.moc"
