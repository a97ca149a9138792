// A transcript keeps its newest lines: past its limit in lines or in
// characters and a tenth more, the oldest go, and the user's selection and view
// come through the cut. The limits are made small here so that a few hundred
// lines show what a flood of millions does to the real ones.

#include "chat/extendedfield.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

namespace {

const QColor kBlack = QColor::fromRgb(0x000000);
const QColor kBlue = QColor::fromRgb(0x0000AA);

// Appends line i of a transcript the way a room writes it: the nick, then the
// message (with its links) on the same line. Every 7th message brings a line
// break of its own.
QString appendLine(ExtendedField& f, int i)
{
    const QString nick = QStringLiteral("<n%1> ").arg(i % 5);
    const QString text = i % 7 == 3 ? QStringLiteral("line %1\nmore of %1").arg(i)
                                    : QStringLiteral("line %1 see http://e.org/%1 ok").arg(i);
    f.SmartAppendStyled(nick, kBlue, true, true, false, false, true, true);
    f.SmartAppendStyled(text, kBlack, false, false, false, false, true, false);
    return nick + text;
}

// The text of the line shown at the top of a field's view.
QString lineOnTop(ExtendedField& f)
{
    const int pos = f.cursorForPosition(QPoint(4, 4)).position();
    const QString text = f.Text();
    const qsizetype start = pos > 0 ? text.lastIndexOf(QLatin1Char('\n'), pos - 1) + 1 : 0;
    qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

// Where the character at pos is drawn, in the viewport's coordinates.
QPoint pointOfChar(ExtendedField& f, int pos)
{
    QTextCursor c(f.document());
    c.setPosition(pos);
    const QRect r = f.cursorRect(c);
    return QPoint(r.left() + 3, r.center().y());
}

} // namespace

class TestExtendedFieldLines : public QObject
{
    Q_OBJECT

private slots:
    // However many lines come, the text is exactly the newest of them: all
    // of them up to a tenth past the limit, and then at least the limit and at
    // most a tenth more, cut anywhere in the document's blocks, with the view
    // on a shown field following the end.
    void keepsTheNewestLines_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("appended"); // messages; every 7th brings a second line
        QTest::addColumn<bool>("shown");
        // clang-format off
        QTest::newRow("below the limit") << 100 << 80 << true;
        QTest::newRow("a tenth past it, all kept") << 100 << 96 << true;
        QTest::newRow("just past the tenth") << 100 << 97 << true;
        QTest::newRow("many times the limit, shown") << 100 << 3001 << true;
        QTest::newRow("many times the limit, hidden") << 100 << 3001 << false;
        QTest::newRow("limit inside one block") << 10 << 500 << true;
        QTest::newRow("a limit of one line") << 1 << 50 << true;
        QTest::newRow("no limit") << 0 << 3001 << false;
        // clang-format on
    }
    void keepsTheNewestLines()
    {
        QFETCH(int, limit);
        QFETCH(int, appended);
        QFETCH(bool, shown);

        ExtendedField f;
        f.setStyled(true);
        f.setReadOnly(true);
        f.setLineLimit(limit);
        f.resize(300, 120);
        if (shown) {
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
        }
        QStringList lines;
        for (int i = 0; i < appended; ++i) {
            lines += appendLine(f, i).split(QLatin1Char('\n'));
            if (i % 40 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const int kept = f.lineCount();
        const int most = limit + limit / 10;
        if (limit == 0 || lines.size() <= most)
            QCOMPARE(kept, int(lines.size()));
        else
            QVERIFY2(kept >= limit && kept <= most, qPrintable(QString::number(kept)));
        QCOMPARE(f.Text(), lines.mid(lines.size() - kept).join(QLatin1Char('\n')));
        // The last line keeps its looks: a link and the plain text after it.
        const QList<ExtendedField::StyleRun> runs = f.StyleRuns();
        QVERIFY(runs.size() >= 2);
        QCOMPARE(runs.constLast().text, QStringLiteral(" ok"));
        QVERIFY(runs.at(runs.size() - 2).underline);
        if (shown) {
            QScrollBar* bar = f.verticalScrollBar();
            QTRY_COMPARE(bar->value(), bar->maximum());
            QCOMPARE(f.cursorForPosition(QPoint(4, f.viewport()->height() - 4)).block(), f.document()->lastBlock());
        }
    }

    // Long lines reach the bound in characters long before the one in lines:
    // the text is then the newest whole lines, at most the limit and a tenth
    // more, and after each cut at most the limit.
    void keepsTheNewestCharacters_data()
    {
        QTest::addColumn<int>("charLimit");
        QTest::addColumn<int>("lineLimit");
        QTest::addColumn<int>("longest"); // lines are up to this long
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("shown");
        // clang-format off
        QTest::newRow("below the limit") << 20000 << 0 << 900 << 30 << true;
        QTest::newRow("long lines, shown") << 20000 << 0 << 3000 << 400 << true;
        QTest::newRow("long lines, hidden") << 20000 << 0 << 3000 << 400 << false;
        QTest::newRow("lines longer than a block") << 30000 << 0 << 9000 << 120 << true;
        QTest::newRow("lines longer than a block, by lines") << 0 << 5 << 9000 << 120 << true;
        QTest::newRow("cut inside a block") << 1500 << 0 << 40 << 900 << true;
        QTest::newRow("the line limit comes first") << 20000 << 50 << 60 << 900 << true;
        QTest::newRow("the character limit comes first") << 20000 << 50 << 3000 << 400 << true;
        // clang-format on
    }
    void keepsTheNewestCharacters()
    {
        QFETCH(int, charLimit);
        QFETCH(int, lineLimit);
        QFETCH(int, longest);
        QFETCH(int, appended);
        QFETCH(bool, shown);

        ExtendedField f;
        f.setStyled(true);
        f.setReadOnly(true);
        f.setLineLimit(lineLimit);
        f.setCharLimit(charLimit);
        f.resize(300, 120);
        if (shown) {
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
        }
        QStringList lines;
        int mostKept = 0;
        for (int i = 0; i < appended; ++i) {
            const QString nick = QStringLiteral("<n%1> ").arg(i % 5);
            const QString head = QStringLiteral("line %1 http://e.org/%1 ").arg(i);
            const QString text =
                head + QString(qMax(1, (i * 7919) % longest - int(head.size())), QLatin1Char('a' + i % 26));
            f.SmartAppendStyled(nick, kBlue, true, true, false, false, true, true);
            f.SmartAppendStyled(text, kBlack, false, false, false, false, true, false);
            lines << nick + text;
            mostKept = qMax(mostKept, f.textLength());
            if (i % 3 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const QString all = lines.join(QLatin1Char('\n'));
        const QString kept = f.Text();
        if (charLimit > 0)
            QVERIFY2(mostKept <= charLimit + charLimit / 10, qPrintable(QString::number(mostKept)));
        if (all.size() <= charLimit + charLimit / 10 &&
            (lineLimit == 0 || lines.size() <= lineLimit + lineLimit / 10)) {
            QCOMPARE(kept, all);
            return;
        }
        // Whole lines, the newest ones.
        QVERIFY(kept.size() < all.size());
        QVERIFY(all.endsWith(kept));
        QCOMPARE(all.at(all.size() - kept.size() - 1), QLatin1Char('\n'));
        if (lineLimit > 0)
            QVERIFY(f.lineCount() <= lineLimit + lineLimit / 10);
        // The transcript goes on after the cut: lines append after the last.
        f.SmartAppend(QStringLiteral("after"), kBlack, true);
        QVERIFY(f.Text().endsWith(lines.constLast() + QStringLiteral("\nafter")));
        if (shown) {
            QScrollBar* bar = f.verticalScrollBar();
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
    }

    // A selection made before the oldest lines go stays on its text; the part
    // of it that is dropped goes, and one wholly dropped leaves no selection.
    void selectionThroughTheCut_data()
    {
        QTest::addColumn<int>("from"); // lines, counted from 0 in the text before the cut
        QTest::addColumn<int>("to");   // the selection ends where line `to` starts
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("byCharacters"); // the bound that cuts: characters, or lines
        for (const bool chars : {false, true}) {
            const char* by = chars ? ", cut by characters" : "";
            // clang-format off
            QTest::addRow("kept lines%s", by) << 60 << 63 << true << chars;
            QTest::addRow("kept lines, focus elsewhere%s", by) << 60 << 63 << false << chars;
            QTest::addRow("partly dropped%s", by) << 3 << 40 << true << chars;
            QTest::addRow("wholly dropped%s", by) << 2 << 5 << true << chars;
            QTest::addRow("the whole text%s", by) << 0 << -1 << true << chars;
            // clang-format on
        }
    }
    void selectionThroughTheCut()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, focus);
        QFETCH(bool, byCharacters);

        QWidget window;
        window.resize(320, 260);
        auto* f = new ExtendedField(&window);
        f->setStyled(true);
        f->setReadOnly(true);
        f->setLineLimit(100);
        f->setGeometry(0, 0, 320, 200);
        auto* other = new ExtendedField(&window);
        other->setGeometry(0, 210, 320, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << QStringLiteral("line %1 with words").arg(i);
        for (const QString& line : lines)
            f->SmartAppend(line, kBlack, true);
        QCoreApplication::processEvents();
        if (byCharacters) {
            // As many characters as the hundred lines: the cut comes as with
            // a limit of a hundred lines.
            f->setLineLimit(0);
            f->setCharLimit(f->textLength());
        }
        QString full = lines.join(QLatin1Char('\n'));
        const auto lineStart = [&](int n) { return int(full.indexOf(lines.at(n))); };
        const int selStart = lineStart(from);
        const int selEnd = to < 0 ? int(full.size()) : lineStart(to);
        f->setFocus();
        f->setSelection(selStart, selEnd - selStart);
        if (!focus)
            other->setFocus();
        QCoreApplication::processEvents();

        // Past the limit and its tenth, in pieces, a turn of the event loop
        // between them: the first twenty or so lines go.
        for (int i = 100; i < 115; ++i) {
            lines << QStringLiteral("line %1 with words").arg(i);
            f->SmartAppend(lines.last(), kBlack, true);
            full += QLatin1Char('\n') + lines.last();
            if (i % 4 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const QString text = f->Text();
        QVERIFY2(full.endsWith(text) && text.size() < full.size(), qPrintable(QString::number(f->lineCount())));
        const int cut = int(full.size() - text.size());
        const int keptStart = qMax(selStart, cut);
        const QString expected = selEnd > cut ? full.mid(keptStart, selEnd - keptStart) : QString();
        QCOMPARE(f->SelText(), expected);
        QCOMPARE(f->textCursor().hasSelection(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(f->SelStart(), keptStart - cut);
        // The cut text is gone for good: the next lines append after the last.
        f->SmartAppend(QStringLiteral("after"), kBlack, true);
        QVERIFY(f->Text().endsWith(QStringLiteral("line 114 with words\nafter")));
        QCOMPARE(f->SelText(), expected);
    }

    // Lines cut while the user holds the button of a triple-click: dragging
    // on still takes whole lines from the one clicked.
    void tripleClickDragThroughTheCut()
    {
        ExtendedField f;
        f.setLineLimit(100);
        f.setReadOnly(true);
        f.resize(300, 400);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (int i = 0; i < 100; ++i)
            f.SmartAppend(QStringLiteral("line %1 says something").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        QScrollBar* bar = f.verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCoreApplication::processEvents();
        bar->setValue(55);
        QCoreApplication::processEvents();
        const auto pointOfLine = [&](int n) {
            return pointOfChar(f, int(f.Text().indexOf(QStringLiteral("line %1 says").arg(n))) + 3);
        };
        const QPoint at = pointOfLine(60);
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.SelText(), QStringLiteral("line 60 says something"));

        for (int i = 100; i < 115; ++i)
            f.SmartAppend(QStringLiteral("line %1 says something").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        QVERIFY(!f.Text().startsWith(QStringLiteral("line 0 ")));
        QCOMPARE(f.SelText(), QStringLiteral("line 60 says something"));
        QTest::mouseMove(f.viewport(), pointOfLine(62));
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, pointOfLine(62));
        QCOMPARE(f.SelText(), QStringLiteral("line 60 says something\nline 61 says something\nline 62 says something"));
    }

    // A view that follows the end goes on following it through the cut; one
    // scrolled up keeps the same line on top, or, when that line went, shows
    // the first one kept.
    void viewThroughTheCut_data()
    {
        QTest::addColumn<int>("topLine"); // -1: the view follows the end
        QTest::addColumn<QString>("expectedTop");
        QTest::addColumn<bool>("byCharacters");
        for (const bool chars : {false, true}) {
            const char* by = chars ? ", cut by characters" : "";
            QTest::addRow("at the end%s", by) << -1 << QString() << chars;
            QTest::addRow("scrolled up to a kept line%s", by) << 70 << QStringLiteral("line 70") << chars;
            QTest::addRow("scrolled up to a line that goes%s", by) << 5 << QStringLiteral("first kept") << chars;
        }
    }
    void viewThroughTheCut()
    {
        QFETCH(int, topLine);
        QFETCH(QString, expectedTop);
        QFETCH(bool, byCharacters);

        ExtendedField f;
        f.setLineLimit(100);
        f.setReadOnly(true);
        f.resize(300, 120);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (int i = 0; i < 100; ++i)
            f.SmartAppend(QStringLiteral("line %1").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        if (byCharacters) {
            f.setLineLimit(0);
            f.setCharLimit(f.textLength());
        }
        QScrollBar* bar = f.verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        if (topLine >= 0) {
            // Once the scroll bar that came with the lines has narrowed the view.
            QTRY_VERIFY(bar->isVisible());
            QCoreApplication::processEvents();
            bar->setValue(topLine);
            QCoreApplication::processEvents();
            QCOMPARE(lineOnTop(f), QStringLiteral("line %1").arg(topLine));
        }

        for (int i = 100; i < 130; ++i) {
            f.SmartAppend(QStringLiteral("line %1").arg(i), kBlack, true);
            if (i % 8 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QVERIFY(!f.Text().startsWith(QStringLiteral("line 0\n")));
        if (topLine < 0) {
            QTRY_COMPARE(bar->value(), bar->maximum());
            QCOMPARE(f.cursorForPosition(QPoint(4, f.viewport()->height() - 4)).block(), f.document()->lastBlock());
            return;
        }
        const QString firstKept = f.Text().section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(lineOnTop(f), expectedTop == QLatin1String("first kept") ? firstKept : expectedTop);
        QVERIFY(bar->value() < bar->maximum());
        // Scrolled up, it stays put as more lines come and go.
        const QString top = lineOnTop(f);
        for (int i = 130; i < 160; ++i)
            f.SmartAppend(QStringLiteral("line %1").arg(i), kBlack, true);
        QCoreApplication::processEvents();
        if (topLine == 70)
            QCOMPARE(lineOnTop(f), top);
    }
};

QTEST_MAIN(TestExtendedFieldLines)
#include "tst_extendedfield_lines.moc"
