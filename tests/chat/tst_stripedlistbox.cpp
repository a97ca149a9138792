#include "chat/stripedlistbox.h"

#include <QImage>
#include <QPalette>
#include <QtTest>

class TestStripedListbox : public QObject
{
    Q_OBJECT

private slots:
    void stripes_data()
    {
        QTest::addColumn<bool>("swap");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QList<bool>>("striped"); // rows 0 to 5; rows 3 to 5 hold no data

        QTest::newRow("even rows") << false << false << QList<bool>{true, false, true, false, true, false};
        QTest::newRow("odd rows") << true << false << QList<bool>{false, true, false, true, false, true};
        QTest::newRow("dark appearance") << false << true << QList<bool>(6, false);
        QTest::newRow("dark appearance, odd rows") << true << true << QList<bool>(6, false);
    }

    void stripes()
    {
        QFETCH(bool, swap);
        QFETCH(bool, dark);
        QFETCH(QList<bool>, striped);

        StripedListbox list;
        list.SwapColors = swap;
        list.setColumnCount(2);
        list.AddRow(QStringList{"alpha", "one"});
        list.AddRow(QStringList{"beta", "two"});
        list.AddRow(QStringList{"gamma", "three"});
        QPalette pal = list.palette();
        pal.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xEC, 0xEC, 0xEC));
        pal.setColor(QPalette::Base, dark ? QColor(0x30, 0x30, 0x30) : Qt::white);
        list.setPalette(pal);
        const int rh = list.DefaultRowHeight();
        list.resize(200, rh * 7);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        const QImage image = list.viewport()->grab().toImage();
        for (int row = 0; row < striped.size(); ++row) {
            // Sample the right-hand edge of each row, away from the text.
            const QRgb px = image.pixel(image.width() - 3, row * rh + rh / 2) & 0xFFFFFF;
            QCOMPARE(px == StripedListbox::kStripeColor, striped.at(row));
        }
    }

    // The stripe leaves the selection highlight to the list.
    void selectionStillDrawn()
    {
        StripedListbox list;
        list.AddRow("alpha");
        list.AddRow("beta");
        QPalette pal = list.palette();
        pal.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
        pal.setColor(QPalette::Highlight, QColor(0x30, 0x60, 0xC0));
        pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x30, 0x60, 0xC0));
        list.setPalette(pal);
        list.resize(200, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setListIndex(0);
        const int rh = list.DefaultRowHeight();
        const QImage image = list.viewport()->grab().toImage();
        QCOMPARE(image.pixel(image.width() - 3, rh / 2) & 0xFFFFFF, 0x3060C0u);
    }

    // Switching to a dark appearance takes effect at the next repaint.
    void appearanceSwitch()
    {
        StripedListbox list;
        list.AddRow("alpha");
        QPalette light = list.palette();
        light.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
        list.setPalette(light);
        list.resize(200, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const int rh = list.DefaultRowHeight();
        auto sample = [&] {
            const QImage image = list.viewport()->grab().toImage();
            return image.pixel(image.width() - 3, rh / 2) & 0xFFFFFF;
        };
        QCOMPARE(sample(), StripedListbox::kStripeColor);
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        list.setPalette(dark);
        QVERIFY(sample() != StripedListbox::kStripeColor);
    }
};

QTEST_MAIN(TestStripedListbox)
#include "tst_stripedlistbox.moc"
