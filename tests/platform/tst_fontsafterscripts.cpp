// Emoji drawn in colour when the first emoji of a size that the process draws
// comes after Devanagari: the colour font, first asked for that script, must
// not be traded for a font without emoji at that size. Each case uses a size
// nothing in this process drew before, so it runs as if the process were new.

#include "platform/controls.h"
#include "platform/fonts.h"
#include "support/drawntext.h"

#include <QtTest>
#include <functional>
#include <memory>

class TestFontsAfterScripts : public QObject
{
    Q_OBJECT
private slots:
    // A font set after the text lays the text out again, emoji marks and
    // all, in the new size.
    void emojiAfterDevanagariDrawnInColour_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("fontAfterText");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("text area") << QStringLiteral("area") << false << 31;
        QTest::newRow("text field") << QStringLiteral("field") << false << 33;
        QTest::newRow("text area, font set after") << QStringLiteral("area") << true << 35;
        QTest::newRow("text field, font set after") << QStringLiteral("field") << true << 37;
        QTest::newRow("selectable label") << QStringLiteral("label") << false << 39;
    }

    void emojiAfterDevanagariDrawnInColour()
    {
        QFETCH(QString, control);
        QFETCH(bool, fontAfterText);
        QFETCH(int, pixelSize);
        const QString emoji = QStringLiteral(u"😀");
        const QString text = QStringLiteral(u"नमस्ते") + emoji;
        std::unique_ptr<QWidget> w;
        std::function<void()> setText;
        if (control == QLatin1String("area")) {
            auto* area = new TextArea;
            setText = [area, text] { area->setText(text); };
            w.reset(area);
        } else if (control == QLatin1String("field")) {
            auto* field = new TextField;
            setText = [field, text] { field->setText(text); };
            w.reset(field);
        } else {
            auto* label = new Label;
            label->setSelectable(true);
            setText = [label, text] { label->setText(text); };
            w.reset(label);
        }
        w->resize(300, 120);
        const QFont font = Fonts::named(QString(), pixelSize);
        if (fontAfterText) {
            setText();
            w->grab();
            w->setFont(font);
        } else {
            w->setFont(font);
            setText();
        }
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QString why = DrawnText::whyNotOneGlyph(DrawnText::runsOf(w.get()), emoji);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
};

QTEST_MAIN(TestFontsAfterScripts)
#include "tst_fontsafterscripts.moc"
