#include "chat/mirccolormodule.h"
#include "chat/mircstatictext.h"
#include "support/drawntext.h"
#include "support/textcases.h"

#include <QImage>
#include <QPalette>
#include <QtTest>

namespace {

struct Ink
{
    int lowestDarkRow = -1; // the lowest row with text-coloured pixels
    int rightmostDark = -1;
    int red = 0;
    int blue = 0;
    int dark = 0;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qRed(px) < 90 && qGreen(px) < 90 && qBlue(px) < 90) {
                ++ink.dark;
                ink.lowestDarkRow = y;
                ink.rightmostDark = qMax(ink.rightmostDark, x);
            }
            ink.red += qRed(px) > 180 && qGreen(px) < 80 && qBlue(px) < 80;
            ink.blue += (px & 0xFFFFFF) == 0x0000FF;
        }
    return ink;
}

// The bar showing text in black on white, as drawn.
QImage renderBar(const QString& text, const QSize& size)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(pal);
    host.resize(size);
    auto* bar = new mIRCStaticText(&host);
    bar->setGeometry(QRect(QPoint(0, 0), size));
    bar->setText(text);
    return host.grab().toImage();
}

} // namespace

class TestmIRCStaticText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { mIRCColorModule::mIRCColorCreateTable(); }
    void cleanup() { mIRCStaticText::displayColors = nullptr; }

    void paint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("colors");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<bool>("coloured");

        const QString words = "Welcome to the channel where we talk about many long things all day";
        QTest::newRow("plain text wraps") << words << true << true << false;
        QTest::newRow("reset and italic codes take the plain path") << "\x1D\x0F" + words << true << true << false;
        QTest::newRow("coded text on one line") << "\x02" + words << true << false << false;
        QTest::newRow("colours") << "\x03"
                                    "4,2" +
                                        words
                                 << true << false << true;
        QTest::newRow("colours switched off") << "\x03"
                                                 "4,2" +
                                                     words
                                              << false << false << false;
    }

    void paint()
    {
        QFETCH(QString, text);
        QFETCH(bool, colors);
        QFETCH(bool, wraps);
        QFETCH(bool, coloured);
        mIRCStaticText::displayColors = colors ? +[] { return true; } : +[] { return false; };

        mIRCStaticText stored;
        stored.setText(text);
        QCOMPARE(stored.Text(), text);

        const Ink ink = inkOf(renderBar(text, QSize(160, 60)));
        QVERIFY(ink.dark > 20 || coloured);
        if (wraps)
            QVERIFY2(ink.lowestDarkRow > 20, qPrintable(QString::number(ink.lowestDarkRow)));
        else
            QVERIFY2(ink.lowestDarkRow < 16, qPrintable(QString::number(ink.lowestDarkRow)));
        QCOMPARE(ink.red > 10, coloured);
        QCOMPARE(ink.blue > 50, coloured);
    }

    // The bar's font is sized in pixels for its baseline: tall letters and
    // descenders lie inside the bar, not cut at its top, and a coloured
    // background box reaches over all of the text.
    void glyphsLieInsideTheBar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Hdlbkg";
        QTest::newRow("bold code") << "\x02Hdlbkg";
        QTest::newRow("colour box") << "\x03"
                                       "1,8Hdlbkg";
    }

    void glyphsLieInsideTheBar()
    {
        QFETCH(QString, text);
        mIRCStaticText::displayColors = +[] { return true; };
        const QImage image = renderBar(text, QSize(160, 16));
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                if (qRed(px) < 90 && qGreen(px) < 90 && qBlue(px) < 90) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
        QVERIFY(top >= 0);
        QVERIFY2(top >= 1, qPrintable(QStringLiteral("ink from row %1").arg(top)));
        QVERIFY2(bottom <= mIRCStaticText::kBaseline + 3, qPrintable(QStringLiteral("ink to row %1").arg(bottom)));
        if (text.startsWith(QChar(0x03))) {
            // Yellow (8) fills the box from baseline - 11 to baseline + 3; no dark
            // pixel lies outside it, and none of the box is left white beside a letter.
            for (int y = top; y <= bottom; ++y)
                QCOMPARE(qBlue(image.pixel(1, y)) < 90, true);
        }
    }

    // The baseline is the bar's, whatever else the line holds: a fallback font
    // with a taller line (Noto CJK's) or the colour emoji font does not push
    // the Latin letters down, nor their descenders out of the bar.
    void baselineStaysWithOtherScripts_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::newRow("CJK") << QStringLiteral(" 你好");
        QTest::newRow("Japanese and Korean") << QStringLiteral(" 日本語 한국어");
    }

    void baselineStaysWithOtherScripts()
    {
        QFETCH(QString, rest);
        const QString latin = QStringLiteral("Hdlbkg");
        const QSize size(300, 13); // the room window's bar
        const QImage alone = renderBar(latin, size);
        const QImage mixed = renderBar(latin + rest, size);
        const int right = inkOf(alone).rightmostDark;
        QVERIFY(right > 0);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x <= right; ++x)
                QVERIFY2(alone.pixel(x, y) == mixed.pixel(x, y),
                         qPrintable(QStringLiteral("the letters differ at %1,%2").arg(x).arg(y)));
    }

    // An emoji after Devanagari is drawn in colour even where it is the first
    // emoji the process draws at the bar's size (run alone by its own test
    // entry too, in a process that drew nothing before).
    void emojiAfterDevanagariDrawnInColour()
    {
        const QString emoji = QStringLiteral(u"😀");
        mIRCStaticText bar;
        bar.resize(300, 13);
        bar.setText(QStringLiteral(u"नमस्ते") + emoji);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QString why = DrawnText::whyNotOneGlyph(DrawnText::runsOf(&bar), emoji);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A topic is one line of words: each line break in it is drawn as a blank,
    // plain or coded, never as a new line that leaves the words after it
    // below the bar, nor dropped so that the words either side run together.
    void lineBreaksAreBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const auto& breaks = TextCases::kLineBreaks;
        const struct
        {
            const char* name;
            QString prefix;
        } paths[] = {{"plain", QString()},
                     {"bold code", QStringLiteral("\x02")},
                     {"colour code", "\x03"
                                     "1,8"}};
        for (const auto& path : paths) {
            for (const auto& b : breaks)
                QTest::addRow("%s, %s", path.name, b.name)
                    << path.prefix + "Pre" + QString::fromUtf16(b.brk) + "filled topic"
                    << path.prefix + "Pre filled topic";
            QTest::addRow("%s, every break", path.name)
                << path.prefix + "a\nb\rc\r\nd\u0085e\u2028f\u2029g" << path.prefix + "a b c d e f g";
        }
    }

    void lineBreaksAreBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        mIRCStaticText::displayColors = +[] { return true; };
        // As tall as two lines, so that a break drawn as one would show.
        const QImage drawn = renderBar(text, QSize(300, 40));
        const QImage expected = renderBar(shown, QSize(300, 40));
        QVERIFY(inkOf(expected).dark > 20);
        QVERIFY2(drawn == expected, qPrintable(QStringLiteral("ink to row %1 and x %2, not row %3 and x %4")
                                                   .arg(inkOf(drawn).lowestDarkRow)
                                                   .arg(inkOf(drawn).rightmostDark)
                                                   .arg(inkOf(expected).lowestDarkRow)
                                                   .arg(inkOf(expected).rightmostDark)));
    }

    // An emoji sequence with a U+FE0F inside is one glyph of the colour font
    // in the bar, in a plain topic and in one with colours (drawn run by run).
    void sequenceWithSelectorIsOneGlyph_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("sequence");
        for (const auto& [name, sequence] : DrawnText::sequencesWithSelector()) {
            QTest::addRow("%s, plain", name)
                << QStringLiteral("topic ") + sequence + QStringLiteral(" here") << sequence;
            QTest::addRow("%s, coloured", name) << QChar(0x03) + QStringLiteral("4topic") + QChar(0x03) + u' ' +
                                                       sequence + u' ' + QChar(0x02) + QStringLiteral("here")
                                                << sequence;
        }
    }
    void sequenceWithSelectorIsOneGlyph()
    {
        QFETCH(QString, topic);
        QFETCH(QString, sequence);
        mIRCStaticText::displayColors = +[] { return true; };
        mIRCStaticText bar;
        bar.resize(400, 16);
        bar.setText(topic);
        const QList<DrawnText::Run> runs = DrawnText::runsOf(&bar);
        const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void emptyTextDrawsNothing()
    {
        QWidget host;
        host.setAutoFillBackground(true);
        host.resize(100, 20);
        auto* bar = new mIRCStaticText(&host);
        bar->setGeometry(0, 0, 100, 20);
        const QImage before = host.grab().toImage();
        bar->setText("x");
        bar->setText(QString());
        QCOMPARE(host.grab().toImage(), before);
    }

    void sameTextRedraws()
    {
        mIRCStaticText bar;
        bar.resize(100, 20);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        int paints = 0;
        bar.Paint = [&](Canvas&, QPainter&) { ++paints; };
        struct Counter : QObject
        {
            int* n;
            explicit Counter(int* n) : n(n) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*n;
                return false;
            }
        };
        int paintEvents = 0;
        Counter counter(&paintEvents);
        bar.installEventFilter(&counter);
        bar.setText("topic");
        QTRY_COMPARE(paintEvents, 1);
        bar.setText("topic");
        QTRY_COMPARE(paintEvents, 2);
        QCOMPARE(paints, 0); // the canvas's own Paint event is not raised
    }
};

QTEST_MAIN(TestmIRCStaticText)
#include "tst_mircstatictext.moc"
