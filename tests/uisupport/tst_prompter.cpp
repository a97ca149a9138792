/*
 * Tests the text-prompt dialog, Prompter, by driving it the way a user would. runPrompt queues a
 * zero-delay timer and then calls Methods::Prompt, so the timer's lambda runs inside the dialog's
 * modal loop. There it finds the showing dialog and hands it to the test's action, which types,
 * clicks or presses keys. Outcome reports whether the dialog was found, whether the action ended
 * it, and what Prompt returned. Other tests build a Prompter directly to check focus, menus,
 * layout and painting, or swap in FakeDialogs to check the arguments a prompt passes to the
 * Dialogs service.
 */
#include "chat/extendedfield.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "support/editcases.h"
#include "support/fakedialogs.h"
#include "support/iconbundle.h"
#include "support/tempdir.h"
#include "support/testsupport.h"
#include "support/textcases.h"
#include "support/typing.h"
#include "uisupport/menu.h"
#include "uisupport/prompter.h"
#include "uisupport/resources.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// The arguments of one Methods::Prompt call. The defaults are a message-user prompt with no
// initial text, no limit and a plain field, so each test sets only what it varies.
struct PromptCall
{
    QString prompt = QStringLiteral("Enter the user you wish to message:");
    QString initial;
    QString title = QStringLiteral("Message User");
    // Kept as qint64 so tests can pass values outside int's range. characterLimit shows that 0, a
    // negative value and 2^40 all leave the field unlimited.
    qint64 maxLength = 0;
    bool password = false;
};

// What runPrompt reports about one prompt: the call's return value and out-text, and how the
// driving action fared.
struct Outcome
{
    bool confirmed = false;
    // Passed to Prompt as its out-parameter. It starts as the caller's text, so a cancelled prompt
    // leaves the resultBefore value here.
    QString result;
    bool driven = false;   // the action found the dialog
    bool leftOpen = false; // the action did not end it (closed by force)
};

// Runs Methods::Prompt with the real dialog; once it is up, `act` drives it as
// the user would. A dialog the action leaves open is closed, so a fault ends
// the test instead of hanging it.
Outcome runPrompt(const PromptCall& call, const QString& resultBefore, const std::function<void(Prompter&)>& act)
{
    Outcome out;
    out.result = resultBefore;
    // The lambda can only run once an event loop spins, and the first loop to spin is the modal
    // loop inside Prompt. By then the dialog is already on screen.
    QTimer::singleShot(0, qApp, [&] {
        // If the modal widget is not a Prompter, the visible top-level Prompter is closed so the
        // call returns. driven stays false, and the test's QVERIFY(out.driven) reports the failure
        // instead of hanging.
        auto* dialog = qobject_cast<Prompter*>(QApplication::activeModalWidget());
        if (!dialog) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<Prompter*>(w); p && p->isVisible())
                    dialog = p;
            // With no Prompter anywhere there is nothing to close, and the lambda does nothing.
            if (!dialog)
                return;
            dialog->close();
            return;
        }
        out.driven = true;
        // A QVERIFY failing inside act returns only from act. The visibility check below still
        // runs, closes the dialog and lets Prompt return.
        act(*dialog);
        // Closing acts like the title bar's close button, so a dialog the action left open makes
        // Prompt return unconfirmed (see the close row in endings).
        if (dialog->isVisible()) {
            out.leftOpen = true;
            dialog->close();
        }
    });
    // Per the tests, Prompt overwrites out.result only when the user confirms.
    out.confirmed = Methods::Prompt(call.prompt, call.initial, call.title, call.maxLength, out.result, call.password);
    return out;
}

using TextCases::hasLoneSurrogate;

// Maps a row's target name to a widget of the dialog. "window" is the dialog itself, and any other
// name goes to findControl. An unknown name gives null, which the caller's QVERIFY catches.
QWidget* partOf(Prompter& d, const QString& name)
{
    if (name == QLatin1String("window"))
        return &d;
    return d.findControl(name);
}

} // namespace

class TestPrompter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Calls Dialogs::setInstance(nullptr) and then Prompter::install() before any test shows a
        // prompt.
        Dialogs::setInstance(nullptr);
        Prompter::install();
        Menu::instance(); // the menu bar's items, for Edit > Undo
    }

    // Every target gets a Return row and an Escape row, 12 in all, plus one row for keypad Enter
    // in the field. Escape always cancels.
    void returnAndEscapeWhereverTheKeyLands_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        const char* targets[] = {"EditField1", "Prompt", "Canvas1", "PushButton1", "PushButton2", "window"};
        for (const char* t : targets) {
            // Return on Cancel presses it: a button that holds the keyboard takes its Return.
            const QString name = QString::fromLatin1(t);
            // Return confirms on five of the six targets, the canvas and the bare window among
            // them. Only PushButton2 turns it into a cancel.
            QTest::addRow("Return on %s", t) << name << int(Qt::Key_Return) << (name != QLatin1String("PushButton2"));
            QTest::addRow("Escape on %s", t) << QString::fromLatin1(t) << int(Qt::Key_Escape) << false;
        }
        QTest::newRow("keypad Enter in the field") << QStringLiteral("EditField1") << int(Qt::Key_Enter) << true;
    }
    void returnAndEscapeWhereverTheKeyLands()
    {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        PromptCall call;
        call.initial = QStringLiteral("alice");
        // The initial text is "alice" and the caller's text is "before". A confirmed prompt must
        // hand back "alice" and a cancelled one must leave "before".
        const Outcome out = runPrompt(call, QStringLiteral("before"), [&](Prompter& d) {
            QWidget* w = partOf(d, target);
            QVERIFY(w);
            // The key column holds an int, so it is cast back to Qt::Key for keyClick.
            QTest::keyClick(w, Qt::Key(key));
        });
        QVERIFY(out.driven);
        QVERIFY(!out.leftOpen);
        QCOMPARE(out.confirmed, confirmed);
        // Cancel leaves the caller's text alone; OK hands over the field's.
        QCOMPARE(out.result, confirmed ? QStringLiteral("alice") : QStringLiteral("before"));
    }

    void endings_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("result");
        // A null initial text confirmed with OK replaces "before" with an empty result, so
        // confirming always overwrites the caller's text.
        QTest::newRow("OK with an empty field") << QString() << "ok" << true << QString();
        // Leading and trailing blanks come back as they were: the prompt does not trim.
        QTest::newRow("OK keeps blanks") << QStringLiteral("  #kavo  ") << "ok" << true << QStringLiteral("  #kavo  ");
        QTest::newRow("Cancel button") << QStringLiteral("x") << "cancel" << false << QStringLiteral("before");
        // Closing the window counts as Cancel, and the caller's text stays "before".
        QTest::newRow("close button") << QStringLiteral("x") << "close" << false << QStringLiteral("before");
    }
    void endings()
    {
        QFETCH(QString, initial);
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        QFETCH(QString, result);
        PromptCall call;
        call.initial = initial;
        const Outcome out = runPrompt(call, QStringLiteral("before"), [&](Prompter& d) {
            // how picks the way the dialog ends. "ok" and "cancel" click the two buttons, and
            // anything else closes the window.
            if (how == QLatin1String("ok"))
                QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
            else if (how == QLatin1String("cancel"))
                QTest::mouseClick(d.PushButton2(), Qt::LeftButton);
            else
                d.close(); // what the title bar's close button does
        });
        QVERIFY(out.driven);
        QVERIFY(!out.leftOpen);
        QCOMPARE(out.confirmed, confirmed);
        QCOMPARE(out.result, result);
    }

    void showsTitlePromptAndInitialText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("initial");
        QTest::newRow("nick in use") << QStringLiteral("Nick Name In Use")
                                     << QStringLiteral("The nick name \"bob\" is in use. Please try an altername nick "
                                                       "name, or cancel.")
                                     << QStringLiteral("bob_42");
        // Null title, prompt and initial text must come out as empty strings, with nothing filled
        // in by default.
        QTest::newRow("all empty") << QString() << QString() << QString();
        // The prompt holds tags and an entity. The label must show them literally, which the
        // PlainText format check below proves.
        QTest::newRow("markup stays text")
            << QString() << QStringLiteral("<b>topic</b> &amp;") << QStringLiteral("<i>x</i>");
    }
    void showsTitlePromptAndInitialText()
    {
        QFETCH(QString, title);
        QFETCH(QString, prompt);
        QFETCH(QString, initial);
        // Aggregate order is prompt, initial, title, maxLength, password.
        PromptCall call{prompt, initial, title, 0, false};
        QString shownTitle, shownPrompt, shownText;
        Qt::TextFormat format = Qt::AutoText;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            shownTitle = d.windowTitle();
            shownPrompt = d.Prompt()->text();
            format = d.Prompt()->textFormat();
            shownText = d.EditField1()->Text();
            // Escape only ends the dialog once its state has been read. The outcome of this row
            // does not matter.
            QTest::keyClick(d.EditField1(), Qt::Key_Escape);
        });
        QVERIFY(out.driven);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownPrompt, prompt);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, initial);
    }

    void characterLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("result");
        // twenty is 20 characters, so a limit of 16 shows up as a cut. long300 checks that 0
        // allows far more than any real limit.
        const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
        const QString long300 = QString(300, QLatin1Char('n'));
        QTest::newRow("0 is no limit") << qint64(0) << QString() << long300 << false << long300;
        QTest::newRow("16 stops typing") << qint64(16) << QString() << twenty << false << twenty.left(16);
        // The 4 initial characters count against the limit, so only 12 of the 20 typed ones fit: 4
        // + 12 = 16.
        QTest::newRow("16 counts the initial text")
            << qint64(16) << QStringLiteral("bob_") << twenty << false << QStringLiteral("bob_") + twenty.left(12);
        // An initial text longer than the limit is cut to its first 16 characters before anything
        // is typed.
        QTest::newRow("longer initial text is cut") << qint64(16) << twenty << QString() << false << twenty.left(16);
        QTest::newRow("negative is no limit") << qint64(-5) << QString() << twenty << false << twenty;
        // 2^40 does not fit in an int and is treated as no limit, the same as 0 or a negative
        // value.
        QTest::newRow("beyond int is no limit") << (qint64(1) << 40) << QString() << twenty << false << twenty;
        QTest::newRow("password field too") << qint64(16) << QString() << twenty << true << twenty.left(16);
    }
    void characterLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(bool, password);
        QFETCH(QString, result);
        PromptCall call;
        call.initial = initial;
        call.maxLength = limit;
        call.password = password;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            // field() returns whichever field the dialog shows, so one action serves both plain
            // and password rows.
            QWidget* f = d.field();
            QVERIFY(f);
            QTest::keyClicks(f, typed);
            QTest::keyClick(f, Qt::Key_Return);
        });
        QVERIFY(out.driven);
        QVERIFY(!out.leftOpen);
        QVERIFY(out.confirmed);
        QCOMPARE(out.result, result);
    }

    // The prompts' limits (32 for a channel or a key, 400 for a topic) count
    // characters: an emoji, one with a skin tone, a family joined by ZWJ and a
    // letter with its marks at the limit are kept whole, and the one after
    // them left out whole, typed, pasted or given as the initial text.
    void limitKeepsCharactersWhole_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("c");
        // Three setups are crossed with three ways of entering text and every hard character. The
        // setups are a 32 limit, a 400 limit, and a 32 limit on the password field.
        for (const auto& [limit, password] : {std::pair{32, false}, std::pair{400, false}, std::pair{32, true}}) {
            for (const char* way : {"typed", "pasted", "pre-filled"}) {
                // The binding order is name, c, lead, while the row pushes lead before c to match
                // the column order.
                for (const auto& [name, c, lead] : TextCases::kHardCharacters)
                    QTest::addRow("%d%s, %s, %s", limit, password ? " password" : "", way, name)
                        << limit << password << QString::fromLatin1(way) << lead << c;
            }
        }
    }
    void limitKeepsCharactersWhole()
    {
        QFETCH(int, limit);
        QFETCH(bool, password);
        QFETCH(QString, way);
        QFETCH(QString, lead);
        QFETCH(QString, c);
        // The expected result is start + c, so start leaves room for exactly one c. The second
        // copy of c is the one that must be refused whole.
        const QString start = QLatin1Char('#') + TextCases::lettersThen(limit - 2, lead);
        PromptCall call;
        call.maxLength = limit;
        call.password = password;
        // For pre-filled rows both copies arrive as initial text, and the action only presses
        // Return.
        if (way == QLatin1String("pre-filled"))
            call.initial = start + c + c;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            QWidget* f = d.field();
            QVERIFY(f);
            if (way == QLatin1String("typed")) {
                typeCharacters(f, start + c + c);
            } else if (way == QLatin1String("pasted")) {
                // The clipboard text is pasted with the platform's Paste shortcut, so the limit is
                // applied to a single insert of the whole string.
                QGuiApplication::clipboard()->setText(start + c + c);
                QTest::keySequence(f, QKeySequence::Paste);
            }
            QTest::keyClick(f, Qt::Key_Return);
        });
        QVERIFY(out.driven);
        QVERIFY(out.confirmed);
        QCOMPARE(out.result, start + c);
        // A limit that cut inside a surrogate pair would leave half a pair behind. The UTF-8 round
        // trip below would then change the string, because a lone surrogate does not survive
        // encoding.
        QVERIFY(!hasLoneSurrogate(out.result));
        QCOMPARE(QString::fromUtf8(out.result.toUtf8()), out.result);
    }

    // A character typed one code point per key at a full limit (32, as for
    // a channel) is refused whole, the keys after its first with it; with
    // room for one, its first character goes in whole.
    void codePointsTypedAtAFullLimit_data()
    {
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        for (const bool password : {false, true}) {
            for (const auto& c : EditCases::kOneCodePointPerKey) {
                // full is '#' plus 31 'a', exactly the 32 limit set below. roomForOne is one
                // shorter, at 31.
                const QString full = QLatin1Char('#') + QString(31, QLatin1Char('a'));
                const QString roomForOne = full.chopped(1);
                const QString typed = QString::fromUtf16(c.text);
                // At the full limit nothing typed is kept, and the result equals start.
                QTest::addRow("%sfull, %s", password ? "password, " : "", c.name) << password << full << typed << full;
                // With one character of room only c.first is kept, and the code points typed after
                // it are refused.
                QTest::addRow("%sroom for one, %s", password ? "password, " : "", c.name)
                    << password << roomForOne << typed << roomForOne + QString::fromUtf16(c.first);
            }
        }
    }
    void codePointsTypedAtAFullLimit()
    {
        QFETCH(bool, password);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        PromptCall call;
        call.maxLength = 32;
        call.password = password;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            QWidget* f = d.field();
            QVERIFY(f);
            // start goes in by plain key clicks. Then typeCodePoints sends the character one code
            // point per key.
            QTest::keyClicks(f, start);
            EditCases::typeCodePoints(f, typed);
            QTest::keyClick(f, Qt::Key_Return);
        });
        QVERIFY(out.driven);
        QVERIFY(out.confirmed);
        QCOMPARE(out.result, result);
    }

    // Ctrl+Z, Ctrl+Shift+Z and Edit > Undo act in the prompt's field; a
    // paste kept in part at the limit is one step to undo.
    void undoInTheField_data()
    {
        // Stored as int so the column needs no registered enum type, then cast back to
        // EditCases::Undo.
        QTest::addColumn<int>("way");
        QTest::newRow("keys") << int(EditCases::Undo::Keys);
        QTest::newRow("Edit menu") << int(EditCases::Undo::Menu);
    }
    void undoInTheField()
    {
        QFETCH(int, way);
        PromptCall call;
        // With a limit of 5 the sequence works out as follows. Pasting "abc" and then "defgh"
        // keeps only "de", giving "abcde". Undo gives "abc", and redo gives "abcde" again. A
        // second undo gives "abc", typing "xy" gives "abcxy", and the last undo returns to "abc".
        call.maxLength = 5;
        QStringList seen;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            QWidget* f = d.field();
            QVERIFY(f);
            f->setFocus();
            EditCases::paste(f, QStringLiteral("abc"));
            EditCases::paste(f, QStringLiteral("defgh"));
            seen << d.field()->property("plainText").toString();
            EditCases::undo(f, EditCases::Undo(way));
            seen << d.field()->property("plainText").toString();
            EditCases::redo(f);
            seen << d.field()->property("plainText").toString();
            EditCases::undo(f, EditCases::Undo(way));
            QTest::keyClicks(f, QStringLiteral("xy"));
            // The result is "abc", which shows that the typed "xy" goes away in one undo step.
            EditCases::undo(f, EditCases::Undo(way));
            QTest::keyClick(f, Qt::Key_Return);
        });
        QVERIFY(out.driven);
        QCOMPARE(seen, (QStringList{"abcde", "abc", "abcde"}));
        QCOMPARE(out.result, QStringLiteral("abc"));
    }

    void passwordFieldDoesNotEcho()
    {
        PromptCall call;
        call.prompt = QStringLiteral("Your identification password was invalid. Please enter it again.");
        // A null title together with the password flag must still produce a working dialog.
        call.title = QString();
        call.maxLength = 128;
        call.password = true;
        bool hidden = false;
        bool plainFieldAbsent = false;
        const Outcome out = runPrompt(call, QString(), [&](Prompter& d) {
            TextField* f = d.PasswordField();
            QVERIFY(f);
            hidden = f->echoMode() == QLineEdit::Password;
            // In password mode the dialog has no plain field at all, not merely a hidden one.
            plainFieldAbsent = d.EditField1() == nullptr;
            // The space is typed and kept, so the password field neither trims nor refuses blanks.
            QTest::keyClicks(f, QStringLiteral("s3cret pw"));
            QTest::keyClick(f, Qt::Key_Return);
        });
        QVERIFY(out.driven);
        QVERIFY(hidden);
        QVERIFY(plainFieldAbsent);
        QVERIFY(out.confirmed);
        QCOMPARE(out.result, QStringLiteral("s3cret pw"));
    }

    // The plain field is the program's ExtendedField, one line, unstyled.
    void plainFieldIsAOneLineExtendedField()
    {
        // Built directly, without Prompt, so the field's defaults can be read before any call sets
        // them.
        Prompter d;
        ExtendedField* f = d.EditField1();
        QVERIFY(f);
        QVERIFY(!f->isMultiline());
        QVERIFY(!f->isStyled());
        // A new dialog's field has no limit until a prompt sets one.
        QCOMPARE(f->limitText(), 0);
        QVERIFY(!d.PasswordField());
    }

    void focusStaysInTheField_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab") << QStringLiteral("tab");
        QTest::newRow("Shift+Tab") << QStringLiteral("backtab");
        QTest::newRow("a button takes it") << QStringLiteral("button");
    }
    void focusStaysInTheField()
    {
        QFETCH(QString, how);
        Prompter d;
        // Known text in the field lets the test prove below that Tab inserted nothing.
        d.setFieldText(QStringLiteral("abc"));
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QWidget* f = d.field();
        QTRY_VERIFY(f->hasFocus());

        if (how == QLatin1String("tab"))
            QTest::keyClick(f, Qt::Key_Tab);
        else if (how == QLatin1String("backtab"))
            QTest::keyClick(f, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            d.PushButton2()->setFocus(Qt::MouseFocusReason);

        // QTRY_COMPARE waits, because the focus may only move back after pending events are
        // handled.
        QTRY_COMPARE(QApplication::focusWidget(), f);
        QCOMPARE(d.fieldText(), QStringLiteral("abc")); // no tab character went in
        QVERIFY(d.isVisible());
    }

    // Edit > Select All reaches the field while it has the focus.
    void selectAllReachesTheField()
    {
        // The Edit menu and its Select All item are added only if missing, so the test works
        // whether or not Menu::instance() already registered them.
        Menus& menus = Menus::instance();
        if (!menus.menu(QStringLiteral("EditMenu")))
            menus.addMenu(QStringLiteral("EditMenu"), QStringLiteral("Edit"));
        MenuItem* item = menus.item(QStringLiteral("EditSelectAll"));
        if (!item)
            item = menus.addItem(QStringLiteral("EditMenu"), QStringLiteral("EditSelectAll"),
                                 QStringLiteral("Select All"), QStringLiteral("Cmd+A"), false);
        QVERIFY(item);

        Prompter d;
        d.setFieldText(QStringLiteral("#kavo"));
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTRY_VERIFY(d.field()->hasFocus());

        // The item is disabled first so that only the enabling pass, which sees the focused field,
        // can turn it back on.
        item->setEnabled(false);
        menus.runEnablingPass(&d);
        QVERIFY(item->isEnabled());
        // Dispatching to the dialog must select the whole field's text, which SelText then reads
        // back.
        menus.dispatch(QStringLiteral("EditSelectAll"), &d);
        QCOMPARE(d.EditField1()->SelText(), QStringLiteral("#kavo"));
    }

    void geometryFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expectedWidth");
        // The dialog is made at 428 by 127. It may grow wider, but its height stays fixed and its
        // width never drops below 428.
        QTest::newRow("as made") << 428 << 127 << 428;
        QTest::newRow("600 wide") << 600 << 127 << 600;
        QTest::newRow("taller is refused") << 600 << 300 << 600;
        QTest::newRow("narrower is refused") << 300 << 60 << 428;
    }
    void geometryFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, expectedWidth);
        Prompter d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The requested size goes through the dialog's own size handling, and QTRY_COMPARE waits
        // for the resize to settle.
        d.resize(width, height); // as the user drags the frame
        QTRY_COMPARE(d.contentArea()->width(), expectedWidth);
        QCOMPARE(d.contentArea()->height(), 127);
        QCOMPARE(d.contentSize(), QSize(expectedWidth, 127));

        const QRect ok = d.PushButton1()->geometry();
        const QRect cancel = d.PushButton2()->geometry();
        // The buttons are anchored to the right edge. At a width of 428, OK spans x 335 to 404,
        // and Cancel ends at 323, leaving 12 points between the two.
        QCOMPARE(expectedWidth - (ok.x() + ok.width()), 24);
        QCOMPARE(expectedWidth - (cancel.x() + cancel.width()), 105);
        QCOMPARE(ok.size(), QSize(69, 20));
        QCOMPARE(ok.y(), 87);
        // The prompt and the field start at x 104 and end 24 short of the right edge, so their
        // width is the total width minus 128. At 600 wide that is 472.
        QCOMPARE(d.Prompt()->geometry(), QRect(104, 15, expectedWidth - 128, 34));
        QCOMPARE(d.field()->geometry(), QRect(104, 55, expectedWidth - 128, 22));
        // The icon canvas keeps its place and size at every width.
        QCOMPARE(d.Canvas1()->geometry(), QRect(24, 15, 64, 64));
    }

    void canvasPaintsTheAppIcon()
    {
        TestSupport::IconBundle bundle;
        // The bundle supplies the app icon the canvas paints. Without it the colour checks below
        // would mean nothing.
        QVERIFY(bundle.ok);
        Prompter d;
        // The canvas must take no focus, so Tab and clicks never leave the field for it.
        QVERIFY(d.Canvas1()->focusPolicy() == Qt::NoFocus);
        const QImage shot = d.Canvas1()->grab().toImage();
        QCOMPARE(shot.size(), QSize(64, 64));
        // The whole 128-point picture is scaled into the canvas: its left half
        // is red and its right half blue.
        QVERIFY(TestSupport::nearColor(shot.pixel(8, 32), Qt::red));
        QVERIFY(TestSupport::nearColor(shot.pixel(56, 32), Qt::blue));
    }

    // Callers' prompts are scripted through the Dialogs service.
    void promptGoesThroughTheDialogsService_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<qint64>("maxLength");
        QTest::addColumn<int>("passedLength");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("result");
        // FakeDialogs answers without showing anything. Each row checks that Prompt passes its
        // arguments through and applies the scripted answer.
        QTest::newRow("confirmed") << true << qint64(128) << 128 << false << QStringLiteral("bob");
        QTest::newRow("cancelled keeps the result") << false << qint64(32) << 32 << false << QStringLiteral("keep");
        QTest::newRow("password") << true << qint64(128) << 128 << true << QStringLiteral("bob");
        // 2^33 is outside int's range and reaches the service as 0, meaning no limit.
        QTest::newRow("huge limit is none") << true << (qint64(1) << 33) << 0 << false << QStringLiteral("bob");
    }
    void promptGoesThroughTheDialogsService()
    {
        QFETCH(bool, confirmed);
        QFETCH(qint64, maxLength);
        QFETCH(int, passedLength);
        QFETCH(bool, password);
        QFETCH(QString, result);
        FakeDialogs fake;
        fake.answerPrompt(confirmed, QStringLiteral("bob"));
        // "keep" must survive a cancelled answer and be replaced by "bob" on a confirmed one.
        QString out = QStringLiteral("keep");
        const bool answer =
            Methods::Prompt(QStringLiteral("Enter the user you wish to kick from this channel:"),
                            QStringLiteral("init"), QStringLiteral("Kick User"), maxLength, out, password);
        QCOMPARE(answer, confirmed);
        QCOMPARE(out, result);
        QCOMPARE(fake.count(FakeDialogs::Prompt), 1);
        const FakeDialogs::Call& call = fake.last();
        QCOMPARE(call.message, QStringLiteral("Enter the user you wish to kick from this channel:"));
        QCOMPARE(call.title, QStringLiteral("Kick User"));
        // The initial text reaches the service in the call's extra field.
        QCOMPARE(call.extra, QStringLiteral("init"));
        QCOMPARE(call.maxLength, passedLength);
        QCOMPARE(call.password, password);
    }

    // The production service shows this dialog, also for callers that go to
    // the service directly.
    // Whatever removes the window a prompt was asked for while it waits (a
    // line from the server, a close from elsewhere), the prompt goes and the
    // call comes back cancelled, the text untouched, as every box does.
    void promptWhoseWindowGoes_data()
    {
        QTest::addColumn<bool>("deleted"); // the window is deleted, or only closed
        QTest::newRow("window deleted") << true;
        QTest::newRow("window closed") << false;
    }

    void promptWhoseWindowGoes()
    {
        QFETCH(bool, deleted);
        Prompter::install();
        // QPointer turns null once the window is deleted. The scope guard then deletes nothing in
        // the deleted case and cleans up if a failure leaves the window alive.
        QPointer<KWindow> window = new KWindow;
        const auto cleanUp = qScopeGuard([&] { delete window.data(); });
        // The label becomes the prompt's owning control below, which ties the prompt to this
        // window.
        auto* control = window->add<Label>(QStringLiteral("L"), QRect(10, 10, 100, 20));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QPointer<Prompter> seen;
        bool found = false;
        QTimer::singleShot(0, qApp, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<Prompter*>(w); p && p->isVisible())
                    seen = p;
            if (!seen)
                return;
            found = true;
            // Text typed into the field before the window goes must not reach the caller, which
            // the later check of "unchanged" confirms.
            seen->setFieldText(QStringLiteral("typed"));
            if (deleted)
                delete window.data();
            else
                window->close();
        });
        // Should the prompt stay up, it is closed after a while so that the
        // test ends (and fails) instead of hanging.
        const TestSupport::GiveUpAfter stuck(20000, [&] {
            if (seen)
                seen->PushButton1_Action();
        });
        QString text = QStringLiteral("unchanged");
        const bool confirmed =
            QtDialogs().prompt(QStringLiteral("Nick:"), &text, QStringLiteral("T"), 0, false, control);
        QVERIFY(found);
        QVERIFY(!stuck.passed());
        QVERIFY(!confirmed);
        QCOMPARE(text, QStringLiteral("unchanged"));
        // The prompt must be destroyed, not just hidden. Even in the closed row, the window itself
        // must end up deleted as well.
        QTRY_VERIFY(seen.isNull());
        QTRY_VERIFY(window.isNull());
    }

    void serviceShowsThePrompter()
    {
        QString text = QStringLiteral("start");
        QString seen;
        QTimer::singleShot(0, qApp, [&] {
            // Dialogs::instance() must show a Prompter here. Any other modal widget is closed so
            // the call returns and the QVERIFY below fails.
            auto* d = qobject_cast<Prompter*>(QApplication::activeModalWidget());
            if (!d) {
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            seen = d->Prompt()->text();
            // The initial text "start" stays, and the typed "-x" is added after it, giving
            // "start-x".
            QTest::keyClicks(d->field(), QStringLiteral("-x"));
            QTest::keyClick(d->field(), Qt::Key_Return);
        });
        QVERIFY(Dialogs::instance().prompt(QStringLiteral("Direct?"), &text, QString(), 0, false, nullptr));
        QCOMPARE(seen, QStringLiteral("Direct?"));
        QCOMPARE(text, QStringLiteral("start-x"));
    }
};

// QTEST_MAIN supplies the QApplication that every widget and event loop in these tests needs.
QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
