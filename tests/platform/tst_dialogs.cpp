/*
 * Tests the dialog service. The Qt-backed QtDialogs must show each box's text as plain text, with
 * the expected buttons, icon, parent and modality, keep prompt input whole per character, ignore
 * early keys on unasked boxes, give the cancel answer when the parent window goes, and not grow
 * the heap. FakeDialogs, while it is alive, is what Dialogs::instance() returns, and it answers
 * from queued scripts. Each real-box test arms whenDialogShown before the blocking call; the poll
 * then fires inside the dialog's own event loop, records what it sees into captured locals and
 * closes the box, and the checks run only after the call returns.
 */
#include "platform/dialogs.h"
#include "platform/unasked.h"
#include "support/drawntext.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <malloc.h>
#include <optional>

// What a test saw of the dialog that was open, read while it was up.
struct Seen
{
    // Set as soon as the callback runs, so a test can tell that no dialog came up from a dialog
    // that showed nothing.
    bool found = false;
    QString text;
    QString informative;
    // Starts at AutoText rather than PlainText, so a check for PlainText fails if the label was
    // never found.
    Qt::TextFormat textFormat = Qt::AutoText;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    // Sorted button texts with mnemonic '&' removed; promptDialog also stores the window title
    // here.
    QStringList buttons;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString editText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Polls for the dialog that the code under test opens with exec(), lets `act`
// read and close it. Everything is recorded first and checked after exec
// returns, so a failed check can never leave the dialog open.
static void whenDialogShown(const std::function<void(QDialog*)>& act)
{
    // The timer has no parent and is freed by deleteLater once a visible dialog turns up;
    // whenDialogShown returns at once, before the code under test calls exec().
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The timer itself is the context object, so the connection ends when the timer is deleted.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            // Only a visible QDialog counts, so a hidden dialog left over from an earlier row is
            // not picked.
            if (dialog && dialog->isVisible()) {
                // Stopped before act runs, because act may spin nested event loops
                // (qWaitForWindowExposed, mouse clicks), and a timeout there would call act a
                // second time on the same box. deleteLater is used because the timer is still
                // inside its own slot.
                poll->stop();
                poll->deleteLater();
                act(dialog);
                return;
            }
        }
    });
    poll->start();
}

static void readLabels(QDialog* d, Seen* seen)
{
    seen->found = true;
    seen->modality = d->windowModality();
    seen->parent = d->parentWidget();
    // These object names are the ones QMessageBox gives its labels; a dialog without them leaves
    // text and informative empty.
    if (auto* main = d->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        seen->text = main->text();
        seen->textFormat = main->textFormat();
    }
    if (auto* info = d->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        seen->informative = info->text();
        seen->informativeFormat = info->textFormat();
    }
    // Icon and buttons exist only on a QMessageBox; a plain QDialog leaves them at their defaults.
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
        seen->icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text().remove(QLatin1Char('&'));
        // Sorted so the platform's button order does not matter; the expected lists in the data
        // rows are written in alphabetical order to match.
        seen->buttons.sort();
    }
}

static void clickButton(QDialog* d, const QString& text)
{
    // Clicks with the mouse so the box answers through its own button handling, matching text with
    // '&' removed.
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
        if (b->text().remove(QLatin1Char('&')) == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    // No button with that text: reject, so the dialog never stays open and the test goes on to
    // fail its checks.
    d->reject();
}

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void boxesDrawQuotedEmojiWhole_data();
    void boxesDrawQuotedEmojiWhole();
    void promptDialog_data();
    void promptDialog();
    void promptFieldKeepsCharactersWhole_data();
    void promptFieldKeepsCharactersWhole();
    void promptImplementationIsUsed();
    void boxWhoseWindowGoes_data();
    void boxWhoseWindowGoes();
    void fakeRecordsAndAnswers();
    void fakeAnswersEachKindInTurn_data();
    void fakeAnswersEachKindInTurn();
    void fakeRestoresPreviousService();
    void boxesLeaveNothingBehind();
    void unaskedBoxTakesNoEarlyKey_data();
    void unaskedBoxTakesNoEarlyKey();
};

void TestDialogs::messageBoxesShowPlainText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("buttons");
    // Rows expect Warning for alert and sheet, Information for message and message sheet, and
    // Question for confirm and acceptDeny.
    QTest::addColumn<QMessageBox::Icon>("icon"); // a failure warns, a message informs

    const QStringList ok{QStringLiteral("OK")};
    const QStringList remove{QStringLiteral("Cancel"), QStringLiteral("Remove")};
    const QStringList offer{QStringLiteral("Accept"), QStringLiteral("Deny")};
    // Boxes that only inform always answer false, whichever button is clicked.
    QTest::newRow("alert") << "alert" << false << "OK" << false << ok << QMessageBox::Warning;
    QTest::newRow("alert on window") << "alert" << true << "OK" << false << ok << QMessageBox::Warning;
    QTest::newRow("message") << "message" << false << "OK" << false << ok << QMessageBox::Information;
    QTest::newRow("sheet") << "sheet" << true << "OK" << false << ok << QMessageBox::Warning;
    QTest::newRow("message sheet") << "message sheet" << true << "OK" << false << ok << QMessageBox::Information;
    // Only clicking the action button ("Remove") or "Accept" gives true; Cancel and Deny give
    // false.
    QTest::newRow("confirm yes") << "confirm" << true << "Remove" << true << remove << QMessageBox::Question;
    QTest::newRow("confirm cancel") << "confirm" << true << "Cancel" << false << remove << QMessageBox::Question;
    QTest::newRow("accept") << "acceptDeny" << true << "Accept" << true << offer << QMessageBox::Question;
    QTest::newRow("deny") << "acceptDeny" << false << "Deny" << false << offer << QMessageBox::Question;
}

void TestDialogs::messageBoxesShowPlainText()
{
    QFETCH(QString, kind);
    QFETCH(bool, withParent);
    QFETCH(QString, click);
    QFETCH(bool, result);
    QFETCH(QStringList, buttons);
    QFETCH(QMessageBox::Icon, icon);
    // alert and message take no explanation, so their informative label and modality are not
    // checked.
    const bool alone = kind == QLatin1String("alert") || kind == QLatin1String("message");

    QWidget window;
    window.resize(300, 200);
    if (withParent) {
        // Shown and exposed only for rows with a parent, so a window-modal box has a real window
        // to sit on.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget* parent = withParent ? &window : nullptr;
    // Markup, a link and an image are in the text, so a label that rendered rich text would show
    // different text and format than the raw string compared below.
    const QString message = QStringLiteral("<b>x</b> from <a href=\"http://e.invalid\">a server</a>");
    const QString explanation = QStringLiteral("<i>y</i><img src=\"http://e.invalid/p.png\">");

    Seen seen;
    // Armed before the call, because every QtDialogs call blocks in exec() until the box is
    // closed.
    whenDialogShown([&](QDialog* d) {
        readLabels(d, &seen);
        clickButton(d, click);
    });
    QtDialogs dialogs;
    bool answer = false;
    if (kind == QLatin1String("alert"))
        dialogs.alert(message, parent);
    else if (kind == QLatin1String("message"))
        dialogs.message(message, parent);
    else if (kind == QLatin1String("sheet"))
        dialogs.sheet(parent, message, explanation);
    else if (kind == QLatin1String("message sheet"))
        dialogs.sheet(parent, message, explanation, Dialogs::Tone::Message);
    else if (kind == QLatin1String("confirm"))
        answer = dialogs.confirm(parent, message, explanation, QStringLiteral("Remove"));
    else
        answer = dialogs.acceptDeny(parent, message, explanation);

    QVERIFY(seen.found);
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.textFormat, Qt::PlainText);
    if (!alone) {
        QCOMPARE(seen.informative, explanation);
        QCOMPARE(seen.informativeFormat, Qt::PlainText);
    }
    QCOMPARE(seen.parent, parent);
    // Boxes with an explanation and a parent must be window-modal; the parentless and
    // alert/message rows skip this check.
    if (withParent && !alone)
        QCOMPARE(seen.modality, Qt::WindowModal);
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.icon, icon);
    // answer stays false for the kinds that return nothing, matching their result column.
    QCOMPARE(answer, result);
}

void TestDialogs::boxesDrawQuotedEmojiWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sequence");
    // Every pair of the two kinds with every named sequence from DrawnText::sequencesWithSelector.
    for (const char* kind : {"offer", "sheet"})
        for (const auto& [name, sequence] : DrawnText::sequencesWithSelector())
            QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << sequence;
}

// A box that quotes a file's, nick's or channel's name shows each emoji
// sequence of it as one glyph of the colour font (QLabel draws its text in
// merged fonts, and a sequence with a U+FE0F inside in pieces), after Thai
// and Devanagari too, and the name as plain text.
void TestDialogs::boxesDrawQuotedEmojiWhole()
{
    QFETCH(QString, kind);
    QFETCH(QString, sequence);
    // The name puts the sequence at both ends, with Thai, a markup tag, an ampersand and
    // Devanagari between them, so the check covers runs after complex scripts and markup shown as
    // plain text.
    const QString name = QStringLiteral("f") + sequence + QStringLiteral(u"ไทย<b>x</b>&नमस्ते") + sequence;
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QList<DrawnText::Run> runs;
    whenDialogShown([&](QDialog* d) {
        // Read while the box is still up, because the drawn runs are gone once it closes.
        runs = DrawnText::runsOf(d);
        clickButton(d, QStringLiteral("Deny"));
    });
    QtDialogs dialogs;
    if (kind == QLatin1String("offer"))
        dialogs.acceptDeny(&window, QStringLiteral("peer on LabOne wishes to send you the file \"") + name + u'"',
                           QStringLiteral("Do you accept this connection?"));
    else
        dialogs.sheet(&window, QStringLiteral("#") + name + QStringLiteral(" You're not channel operator"),
                      QStringLiteral("Nick ") + name + QStringLiteral(" cannot do that."));

    QVERIFY(!runs.isEmpty());
    const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QString drawn = DrawnText::textOf(runs);
    // The offer quotes the name once, in its message; the sheet quotes it twice, in the message
    // and again in the explanation.
    QVERIFY2(drawn.count(name) == (kind == QLatin1String("offer") ? 1 : 2), qPrintable(drawn));
}

void TestDialogs::promptDialog_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("expected");

    // maxLength 0 means no limit: the typed text is appended in full to "default".
    QTest::newRow("plain confirmed") << false << 0 << "#kavo" << true << "default#kavo";
    // "default" is 7 characters, so a limit of 10 leaves room for "#ka" and drops "vo-and-more".
    QTest::newRow("limited") << false << 10 << "#kavo-and-more" << true << "default#ka";
    // The limit counts whole characters: default (7) + "#" (8) + thumbs with skin tone (9) +
    // grinning face (10) fits exactly, although it is more UTF-16 units.
    QTest::newRow("limited, emoji whole") << false << 10 << QStringLiteral("#\U0001F44D\U0001F3FD\U0001F600") << true
                                          << QStringLiteral("default#\U0001F44D\U0001F3FD\U0001F600");
    // With 9, the grinning face would make 10, so it is left out whole and nothing of it is kept.
    QTest::newRow("limited, emoji left out whole") << false << 9 << QStringLiteral("#\U0001F44D\U0001F3FD\U0001F600")
                                                   << true << QStringLiteral("default#\U0001F44D\U0001F3FD");
    QTest::newRow("password") << true << 0 << "s3cret" << true << "defaults3cret";
    // Typed and then cancelled: the caller's text stays "default".
    QTest::newRow("cancelled keeps default") << false << 0 << "zzz" << false << "default";
}

void TestDialogs::promptDialog()
{
    QFETCH(bool, password);
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(bool, confirm);
    QFETCH(QString, expected);

    Seen seen;
    whenDialogShown([&](QDialog* d) {
        seen.found = true;
        // The first label in the dialog is taken as the prompt's message label.
        if (auto* label = d->findChild<QLabel*>()) {
            seen.text = label->text();
            seen.textFormat = label->textFormat();
        }
        if (auto* edit = d->findChild<QLineEdit*>()) {
            seen.echo = edit->echoMode();
            seen.editText = edit->text();
            // Moves the caret to the end without selecting, so typed keys append to "default"
            // instead of replacing it.
            edit->end(false);
            // A key for each character, as a keyboard or an emoji picker types
            // it (QTest::keyClicks would send the halves of an emoji apart).
            for (qsizetype i = 0; i < typed.size(); ++i) {
                // A high surrogate and its low half go in one key event; sending them apart would
                // give the field half a character.
                const qsizetype n = typed[i].isHighSurrogate() ? 2 : 1;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed.mid(i, n));
                QApplication::sendEvent(edit, &press);
                // Skips the low surrogate just sent along with its high half.
                i += n - 1;
            }
        }
        // The window title is kept in buttons, as Seen has no title field.
        seen.buttons << d->windowTitle();
        if (confirm)
            d->accept();
        else
            d->reject();
    });
    QtDialogs dialogs;
    QString text = QStringLiteral("default");
    const bool ok =
        dialogs.prompt(QStringLiteral("<b>Nick</b>:"), &text, QStringLiteral("Title"), maxLength, password, nullptr);
    QVERIFY(seen.found);
    QCOMPARE(seen.text, QStringLiteral("<b>Nick</b>:"));
    QCOMPARE(seen.textFormat, Qt::PlainText);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("Title")});
    // The field must start with the caller's text, before any key is typed.
    QCOMPARE(seen.editText, QStringLiteral("default"));
    QCOMPARE(seen.echo, password ? QLineEdit::Password : QLineEdit::Normal);
    QCOMPARE(ok, confirm);
    QCOMPARE(text, expected);
}

void TestDialogs::promptFieldKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");

    // End then Left must put the caret before the whole thumbs-with-tone, not between thumb and
    // tone, so the lowercase x (Key_X without Shift) lands before it.
    QTest::newRow("a letter before a skin tone after Thai")
        << QStringLiteral(u"สวัสดี👍🏽") << QStringList{"End", "Left", "X"}
        << QStringLiteral(u"สวัสดีx👍🏽");
    // Shift+Left must select the whole ZWJ family, so typing x replaces all of it.
    QTest::newRow("a letter over a family selected after Devanagari")
        << QStringLiteral(u"नमस्ते👨‍👩‍👧") << QStringList{"End", "Shift+Left", "X"}
        << QStringLiteral(u"नमस्तेx");
    // The first Left passes "b" and the second the whole flag; Delete then removes both regional
    // indicators together.
    QTest::newRow("Delete before a flag after Thai")
        << QStringLiteral(u"สวัสดี🇯🇵b") << QStringList{"End", "Left", "Left", "Del"} << QStringLiteral(u"สวัสดีb");
    // Ctrl+Backspace removes the keycap word whole, leaving "hi ".
    QTest::newRow("Ctrl+Backspace after a keycap")
        << QStringLiteral(u"hi *️⃣") << QStringList{"End", "Ctrl+Backspace"} << QStringLiteral("hi ");
    // From Home, Ctrl+Delete removes the keycap whole, leaving " hi".
    QTest::newRow("Ctrl+Delete before a keycap")
        << QStringLiteral(u"#️⃣ hi") << QStringList{"Home", "Ctrl+Del"} << QStringLiteral(" hi");
    // A single Backspace removes the thumbs and its skin tone together.
    QTest::newRow("Backspace after a skin tone after Thai")
        << QStringLiteral(u"สวัสดี👍🏽") << QStringList{"End", "Backspace"} << QStringLiteral(u"สวัสดี");
}

// The prompt shown while the application has none of its own edits as
// every field does: its caret stops on whole characters and its keys take
// them whole.
void TestDialogs::promptFieldKeepsCharactersWhole()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);

    bool found = false;
    whenDialogShown([&](QDialog* d) {
        if (auto* edit = d->findChild<QLineEdit*>()) {
            found = true;
            for (const QString& k : keys) {
                // Each string names one key combination; its key and modifiers are split out for
                // QTest::keyClick.
                const QKeyCombination key = QKeySequence::fromString(k)[0];
                QTest::keyClick(edit, key.key(), key.keyboardModifiers());
            }
        }
        // Accepted even when no field was found, so the call returns; the found flag then fails
        // the test.
        d->accept();
    });
    QtDialogs dialogs;
    QString answer = text;
    QVERIFY(dialogs.prompt(QStringLiteral("Message:"), &answer, QStringLiteral("Title"), 0, false, nullptr));
    QVERIFY(found);
    QCOMPARE(answer, expected);
}

// A key as the keyboard sends it, auto-repeat included (QTest sends none).
static void sendKey(QWidget* to, QEvent::Type type, int key, const QString& text, bool autoRepeat = false)
{
    // The autoRepeat flag goes into the event, so the box can tell a held key's repeats from a
    // fresh press.
    QKeyEvent e(type, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(to, &e);
}

void TestDialogs::unaskedBoxTakesNoEarlyKey_data()
{
    QTest::addColumn<bool>("unasked");
    QTest::addColumn<int>("key"); // typed at once, where the keyboard is
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("repeats");  // held down past the hold, repeating
    QTest::addColumn<bool>("accepted"); // the answer to the early key, when not held
    QTest::newRow("Return") << true << int(Qt::Key_Return) << "\r" << false << true;
    QTest::newRow("Space") << true << int(Qt::Key_Space) << " " << false << true;
    // Escape carries no text; when it answers, it answers no.
    QTest::newRow("Escape") << true << int(Qt::Key_Escape) << "" << false << false;
    // Held rows send no release with the early press, then auto-repeat pairs after the quiet
    // period.
    QTest::newRow("Return held down") << true << int(Qt::Key_Return) << "\r" << true << true;
    // An ordinary box answers the very first key: Return accepts and Escape denies.
    QTest::newRow("asked: Return answers at once") << false << int(Qt::Key_Return) << "\r" << false << true;
    QTest::newRow("asked: Escape answers at once") << false << int(Qt::Key_Escape) << "" << false << false;
}

// A box the user did not open takes no key while the keyboard is busy,
// wherever the focus is in it (Space and Return would press its default
// button), nor the repeats of a key held down from then; once the keyboard
// has been quiet it answers as any box.
void TestDialogs::unaskedBoxTakesNoEarlyKey()
{
    QFETCH(bool, unasked);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, repeats);
    QFETCH(bool, accepted);
    // Time past the quiet period is made by clock.advanceMs below, not by waiting.
    FakeClock clock(FakeClock::laterStart());
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bool cameUp = false;
    bool upAfterEarlyKey = false;
    bool upAfterRepeats = false;
    QPointer<QDialog> seen;
    whenDialogShown([&](QDialog* d) {
        seen = d;
        cameUp = true;
        // On screen: the hold counts from the first paint.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->repaint();
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused widget when it is inside the box, otherwise to the box
        // itself.
        QWidget* to = focus && focus->window() == d ? focus : d;
        sendKey(to, QEvent::KeyPress, key, text);
        // A held key has its release only later, after the repeats.
        if (!repeats)
            sendKey(to, QEvent::KeyRelease, key, text);
        // An unasked box must still be up after the early key; an asked box has already answered
        // and closed, so nothing more is sent to it.
        upAfterEarlyKey = d->isVisible();
        if (!upAfterEarlyKey)
            return;
        // The quiet time converted from microseconds to milliseconds, plus 1 so the advance is
        // strictly longer even after the integer division truncates.
        clock.advanceMs(Unasked::QuietMicroseconds / 1000 + 1);
        if (repeats) {
            // Repeats come as auto-repeat release/press pairs, as a keyboard sends them for a held
            // key; the final release is not a repeat.
            for (int i = 0; i < 3; ++i) {
                sendKey(to, QEvent::KeyRelease, key, text, true);
                sendKey(to, QEvent::KeyPress, key, text, true);
            }
            sendKey(to, QEvent::KeyRelease, key, text);
            // The repeats of a key first pressed while the keyboard was busy must not answer the
            // box, even after the quiet time.
            upAfterRepeats = d->isVisible();
            // Advanced again, so the repeats count as busy keyboard and are followed by quiet.
            clock.advanceMs(Unasked::QuietMicroseconds / 1000 + 1);
        }
        // Past the quiet time, Return answers as in any box: it accepts.
        QTest::keyClick(to, Qt::Key_Return);
    });
    // Rejects the box if it is still up after the given time, so the test fails on passed()
    // instead of hanging.
    const TestSupport::GiveUpAfter stuck(20000, [&] {
        if (seen)
            seen->reject();
    });
    QtDialogs dialogs;
    // The box counts as unasked only while an Unasked::Box is alive around the call; it is reset
    // right after.
    std::optional<Unasked::Box> mark;
    if (unasked)
        mark.emplace();
    const bool yes = dialogs.acceptDeny(&window, QStringLiteral("bob wishes to send you a file"), QString());
    mark.reset();

    QVERIFY(cameUp);
    QVERIFY(!stuck.passed());
    QCOMPARE(upAfterEarlyKey, unasked);
    if (repeats)
        QVERIFY(upAfterRepeats);
    // Held: the late Return accepts. Not held: the early key answered.
    QCOMPARE(yes, unasked ? true : accepted);
}

void TestDialogs::boxWhoseWindowGoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deleted"); // the window is deleted, or only closed
    // The parent is a control inside the window, as a transcript is. The
    // prompt the client shows is its own window (tst_prompter).
    for (const char* kind : {"alert", "sheet", "confirm", "acceptDeny", "open", "save", "folder"}) {
        // Each kind runs twice, once with the window deleted and once only closed.
        QTest::addRow("%s, window deleted", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, window closed", kind) << QString::fromLatin1(kind) << false;
    }
}

// Whatever removes the window while its box waits (a line from the server, the
// user closing it from elsewhere), the box goes and the call comes back with
// the cancel answer.
void TestDialogs::boxWhoseWindowGoes()
{
    QFETCH(QString, kind);
    QFETCH(bool, deleted);
    // QPointer shows afterwards whether the window was deleted; the box's parent is the child
    // control, not the window itself.
    QPointer<QWidget> window = new QWidget;
    auto* control = new QWidget(window);
    window->resize(300, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QPointer<QDialog> seen;
    whenDialogShown([&](QDialog* d) {
        seen = d;
        // Removes the window while the box waits in its event loop.
        if (deleted)
            delete window.data();
        else
            window->close();
    });
    // Should the box stay up, it is closed after a while so that the test ends
    // (and fails) instead of hanging.
    const TestSupport::GiveUpAfter stuck(20000, [&] {
        if (seen)
            seen->reject();
    });
    QtDialogs dialogs;
    QString answer = QStringLiteral("unchanged");
    bool yes = false;
    if (kind == QLatin1String("alert"))
        dialogs.alert(QStringLiteral("a link"), control);
    else if (kind == QLatin1String("sheet"))
        dialogs.sheet(control, QStringLiteral("kicked"), QString());
    else if (kind == QLatin1String("confirm"))
        yes = dialogs.confirm(control, QStringLiteral("Sure?"), QString(), QStringLiteral("Yes"));
    else if (kind == QLatin1String("acceptDeny"))
        yes = dialogs.acceptDeny(control, QStringLiteral("A chat"), QString());
    else if (kind == QLatin1String("open"))
        answer = dialogs.chooseOpenFile(control, QStringLiteral("Open"));
    else if (kind == QLatin1String("save"))
        answer = dialogs.chooseSaveFile(control, QStringLiteral("Save"), QStringLiteral("/tmp/x.txt"));
    else
        answer = dialogs.chooseFolder(control, QStringLiteral("Folder"), QStringLiteral("/tmp"));

    // The box is either destroyed with the window or no longer shown.
    QVERIFY(seen.isNull() || !seen->isVisible());
    QVERIFY(!stuck.passed());
    // The cancel answer: false for the yes/no kinds, an empty path for the three choosers.
    QVERIFY(!yes);
    if (kind == QLatin1String("open") || kind == QLatin1String("save") || kind == QLatin1String("folder"))
        QCOMPARE(answer, QString());
    // A closed window must still exist; only the deleting rows may lose it.
    QCOMPARE(window.isNull(), deleted);
    // Frees a window that was only closed; when it was already deleted the pointer is null and
    // this does nothing.
    delete window.data();
}

// A plain function cannot capture, so the message it receives is handed back to the test through
// this static.
static QString promptSeenMessage;
// Has the signature setPromptImplementation takes; it ignores title, length, password flag, parent
// and answer, and always accepts.
static bool answerFromOwnWindow(const QString& message, QString* text, const QString&, int, bool, QWidget*,
                                Dialogs::Answer)
{
    promptSeenMessage = message;
    *text = QStringLiteral("from own window");
    return true;
}

void TestDialogs::promptImplementationIsUsed()
{
    // The implementation is process-wide, so it is set just for this call.
    QtDialogs::setPromptImplementation(&answerFromOwnWindow);
    QtDialogs dialogs;
    QString text;
    const bool ok = dialogs.prompt(QStringLiteral("Message"), &text, QStringLiteral("T"), 0, false, nullptr);
    // Cleared before any check, so a failing check cannot leave later tests using this function.
    QtDialogs::setPromptImplementation(nullptr);
    QVERIFY(ok);
    QCOMPARE(promptSeenMessage, QStringLiteral("Message"));
    QCOMPARE(text, QStringLiteral("from own window"));
}

void TestDialogs::fakeRecordsAndAnswers()
{
    FakeDialogs fake;
    // Constructing a FakeDialogs makes it the service Dialogs::instance() returns.
    QCOMPARE(&Dialogs::instance(), &fake);
    QWidget window;

    // One answer queued for each kind; each is used by the first call of that kind.
    fake.answerConfirm(true);
    fake.answerPrompt(true, QStringLiteral("a very long answer"));
    fake.answerAcceptDeny(true);
    fake.answerFolder(QStringLiteral("/tmp/in"));
    QStringList order;
    // Called on every recorded call, in order; alert has no title, so its entry is its message
    // alone.
    fake.onCall = [&](const FakeDialogs::Call& c) { order << c.message + c.title; };

    Dialogs& d = Dialogs::instance();
    d.alert(QStringLiteral("<b>x</b>"));
    d.sheet(&window, QStringLiteral("Message"), QStringLiteral("Explanation"));
    QVERIFY(d.confirm(&window, QStringLiteral("Sure?"), QString(), QStringLiteral("Quit")));
    // The only confirm answer was used by the first call, so this one gets the cancel answer.
    QVERIFY(!d.confirm(&window, QStringLiteral("Again?"), QString())); // queue empty: cancelled
    QString text = QStringLiteral("def");
    QVERIFY(d.prompt(QStringLiteral("Nick:"), &text, QStringLiteral("Title"), 6, true));
    // The queued answer is clipped to the maxLength of 6: "a very long answer" becomes "a very".
    QCOMPARE(text, QStringLiteral("a very"));
    // No prompt answer is left: false, and the text keeps its previous value.
    QVERIFY(!d.prompt(QStringLiteral("Nick:"), &text, QStringLiteral("Title"), 0)); // cancelled
    QCOMPARE(text, QStringLiteral("a very"));
    QVERIFY(d.acceptDeny(nullptr, QStringLiteral("Offer"), QStringLiteral("file.txt")));
    // The second acceptDeny finds no answer left and denies.
    QVERIFY(!d.acceptDeny(nullptr, QStringLiteral("Offer"), QStringLiteral("file2.txt")));
    QCOMPARE(d.chooseFolder(&window, QStringLiteral("Save in"), QStringLiteral("/home")), QStringLiteral("/tmp/in"));
    // No open-file answer was queued, so the path is empty.
    QCOMPARE(d.chooseOpenFile(&window, QStringLiteral("Open")), QString());
    d.beep();
    d.beep();

    // Twelve calls: alert, sheet, two confirms, two prompts, two acceptDenys, folder, open file
    // and two beeps, so beeps are recorded as calls too.
    QCOMPARE(fake.calls().size(), 12);
    QCOMPARE(fake.beeps(), 2);
    QVERIFY(fake.shown(QStringLiteral("<b>x</b>")));
    // shown matches the explanation as well as the message.
    QVERIFY(fake.shown(QStringLiteral("Explanation")));
    QVERIFY(!fake.shown(QStringLiteral("Nothing")));
    const FakeDialogs::Call sheet = fake.calls().at(1);
    QCOMPARE(sheet.kind, FakeDialogs::Sheet);
    QCOMPARE(sheet.parent, &window);
    const FakeDialogs::Call confirm = fake.callsOf(FakeDialogs::Confirm).first();
    QCOMPARE(confirm.extra, QStringLiteral("Quit"));
    // A confirm given no action label is recorded with "Yes" as its extra.
    QCOMPARE(fake.callsOf(FakeDialogs::Confirm).last().extra, QStringLiteral("Yes"));
    const FakeDialogs::Call prompt = fake.callsOf(FakeDialogs::Prompt).first();
    // A prompt's extra is the text it started with, before the answer replaced it.
    QCOMPARE(prompt.extra, QStringLiteral("def"));
    QCOMPARE(prompt.maxLength, 6);
    QVERIFY(prompt.password);
    QCOMPARE(fake.callsOf(FakeDialogs::Folder).first().extra, QStringLiteral("/home"));
    QCOMPARE(order.first(), QStringLiteral("<b>x</b>"));
    QCOMPARE(order.size(), 12);
}

void TestDialogs::fakeAnswersEachKindInTurn_data()
{
    QTest::addColumn<int>("kind");
    // A prompt script entry is "yes:" or "no:" followed by the text to answer with.
    QTest::addColumn<QStringList>("script");   // answers queued, in order; "yes"/"no" for the two-button kinds
    QTest::addColumn<QStringList>("expected"); // what three calls answer
    using F = FakeDialogs;
    QTest::newRow("confirm") << int(F::Confirm) << QStringList{"yes", "no"} << QStringList{"yes", "no", "no"};
    QTest::newRow("confirm, nothing scripted") << int(F::Confirm) << QStringList{} << QStringList{"no", "no", "no"};
    QTest::newRow("accept/deny") << int(F::AcceptDeny) << QStringList{"yes"} << QStringList{"yes", "no", "no"};
    // The cancelled second answer does not apply "ignored": the text stays "first"; the third
    // accepts with empty text.
    QTest::newRow("prompt") << int(F::Prompt) << QStringList{"yes:first", "no:ignored", "yes:"}
                            << QStringList{"yes:first", "no:first", "yes:"};
    // With nothing queued, each prompt is cancelled and leaves "default".
    QTest::newRow("prompt, nothing scripted")
        << int(F::Prompt) << QStringList{} << QStringList{"no:default", "no:default", "no:default"};
    QTest::newRow("open file") << int(F::OpenFile) << QStringList{"/tmp/a"} << QStringList{"/tmp/a", "", ""};
    QTest::newRow("save file") << int(F::SaveFile) << QStringList{"/tmp/s1", "/tmp/s2"}
                               << QStringList{"/tmp/s1", "/tmp/s2", ""};
    QTest::newRow("folder") << int(F::Folder) << QStringList{"/tmp/f"} << QStringList{"/tmp/f", "", ""};
}

void TestDialogs::fakeAnswersEachKindInTurn()
{
    QFETCH(int, kind);
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    FakeDialogs fake;
    QWidget window;
    for (const QString& a : script) {
        switch (kind) {
        case FakeDialogs::Confirm:
            fake.answerConfirm(a == "yes");
            break;
        case FakeDialogs::AcceptDeny:
            fake.answerAcceptDeny(a == "yes");
            break;
        case FakeDialogs::Prompt:
            // Everything after the first colon is the text; "yes:" gives an empty one.
            fake.answerPrompt(a.startsWith("yes"), a.section(':', 1));
            break;
        case FakeDialogs::OpenFile:
            fake.answerOpenFile(a);
            break;
        case FakeDialogs::SaveFile:
            fake.answerSaveFile(a);
            break;
        default:
            fake.answerFolder(a);
            break;
        }
    }
    QStringList answers;
    QString text = QStringLiteral("default");
    // Three calls, more than any script queues, so the answer after the queue runs out is checked
    // as well.
    for (int i = 0; i < 3; ++i) {
        Dialogs& d = Dialogs::instance();
        switch (kind) {
        case FakeDialogs::Confirm:
            answers << (d.confirm(&window, "Delete?", "This operation cannot be undone.") ? "yes" : "no");
            break;
        case FakeDialogs::AcceptDeny:
            answers << (d.acceptDeny(&window, "Offer", "file.txt") ? "yes" : "no");
            break;
        case FakeDialogs::Prompt: {
            const bool ok = d.prompt("Nick:", &text, "Title", 0, false, &window);
            // A cancelled prompt leaves the text as it was.
            answers << (ok ? "yes:" : "no:") + text;
            break;
        }
        case FakeDialogs::OpenFile:
            answers << d.chooseOpenFile(&window, "Open");
            break;
        case FakeDialogs::SaveFile:
            answers << d.chooseSaveFile(&window, "Save as", "/home/u/name.txt");
            break;
        default:
            answers << d.chooseFolder(&window, "Folder", "/home/u");
            break;
        }
    }
    QCOMPARE(answers, expected);
    // Every call is recorded as its kind, with its window.
    QCOMPARE(fake.calls().size(), 3);
    for (const FakeDialogs::Call& c : fake.calls()) {
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.parent, &window);
    }
    // A save call records the suggested path as its extra.
    if (kind == FakeDialogs::SaveFile)
        QCOMPARE(fake.last().extra, QStringLiteral("/home/u/name.txt"));
}

void TestDialogs::fakeRestoresPreviousService()
{
    Dialogs* original = &Dialogs::instance();
    // Outside any fake, the service is the real Qt one.
    QVERIFY(dynamic_cast<QtDialogs*>(original));
    {
        FakeDialogs outer;
        {
            // Fakes nest: each one, when destroyed, puts back the service that was current when it
            // was made.
            FakeDialogs inner;
            QCOMPARE(&Dialogs::instance(), &inner);
        }
        QCOMPARE(&Dialogs::instance(), &outer);
    }
    QCOMPARE(&Dialogs::instance(), original);
}

// The dialog buttons' icons, where the style gives them (the desktop themes
// of X11 do), are made once: a hundred alerts and a hundred prompts, each
// drawn whole, leave the heap in use where it was. (Qt makes each standard
// button's icon afresh from the style's files, and what is drawn of it stays
// in its pixmap cache under that icon's own key.)
void TestDialogs::boxesLeaveNothingBehind()
{
    // Forces dialog buttons to carry icons on any style, so the leak check covers icon creation
    // wherever the test runs.
    class ButtonIcons : public QProxyStyle
    {
    public:
        using QProxyStyle::QProxyStyle;
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override
        {
            if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                return 1;
            return QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    const QString styleName = QApplication::style()->name();
    // The proxy wraps a fresh copy of the current style, so everything but the forced hint looks
    // as before; the name is kept so the style can be put back at the end.
    QApplication::setStyle(new ButtonIcons(QStyleFactory::create(styleName)));
    int shown = 0;
    int withIcons = 0;
    // Closes each box a few milliseconds after it shows; it stands in for whenDialogShown because
    // two hundred boxes come and go in turn.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QDialog*>(w);
            // result() is non-zero once a box has been answered, so a box already closed but still
            // visible is not counted twice.
            if (!box || !box->isVisible() || box->result() != 0)
                continue;
            // Rendering the whole box makes the buttons draw their icons, filling the pixmap cache
            // as a real paint would.
            box->grab(); // drawn whole, buttons and their icons
            ++shown;
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            // A box counts only if it has buttons and every one of them has an icon.
            withIcons += !buttons.isEmpty() && std::all_of(buttons.begin(), buttons.end(),
                                                           [](QPushButton* b) { return !b->icon().isNull(); });
            box->done(QDialog::Rejected);
        }
    });
    closer.start(5);
    const auto showBoth = [] {
        Dialogs::instance().alert(QStringLiteral("The check failed."));
        QString text;
        Dialogs::instance().prompt(QStringLiteral("Nick?"), &text, QStringLiteral("Nick"), 16, false, nullptr);
    };
    // One warm-up round before the baseline, so caches filled once by the first alert and prompt
    // are not counted as growth.
    showBoth();
    // glibc's mallinfo2: uordblks is the number of heap bytes in use.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i)
        showBoth();
    // Objects queued with deleteLater are freed now, before the second reading, so they are not
    // counted as leaked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 grown = qint64(mallinfo2().uordblks) - qint64(before);
    closer.stop();
    QApplication::setStyle(styleName);
    // 101 rounds of one alert and one prompt each: 202 boxes, every one of which must have had
    // icons.
    QCOMPARE(shown, 202);
    QCOMPARE(withIcons, 202);
    // More than 32 KiB of growth over the 100 rounds fails, and the message gives the number of
    // bytes.
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1 bytes more in use").arg(grown)));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
