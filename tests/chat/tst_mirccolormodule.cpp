#include "chat/mirccolormodule.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QtTest>

using namespace mIRCColorModule;

namespace {

// Collects the lines the renderer writes to the debug log.
QStringList* g_debugLines = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void captureDebug(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (g_debugLines && ctx.category && qstrcmp(ctx.category, "kavo") == 0) {
        g_debugLines->append(msg);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

struct DebugCapture
{
    QStringList lines;
    DebugCapture()
    {
        g_debugLines = &lines;
        g_previousHandler = qInstallMessageHandler(captureDebug);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(g_previousHandler);
        g_debugLines = nullptr;
    }
};

// Records each drawn run as one line of text; every character is 6 pixels wide.
class RecordingGraphics : public mIRCGraphics
{
public:
    explicit RecordingGraphics(int width = 1000) : width(width) {}

    int Width() const override { return width; }
    void SetStyle(bool b, bool i, bool u) override
    {
        bold = b;
        italic = i;
        underline = u;
    }
    void SetForeColor(const QColor& c) override { color = c; }
    void FillRect(int x, int y, int w, int h, const QColor& c) override
    {
        box = QStringLiteral(" box %1 %2,%3 %4x%5").arg(hex(c)).arg(x).arg(y).arg(w).arg(h);
    }
    void DrawString(const QString& text, int x, int y) override
    {
        QString style = QStringLiteral("%1%2%3").arg(bold ? "B" : "-", italic ? "I" : "-", underline ? "U" : "-");
        runs << QStringLiteral("%1 @%2,%3 %4 %5%6").arg(text).arg(x).arg(y).arg(hex(color), style, box);
        box.clear();
    }
    double StringWidth(const QString& text) const override { return 6.0 * text.size(); }

    static QString hex(const QColor& c) { return c.name().mid(1).toUpper(); }

    int width;
    bool bold = false, italic = false, underline = false;
    QColor color;
    QString box;
    QStringList runs;
};

} // namespace

class TestmIRCColorModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { mIRCColorCreateTable(); }

    void colourTable()
    {
        QCOMPARE(mIRCColorTable.size(), 99);
        const QList<std::pair<int, QRgb>> samples = {{0, 0xFFFFFF},  {1, 0x000000},  {2, 0x0000FF},  {12, 0x0084FF},
                                                     {15, 0xC4C4C4}, {16, 0x470000}, {52, 0xFF0000}, {88, 0x000000},
                                                     {89, 0x131313}, {98, 0xFFFFFF}};
        for (auto [index, rgb] : samples)
            QCOMPARE(mIRCColorTable.at(index).rgb() & 0xFFFFFF, rgb);
    }

    void strip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("no codes") << "plain text, nothing to do" << true << "plain text, nothing to do";
        QTest::newRow("only reset, strip") << "a\x0F" "b" << true << "a\x0F" "b";
        QTest::newRow("italic and hex alone") << "\x1Dit\x04" "FF0000x" << true << "\x1Dit\x04" "FF0000x";
        QTest::newRow("bold kept without strip") << "\x02" "bold\x02 x" << false << "\x02" "bold\x02 x";
        QTest::newRow("bold removed with strip") << "\x02" "bold\x02 x" << true << "bold x";
        QTest::newRow("italic stays, bold goes") << "\x1D\x02" "x" << true << "\x1D" "x";
        QTest::newRow("reverse underline reset") << "\x16" "a\x1F" "b\x0F" "c" << true << "abc";
        QTest::newRow("reset kept without strip") << "\x16" "a\x0F" << false << "\x16" "a\x0F";
        QTest::newRow("colour without strip") << "\x02\x03" "4red" << false << "\x02" "red";
        QTest::newRow("one digit") << "\x03" "4word" << true << "word";
        QTest::newRow("fore and back") << "\x03" "04,01word" << true << "word";
        QTest::newRow("third digit is text") << "\x03" "12345 word" << true << "345 word";
        QTest::newRow("two digits then comma") << "\x03" "12,345" << true << "5";
        QTest::newRow("three-digit background") << "\x03" "1,234word" << true << "word";
        QTest::newRow("second comma taken") << "\x03" "1,2,3x" << true << "x";
        QTest::newRow("comma without digits") << "\x03" ",5" << true << ",5";
        QTest::newRow("comma then letter") << "\x03" "04,a" << true << "a";
        QTest::newRow("bare colour at end") << "a\x03" << true << "a";
        QTest::newRow("bare colour before code") << "\x03\x02" "x" << false << "\x02" "x";
        QTest::newRow("29 and 4 kept") << "\x03" "3\x1D" "a\x04" "123456" << true << "\x1D" "a\x04" "123456";
        QTest::newRow("other controls kept") << "\x01" "ACTION\x03" "5 hi\x01" << true << "\x01" "ACTION hi\x01";
        QTest::newRow("multi-byte text") << QString::fromUtf8("\xC3\xA9\x03" "4\xC3\xBC\xE2\x82\xAC") << true
                                         << QString::fromUtf8("\xC3\xA9\xC3\xBC\xE2\x82\xAC");
        // clang-format on
    }

    void strip()
    {
        QFETCH(QString, text);
        QFETCH(bool, strip);
        QFETCH(QString, expected);
        QCOMPARE(StripmIRCStyles(text, strip), expected);
    }

    void render_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("colorsOn");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QStringList>("debug");

        // clang-format off
        const QStringList none;
        QTest::newRow("plain") << "hello" << true << 1000 << QStringList{"hello @5,20 000000 ---"} << none;
        QTest::newRow("foreground") << "\x03" "4word" << true << 1000 << QStringList{"word @5,20 FF0000 ---"} << none;
        QTest::newRow("background box")
            << "ab\x03" "04,01word" << true << 1000
            << QStringList{"ab @5,20 000000 ---", "word @17,20 FF0000 --- box 000000 17,9 24x14"} << none;
        QTest::newRow("long foreground")
            << "\x03" "123" << true << 1000 << QStringList{"3 @5,20 0084FF ---"}
            << QStringList{"Aborted long color 3 12"};
        QTest::newRow("invalid background")
            << "\x03" "1,234word" << true << 1000 << QStringList{"word @5,20 000000 ---"}
            << QStringList{"Invalid mIRC BackColor 234"};
        QTest::newRow("invalid foreground")
            << "\x03" "99x" << true << 1000 << QStringList{"x @5,20 000000 ---"}
            << QStringList{"Invalid mIRC ForeColor 99"};
        QTest::newRow("bare colour resets")
            << "\x03" "4,2a\x03" ",5" << true << 1000
            << QStringList{"a @5,20 FF0000 --- box 0000FF 5,9 6x14", ",5 @11,20 000000 ---"} << none;
        QTest::newRow("background kept")
            << "\x03" "4,2a\x03" "04,b" << true << 1000
            << QStringList{"a @5,20 FF0000 --- box 0000FF 5,9 6x14", "b @11,20 FF0000 --- box 0000FF 11,9 6x14"}
            << none;
        QTest::newRow("hex colour then reset")
            << "\x04" "FF8400word\x0Fx" << true << 1000
            << QStringList{"word @5,20 FF8400 ---", "x @29,20 000000 ---"} << none;
        QTest::newRow("hex colour cut short") << "ab\x04" "FF" << true << 1000 << QStringList{"ab @5,20 000000 ---"}
                                              << none;
        QTest::newRow("styles")
            << "\x02" "b\x1F" "u\x02" "v\x16" "i\x16" "n\x1D" "j\x0F" "r" << true << 1000
            << QStringList{"b @5,20 000000 B--",  "u @11,20 000000 B-U", "v @17,20 000000 --U",
                           "i @23,20 000000 -IU", "n @29,20 000000 --U", "j @35,20 000000 -IU",
                           "r @41,20 000000 ---"}
            << none;
        QTest::newRow("reset clears everything")
            << "\x02\x1D\x03" "4,2a\x0F" "b" << true << 1000
            << QStringList{"a @5,20 FF0000 BI- box 0000FF 5,9 6x14", "b @11,20 000000 ---"} << none;
        QTest::newRow("unknown codes dropped")
            << "a\tb\x1B" "c" << true << 1000 << QStringList{"abc @5,20 000000 ---"}
            << QStringList{"Unknown Format Control Code 9 (0x09)", "Unknown Format Control Code 27 (0x1B)"};
        QTest::newRow("multi-byte run") << QString::fromUtf8("\x03" "4\xC3\xA9t\xC3\xA9") << true << 1000
                                        << QStringList{QString::fromUtf8("\xC3\xA9t\xC3\xA9 @5,20 FF0000 ---")}
                                        << none;
        QTest::newRow("colours off")
            << "\x02\x03" "4,2bold\x03" "99x" << false << 1000
            << QStringList{"bold @5,20 000000 ---", "x @29,20 000000 ---"} << none;
        QTest::newRow("width limit")
            << "aaaa\x02" "bbbb\x02" "cccc\t" << true << 40
            << QStringList{"aaaa @5,20 000000 ---", "bbbb @29,20 000000 B--"} << none;
        QTest::newRow("first run drawn whole")
            << "aaaaaaaaaaaa\x02\t" << true << 40 << QStringList{"aaaaaaaaaaaa @5,20 000000 ---"} << none;
        // clang-format on
    }

    void render()
    {
        QFETCH(QString, text);
        QFETCH(bool, colorsOn);
        QFETCH(int, width);
        QFETCH(QStringList, runs);
        QFETCH(QStringList, debug);

        DebugCapture log;
        RecordingGraphics g(width);
        rendermIRCColors(text, g, 5, 20, colorsOn);
        QCOMPARE(g.runs, runs);
        QCOMPARE(log.lines, debug);
    }

    // The stripper removes exactly what the renderer takes as codes: on texts
    // made of digits, commas, letters and the codes both handle, the drawn text
    // is the stripped text.
    void stripperMatchesRenderer()
    {
        const QString alphabet = QString::fromUtf8("a1,2 9\xC3\xA9\x02\x03\x0F\x16\x1F");
        QRandomGenerator random(20240601);
        DebugCapture log; // "Aborted long color" lines are expected here
        for (int round = 0; round < 3000; ++round) {
            // A leading bold code keeps the stripper off its fast path, which
            // leaves a text whose only codes are resets alone.
            QString text = QStringLiteral("\x02");
            const int length = random.bounded(1, 24);
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(alphabet.size()));

            RecordingGraphics g(1 << 30);
            rendermIRCColors(text, g, 0, 10, true);
            QString drawn;
            for (const QString& run : g.runs)
                drawn += run.left(run.indexOf(" @"));
            const QString stripped = StripmIRCStyles(text, true);
            QVERIFY2(drawn == stripped, qPrintable(QString("text %1").arg(QString(text.toUtf8().toHex(' ')))));
            QCOMPARE(StripmIRCStyles(stripped, true), stripped);
        }
    }

    void emitRunReturnsWholeWidth()
    {
        class HalfPixel : public RecordingGraphics
        {
        public:
            double StringWidth(const QString& text) const override { return 6.7 * text.size(); }
        } g;
        QCOMPARE(emitmIRCColorsRun(g, "abc", 0, 10, false, false, false, 1, -1, true, QColor()), 20);
    }

    // Real drawing: a red word on a blue box lands in the image.
    void paintsColouredRun()
    {
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            QFont f = p.font();
            f.setPixelSize(12);
            p.setFont(f);
            mIRCPainterGraphics g(p, image.width());
            rendermIRCColors("\x03"
                             "4,2WWWW\x0F"
                             "WWWW",
                             g, 0, 14, true);
        }
        // The box starts at y - 11 = 3 and is 14 high.
        QCOMPARE(image.pixel(0, 3) & 0xFFFFFF, 0x0000FFu);
        QCOMPARE(image.pixel(0, 16) & 0xFFFFFF, 0x0000FFu);
        QCOMPARE(image.pixel(0, 2) & 0xFFFFFF, 0xFFFFFFu);
        int red = 0, black = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y) & 0xFFFFFF;
                // Glyph edges are blended, so count clearly red and dark pixels.
                red += qRed(px) > 180 && qGreen(px) < 80 && qBlue(px) < 80;
                black += qRed(px) < 60 && qGreen(px) < 60 && qBlue(px) < 60;
                blue += px == 0x0000FF;
            }
        }
        QVERIFY2(red > 10, qPrintable(QString::number(red)));
        QVERIFY2(black > 10, qPrintable(QString::number(black)));
        QVERIFY2(blue > 50, qPrintable(QString::number(blue)));
    }
};

QTEST_MAIN(TestmIRCColorModule)
#include "tst_mirccolormodule.moc"
