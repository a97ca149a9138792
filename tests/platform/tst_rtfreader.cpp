/*
 * Qt Test cases for the RTF reader. Rtf::toPlainText and Rtf::looksLikeRtf are checked through
 * data-driven rows of input and expected result. Rtf::insert writes into a QTextDocument through a
 * cursor, and the tests read the character formats back with formatAt. TextArea::setRTFText is
 * checked in styled, plain and single-line modes. Random fragment mixes check that every run ends
 * and that the output never grows past the input.
 */
#include "platform/controls.h"
#include "platform/rtfreader.h"

#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {
// Returns the format of the character at index pos. pos must be a real character index in doc,
// because the cursor is placed just after that character.
QTextCharFormat formatAt(QTextDocument& doc, int pos)
{
    QTextCursor c(&doc);
    c.setPosition(pos + 1); // the format of the character before the cursor
    return c.charFormat();
}
} // namespace

// QTest runs each private slot as a test case, and each *_data slot supplies the rows for the slot
// of the same name without the suffix.
class TestRtfReader : public QObject
{
    Q_OBJECT
private slots:
    void plainText_data();
    void plainText();
    void looksLikeRtf_data();
    void looksLikeRtf();
    void stylesAndColours();
    void fontSizes_data();
    void fontSizes();
    void textAreaTakesRtf();
    void randomInputNeverFails();
};

void TestRtfReader::plainText_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("paragraphs") << R"({\rtf1\ansi Hello\par World})"
                                << "Hello\nWorld";
    // This is an ordinary literal rather than a raw one, so "\r\n" is a real CR LF pair in the
    // input, and the row shows that those source line ends add nothing to the text.
    QTest::newRow("line, tab, source line ends ignored") << "{\\rtf1 a\\line b\\tab c\r\nd}"
                                                         << "a\nb\tcd";
    // Only the first blank after "\b0" is taken as the control word's delimiter. The second one
    // stays as text, which gives "bold two".
    QTest::newRow("one blank ends a control word") << R"({\rtf1 \b bold\b0  two})"
                                                   << "bold two";
    QTest::newRow("font table and generator skipped")
        << R"({\rtf1{\fonttbl{\f0\fswiss Helvetica;}}{\*\generator Writer;}\f0 Text})"
        << "Text";
    QTest::newRow("unknown optional destination") << R"({\rtf1 a{\*\unknownthing hidden {deep}}b})"
                                                  << "ab";
    QTest::newRow("info and stylesheet skipped") << R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}x})"
                                                 << "x";
    // The non-breaking space of "\~" is a blank in the document's plain text.
    QTest::newRow("escaped symbols") << R"({\rtf1 a\{b\}c\\d\~e})"
                                     << "a{b}c\\d e";
    // Each "\'xx" hex escape is read as a byte in the code page named by \ansicpg. "\'80" maps to
    // the euro sign under 1252.
    QTest::newRow("Windows-1252 bytes") << R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'93q\'94 \'80})"
                                        << QString::fromUtf8("café “q” €");
    QTest::newRow("other code page") << R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})" << QString::fromUtf8("При");
    QTest::newRow("unicode with fallback") << R"({\rtf1 \u8364?5 \uc2\u233 xxy})" << QString::fromUtf8("€5 éy");
    QTest::newRow("negative unicode") << R"({\rtf1 \u-3913?})" << QString(QChar(char16_t(0xF0B7)));
    QTest::newRow("named punctuation") << R"({\rtf1 \ldblquote a\rdblquote \emdash b})" << QString::fromUtf8("“a”—b");
    // After "\bin3" and its delimiting blank, the next three bytes "{}\" are skipped as data. That
    // is why the following "b}" yields the letter b rather than a \b control word.
    QTest::newRow("binary data not read as RTF") << R"({\rtf1 a\bin3 {}\b})"
                                                 << "ab";
    QTest::newRow("stray closing braces") << R"({\rtf1 a}}}b)"
                                          << "ab";
    QTest::newRow("unclosed group") << R"({\rtf1 a{\b b)"
                                    << "ab";
    QTest::newRow("cut inside an escape") << R"({\rtf1 a\')"
                                          << "a";
    QTest::newRow("cut after a backslash") << "{\\rtf1 a\\"
                                           << "a";
    QTest::newRow("huge parameter") << R"({\rtf1\fs99999999999999999999 a\u99999999999 ?b})"
                                    << "ab";
    // Twenty thousand nested groups must not stop the reader. This input also has no \rtf1 header,
    // yet its text is still returned.
    QTest::newRow("deep nesting") << QString(20000, QLatin1Char('{')) + "x" + QString(20000, QLatin1Char('}')) << "x";
    QTest::newRow("markup is text") << R"({\rtf1 <b>x</b> &amp;})"
                                    << "<b>x</b> &amp;";
    QTest::newRow("empty") << ""
                           << "";
}

void TestRtfReader::plainText()
{
    QFETCH(QString, rtf);
    QFETCH(QString, expected);
    QCOMPARE(Rtf::toPlainText(rtf), expected);
}

// looksLikeRtf needs the text to start exactly with "{\rtf" followed by a version, with letter
// case ignored. A leading blank or a missing version number makes it false.
void TestRtfReader::looksLikeRtf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rtf");
    QTest::newRow("rtf") << R"({\rtf1\ansi x})" << true;
    QTest::newRow("letter case ignored") << R"({\RTF1 x})" << true;
    QTest::newRow("blank before") << R"( {\rtf1 x})" << false;
    QTest::newRow("version missing") << R"({\rtf x})" << false;
    QTest::newRow("plain") << "Release notes" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRtfReader::looksLikeRtf()
{
    QFETCH(QString, text);
    QFETCH(bool, rtf);
    QCOMPARE(Rtf::looksLikeRtf(text), rtf);
}

// The colour table starts with an empty entry, so index 0 is the default, 1 is red and 2 is blue.
// Each letter marks where one control word has just taken effect.
void TestRtfReader::stylesAndColours()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    Rtf::insert(R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                R"(N\b B\b0 \i I\i0 \ul U\ulnone \strike S\strike0 \cf1 R\cf2 L\cf0 D\fs36 Z{\b G}A\plain P})",
                c);
    QCOMPARE(doc.toPlainText(), QStringLiteral("NBIUSRLDZGAP"));
    // Finds a letter's first position in the plain text; every letter in the input above occurs
    // only once.
    auto at = [&](QChar ch) { return formatAt(doc, int(doc.toPlainText().indexOf(ch))); };
    QCOMPARE(at('N').fontWeight(), int(QFont::Normal));
    QCOMPARE(at('B').fontWeight(), int(QFont::Bold));
    QVERIFY(at('I').fontItalic());
    QVERIFY(!at('U').fontItalic());
    QVERIFY(at('U').fontUnderline());
    QVERIFY(at('S').fontStrikeOut());
    QVERIFY(!at('R').fontStrikeOut());
    QCOMPARE(at('R').foreground().color(), QColor(255, 0, 0));
    QCOMPARE(at('L').foreground().color(), QColor(0, 0, 255));
    QCOMPARE(at('D').foreground().style(), Qt::NoBrush); // the default colour
    // The \fs value is in half points, and 36 becomes a pixel size of 18.
    QCOMPARE(at('Z').intProperty(QTextFormat::FontPixelSize), 18);
    // A group's styles end with it.
    QCOMPARE(at('G').fontWeight(), int(QFont::Bold));
    QCOMPARE(at('A').fontWeight(), int(QFont::Normal));
    // The size set before the group survives the group's end, unlike the bold inside it.
    QCOMPARE(at('A').intProperty(QTextFormat::FontPixelSize), 18);
    // \plain removes the pixel size property altogether rather than setting some default value.
    QVERIFY(!at('P').hasProperty(QTextFormat::FontPixelSize));

    // A colour index the table does not have shows the default colour.
    QTextDocument other;
    QTextCursor o(&other);
    // \cf7 points past the two-entry table and \cf-1 is negative. The test checks only x's format,
    // at position 0.
    Rtf::insert(R"({\rtf1{\colortbl;\red1\green2\blue3;}\cf7 x\cf-1 y})", o);
    QCOMPARE(other.toPlainText(), QStringLiteral("xy"));
    QCOMPARE(formatAt(other, 0).foreground().style(), Qt::NoBrush);
}

// A size beyond what a window can show is shown at the largest allowed (144
// pt), however large the number written.
void TestRtfReader::fontSizes_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<int>("pixels");
    // 288 half points is exactly the 144 cap. The next rows are 1638 and an overflowing value, and
    // both are clamped to that same cap.
    QTest::newRow("largest allowed") << R"({\rtf1\fs288 W})" << 144;
    QTest::newRow("huge") << R"({\rtf1\fs3276 W})" << 144;
    QTest::newRow("beyond any integer") << R"({\rtf1\fs99999999999999999999 W})" << 144;
}

void TestRtfReader::fontSizes()
{
    QFETCH(QString, rtf);
    QFETCH(int, pixels);
    QTextDocument doc;
    QTextCursor c(&doc);
    Rtf::insert(rtf, c);
    QCOMPARE(doc.toPlainText(), QStringLiteral("W"));
    QCOMPARE(formatAt(doc, 0).intProperty(QTextFormat::FontPixelSize), pixels);
}

// setRTFText replaces the earlier "old" text. Only the styled area keeps bold and colour. A plain
// area keeps just the text. A single-line area turns the paragraph break into a blank.
void TestRtfReader::textAreaTakesRtf()
{
    const QString rtf = R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1\b New\b0\par version})";
    TextArea styled;
    styled.setStyled(true);
    styled.setText(QStringLiteral("old"));
    styled.setRTFText(rtf);
    QCOMPARE(styled.Text(), QStringLiteral("New\nversion"));
    QCOMPARE(formatAt(*styled.document(), 0).fontWeight(), int(QFont::Bold));
    QCOMPARE(formatAt(*styled.document(), 0).foreground().color(), QColor(255, 0, 0));

    TextArea plain;
    plain.setRTFText(rtf);
    QCOMPARE(plain.Text(), QStringLiteral("New\nversion"));
    QVERIFY(formatAt(*plain.document(), 0).foreground().color() != QColor(255, 0, 0));

    TextArea line;
    line.setMultiline(false);
    line.setRTFText(rtf);
    QCOMPARE(line.Text(), QStringLiteral("New version"));
}

void TestRtfReader::randomInputNeverFails()
{
    // Fragments RTF is made of, thrown together: every run must end and keep
    // no more characters than the input had.
    const QStringList parts = {"{",     "}",          "\\",          "\\'", "\\u",  "\\uc", "\\bin",
                               "\\*",   "\\colortbl", "\\red",       ";",   "\\cf", "\\fs", "\\b",
                               "-",     "7",          "99999999999", "e9",  " ",    "\n",   "x",
                               "\\par", "\\fonttbl",  "\\ansicpg",   "932", "\\'8"};
    // A fixed seed makes every run produce the same 3000 inputs, so an input printed by a failing
    // QVERIFY2 can be traced again.
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 3000; ++round) {
        QString rtf = QStringLiteral("{\\rtf1 ");
        // Each round appends between 0 and 59 fragments to the header.
        const int n = int(rng.bounded(60));
        for (int i = 0; i < n; ++i)
            rtf += parts.at(int(rng.bounded(qsizetype(parts.size()))));
        QTextDocument doc;
        QTextCursor c(&doc);
        Rtf::insert(rtf, c);
        // characterCount includes the document's final paragraph separator, hence the +1 over the
        // input's length.
        QVERIFY2(doc.characterCount() <= rtf.size() + 1, qPrintable(rtf));
    }
}

QTEST_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
