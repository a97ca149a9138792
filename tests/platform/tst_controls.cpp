#include "platform/controls.h"
#include "platform/fonts.h"
#include "platform/graphemes.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "platform/waiting.h"
#include "platform/window.h"
#include "support/drawntext.h"
#include "support/editcases.h"
#include "support/textcases.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <algorithm>

namespace {
// Types text key by key, also characters QTest::keyClicks cannot send.
void typeText(QWidget* w, const QString& text)
{
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, ch.unicode() < 128 ? int(ch.toUpper().unicode()) : int(Qt::Key_unknown),
                        Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Characters that take more than one UTF-16 unit, as a limit meets them (the
// texts here put a Latin letter before them, so not those that want a lead).
void addCharacterRows(const std::function<void(const char* name, const QString& c)>& add)
{
    for (const auto& [name, c, lead] : TextCases::kHardCharacters) {
        if (lead.isEmpty())
            add(name, c);
    }
}

using TextCases::hasLoneSurrogate;

QString textOf(const TextField* f)
{
    return f->text();
}

QString textOf(const TextArea* a)
{
    return a->Text();
}

// The two kinds of field, one line each as in the prompts and Preferences.
struct LimitedField
{
    explicit LimitedField(bool area)
    {
        if (area) {
            auto* a = new TextArea;
            a->setMultiline(false);
            a->TextChange = [this](TextArea&) { ++changes; };
            widget.reset(a);
        } else {
            auto* f = new TextField;
            f->TextChange = [this](TextField&) { ++changes; };
            widget.reset(f);
        }
    }
    TextField* field() const { return qobject_cast<TextField*>(widget.get()); }
    TextArea* area() const { return qobject_cast<TextArea*>(widget.get()); }
    QString text() const { return field() ? textOf(field()) : textOf(area()); }
    void setText(const QString& t)
    {
        if (field())
            field()->setText(t);
        else
            area()->setText(t);
    }
    void setLimit(int n, TextLimit rule)
    {
        if (field())
            field()->setLimitText(n, rule);
        else
            area()->setLimitText(n, rule);
    }
    void caretAt(int from, int length = 0)
    {
        if (field())
            field()->setSelection(from, length);
        else
            area()->setSelection(from, length);
    }
    // The user's ways in: a key for each character (as an emoji keyboard or a
    // compose key gives it), a paste, an input method's commit.
    void type(const QString& text)
    {
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype next = at + Graphemes::fit(QStringView(text).sliced(at), 1);
            const QString c = text.mid(at, next - at);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
            QApplication::sendEvent(widget.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
            QApplication::sendEvent(widget.get(), &release);
            at = next;
        }
    }
    void paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(widget.get(), QKeySequence::Paste);
    }
    void commit(const QString& text)
    {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(widget.get(), &e);
    }
    void key(QKeySequence::StandardKey k) { QTest::keySequence(widget.get(), k); }

    std::unique_ptr<QWidget> widget;
    int changes = 0;
};
} // namespace

class TstControls : public QObject
{
    Q_OBJECT
private slots:
    void labelShowsMarkupAsText();
    void textFieldLimit_data();
    void textFieldLimit();
    void passwordFieldDoesNotEcho();
    void textAreaLimitCutsInsertions();
    void limitKeepsCharactersWhole_data();
    void limitKeepsCharactersWhole();
    void typingLimitKeepsStoredText_data();
    void typingLimitKeepsStoredText();
    void undoAfterALimit_data();
    void undoAfterALimit();
    void codePointsTypedAtAFullLimit_data();
    void codePointsTypedAtAFullLimit();
    void limitedEditsAreOneStepToUndo_data();
    void limitedEditsAreOneStepToUndo();
    void textAreaTakesPlainTextOnly();
    void oneLineAreaTakesLineBreaksAsBlanks_data();
    void oneLineAreaTakesLineBreaksAsBlanks();
    void oneLineAreaStaysOnItsFirstLine();
    void textAreaSelectionAndStyles();
    void charPosAtXY_data();
    void charPosAtXY();
    void textAreaRightClickAsksTheWindowFirst();
    void canvasPaintHook();
    void rectangleLine();
    void toolbarClickByName();
    void toolbarToggleAndInsert();
    void toolbarRemovedItemStaysUsable();
    void toolbarCaptionDrawsEmojiWhole_data();
    void toolbarCaptionDrawsEmojiWhole();
    void comboBoxRowsAndEvents();
    void bevelButtonMenu();
    void checkAndRadioActions();
    void pushButtonShowsTheKeyboard();
    void focusedButtonsTakeReturn_data();
    void focusedButtonsTakeReturn();
    void toolbarButtonsTakeTheKeyboardWhenAsked();
    void pagePanelChange();
    void fontsByName();
    void helpTagIsPlainText();
};

void TstControls::labelShowsMarkupAsText()
{
    Label plain;
    plain.setText(QStringLiteral("<b>x</b>"));
    QCOMPARE(plain.textFormat(), Qt::PlainText);
    // Rendered as markup the label would need only the width of "x".
    QLabel rich;
    rich.setTextFormat(Qt::RichText);
    rich.setText(QStringLiteral("<b>x</b>"));
    QVERIFY(plain.sizeHint().width() > rich.sizeHint().width() * 3);
    QCOMPARE(plain.text(), QStringLiteral("<b>x</b>"));
}

void TstControls::textFieldLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("no limit") << 0 << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
    QTest::newRow("16 stops at 16") << 16 << QStringLiteral("abcdefghijklmnopqrst")
                                    << QStringLiteral("abcdefghijklmnop");
    QTest::newRow("under the limit") << 16 << QStringLiteral("nick") << QStringLiteral("nick");
    QTest::newRow("non-ASCII") << 3 << QStringLiteral("äöüß") << QStringLiteral("äöü");
}

void TstControls::textFieldLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    TextField f;
    f.setLimitText(limit);
    int changes = 0;
    f.TextChange = [&](TextField&) { ++changes; };
    typeText(&f, typed);
    QCOMPARE(f.text(), kept);
    QCOMPARE(changes, int(kept.size()));
    // Pasted text keeps to the limit as well.
    f.clear();
    f.insert(typed);
    QCOMPARE(f.text(), kept);
}

void TstControls::passwordFieldDoesNotEcho()
{
    TextField f;
    f.setPassword(true);
    QTest::keyClicks(&f, QStringLiteral("secret"));
    QCOMPARE(f.text(), QStringLiteral("secret"));
    QCOMPARE(f.displayText().contains(QLatin1String("secret")), false);
}

void TstControls::textAreaLimitCutsInsertions()
{
    TextArea a;
    a.setLimitText(10);
    QTest::keyClicks(&a, QStringLiteral("123456789012"));
    QCOMPARE(a.Text(), QStringLiteral("1234567890"));
    a.setText(QStringLiteral("abc"));
    a.setSelection(1, 0);
    a.insertText(QStringLiteral("XXXXXXXXXXXX"));
    QCOMPARE(a.Text(), QStringLiteral("aXXXXXXXbc"));
    // Lowering the limit shortens the text.
    a.setLimitText(4);
    QCOMPARE(a.Text(), QStringLiteral("aXXX"));
    a.setLimitText(0);
    a.appendText(QString(100, QLatin1Char('z')));
    QCOMPARE(a.textLength(), 104);
}

void TstControls::limitKeepsCharactersWhole_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("c");
    for (const bool area : {false, true}) {
        for (const char* way : {"typed", "pasted", "input method", "set", "pre-filled"}) {
            addCharacterRows([&](const char* name, const QString& c) {
                QTest::addRow("%s, %s, %s", area ? "area" : "field", way, name)
                    << area << QString::fromLatin1(way) << c;
            });
        }
    }
}

// A limit of 5 with 4 letters held: the next character is kept whole and the
// one after it left out whole, whatever way it comes in and however many
// units it takes.
void TstControls::limitKeepsCharactersWhole()
{
    QFETCH(bool, area);
    QFETCH(QString, way);
    QFETCH(QString, c);
    const QString held = QStringLiteral("abcd");
    LimitedField f(area);
    if (way == QLatin1String("pre-filled")) {
        f.setText(held + c + c);
        f.setLimit(5, TextLimit::Always);
    } else if (way == QLatin1String("set")) {
        f.setLimit(5, TextLimit::Always);
        f.setText(held + c + c);
    } else {
        f.setLimit(5, TextLimit::Always);
        f.setText(held);
        f.caretAt(4);
        f.changes = 0;
        if (way == QLatin1String("typed"))
            f.type(c + c);
        else if (way == QLatin1String("pasted"))
            f.paste(c + c);
        else
            f.commit(c + c);
        // One change for one edit.
        QCOMPARE(f.changes, 1);
    }
    QCOMPARE(f.text(), held + c);
    QVERIFY(!hasLoneSurrogate(f.text()));
    // A character in the middle goes whole as well, and the text after it stays.
    f.caretAt(2);
    f.paste(c);
    QCOMPARE(f.text(), held + c);
    f.caretAt(2, 1);
    f.paste(c + c);
    QCOMPARE(f.text(), QStringLiteral("ab") + c + QStringLiteral("d") + c);
}

void TstControls::typingLimitKeepsStoredText_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<QString>("c");
    for (const bool area : {false, true}) {
        addCharacterRows([&](const char* name, const QString& c) {
            QTest::addRow("%s, %s", area ? "area" : "field", name) << area << c;
        });
    }
}

// A typing limit keeps a longer stored text whole and lets no edit make it
// longer, in characters.
void TstControls::typingLimitKeepsStoredText()
{
    QFETCH(bool, area);
    QFETCH(QString, c);
    LimitedField f(area);
    f.setLimit(5, TextLimit::Typing);
    const QString stored = QStringLiteral("abcdef") + c;
    f.setText(stored);
    QCOMPARE(f.text(), stored);
    f.caretAt(int(stored.size()));
    f.paste(QStringLiteral("x"));
    QCOMPARE(f.text(), stored);
    // Two of the seven replaced by three: two are kept.
    f.caretAt(1, 2);
    f.paste(c + c + c);
    QCOMPARE(f.text(), QStringLiteral("a") + c + c + QStringLiteral("def") + c);
    // Shorter by one, and no longer again.
    f.caretAt(0, 1);
    f.paste(QString());
    f.caretAt(0);
    f.type(c);
    QCOMPARE(f.text(), c + c + QStringLiteral("def") + c);
    // From empty the limit holds.
    f.setText(QString());
    f.paste(QStringLiteral("wxyz") + c + c);
    QCOMPARE(f.text(), QStringLiteral("wxyz") + c);
}

void TstControls::undoAfterALimit_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<QString>("c");
    for (const bool area : {false, true}) {
        addCharacterRows([&](const char* name, const QString& c) {
            QTest::addRow("%s, %s", area ? "area" : "field", name) << area << c;
        });
    }
}

// Undo takes back what a limit let in and never brings back what it left out;
// redo puts back what was kept.
void TstControls::undoAfterALimit()
{
    QFETCH(bool, area);
    QFETCH(QString, c);
    LimitedField f(area);
    f.setLimit(5, TextLimit::Always);
    f.type(QStringLiteral("abc"));
    f.caretAt(3);
    f.type(c + c + c);
    QCOMPARE(f.text(), QStringLiteral("abc") + c + c);
    // The character left out left no step of its own: the first undo takes
    // back typing, and none brings back more than the limit.
    const QStringList earlier = {QStringLiteral("abc") + c, QStringLiteral("abc"), QString()};
    f.key(QKeySequence::Undo);
    QVERIFY2(earlier.contains(f.text()), qPrintable(f.text()));
    for (int i = 0; i < 8 && !f.text().isEmpty(); ++i) {
        f.key(QKeySequence::Undo);
        QVERIFY2(earlier.contains(f.text()), qPrintable(f.text()));
    }
    QCOMPARE(f.text(), QString());
    for (int i = 0; i < 8 && f.text() != QStringLiteral("abc") + c + c; ++i)
        f.key(QKeySequence::Redo);
    QCOMPARE(f.text(), QStringLiteral("abc") + c + c);

    // A paste cut at the limit is one step to undo.
    f.setText(QStringLiteral("abc"));
    f.caretAt(3);
    f.paste(c + c + c);
    QCOMPARE(f.text(), QStringLiteral("abc") + c + c);
    if (area) {
        f.key(QKeySequence::Undo);
        QCOMPARE(f.text(), QStringLiteral("abc"));
        f.key(QKeySequence::Redo);
        QCOMPARE(f.text(), QStringLiteral("abc") + c + c);
    }
}

void TstControls::codePointsTypedAtAFullLimit_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    for (const bool area : {false, true}) {
        for (const auto& c : EditCases::kOneCodePointPerKey) {
            const QString typed = QString::fromUtf16(c.text);
            QTest::addRow("%s, full, %s", area ? "area" : "field", c.name)
                << area << QStringLiteral("abcde") << typed << QStringLiteral("abcde");
            QTest::addRow("%s, room for one, %s", area ? "area" : "field", c.name)
                << area << QStringLiteral("abcd") << typed << QStringLiteral("abcd") + QString::fromUtf16(c.first);
        }
    }
}

// A character typed one code point per key is refused whole at a full
// limit: the keys after its first, which would join the last letter kept,
// are refused with it. The character that still fits goes in whole.
void TstControls::codePointsTypedAtAFullLimit()
{
    QFETCH(bool, area);
    QFETCH(QString, held);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    LimitedField f(area);
    f.setLimit(5, TextLimit::Typing);
    f.type(held);
    EditCases::typeCodePoints(f.widget.get(), typed);
    QCOMPARE(f.text(), kept);
    // A character that starts on its own is judged on its own.
    f.caretAt(0, 1);
    EditCases::typeCodePoints(f.widget.get(), QStringLiteral("x"));
    QCOMPARE(f.text(), QStringLiteral("x") + kept.mid(1));
}

void TstControls::limitedEditsAreOneStepToUndo_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const bool area : {false, true}) {
        const char* kind = area ? "area" : "field";
        QTest::addRow("%s, paste kept in part", kind) << area << "paste cdefgh"
                                                      << "ab"
                                                      << "abcde";
        QTest::addRow("%s, paste kept whole", kind) << area << "paste cd"
                                                    << "ab"
                                                    << "abcd";
        QTest::addRow("%s, input method replacing one", kind) << area << "replace XYZ"
                                                              << "abcd"
                                                              << "abcXY";
    }
    QTest::addRow("area, Tab at the limit") << true << "Tab"
                                            << "abcde"
                                            << "abcde";
}

// What an edit kept at the limit is one step to undo: undo gives back the
// text before it, never more than the limit, and redo the text after it.
void TstControls::limitedEditsAreOneStepToUndo()
{
    QFETCH(bool, area);
    QFETCH(QString, way);
    QFETCH(QString, before);
    QFETCH(QString, after);
    LimitedField f(area);
    if (f.area())
        f.area()->setTabMovesFocus(false);
    f.setLimit(5, TextLimit::Always);
    f.setText(before);
    f.caretAt(int(before.size()));
    const QString arg = way.section(QLatin1Char(' '), 1);
    if (way.startsWith(QLatin1String("paste"))) {
        f.paste(arg);
    } else if (way == QLatin1String("Tab")) {
        QTest::keyClick(f.widget.get(), Qt::Key_Tab);
    } else {
        QInputMethodEvent e;
        e.setCommitString(arg, way.startsWith(QLatin1String("replace")) ? -1 : 0,
                          way.startsWith(QLatin1String("replace")) ? 1 : 0);
        QApplication::sendEvent(f.widget.get(), &e);
    }
    QCOMPARE(f.text(), after);
    f.key(QKeySequence::Undo);
    QCOMPARE(f.text(), before);
    f.key(QKeySequence::Redo);
    QCOMPARE(f.text(), after);
}

void TstControls::textAreaTakesPlainTextOnly()
{
    TextArea a;
    a.setStyled(true);
    a.setText(QStringLiteral("<b>x</b> &amp;"));
    QCOMPARE(a.Text(), QStringLiteral("<b>x</b> &amp;"));
    // Pasted markup arrives as its text.
    auto* m = new QMimeData;
    m->setHtml(QStringLiteral("<i>italic</i>"));
    m->setText(QStringLiteral("<i>html</i>"));
    QGuiApplication::clipboard()->setMimeData(m);
    a.setSelection(a.textLength(), 0);
    a.paste();
    QCOMPARE(a.Text(), QStringLiteral("<b>x</b> &amp;<i>html</i>"));
    QVERIFY(!a.document()->toHtml().contains(QLatin1String("font-style:italic")));

    // Dropped files are left to the window.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QVERIFY(!a.canInsertFromMimeData(&files));

    // A one-line area turns line breaks into blanks.
    TextArea line;
    line.setMultiline(false);
    line.setText(QStringLiteral("a\nb\rc"));
    QCOMPARE(line.Text(), QStringLiteral("a b c"));
}

void TstControls::oneLineAreaTakesLineBreaksAsBlanks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    for (const auto& b : TextCases::kLineBreaks)
        for (const char* how :
             {"setText", "insertText", "appendText", "setRTFText", "input method", "input method at a limit"})
            QTest::addRow("%s, %s", how, b.name)
                << QString::fromLatin1(how)
                << QStringLiteral("lab") + QString::fromUtf16(b.brk) + QStringLiteral("rules");
}

void TstControls::oneLineAreaTakesLineBreaksAsBlanks()
{
    QFETCH(QString, how);
    QFETCH(QString, text);

    TextArea a;
    a.setMultiline(false);
    if (how == QLatin1String("setText")) {
        a.setText(text);
    } else if (how == QLatin1String("insertText")) {
        a.insertText(text);
    } else if (how == QLatin1String("appendText")) {
        a.appendText(text);
    } else if (how == QLatin1String("setRTFText")) {
        a.setRTFText(QStringLiteral("{\\rtf1\\uc1 lab\\u%1?rules}").arg(int(text.at(3).unicode())));
    } else {
        // However the line break is converted, no letter after it is lost.
        if (how.endsWith(QLatin1String("limit")))
            a.setLimitText(100);
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(&a, &e);
    }
    QCOMPARE(a.Text(), QStringLiteral("lab rules"));
    QCOMPARE(a.blockCount(), 1);
    QCOMPARE(a.document()->lineCount(), 1);
}

void TstControls::oneLineAreaStaysOnItsFirstLine()
{
    // A second line that got in past the area's own setters: the caret on it
    // must not scroll the first out of a box one line high.
    TextArea a;
    a.setMultiline(false);
    a.resize(200, 24);
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    a.QPlainTextEdit::setPlainText(QStringLiteral("first\nsecond"));
    a.moveCursor(QTextCursor::End);
    a.ensureCursorVisible();
    QApplication::processEvents();
    const QRect first = a.cursorRect(QTextCursor(a.document()));
    QVERIFY2(a.viewport()->rect().contains(first.center()),
             qPrintable(QStringLiteral("the first line is at y %1, the view is %2 high")
                            .arg(first.top())
                            .arg(a.viewport()->height())));
}

void TstControls::textAreaSelectionAndStyles()
{
    TextArea a;
    a.setText(QStringLiteral("hello world"));
    a.setSelection(6, 5);
    QCOMPARE(a.SelStart(), 6);
    QCOMPARE(a.SelLength(), 5);
    QCOMPARE(a.SelText(), QStringLiteral("world"));
    a.setSelection(50, 10); // out of range is clamped
    QCOMPARE(a.SelStart(), 11);
    QCOMPARE(a.SelLength(), 0);

    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    // A plain area shows the characters but not the colour ...
    a.appendText(QStringLiteral("!"), red);
    QCOMPARE(a.Text(), QStringLiteral("hello world!"));
    QTextCursor c(a.document());
    c.setPosition(12);
    QVERIFY(c.charFormat().foreground().color() != QColor(255, 0, 0));
    // ... a styled one shows both, and appending leaves the selection alone.
    TextArea s;
    s.setStyled(true);
    s.setText(QStringLiteral("abcdefghij"));
    s.setSelection(4, 5);
    s.appendText(QStringLiteral("XY"), red);
    QCOMPARE(s.SelStart(), 4);
    QCOMPARE(s.SelLength(), 5);
    QTextCursor d(s.document());
    d.setPosition(12);
    QCOMPARE(d.charFormat().foreground().color(), QColor(255, 0, 0));
}

void TstControls::charPosAtXY_data()
{
    QTest::addColumn<int>("index");    // the character aimed at
    QTest::addColumn<qreal>("across"); // where in its box, 0 left edge .. 1 right edge
    QTest::addColumn<int>("expected");
    QTest::newRow("first character, left part") << 0 << 0.25 << 0;
    QTest::newRow("right part stays on the character") << 4 << 0.8 << 4;
    QTest::newRow("last of the first line") << 6 << 0.9 << 6;
    QTest::newRow("second line") << 10 << 0.7 << 10;
    QTest::newRow("scrolled out of the top") << 40 << 0.6 << 40;
}

void TstControls::charPosAtXY()
{
    QFETCH(int, index);
    QFETCH(qreal, across);
    QFETCH(int, expected);
    KWindow w;
    w.applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    w.buildControls({{"A", Kind::TextArea, 10, 20, 200, 60, Edge::L | Edge::T}});
    w.openWindow();
    w.show();
    auto* a = w.control<TextArea>(QStringLiteral("A"));
    QVERIFY(a);
    a->setFont(Fonts::named(QStringLiteral("Monaco"), 12));
    QString text = QStringLiteral("abc def\nsecond line");
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("\nfiller line");
    a->setText(text);
    QTextCursor c(a->document());
    c.setPosition(index);
    a->setTextCursor(c);
    a->ensureCursorVisible(); // the last case scrolls
    const QRect left = a->cursorRect(c);
    c.setPosition(index + 1);
    const QRect right = a->cursorRect(c);
    QVERIFY(right.left() > left.left());
    // From the viewport's coordinates to the control's, as a click gives them.
    const QPoint inViewport(left.left() + qRound((right.left() - left.left()) * across), left.center().y());
    const QPoint inControl = a->viewport()->mapTo(a, inViewport);
    QCOMPARE(a->CharPosAtXY(inControl.x(), inControl.y()), expected);
    if (index == 6) {
        // Past the end of a line: the gap at its end, not the next line.
        QCOMPARE(a->CharPosAtXY(inControl.x() + 100, inControl.y()), 7);
    }
    if (index == 0) {
        // Below the last line (the text fits without scrolling here only when short).
        a->setText(QStringLiteral("ab"));
        QCOMPARE(a->CharPosAtXY(5, 58), 2);
    }
}

void TstControls::textAreaRightClickAsksTheWindowFirst()
{
    KWindow w;
    w.applyProperties({.title = QStringLiteral("t"), .width = 300, .height = 200});
    w.buildControls({{"A", Kind::TextArea, 10, 20, 200, 60, Edge::L | Edge::T}});
    w.openWindow();
    w.show();
    auto* a = w.control<TextArea>(QStringLiteral("A"));
    a->setText(QStringLiteral("get me"));

    bool offer = false;
    QList<QPoint> asked;
    QStringList shown;
    QStringList chosen;
    w.ConstructContextualMenu = [&](KWindow&, QMenu& base, int x, int y) {
        asked << QPoint(x, y);
        if (!offer)
            return false;
        base.addAction(QStringLiteral("Download \"me\""));
        base.addAction(QStringLiteral("-"));
        base.addAction(QStringLiteral("List current directory"));
        return true;
    };
    w.ContextualMenuAction = [&](KWindow&, QAction& item) {
        chosen << item.text();
        return false;
    };
    auto rightClick = [&](const QPoint& at) {
        QTimer::singleShot(0, [&] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* act : m->actions())
                    shown << (act->isSeparator() ? QStringLiteral("--") : act->text());
                m->close(); // a menu of the area's own is only looked at
            }
        });
        QContextMenuEvent ce(QContextMenuEvent::Mouse, at, a->viewport()->mapToGlobal(at));
        QApplication::sendEvent(a->viewport(), &ce);
    };

    // The window adds nothing: the area's own edit menu shows.
    rightClick(QPoint(5, 5));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), QPoint(10, 20) + a->viewport()->mapTo(a, QPoint(5, 5)));
    QTRY_VERIFY(!shown.isEmpty()); // the edit menu pops up without blocking
    QVERIFY(!shown.contains(QStringLiteral("List current directory")));

    // The window's menu instead, its "-" a separator; a choice reaches the window.
    offer = true;
    shown.clear();
    QTimer::singleShot(0, [&] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // A separator shows no text ("--" stands for a bare one).
            for (QAction* act : m->actions())
                shown << (act->isSeparator() ? QStringLiteral("--") + act->text() : act->text());
            QTest::keyClick(m, Qt::Key_Up); // from the bottom: the last item
            QTest::keyClick(m, Qt::Key_Return);
        }
    });
    QContextMenuEvent ce(QContextMenuEvent::Mouse, QPoint(5, 5), a->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(a->viewport(), &ce);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(shown, (QStringList{QStringLiteral("Download \"me\""), QStringLiteral("--"),
                                 QStringLiteral("List current directory")}));
    QCOMPARE(chosen, QStringList{QStringLiteral("List current directory")});
}

void TstControls::canvasPaintHook()
{
    Canvas c;
    c.resize(64, 64);
    int paints = 0;
    c.Paint = [&](Canvas& self, QPainter& p) {
        ++paints;
        QCOMPARE(&self, &c);
        p.fillRect(QRect(0, 0, 32, 64), QColor(200, 0, 0));
        p.fillRect(QRect(32, 0, 32, 64), QColor(0, 0, 200));
    };
    const QImage img = c.grab().toImage();
    QVERIFY(paints >= 1);
    QCOMPARE(img.pixelColor(5, 5), QColor(200, 0, 0));
    QCOMPARE(img.pixelColor(60, 60), QColor(0, 0, 200));
    QCOMPARE(c.focusPolicy(), Qt::NoFocus);
}

void TstControls::rectangleLine()
{
    Rectangle r;
    r.setColors(QColor(0xC3, 0xC3, 0xC3), Qt::white);
    r.resize(50, 1);
    QImage img = r.grab().toImage();
    QCOMPARE(img.pixelColor(25, 0), QColor(0xC3, 0xC3, 0xC3));
    r.resize(20, 20);
    img = r.grab().toImage();
    QCOMPARE(img.pixelColor(0, 10), QColor(0xC3, 0xC3, 0xC3));
    QCOMPARE(img.pixelColor(10, 10), QColor(Qt::white));
}

void TstControls::toolbarClickByName()
{
    Toolbar bar;
    QStringList clicked;
    bar.Action = [&](Toolbar& t, ToolButton& item) {
        QCOMPARE(&t, &bar);
        clicked << item.Name();
    };
    ToolButton* whois = bar.addButton(QStringLiteral("Whois"));
    bar.addButton(QStringLiteral("Send File"));
    bar.addFlexibleSpace();
    ToolButton* disc = bar.addButton(QStringLiteral("Disconnect"));
    disc->setEnabled(false);

    QVERIFY(bar.click(QStringLiteral("Send File")));
    QVERIFY(bar.click(QStringLiteral("whois"))); // letter case ignored
    QVERIFY(!bar.click(QStringLiteral("Disconnect")));
    QVERIFY(!bar.click(QStringLiteral("Nothing")));
    QCOMPARE(clicked, (QStringList{"Send File", "Whois"}));
    QCOMPARE(bar.item(0), whois);
    QCOMPARE(bar.item(2)->style(), ToolButton::FlexibleSpace);
    QCOMPARE(bar.Count(), 4);
}

void TstControls::toolbarToggleAndInsert()
{
    Toolbar bar;
    ToolButton* console = bar.addButton(QStringLiteral("Console"), {}, ToolButton::ToggleStyle);
    ToolButton* channels = bar.addButton(QStringLiteral("Channels"), {}, ToolButton::ToggleStyle);
    bar.addFlexibleSpace();
    bar.addFlexibleSpace();
    ToolButton* leave = bar.addButton(QStringLiteral("Leave"));
    console->setPushed(true);

    // Room buttons go between the two spaces, after the rooms already there.
    ToolButton* a = bar.insertButton(bar.Count() - 2, QStringLiteral("#a&b"), {}, ToolButton::ToggleStyle);
    ToolButton* b = bar.insertButton(bar.Count() - 2, QStringLiteral("#c"), {}, ToolButton::ToggleStyle);
    QCOMPARE(bar.indexOf(a), 3);
    QCOMPARE(bar.indexOf(b), 4);
    QCOMPARE(bar.item(6), leave);
    QCOMPARE(a->Caption(), QStringLiteral("#a&b"));
    QCOMPARE(a->action()->text(), QStringLiteral("#a&&b")); // shown with its ampersand

    // Only the toggle button pushed last shows pushed; a push button never does.
    QVERIFY(bar.click(a));
    QVERIFY(a->Pushed());
    QVERIFY(!console->Pushed());
    channels->setPushed(true);
    QVERIFY(!a->Pushed());
    QVERIFY(channels->Pushed());
    bar.click(leave);
    QVERIFY(!leave->Pushed());
    QVERIFY(channels->Pushed());
}

void TstControls::toolbarRemovedItemStaysUsable()
{
    Toolbar bar;
    bar.addButton(QStringLiteral("Whois"));
    bar.addButton(QStringLiteral("Send File"));
    bar.addFlexibleSpace();
    QPointer<ToolButton> dcb = bar.addButton(QStringLiteral("Disconnect"), QIcon(QPixmap(64, 64)));
    bar.removeItem(3);
    QCOMPARE(bar.Count(), 3);
    QVERIFY(!dcb->Enabled());
    dcb->setEnabled(true); // harmless on a removed item
    QVERIFY(!bar.click(dcb));
    QVERIFY(!bar.itemNamed(QStringLiteral("Disconnect")));
    bar.removeItem(42); // out of range: nothing
    QCOMPARE(bar.Count(), 3);
    // Freed with its icon once control is back in the event loop, not kept
    // as long as the toolbar.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dcb);
}

void TstControls::toolbarCaptionDrawsEmojiWhole_data()
{
    QTest::addColumn<QString>("sequence");
    for (const auto& [name, sequence] : DrawnText::sequencesWithSelector())
        QTest::newRow(name) << sequence;
}

// A room's button shows each emoji sequence of its channel's name as one
// glyph of the colour font (the style draws a caption in merged fonts, and a
// sequence with a U+FE0F inside in pieces), after Thai and Devanagari too,
// the name as plain text, and the button is wide enough for it.
void TstControls::toolbarCaptionDrawsEmojiWhole()
{
    QFETCH(QString, sequence);
    Toolbar bar;
    bar.setMiddleOverflows(true);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    bar.addButton(QStringLiteral("Console"), QIcon(picture), ToolButton::ToggleStyle);
    bar.addFlexibleSpace();
    bar.addFlexibleSpace();
    bar.addButton(QStringLiteral("Leave"), QIcon(picture));
    const QString channel = QStringLiteral("#") + sequence + QStringLiteral(u"ไทย<b>x</b>&हिन्दी") + sequence;
    ToolButton* room = bar.insertButton(bar.Count() - 2, channel, QIcon(picture), ToolButton::ToggleStyle);
    bar.resize(900, 80);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QWidget* button = room->holder()->widgetForAction(room->action());
    QVERIFY(button && button->isVisible());

    const QList<DrawnText::Run> runs = DrawnText::runsOf(button);
    const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString drawn = DrawnText::textOf(runs);
    QCOMPARE(drawn, channel);
    QVERIFY2(button->width() > Fonts::lineWidth(button->font(), channel),
             qPrintable(QStringLiteral("button %1 pixels wide").arg(button->width())));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
    QVERIFY(read);
    QCOMPARE(read->text(QAccessible::Name), channel);
}

void TstControls::comboBoxRowsAndEvents()
{
    ComboBox box;
    int changes = 0, texts = 0;
    box.Change = [&](ComboBox&) { ++changes; };
    box.TextChanged = [&](ComboBox&) { ++texts; };
    box.setText(QStringLiteral("irc.example"));
    QCOMPARE(texts, 1);
    box.AddRow(QString());
    box.AddRow(QStringLiteral("Libera"), 7);
    // Adding rows selects nothing and keeps the text.
    QCOMPARE(box.ListIndex(), -1);
    QCOMPARE(box.Text(), QStringLiteral("irc.example"));
    QCOMPARE(changes, 0);

    // While the text follows a newly chosen row, the row is already the chosen one.
    QList<int> indexDuringText;
    box.TextChanged = [&](ComboBox& b) {
        ++texts;
        indexDuringText << b.ListIndex();
    };
    box.setListIndex(1);
    QCOMPARE(indexDuringText, QList<int>{1});
    QCOMPARE(box.Text(), QStringLiteral("Libera"));
    QCOMPARE(box.RowTag(1).toInt(), 7);
    QCOMPARE(changes, 1);
    QVERIFY(texts >= 2);

    // Typed text is never added as a row.
    box.setText(QStringLiteral("typed"));
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.ListCount(), 2);

    box.DeleteAllRows();
    QCOMPARE(box.ListCount(), 0);
    QCOMPARE(box.ListIndex(), -1);
    QCOMPARE(changes, 2);
}

void TstControls::bevelButtonMenu()
{
    BevelButton b;
    b.setHasMenu(true);
    for (const char* r : {"Direct message", "Send file…", "-", "Make operator"})
        b.AddRow(QString::fromUtf8(r));
    QList<int> chosen;
    b.Action = [&](BevelButton& self) { chosen << self.MenuValue; };
    b.setList(3, QStringLiteral("Demote operator"));
    QCOMPARE(b.List(3), QStringLiteral("Demote operator"));
    b.chooseRow(3);
    b.chooseRow(2); // a separator cannot be chosen
    b.chooseRow(9);
    QCOMPARE(chosen, QList<int>{3});
    QCOMPARE(b.MenuValue, 3);
    // The menu lists the rows with a separator for "-".
    QMenu* m = b.menu();
    QVERIFY(m);
    QCOMPARE(m->actions().size(), 4);
    QVERIFY(m->actions().at(2)->isSeparator());

    // A press opens the menu inside the waiting rule; the row picked is
    // chosen once the menu has returned, nothing of it on the stack.
    b.resize(120, 24);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    bool waitedInside = false;
    bool actionWhileWaiting = true;
    b.Action = [&](BevelButton& self) {
        chosen << self.MenuValue;
        actionWhileWaiting = Waiting::active();
    };
    QTimer::singleShot(0, &b, [&] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        waitedInside = Waiting::active();
        if (!open)
            return;
        // A line from the server rebuilds the rows while the menu is up.
        b.setList(0, QStringLiteral("Direct message"));
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    QTest::mouseClick(&b, Qt::LeftButton);
    QVERIFY(waitedInside);
    QCOMPARE(chosen, (QList<int>{3, 0}));
    QVERIFY(!actionWhileWaiting);

    // The member leaves while the menu is up: the button is disabled, the menu
    // goes and nothing is chosen.
    bool menuWasOpen = false;
    QTimer::singleShot(0, &b, [&] {
        menuWasOpen = QApplication::activePopupWidget() != nullptr;
        b.setEnabled(false);
    });
    QTest::mouseClick(&b, Qt::LeftButton);
    QVERIFY(menuWasOpen);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(chosen, (QList<int>{3, 0}));

    // A button near the bottom of the usable area opens its menu above
    // itself: the menu never covers the button.
    b.setEnabled(true);
    const QRect usable = QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -40);
    Menus::setUsableAreaSource([usable](const QScreen*) { return usable; });
    const auto restore = qScopeGuard([] { Menus::setUsableAreaSource(nullptr); });
    b.move(b.pos() + QPoint(0, usable.bottom() - 60 - b.mapToGlobal(QPoint(0, 0)).y()));
    QTRY_COMPARE(b.mapToGlobal(QPoint(0, 0)).y(), usable.bottom() - 60);
    QRect menuAt;
    QTimer::singleShot(0, &b, [&] {
        if (QWidget* open = QApplication::activePopupWidget()) {
            menuAt = open->geometry();
            open->close();
        }
    });
    QTest::mouseClick(&b, Qt::LeftButton);
    const QRect button(b.mapToGlobal(QPoint(0, 0)), b.size());
    QVERIFY(!menuAt.isEmpty());
    QVERIFY2(!menuAt.intersects(button) && usable.contains(menuAt),
             qPrintable(QStringLiteral("menu %1,%2 %3x%4, button at %5")
                            .arg(menuAt.x())
                            .arg(menuAt.y())
                            .arg(menuAt.width())
                            .arg(menuAt.height())
                            .arg(button.y())));
    QCOMPARE(menuAt.bottom(), button.top() - 1);

    BevelButton plain;
    int presses = 0;
    plain.Action = [&](BevelButton&) { ++presses; };
    plain.click();
    QCOMPARE(presses, 1);
}

void TstControls::checkAndRadioActions()
{
    CheckBox box;
    int actions = 0;
    box.Action = [&](CheckBox&) { ++actions; };
    box.setValue(true); // code changes raise Action as the user's do
    box.setValue(true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, box.height() / 2));
    QCOMPARE(actions, 2);
    QVERIFY(!box.Value());

    QWidget parent;
    auto* r0 = new RadioButton(&parent);
    auto* r1 = new RadioButton(&parent);
    QList<RadioButton*> chosen;
    for (RadioButton* r : {r0, r1})
        r->Action = [&](RadioButton& self) { chosen << &self; };
    QVERIFY(!r0->Value() && !r1->Value()); // none chosen in the layout
    r1->setValue(true);
    r0->setValue(true);
    QVERIFY(!r1->Value());
    QCOMPARE(chosen, (QList<RadioButton*>{r1, r0}));
}

void TstControls::pagePanelChange()
{
    PagePanel p;
    p.setPageCount(4);
    QCOMPARE(p.PanelCount(), 4);
    QCOMPARE(p.Value(), 0);
    int changes = 0;
    p.Change = [&](PagePanel&) { ++changes; };
    p.setValue(2);
    QCOMPARE(p.Value(), 2);
    QCOMPARE(changes, 1);

    TabPanel t;
    t.setTabs({QStringLiteral("Identity"), QStringLiteral("Chatting"), QStringLiteral("File Transfers")});
    QCOMPARE(t.PanelCount(), 3);
    QCOMPARE(t.tabText(2), QStringLiteral("File Transfers"));
}

void TstControls::fontsByName()
{
    // Every named font is sized in pixels, so the layouts' baselines and boxes
    // hold on any screen; an explicit size is the em height in pixels.
    const QFont sys = Fonts::named(QStringLiteral("System"));
    const QFont small = Fonts::named(QStringLiteral("SmallSystem"));
    QVERIFY(sys.pixelSize() > 0);
    QCOMPARE(small.pixelSize(), sys.pixelSize() - 2);
    QVERIFY(QFontInfo(Fonts::named(QStringLiteral("Monaco"))).fixedPitch());
    QVERIFY(Fonts::named(QStringLiteral("Monaco")).pixelSize() > 0);
    QCOMPARE(Fonts::named(QStringLiteral("Lucida Grande"), 11).families().value(0), QStringLiteral("DejaVu Sans"));
    QCOMPARE(Fonts::named(QStringLiteral("Lucida Grande"), 11).pixelSize(), 11);
    QCOMPARE(Fonts::named(QStringLiteral("Monaco"), 10).pixelSize(), 10);
    QCOMPARE(QFontInfo(Fonts::named(QStringLiteral("System"), 11)).pixelSize(), 11);

    Label l;
    l.setFontNamed(QStringLiteral("System"), 14, true);
    QCOMPARE(l.font().pixelSize(), 14);
    QVERIFY(l.font().bold());
}

void TstControls::helpTagIsPlainText()
{
    Label l;
    const QString tag = QStringLiteral("Nick: <b>x</b>&amp;  y\rLast Msg: Never");
    l.setHelpTag(tag);
    QTextDocument shown;
    shown.setHtml(l.toolTip());
    QCOMPARE(shown.toPlainText(), QString(tag).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    l.setHelpTag(QString());
    QVERIFY(l.toolTip().isEmpty());
}

// Outside a dialog the style marks only the default button: a push button
// that holds the keyboard shows a ring in the highlight colour, default or not.
void TstControls::pushButtonShowsTheKeyboard()
{
    QWidget window;
    window.resize(200, 50);
    auto* plain = new PushButton(&window);
    auto* byDefault = new PushButton(&window);
    plain->setGeometry(10, 10, 80, 24);
    byDefault->setGeometry(100, 10, 80, 24);
    byDefault->setDefault(true);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto ringed = [](PushButton* b) {
        const QImage shot = b->grab().toImage();
        const QColor ring = b->palette().color(QPalette::Highlight);
        const QPoint sides[] = {{shot.width() / 2, 3}, {shot.width() / 2, shot.height() - 4}, {3, shot.height() / 2}};
        return std::all_of(std::begin(sides), std::end(sides),
                           [&](const QPoint& p) { return shot.pixelColor(p) == ring; });
    };
    for (PushButton* b : {plain, byDefault}) {
        b->clearFocus(); // the first button took it with the window
        QVERIFY(!ringed(b));
        b->setFocus(Qt::TabFocusReason);
        QVERIFY(b->hasFocus());
        QVERIFY(ringed(b));
        b->clearFocus();
    }
}

namespace {
// Whether the focus ring's colour shows on the middle of a widget's top edge,
// in the first rows.
bool ringedAtTop(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    const QColor ring = w->palette().color(QPalette::Highlight);
    for (int y = 0; y < 5; ++y)
        if (shot.pixelColor(shot.width() / 2, y) == ring)
            return true;
    return false;
}
} // namespace

// Return and Enter press the button that holds the keyboard, not the window's
// default button; a Return held down presses it once.
void TstControls::focusedButtonsTakeReturn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    for (const char* kind : {"push", "bevel", "toolbar"}) {
        QTest::addRow("%s, Return", kind) << kind << int(Qt::Key_Return);
        QTest::addRow("%s, keypad Enter", kind) << kind << int(Qt::Key_Enter);
    }
}

void TstControls::focusedButtonsTakeReturn()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    KWindow window;
    window.setContentSize(240, 60);
    auto* field = window.add<TextField>(QStringLiteral("Field"), QRect(10, 10, 100, 22));
    auto* ok = window.add<PushButton>(QStringLiteral("OK"), QRect(150, 30, 80, 24));
    ok->setDefault(true);
    int defaults = 0;
    int presses = 0;
    ok->Action = [&](PushButton&) { ++defaults; };
    QWidget* target = nullptr;
    if (kind == "push") {
        auto* b = window.add<PushButton>(QStringLiteral("Other"), QRect(150, 2, 80, 24));
        b->Action = [&](PushButton&) { ++presses; };
        target = b;
    } else if (kind == "bevel") {
        auto* b = window.add<BevelButton>(QStringLiteral("Bevel"), QRect(120, 2, 24, 24));
        b->setFocusPolicy(Qt::TabFocus);
        b->Action = [&](BevelButton&) { ++presses; };
        target = b;
    } else {
        auto* bar = new Toolbar;
        window.setToolbar(bar);
        bar->setButtonsTakeFocus(true);
        bar->Action = [&](Toolbar&, ToolButton&) { ++presses; };
        target = bar->addButton(QStringLiteral("Refresh"))->button();
    }
    QVERIFY(target);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::TabFocusReason);
    QVERIFY(!ringedAtTop(target));
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    QVERIFY(ringedAtTop(target)); // the user sees which button Return presses

    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(presses, 1);
    QCOMPARE(defaults, 0);
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(presses, 2);
    QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &held);
    QCOMPARE(presses, 2);
    QCOMPARE(defaults, 0);
    // Elsewhere Return is still the default button's.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(defaults, 1);
}

// A toolbar's buttons are reached by Tab only when the window asks for it,
// and a click on one leaves the keyboard where it was.
void TstControls::toolbarButtonsTakeTheKeyboardWhenAsked()
{
    for (const bool asked : {false, true}) {
        KWindow window;
        window.setContentSize(200, 60);
        auto* field = window.add<TextField>(QStringLiteral("Field"), QRect(10, 10, 100, 22));
        auto* bar = new Toolbar;
        window.setToolbar(bar);
        ToolButton* before = bar->addButton(QStringLiteral("New"));
        bar->setButtonsTakeFocus(asked);
        ToolButton* after = bar->addButton(QStringLiteral("Delete")); // added once asked
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(before->button(), Qt::LeftButton);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(before->button()->hasFocus(), asked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(after->button()->hasFocus(), asked);
    }
}

QTEST_MAIN(TstControls)
#include "tst_controls.moc"
