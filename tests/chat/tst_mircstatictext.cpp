#include "chat/mirccolormodule.h"
#include "chat/mircstatictext.h"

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

        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        host.setPalette(pal);
        host.resize(160, 60);
        auto* bar = new mIRCStaticText(&host);
        bar->setGeometry(0, 0, 160, 60);
        bar->setText(text);
        QCOMPARE(bar->Text(), text);

        const Ink ink = inkOf(host.grab().toImage());
        QVERIFY(ink.dark > 20 || coloured);
        if (wraps)
            QVERIFY2(ink.lowestDarkRow > 20, qPrintable(QString::number(ink.lowestDarkRow)));
        else
            QVERIFY2(ink.lowestDarkRow < 16, qPrintable(QString::number(ink.lowestDarkRow)));
        QCOMPARE(ink.red > 10, coloured);
        QCOMPARE(ink.blue > 50, coloured);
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
