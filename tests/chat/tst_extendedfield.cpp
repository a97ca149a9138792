#include "chat/extendedfield.h"
#include "platform/menus.h"
#include "platform/window.h"
#include "support/fakedialogs.h"
#include "support/textcases.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

namespace {

const QColor kBlack = QColor::fromRgb(0x000000);
const QColor kRed = QColor::fromRgb(0xFF0000);
const QColor kGreen = QColor::fromRgb(0x008000);

// One line per style run: text, colour and the bold/italic/underline marks.
QStringList describeRuns(const ExtendedField& f)
{
    QStringList out;
    for (const ExtendedField::StyleRun& r : f.StyleRuns()) {
        const QString colour = r.color.isValid() ? r.color.name().mid(1).toUpper() : QStringLiteral("none");
        out << QStringLiteral("%1|%2|%3%4%5")
                   .arg(r.text, colour, r.bold ? "B" : "-", r.italic ? "I" : "-", r.underline ? "U" : "-");
    }
    return out;
}

// Where the character at pos is drawn, in the field's own coordinates.
QPoint pointOfChar(ExtendedField& f, int pos)
{
    QTextCursor c(f.document());
    c.setPosition(pos);
    const QRect r = f.cursorRect(c);
    return f.viewport()->mapTo(&f, QPoint(r.left() + 3, r.center().y()));
}

struct AppendCall
{
    QString text;
    QColor color;
    bool newLine = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool spacer = false;
    bool noLinks = false;
};

} // namespace

Q_DECLARE_METATYPE(AppendCall)

class TestExtendedField : public QObject
{
    Q_OBJECT

private slots:
    void append_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<AppendCall>("call");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");

        // clang-format off
        QTest::newRow("new line into empty field")
            << "" << AppendCall{"hello", kRed, true} << "hello" << QStringList{"hello|FF0000|---"};
        QTest::newRow("new line after text")
            << "a" << AppendCall{"b", kRed, true} << "a\nb" << QStringList{"a|000000|---", "\nb|FF0000|---"};
        QTest::newRow("no new line") << "a" << AppendCall{"b", kRed, false} << "ab"
                                     << QStringList{"a|000000|---", "b|FF0000|---"};
        QTest::newRow("empty text on a new line")
            << "a" << AppendCall{"", kRed, true} << "a\n" << QStringList{"a|000000|---", "\n|FF0000|---"};
        QTest::newRow("styles") << "" << AppendCall{"x", kGreen, false, true, true, true} << "x"
                                << QStringList{"x|008000|BIU"};
        QTest::newRow("link runs to the blank")
            << "" << AppendCall{"see http://x.org/a, and more", kGreen, false, true}
            << "see http://x.org/a, and more"
            << QStringList{"see |008000|B--", "http://x.org/a,|0000FF|B-U", " and more|008000|B--"};
        QTest::newRow("link at the end") << "" << AppendCall{"go http://e.com/(x)", kBlack}
                                         << "go http://e.com/(x)"
                                         << QStringList{"go |000000|---", "http://e.com/(x)|0000FF|--U"};
        QTest::newRow("tab does not end a link")
            << "" << AppendCall{"http://a\tb c", kBlack} << "http://a\tb c"
            << QStringList{"http://a\tb|0000FF|--U", " c|000000|---"};
        QTest::newRow("https before http stays plain")
            << "" << AppendCall{"https://a.b then http://c.d x", kRed} << "https://a.b then http://c.d x"
            << QStringList{"https://a.b then |FF0000|---", "http://c.d|0000FF|--U", " x|FF0000|---"};
        QTest::newRow("http then https both links")
            << "" << AppendCall{"http://a.b and https://c.d", kRed} << "http://a.b and https://c.d"
            << QStringList{"http://a.b|0000FF|--U", " and |FF0000|---", "https://c.d|0000FF|--U"};
        QTest::newRow("several https links")
            << "" << AppendCall{"https://a x https://b,c https://d", kRed} << "https://a x https://b,c https://d"
            << QStringList{"https://a|0000FF|--U", " x |FF0000|---", "https://b,c|0000FF|--U", " |FF0000|---",
                           "https://d|0000FF|--U"};
        QTest::newRow("https alone") << "" << AppendCall{"at https://s.org", kRed} << "at https://s.org"
                                     << QStringList{"at |FF0000|---", "https://s.org|0000FF|--U"};
        QTest::newRow("prefix in capitals") << "" << AppendCall{"HTTP://X.ORG y", kRed} << "HTTP://X.ORG y"
                                            << QStringList{"HTTP://X.ORG|0000FF|--U", " y|FF0000|---"};
        QTest::newRow("link first on a new line")
            << "a" << AppendCall{"http://x y", kRed, true} << "a\nhttp://x y"
            << QStringList{"a|000000|---", "\n|FF0000|---", "http://x|0000FF|--U", " y|FF0000|---"};
        QTest::newRow("noLinks") << "" << AppendCall{"http://x y", kRed, false, false, false, false, false, true}
                                 << "http://x y" << QStringList{"http://x y|FF0000|---"};
        QTest::newRow("spacer changes nothing")
            << "a" << AppendCall{"see http://x.org/a, and more", kGreen, true, true, false, false, true}
            << "a\nsee http://x.org/a, and more"
            << QStringList{"a|000000|---", "\nsee |008000|B--", "http://x.org/a,|0000FF|B-U", " and more|008000|B--"};
        QTest::newRow("markup stays text") << "" << AppendCall{"<b>&amp;</b>", kRed} << "<b>&amp;</b>"
                                           << QStringList{"<b>&amp;</b>|FF0000|---"};
        // clang-format on
    }

    void append()
    {
        QFETCH(QString, before);
        QFETCH(AppendCall, call);
        QFETCH(QString, text);
        QFETCH(QStringList, runs);

        ExtendedField f;
        f.setStyled(true);
        if (!before.isEmpty())
            f.SmartAppend(before, kBlack, false);
        f.SmartAppendStyled(call.text, call.color, call.newLine, call.bold, call.italic, call.underline, call.spacer,
                            call.noLinks);
        QCOMPARE(f.Text(), text);
        QCOMPARE(describeRuns(f), runs);
    }

    void plainFieldKeepsCharactersOnly()
    {
        ExtendedField f;
        f.setStyled(false);
        f.SmartAppendStyled("bold http://x.org y", kRed, true, true, true, false, false, false);
        f.SmartAppend("next", kGreen, true);
        QCOMPARE(f.Text(), QStringLiteral("bold http://x.org y\nnext"));
        QCOMPARE(describeRuns(f), QStringList{"bold http://x.org y\nnext|none|---"});
    }

    // Every break of the one rule is one blank, CR LF too.
    void oneLineFieldHasNoBreaks()
    {
        for (const auto& b : TextCases::kLineBreaks) {
            ExtendedField f;
            f.setMultiline(false);
            f.SmartAppend("first", kBlack, true);
            f.SmartAppend("second" + QString::fromUtf16(b.brk) + "third", kBlack, true);
            QVERIFY2(f.Text() == QStringLiteral("first second third"), b.name);
        }
    }

    void selectionKept_data()
    {
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedLength");

        // The field holds 13 characters and gets 13 more.
        // clang-format off
        QTest::newRow("characters 5 to 9") << 5 << 5 << 5 << 5;
        QTest::newRow("selection up to the end") << 10 << 3 << 10 << 3;
        QTest::newRow("whole text") << 0 << 13 << 0 << 13;
        QTest::newRow("insertion point in the middle") << 4 << 0 << 26 << 0;
        QTest::newRow("insertion point at the end") << 13 << 0 << 26 << 0;
        // clang-format on
    }

    void selectionKept()
    {
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedLength);

        ExtendedField f;
        f.setStyled(true);
        f.SmartAppend("0123456789abc", kBlack, false);
        f.setSelection(selStart, selLength);
        f.SmartAppend("x http://q z", kRed, true); // three pieces, one line break
        QCOMPARE(f.textLength(), 26);
        QCOMPARE(f.SelStart(), expectedStart);
        QCOMPARE(f.SelLength(), expectedLength);
    }

    // A shown transcript takes new lines while the user holds a selection in
    // it (the whole text, a part, or none), with the keyboard in the field or
    // in another one: nothing breaks, the selection stays what the user chose,
    // and the view follows the end only while nothing is selected.
    void appendsWhileSelected_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("focusInField");
        QTest::addColumn<int>("linesBefore");
        // A few lines share one block of the document; many fill several.
        for (const int lines : {3, 20, 70}) {
            for (const bool focus : {true, false}) {
                const char* where = focus ? "focus in the field" : "focus elsewhere";
                for (const char* sel : {"whole", "part", "end", "none"})
                    QTest::addRow("%d lines, %s, %s", lines, sel, where) << QString::fromLatin1(sel) << focus << lines;
            }
        }
    }

    void appendsWhileSelected()
    {
        QFETCH(QString, selection);
        QFETCH(bool, focusInField);
        QFETCH(int, linesBefore);

        QWidget window;
        window.resize(320, 260);
        auto* f = new ExtendedField(&window);
        f->setStyled(true);
        f->setGeometry(0, 0, 320, 200);
        auto* input = new QLineEdit(&window);
        input->setGeometry(0, 210, 320, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        for (int i = 0; i < linesBefore; ++i)
            f->SmartAppend(QStringLiteral("line %1 with some words http://example.org/%1").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        QScrollBar* bar = f->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        f->setFocus();
        const int n = f->textLength();
        if (selection == QLatin1String("whole"))
            QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        else if (selection == QLatin1String("part"))
            f->setSelection(10, 20);
        else if (selection == QLatin1String("end"))
            f->setSelection(n - 12, 12);
        else
            f->setSelection(n, 0);
        if (!focusInField)
            input->setFocus();
        QCoreApplication::processEvents();
        const QString selected = f->textCursor().selectedText();
        const int selStart = f->SelStart();
        const int held = bar->value();

        for (int round = 0; round < 5; ++round) {
            f->SmartAppend(QStringLiteral("<me> round %1 http://example.org/r").arg(round), kRed, true);
            f->SmartAppend(QStringLiteral(" and more"), kRed, false);
            QCoreApplication::processEvents();
            f->SmartAppend(QStringLiteral("<bot> answer %1").arg(round), kGreen, true);
            f->repaint();
            QCoreApplication::processEvents();
        }
        QVERIFY(f->Text().endsWith(QStringLiteral("\n<bot> answer 4")));
        QCOMPARE(f->textCursor().selectedText(), selected);
        if (selection == QLatin1String("none")) {
            QCOMPARE(f->SelStart(), f->textLength());
            QTRY_COMPARE(bar->value(), bar->maximum());
        } else {
            QCOMPARE(f->SelStart(), selStart);
            QCOMPARE(bar->value(), held);
        }
    }

    // A real click through the window: the link's address is shown and the link
    // turns purple; the next click on it, and a click on plain text, go to
    // MouseDown with the click's coordinates.
    void linkClick()
    {
        FakeDialogs dialogs;
        KWindow w;
        auto* f = w.add<ExtendedField>("Chat", QRect(0, 0, 400, 200), Edge::All);
        f->setStyled(true);
        f->setReadOnly(true);
        QList<QPoint> mouseDowns;
        f->MouseDown = [&](TextArea&, int x, int y) {
            mouseDowns << QPoint(x, y);
            return false;
        };
        w.openWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        f->SmartAppend("first line", kBlack, true);
        f->SmartAppendStyled("see http://example.org/x, now", kGreen, true, false, false, false, true, false);
        QCoreApplication::processEvents();
        const int linkStart = int(f->Text().indexOf("http://"));

        const QPoint onLink = pointOfChar(*f, linkStart + 5);
        QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, f->viewport()->mapFrom(f, onLink));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.last().message, QStringLiteral("http://example.org/x,"));
        QCOMPARE(dialogs.last().tone, Dialogs::Tone::Message);
        QVERIFY(mouseDowns.isEmpty());
        QVERIFY(describeRuns(*f).contains("http://example.org/x,|55198A|--U"));

        QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, f->viewport()->mapFrom(f, onLink));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(mouseDowns, QList<QPoint>{onLink});

        const QPoint onText = pointOfChar(*f, 2);
        QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, f->viewport()->mapFrom(f, onText));
        QCOMPARE(mouseDowns.size(), 2);
        QCOMPARE(mouseDowns.last(), onText);
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
    }

    // A long transcript reads back line for line, whatever way its lines are
    // stored: text, selections, style runs and a link on a late line.
    void manyLines()
    {
        FakeDialogs dialogs;
        KWindow w;
        auto* f = w.add<ExtendedField>("Chat", QRect(0, 0, 400, 200), Edge::All);
        f->setStyled(true);
        f->setReadOnly(true);
        w.openWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList lines;
        for (int i = 0; i < 100; ++i) {
            // One text brings a line break of its own.
            lines << (i == 50 ? QStringLiteral("line 50\nsplit") : QStringLiteral("line %1").arg(i));
            f->SmartAppend(lines.last(), i % 2 ? kRed : kBlack, true);
        }
        lines << QStringLiteral("go http://e.org/ok");
        f->SmartAppend(lines.last(), kGreen, true);
        QCoreApplication::processEvents();
        QCOMPARE(f->Text(), lines.join('\n'));
        // The scroll range holds every line: 102 less the dozen or so in view.
        QVERIFY2(f->verticalScrollBar()->maximum() > 80,
                 qPrintable(QString::number(f->verticalScrollBar()->maximum())));

        const int from = int(f->Text().indexOf("line 30"));
        const int to = int(f->Text().indexOf("line 70"));
        f->setSelection(from, to - from);
        QCOMPARE(f->SelText(), lines.mid(30, 40).join('\n') + '\n');

        const QStringList runs = describeRuns(*f);
        QCOMPARE(runs.size(), 102);
        QCOMPARE(runs.at(33), QStringLiteral("\nline 33|FF0000|---"));
        QCOMPARE(runs.at(64), QStringLiteral("\nline 64|000000|---"));

        f->setSelection(f->textLength(), 0); // back at the end, where the link is shown
        QCoreApplication::processEvents();
        const QPoint onLink = pointOfChar(*f, int(f->Text().indexOf("e.org")));
        QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, f->viewport()->mapFrom(f, onLink));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.last().message, QStringLiteral("http://e.org/ok"));
    }

    // A triple-click selects the line clicked, and Ctrl+C copies just that,
    // though the transcript keeps many lines in one block of its document;
    // dragging on from it takes whole lines.
    void tripleClickSelectsTheLine_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("dragTo"); // -1: no drag
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("line 3 of 40") << 3 << -1 << 3 << 3;
        QTest::newRow("first line") << 0 << -1 << 0 << 0;
        QTest::newRow("last line of a block") << 31 << -1 << 31 << 31;
        QTest::newRow("first line of the next block") << 32 << -1 << 32 << 32;
        QTest::newRow("last line") << 39 << -1 << 39 << 39;
        QTest::newRow("dragged down a line") << 3 << 4 << 3 << 4;
        QTest::newRow("dragged up across blocks") << 33 << 30 << 30 << 33;
    }
    void tripleClickSelectsTheLine()
    {
        QFETCH(int, line);
        QFETCH(int, dragTo);
        QFETCH(int, first);
        QFETCH(int, last);
        ExtendedField f;
        f.setStyled(true);
        f.setReadOnly(true);
        f.resize(400, 900); // every line in view
        QStringList lines;
        for (int i = 0; i < 40; ++i) {
            lines << QStringLiteral("line %1 says something").arg(i);
            f.SmartAppend(lines.last(), i % 2 ? kRed : kBlack, true);
        }
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const auto pointOfLine = [&](int n) {
            return f.viewport()->mapFrom(&f, pointOfChar(f, int(f.Text().indexOf(lines[n])) + 3));
        };
        const QPoint at = pointOfLine(line);
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, at);
        if (dragTo >= 0)
            QTest::mouseMove(f.viewport(), pointOfLine(dragTo));
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, dragTo >= 0 ? pointOfLine(dragTo) : at);
        const QString expected = lines.mid(first, last - first + 1).join('\n');
        QCOMPARE(f.SelText(), expected);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // Any underlined 0000FF run is a link, whoever wrote it; MouseDown's answer
    // is the click's.
    void clickResults()
    {
        FakeDialogs dialogs;
        ExtendedField f;
        f.resize(400, 200);
        f.setStyled(true);
        f.SmartAppendStyled("abc", QColor::fromRgb(0x0000FF), false, false, false, true, false, true);
        f.SmartAppend(" plain words here", kBlack, false);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        QVERIFY(!f.Event_MouseDown(pointOfChar(f, 10).x(), pointOfChar(f, 10).y()));
        f.MouseDown = [](TextArea&, int, int) { return true; };
        QVERIFY(f.Event_MouseDown(pointOfChar(f, 10).x(), pointOfChar(f, 10).y()));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 0);

        QVERIFY(!f.Event_MouseDown(pointOfChar(f, 1).x(), pointOfChar(f, 1).y()));
        QCOMPARE(dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(dialogs.last().message, QStringLiteral("abc"));
        QCOMPARE(f.SelStart(), 0);
        QCOMPARE(f.SelLength(), 0);
    }

    void inOpenEvent()
    {
        KWindow w;
        auto* f = w.add<ExtendedField>("Field", QRect(0, 0, 200, 100));
        QList<bool> duringChange;
        bool duringOpen = false;
        f->TextChange = [&](TextArea& t) { duringChange << t.InOpenEvent; };
        f->Open = [&](TextArea& t) {
            duringOpen = t.InOpenEvent;
            static_cast<ExtendedField&>(t).SmartAppend("welcome", kBlack, true);
        };
        QVERIFY(!f->InOpenEvent);
        w.openWindow();
        QVERIFY(duringOpen);
        QVERIFY(!f->InOpenEvent);
        QCOMPARE(duringChange, QList<bool>{true});

        f->SmartAppend("later", kBlack, true);
        QCoreApplication::processEvents();
        QCOMPARE(duringChange, (QList<bool>{true, false}));
        QCOMPARE(f->Text(), QStringLiteral("welcome\nlater"));
    }

    // Select All and Find through the menu registry: Select All is enabled
    // while a field has the focus and selects the focused field's whole text.
    void editMenu()
    {
        Menus& menus = Menus::instance();
        if (!menus.menu("EditMenu"))
            menus.addMenu("EditMenu", "Edit");
        if (!menus.item("EditSelectAll"))
            menus.addItem("EditMenu", "EditSelectAll", "Select All", "Cmd+A");
        if (!menus.item("EditFind"))
            menus.addItem("EditMenu", "EditFind", "Find…", "Cmd+F");

        KWindow w;
        auto* f = w.add<ExtendedField>("Field", QRect(0, 0, 200, 100));
        auto* other = w.add<ExtendedField>("Other", QRect(0, 100, 200, 100));
        auto* plain = w.add<TextField>("Plain", QRect(0, 200, 200, 24));
        f->BindEditMenu();
        other->BindEditMenu();
        w.openWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        f->SmartAppend("some text", kBlack, false);
        f->SmartAppend("more", kBlack, true);
        other->SmartAppend("other", kBlack, false);

        plain->setFocus();
        QTRY_VERIFY(plain->hasFocus());
        menus.runEnablingPass(&w);
        QVERIFY(!menus.item("EditSelectAll")->isEnabled());
        QVERIFY(!menus.item("EditFind")->isEnabled());

        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        menus.runEnablingPass(&w);
        QVERIFY(menus.item("EditSelectAll")->isEnabled());
        QVERIFY(!menus.item("EditFind")->isEnabled());

        menus.dispatch("EditSelectAll", &w);
        QCOMPARE(f->SelStart(), 0);
        QCOMPARE(f->SelLength(), 14);
        QCOMPARE(other->SelLength(), 0);
        QVERIFY(!f->EditSelectAll_Action());
        QVERIFY(!f->EditFind_Action());
        QCOMPARE(f->SelLength(), 14);
        QCOMPARE(f->Text(), QStringLiteral("some text\nmore"));
    }

    // Replacing the text in the middle of a burst of appends loses nothing.
    void textReplacedDuringBurst()
    {
        ExtendedField f;
        f.show();
        f.SmartAppend("a", kBlack, false);
        f.setText("b");
        f.SmartAppend("c", kRed, true);
        QCOMPARE(f.Text(), QStringLiteral("b\nc"));
        QCoreApplication::processEvents();
        f.SmartAppend("d", kRed, true);
        QCOMPARE(f.Text(), QStringLiteral("b\nc\nd"));
        // Every line has been laid out once the turn is over.
        QCoreApplication::processEvents();
        QAbstractTextDocumentLayout* layout = f.document()->documentLayout();
        for (QTextBlock b = f.document()->begin(); b.isValid(); b = b.next())
            QVERIFY(layout->blockBoundingRect(b).height() > 0);
        QTextCursor first(f.document());
        QTextCursor last(f.document());
        last.setPosition(f.textLength());
        QVERIFY(f.cursorRect(last).top() > f.cursorRect(first).top());
    }

    // A shown transcript follows new lines while it is scrolled to the end and
    // nothing is selected: a selection made at the end holds the view still
    // while lines arrive, and once the user clears it (a click elsewhere) the
    // view follows again; scrolled up, it stays put.
    void followsTheEnd()
    {
        ExtendedField f;
        f.resize(300, 100);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (int i = 0; i < 200; ++i)
            f.SmartAppend(QStringLiteral("line %1").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        QScrollBar* bar = f.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The scroll range counts every line, shown or not: 200 lines less the
        // few in view.
        QVERIFY2(bar->maximum() > 180, qPrintable(QString::number(bar->maximum())));
        // A new width lays the lines out again; the range still counts them all.
        for (const int width : {260, 320}) {
            f.resize(width, 100);
            QCoreApplication::processEvents();
            QVERIFY2(bar->maximum() > 180, qPrintable(QStringLiteral("%1 wide: %2").arg(width).arg(bar->maximum())));
        }
        QTRY_COMPARE(bar->value(), bar->maximum());

        // The last line selected by dragging over it, once the scroll bar that
        // came with the lines has settled.
        QTRY_VERIFY(bar->isVisible());
        QTest::qWait(20);
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QPoint lineStart = f.viewport()->mapFrom(&f, pointOfChar(f, f.textLength() - 8));
        const QPoint lineEnd = f.viewport()->mapFrom(&f, pointOfChar(f, f.textLength() - 1));
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, lineStart);
        QTest::mouseMove(f.viewport(), lineEnd);
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, lineEnd);
        QVERIFY(f.textCursor().hasSelection());
        const QString selected = f.textCursor().selectedText();
        const int held = bar->value();
        for (int i = 0; i < 50; ++i) {
            f.SmartAppend(QStringLiteral("more %1").arg(i), kBlack, true);
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.textCursor().selectedText(), selected);
        QCOMPARE(bar->value(), held);
        QVERIFY(bar->value() < bar->maximum());

        // A click in the text clears the selection; the next lines are followed.
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!f.textCursor().hasSelection());
        f.SmartAppend("after the click", kBlack, true);
        QCoreApplication::processEvents();
        QTRY_COMPARE(bar->value(), bar->maximum());
        for (int i = 0; i < 20; ++i)
            f.SmartAppend(QStringLiteral("and on %1").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        QTRY_COMPARE(bar->value(), bar->maximum());

        bar->setValue(0);
        f.SmartAppend("one more", kBlack, true);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
    }

    // Pixels: a styled field draws its text in the appended colour.
    void drawsColouredText()
    {
        ExtendedField f;
        f.setStyled(true);
        f.resize(300, 80);
        QFont font = f.font();
        font.setPixelSize(20);
        f.setFont(font);
        f.SmartAppendStyled("WWWWWW", kRed, false, true, false, false, false, true);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QImage image = f.grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                red += qRed(px) > 180 && qGreen(px) < 80 && qBlue(px) < 80;
            }
        QVERIFY2(red > 30, qPrintable(QString::number(red)));
    }
};

QTEST_MAIN(TestExtendedField)
#include "tst_extendedfield.moc"
