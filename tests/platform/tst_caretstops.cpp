// Where the caret and a selection's anchor stand in the text controls: on
// the boundaries ICU finds, whatever the user does (keys, clicks, drags, an
// input method), over texts that mix scripts and emoji, and the text never
// holds half of a code point. Deleting forwards and by words takes whole
// characters, and each deletion is a step to undo.

#include "platform/controls.h"
#include "support/icucharacters.h"
#include "support/textcases.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The pieces texts are made of: letters with marks of several scripts, both
// directions, and every kind of emoji sequence.
const QStringList kPieces = {
    QStringLiteral(u"สวัสดี"),
    QStringLiteral(u"नमस्ते"),
    QStringLiteral(u"\u0915\u094D\u0937\u093F"),
    QStringLiteral(u"한국어"),
    QStringLiteral(u"\u1112\u1161\u11AB"),
    QStringLiteral(u"مرحبا"),
    QStringLiteral(u"שלום"),
    QStringLiteral(u"e\u0301\u0323"),
    QStringLiteral("hi"),
    QStringLiteral(" "),
    QStringLiteral(u"😀"),
    QStringLiteral(u"👍🏽"),
    QStringLiteral(u"👨‍👩‍👧‍👦"),
    QStringLiteral(u"👩🏿‍💻"),
    QStringLiteral(u"🇯🇵"),
    QStringLiteral(u"🇺🇸🇫🇷"),
    QStringLiteral(u"1️⃣"),
    QStringLiteral(u"#️⃣"),
    QStringLiteral(u"*️⃣"),
    QStringLiteral(u"🏳️‍🌈"),
    QStringLiteral(u"❤️‍🔥"),
    QStringLiteral(u"❤️"),
    QStringLiteral(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"),
};

// A text control as the steps drive it.
struct Editor
{
    std::unique_ptr<QWidget> widget;
    QWidget* mouseTarget = nullptr;
    // Where keys go, when not to the widget.
    QWidget* keyTarget = nullptr;
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
    std::function<std::pair<int, int>()> caretAndAnchor;
};

// The editor's text, caret and anchor read from a line edit.
void readLineEdit(Editor& c, QLineEdit* f)
{
    c.mouseTarget = f;
    c.text = [f] { return f->text(); };
    c.caretAndAnchor = [f] {
        const int caret = f->cursorPosition();
        if (!f->hasSelectedText())
            return std::pair{caret, caret};
        return std::pair{caret, caret == f->selectionStart() ? f->selectionEnd() : f->selectionStart()};
    };
}

Editor makeEditor(const QString& kind)
{
    Editor c;
    if (kind == QLatin1String("TextField")) {
        auto* f = new TextField;
        c.widget.reset(f);
        readLineEdit(c, f);
        c.setText = [f](const QString& t) { f->setText(t); };
        f->resize(420, 28);
    } else if (kind == QLatin1String("ComboBox")) {
        auto* box = new ComboBox;
        c.widget.reset(box);
        readLineEdit(c, box->lineEdit());
        c.keyTarget = box->lineEdit();
        c.setText = [box](const QString& t) { box->setText(t); };
        box->resize(420, 28);
    } else {
        auto* a = new TextArea;
        a->setMultiline(kind != QLatin1String("one-line TextArea"));
        c.widget.reset(a);
        c.mouseTarget = a->viewport();
        c.text = [a] { return a->Text(); };
        c.setText = [a](const QString& t) { a->setText(t); };
        c.caretAndAnchor = [a] { return std::pair{a->textCursor().position(), a->textCursor().anchor()}; };
        a->resize(300, a->isMultiline() ? 160 : 28);
    }
    return c;
}

QString escaped(const QString& text)
{
    QString out;
    for (QChar ch : text)
        out += ch.unicode() < 0x80 && ch.isPrint() ? QString(ch)
                                                   : QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
    return out;
}

void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(w, k, m);
}

void typeText(QWidget* w, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// A text of random pieces, the same for a seed.
QString randomText(QRandomGenerator& random, int pieces)
{
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += kPieces.at(random.bounded(int(kPieces.size())));
    return text;
}

// Whether after is before with dropped put in whole at one of its character
// boundaries.
bool wentInWhole(const QString& before, const QString& dropped, const QString& after)
{
    if (after.size() != before.size() + dropped.size())
        return false;
    for (qsizetype at : IcuCharacters::boundaries(before))
        if (after == before.first(at) + dropped + before.sliced(at))
            return true;
    return false;
}

void commit(QWidget* w, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestCaretStops : public QObject
{
    Q_OBJECT

private slots:
    void randomEditsStopOnCharacters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("seed");
        for (const char* kind : {"TextField", "TextArea", "one-line TextArea", "ComboBox"})
            for (quint32 seed : {1u, 2u, 3u, 4u})
                QTest::addRow("%s, seed %u", kind, seed) << QString::fromLatin1(kind) << seed;
    }

    // Every key that moves or deletes, typing, input-method commits, undo,
    // and clicks, double and triple clicks and drags at random points.
    void randomEditsStopOnCharacters()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        Editor c = makeEditor(kind);
        c.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.widget.get()));
        const bool lines = kind == QLatin1String("TextArea");
        const auto piece = [&] {
            if (lines && random.bounded(8) == 0)
                return QStringLiteral("\n");
            return kPieces.at(random.bounded(int(kPieces.size())));
        };
        QString start;
        for (int i = 0; i < 14; ++i)
            start += piece();
        c.setText(start);
        QWidget* w = c.keyTarget ? c.keyTarget : c.widget.get();
        const auto randomPoint = [&] {
            return QPoint(random.bounded(c.mouseTarget->width()), random.bounded(c.mouseTarget->height()));
        };
        const QList<std::pair<const char*, std::function<void()>>> steps = {
            {"Left", [&] { key(w, Qt::Key_Left); }},
            {"Right", [&] { key(w, Qt::Key_Right); }},
            {"Shift+Left", [&] { key(w, Qt::Key_Left, Qt::ShiftModifier); }},
            {"Shift+Right", [&] { key(w, Qt::Key_Right, Qt::ShiftModifier); }},
            {"Home", [&] { key(w, Qt::Key_Home); }},
            {"End", [&] { key(w, Qt::Key_End); }},
            {"Shift+Home", [&] { key(w, Qt::Key_Home, Qt::ShiftModifier); }},
            {"Shift+End", [&] { key(w, Qt::Key_End, Qt::ShiftModifier); }},
            {"Up", [&] { key(w, Qt::Key_Up); }},
            {"Shift+Down", [&] { key(w, Qt::Key_Down, Qt::ShiftModifier); }},
            {"Ctrl+Left", [&] { key(w, Qt::Key_Left, Qt::ControlModifier); }},
            {"Ctrl+Right", [&] { key(w, Qt::Key_Right, Qt::ControlModifier); }},
            {"Ctrl+Shift+Left", [&] { key(w, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier); }},
            {"Ctrl+Shift+Right", [&] { key(w, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier); }},
            {"Delete", [&] { key(w, Qt::Key_Delete); }},
            {"Backspace", [&] { key(w, Qt::Key_Backspace); }},
            {"Ctrl+Backspace", [&] { key(w, Qt::Key_Backspace, Qt::ControlModifier); }},
            {"Ctrl+Delete", [&] { key(w, Qt::Key_Delete, Qt::ControlModifier); }},
            {"Ctrl+Z", [&] { key(w, Qt::Key_Z, Qt::ControlModifier); }},
            {"Ctrl+Shift+Z", [&] { key(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
            {"type", [&] { typeText(w, piece()); }},
            {"commit", [&] { commit(w, piece()); }},
            {"click", [&] { QTest::mouseClick(c.mouseTarget, Qt::LeftButton, {}, randomPoint()); }},
            {"Shift+click",
             [&] { QTest::mouseClick(c.mouseTarget, Qt::LeftButton, Qt::ShiftModifier, randomPoint()); }},
            {"double click", [&] { QTest::mouseDClick(c.mouseTarget, Qt::LeftButton, {}, randomPoint()); }},
            {"triple click",
             [&] {
                 const QPoint p = randomPoint();
                 QTest::mouseDClick(c.mouseTarget, Qt::LeftButton, {}, p);
                 QTest::mouseClick(c.mouseTarget, Qt::LeftButton, {}, p);
             }},
            {"drag",
             [&] {
                 QTest::mousePress(c.mouseTarget, Qt::LeftButton, {}, randomPoint());
                 QMouseEvent move(QEvent::MouseMove, randomPoint(), c.mouseTarget->mapToGlobal(QPoint()), Qt::NoButton,
                                  Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(c.mouseTarget, &move);
                 QTest::mouseRelease(c.mouseTarget, Qt::LeftButton, {}, move.position().toPoint());
             }},
        };
        QStringList done;
        for (int i = 0; i < 250; ++i) {
            const auto& step = steps.at(random.bounded(int(steps.size())));
            step.second();
            done << QString::fromLatin1(step.first);
            const QString text = c.text();
            const auto [caret, anchor] = c.caretAndAnchor();
            const QList<qsizetype> stops = IcuCharacters::boundaries(text);
            if (TextCases::hasLoneSurrogate(text) || !stops.contains(caret) || !stops.contains(anchor))
                QFAIL(qPrintable(QStringLiteral("seed %1, after %2: caret %3, anchor %4 in \"%5\" (from \"%6\")")
                                     .arg(seed)
                                     .arg(done.join(QLatin1String(", ")))
                                     .arg(caret)
                                     .arg(anchor)
                                     .arg(escaped(text), escaped(start))));
        }
    }

    void deletesTakeWholeCharacters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("left");
        for (const char* kind : {"TextField", "TextArea"}) {
            const auto add = [&](const char* name, const QString& text, int caret, Qt::Key k, Qt::KeyboardModifiers m,
                                 const QString& left) {
                QTest::addRow("%s, %s", kind, name)
                    << QString::fromLatin1(kind) << text << caret << int(k) << int(m) << left;
            };
            add("Delete before a flag after Thai", QStringLiteral(u"สวัสดี🇯🇵b"), 6, Qt::Key_Delete, {},
                QStringLiteral(u"สวัสดีb"));
            add("Delete before a keycap after Thai", QStringLiteral(u"สวัสดี1️⃣b"), 6, Qt::Key_Delete,
                {}, QStringLiteral(u"สวัสดีb"));
            add("Delete before a family after Devanagari", QStringLiteral(u"नमस्ते👨‍👩‍👧b"), 6,
                Qt::Key_Delete, {}, QStringLiteral(u"नमस्तेb"));
            add("Ctrl+Backspace after a keycap", QStringLiteral(u"hi *️⃣"), 6, Qt::Key_Backspace,
                Qt::ControlModifier, QStringLiteral("hi "));
            add("Ctrl+Delete before a keycap", QStringLiteral(u"#️⃣ hi"), 0, Qt::Key_Delete, Qt::ControlModifier,
                QStringLiteral(" hi"));
            add("Ctrl+Backspace after a skin tone after Thai", QStringLiteral(u"สวัสดี👍🏽"), 10,
                Qt::Key_Backspace, Qt::ControlModifier, QString());
        }
    }

    // The cases of a peer that got half characters; each deletion is one
    // step to undo.
    void deletesTakeWholeCharacters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, left);
        Editor c = makeEditor(kind);
        c.setText(text);
        if (auto* f = qobject_cast<TextField*>(c.widget.get())) {
            f->setCursorPosition(caret);
        } else {
            auto* a = static_cast<TextArea*>(c.widget.get());
            QTextCursor cursor = a->textCursor();
            cursor.setPosition(caret);
            a->setTextCursor(cursor);
        }
        QTest::keyClick(c.widget.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(c.text(), left);
        QTest::keyClick(c.widget.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(c.text(), text);
    }

    void dropsGoInOnCharacters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dropped");
        for (const char* kind : {"TextField", "TextArea", "one-line TextArea"}) {
            const auto add = [&](const char* name, const QString& text, const QString& dropped) {
                QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << text << dropped;
            };
            add("Thai, skin tone, Devanagari, family",
                QStringLiteral(u"สวัสดี👍🏽नमस्ते👨‍👩‍👧"), QStringLiteral("X"));
            add("flags, keycaps and sequences after Thai",
                QStringLiteral(
                    u"สวัสดี🇯🇵ดี1️⃣ดี#️⃣ดี🏳️‍🌈ดี❤️‍🔥"),
                QStringLiteral(u"👍🏽"));
            add("Devanagari before a tag flag and a worker",
                QStringLiteral(u"नमस्ते🏴󠁧󠁢󠁳󠁣󠁴󠁿क्षि👩🏿‍💻"),
                QStringLiteral("ab"));
            for (quint32 seed : {1u, 2u, 3u, 4u}) {
                QRandomGenerator random(seed);
                const QString text = randomText(random, 7);
                add(qPrintable(QStringLiteral("random, seed %1").arg(seed)), text, randomText(random, 1));
            }
        }
    }

    // A drop from elsewhere, at every point across the control: the caret
    // shown while the text is dragged over it and the place the text goes
    // in are character boundaries, and the text goes in whole.
    void dropsGoInOnCharacters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, dropped);
        Editor c = makeEditor(kind);
        c.widget->resize(640, c.widget->height());
        c.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.widget.get()));
        auto* field = qobject_cast<TextField*>(c.widget.get());
        QMimeData mime;
        mime.setText(dropped);
        const int y = c.mouseTarget->height() / 2;
        for (int x = 0; x < c.mouseTarget->width(); ++x) {
            c.setText(text);
            const QPoint at(x, y);
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(c.mouseTarget, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(c.mouseTarget, &move);
            // The line edit shows the drop's place with its caret.
            if (field && !IcuCharacters::boundaries(text).contains(field->cursorPosition()))
                QFAIL(qPrintable(QStringLiteral("x %1: drop caret at %2 in \"%3\"")
                                     .arg(x)
                                     .arg(field->cursorPosition())
                                     .arg(escaped(text))));
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(c.mouseTarget, &drop);
            const QString after = c.text();
            const auto [caret, anchor] = c.caretAndAnchor();
            const QList<qsizetype> stops = IcuCharacters::boundaries(after);
            if (!wentInWhole(text, dropped, after) || !stops.contains(caret) || !stops.contains(anchor))
                QFAIL(qPrintable(QStringLiteral("x %1: \"%2\" dropped into \"%3\" gave \"%4\", caret %5, anchor %6")
                                     .arg(x)
                                     .arg(escaped(dropped), escaped(text), escaped(after))
                                     .arg(caret)
                                     .arg(anchor)));
        }
    }

    // Arrows in right-to-left text move the way Qt moves them, a whole
    // character at a time: Left goes on through an Arabic line, over an
    // emoji after Thai too.
    void arrowsInRightToLeftText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("TextField") << QStringLiteral("TextField");
        QTest::newRow("TextArea") << QStringLiteral("TextArea");
    }
    void arrowsInRightToLeftText()
    {
        QFETCH(QString, kind);
        Editor c = makeEditor(kind);
        const QString text = QStringLiteral(u"مرحبا สวัสดี👍🏽 سلام");
        c.setText(text);
        QTest::keyClick(c.widget.get(), Qt::Key_Home);
        QList<int> seen;
        for (int i = 0; i < 24; ++i) {
            QTest::keyClick(c.widget.get(), Qt::Key_Left);
            seen << c.caretAndAnchor().first;
        }
        QList<int> expected;
        for (qsizetype stop : IcuCharacters::boundaries(text).mid(1))
            expected << int(stop);
        while (expected.size() < seen.size())
            expected << int(text.size());
        QCOMPARE(seen, expected);
    }
};

QTEST_MAIN(TestCaretStops)
#include "tst_caretstops.moc"
