// The program's one rule for line breaks (platform/linebreaks.h), and the
// one-line texts that the platform's controls draw by it: each break a blank.

#include "platform/controls.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "platform/window.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QToolButton>
#include <QtTest>

namespace {

const struct
{
    const char* name;
    const char16_t* text;
} Breaks[] = {{"LF", u"\n"},      {"CR", u"\r"},     {"CR LF", u"\r\n"},
              {"NEL", u"\u0085"}, {"LS", u"\u2028"}, {"PS", u"\u2029"}};

// A key that types the character, as a layout or compose sequence sends it.
void typeCharacter(QWidget* w, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
}

// The label as drawn, black on white.
QImage drawn(Label& label)
{
    QPalette p = label.palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(p);
    label.setAutoFillBackground(true);
    return label.grab().toImage();
}

} // namespace

class TstLineBreaks : public QObject
{
    Q_OBJECT
private slots:
    // Every break of the rule, CR LF as one; vertical tab and form feed are
    // not breaks (Ctrl+K and Ctrl+L type them).
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("oneLine");
        QTest::addColumn<QStringList>("lines");
        for (const auto& b : Breaks)
            QTest::newRow(b.name) << "ab" + QString::fromUtf16(b.text) + "cd"
                                  << "ab cd" << QStringList{"ab", "cd"};
        QTest::newRow("LF CR is two") << "a\n\rb"
                                      << "a  b" << QStringList{"a", "", "b"};
        QTest::newRow("at both ends") << "\u2028a\r\n"
                                      << " a " << QStringList{"", "a", ""};
        QTest::newRow("VT and FF stay") << "a\x0b"
                                           "b\x0c"
                                           "c"
                                        << "a\x0b"
                                           "b\x0c"
                                           "c"
                                        << QStringList{"a\x0b"
                                                       "b\x0c"
                                                       "c"};
        QTest::newRow("none") << "plain"
                              << "plain" << QStringList{"plain"};
    }
    void rule()
    {
        QFETCH(QString, text);
        QFETCH(QString, oneLine);
        QFETCH(QStringList, lines);
        QCOMPARE(LineBreaks::asOneLine(text), oneLine);
        QCOMPARE(LineBreaks::split(text), lines);
        QCOMPARE(LineBreaks::contains(text), lines.size() > 1);
    }

    // A read-only one-line area takes no typed text: not a separator (which a
    // writable one takes as a blank), not a letter, not an input method's.
    void readOnlyAreaRefusesTyping_data()
    {
        QTest::addColumn<QString>("typed");
        for (const auto& b : Breaks)
            if (b.text[0] != u'\r' && b.text[0] != u'\n')
                QTest::newRow(b.name) << QString::fromUtf16(b.text);
        QTest::newRow("letter") << "x";
    }
    void readOnlyAreaRefusesTyping()
    {
        QFETCH(QString, typed);
        TextArea a;
        a.setMultiline(false);
        a.setText(QStringLiteral("abc"));
        a.moveCursor(QTextCursor::End);
        a.setReadOnly(true);
        typeCharacter(&a, typed.at(0));
        QCOMPARE(a.Text(), QStringLiteral("abc"));
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(&a, &commit);
        QCOMPARE(a.Text(), QStringLiteral("abc"));

        // Writable again, a typed separator is a blank.
        a.setReadOnly(false);
        typeCharacter(&a, typed.at(0));
        QCOMPARE(a.Text(), QStringLiteral("abc") + (LineBreaks::contains(typed) ? QStringLiteral(" ") : typed));
    }

    // A label that does not wrap shows the text on one line, each break a
    // blank; a multi-line one keeps its lines. Either way Text() is the text
    // as given, and the kind may change after the text was set.
    void labels_data()
    {
        QTest::addColumn<QString>("text");
        for (const auto& b : Breaks)
            QTest::newRow(b.name) << "Pre" + QString::fromUtf16(b.text) + "filled topic";
    }
    void labels()
    {
        QFETCH(QString, text);
        const QString blanks = QStringLiteral("Pre filled topic");
        const QString lines = QStringLiteral("Pre\nfilled topic");
        Label expected;
        expected.resize(200, 40);
        Label label;
        label.resize(200, 40);

        label.setText(text);
        QCOMPARE(label.Text(), text);
        expected.setText(blanks);
        QCOMPARE(drawn(label), drawn(expected));

        label.setMultiline(true);
        expected.setMultiline(true);
        expected.setText(lines);
        QCOMPARE(label.Text(), text);
        QCOMPARE(drawn(label), drawn(expected));

        label.setMultiline(false);
        expected.setMultiline(false);
        expected.setText(blanks);
        QCOMPARE(drawn(label), drawn(expected));
    }

    // Titles, menu items and toolbar buttons are one line too, whatever a
    // channel or nick in them holds.
    void titlesAndCaptions_data() { labels_data(); }
    void titlesAndCaptions()
    {
        QFETCH(QString, text);
        const QString blanks = QStringLiteral("Pre filled topic");
        KWindow w;
        w.setTitle(text);
        QCOMPARE(w.windowTitle(), blanks);
        KWindow::Properties p;
        p.title = text;
        w.applyProperties(p);
        QCOMPARE(w.windowTitle(), blanks);

        MenuItem item(QStringLiteral("x"), text, nullptr);
        QCOMPARE(item.text(), blanks);

        Toolbar bar;
        ToolButton* b = bar.addButton(text);
        QCOMPARE(b->Caption(), text);
        QToolButton* shown = nullptr;
        for (QToolButton* t : bar.findChildren<QToolButton*>())
            if (t->text() == blanks)
                shown = t;
        QVERIFY(shown);
    }
};

QTEST_MAIN(TstLineBreaks)
#include "tst_linebreaks.moc"
