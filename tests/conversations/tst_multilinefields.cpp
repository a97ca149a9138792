// Typing fields of several lines as a user sees them: drawn, not read. The view
// scrolls by whole lines, so a box that is not a whole number of lines tall can
// show the line being typed at its top, a sliver of the line above and an empty
// band below. These tests type a message that wraps to two or three lines in
// the conversation window and in a room, paint what the window shows where the
// field stands, and look at the ink of each line: every line shown is whole,
// the last one sits at the bottom of the box, and the box shows two lines, in
// the font the window gives the field (the system's small one, Noto Sans
// here) and in the fonts the client's run command installs at the system's
// 12 px (Noto Sans, whose line is a fifth taller than DejaVu's at the same
// size, and DejaVu Sans). The direct chat's typing field and the network
// editor's channels field are such fields too.
//
// Lines differ in height: one that holds Chinese or an emoji is as tall as
// that font's line, taller than the field's own. Pasted text in several
// scripts wraps to lines of different heights, and the same rows hold.
// A field that scrolled is seen as the screen holds it, not drawn anew: it
// must show what a full repaint shows. A field that grew took its rows from
// the transcript above it, at every height of the window.
//
// Run with KAVO_TEST_SANS_SERIF naming a family, the whole test runs with a
// fontconfig that takes that family for sans-serif (the system's font then
// is that family): the test command runs it once more with DejaVu Sans.
#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "settings_windows/networkeditor.h"
#include "support/fakedialogs.h"
#include "support/fieldink.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

using namespace FieldInk;

class TestMultiLineFields : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    QPointer<IRCWindow> owner;
    QPointer<KWindow> editor;
    TestIRCSocket* irc = nullptr;

    // The typing field of the window, shown and active, with the focus.
    TextArea* openField(const QString& window);
    // Types words into the field until they wrap to the given number of
    // lines, the last one short; false when they never do.
    static bool typeLines(TextArea* f, int lines);
    // The same with the words of a script ("Latin", "CJK", "emoji", "mixed"),
    // pasted one by one as a user pastes them.
    static bool pasteLines(TextArea* f, const QString& script, int lines);
    static QStringList wordsOf(const QString& script);
    // The most lines a typing field shows in a font named as the rows name
    // them: two, or three in the system's font, which may be one whose line
    // is short enough at its small size for a third (DejaVu Sans at 10 px,
    // when it is the system's sans-serif).
    static int linesFor(const QString& font) { return font == QLatin1String("system") ? 3 : 2; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedLinesFillTheBox_data();
    void typedLinesFillTheBox();
    void boxFollowsFontAndWindow_data();
    void boxFollowsFontAndWindow();
    void scriptsFillTheBox_data();
    void scriptsFillTheBox();
    void channelsOfScriptsFillTheBox_data();
    void channelsOfScriptsFillTheBox();
    void scrolledLikeRepainted_data();
    void scrolledLikeRepainted();
    void grownFieldCoversNoTranscript_data();
    void grownFieldCoversNoTranscript();
};

void TestMultiLineFields::initTestCase()
{
    // A steady caret: a blinking one is drawn in every other picture only.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    for (const char* family : {"Noto Sans", "DejaVu Sans"})
        QVERIFY2(QFontDatabase::hasFamily(QString::fromLatin1(family)),
                 qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(family))));
}

void TestMultiLineFields::init()
{
    dialogs = std::make_unique<FakeDialogs>();
    irc = new TestIRCSocket(false);
    owner = new IRCWindow(irc);
    irc->readyAs(QStringLiteral("me"));
    irc->ircServer = QStringLiteral("Net1");
    Preferences::switchToChans = true;
    Preferences::SoundsEnabled = false;
}

void TestMultiLineFields::cleanup()
{
    delete editor.data();
    delete owner.data();
    dialogs.reset();
}

TextArea* TestMultiLineFields::openField(const QString& window)
{
    QWidget* top = nullptr;
    TextArea* f = nullptr;
    if (window == QLatin1String("conversation")) {
        PrivateMessageWindow* w = owner->GetPMsg(QStringLiteral("bob"));
        top = w;
        f = w ? w->EditField1() : nullptr;
    } else if (window == QLatin1String("DCC chat")) {
        PrivateMessageWindow* w = owner->GetDCCchat(QStringLiteral("carol"), nullptr);
        top = w;
        f = w ? w->EditField1() : nullptr;
        if (f)
            f->setEnabled(true); // as when the chat connects
    } else if (window == QLatin1String("channels")) {
        auto* w = new NetworkEditor(
            std::make_shared<IRCNetwork>(QStringLiteral("Net"), QStringLiteral("irc.net.example"), 6667, false));
        w->setAttribute(Qt::WA_DeleteOnClose);
        editor = w;
        top = w;
        f = w->EditField3();
        f->setFocus(Qt::OtherFocusReason);
        f->setSelection(0, f->textLength());
        QTest::keyClick(f, Qt::Key_Delete);
    } else {
        irc->line(QStringLiteral(":me!me@127.0.0.1 JOIN :#lab"));
        irc->line(QStringLiteral(":irc.test 353 me = #lab :me bob"));
        irc->line(QStringLiteral(":irc.test 366 me #lab :End of NAMES list"));
        owner->show();
        top = owner;
        f = owner->EditField1();
    }
    if (!f)
        return nullptr;
    top->activateWindow();
    if (!QTest::qWaitForWindowExposed(top))
        return nullptr;
    f->setFocus(Qt::OtherFocusReason);
    return f;
}

bool TestMultiLineFields::typeLines(TextArea* f, int lines)
{
    // Every word has ink above the letters' middle and below the baseline, so
    // that each line's ink is as tall as the font lets any line be.
    const QStringList words = {QStringLiteral("glyph"), QStringLiteral("pudgy"), QStringLiteral("Kybd")};
    for (int i = 0; i < 400; ++i) {
        QTest::keyClicks(f, (i ? QStringLiteral(" ") : QString()) + words.at(i % words.size()));
        const int laidOut = laidOutLines(f).size();
        if (laidOut == lines)
            return true;
        if (laidOut > lines)
            return false;
    }
    return false;
}

QStringList TestMultiLineFields::wordsOf(const QString& script)
{
    if (script == QLatin1String("CJK"))
        return {QStringLiteral("你好世界"), QStringLiteral("こんにちは"), QStringLiteral("漢字と仮名"),
                QStringLiteral("한국어")};
    if (script == QLatin1String("emoji"))
        return {QStringLiteral("😀👍🏽"), QStringLiteral("❤️"), QStringLiteral("👨‍👩‍👧"),
                QStringLiteral("🎉🙂")};
    if (script == QLatin1String("mixed"))
        return {QStringLiteral("Hello"), QStringLiteral("你好"),         QStringLiteral("שלום"),
                QStringLiteral("مرحبا"), QStringLiteral("😀👍🏽"), QStringLiteral("glyph")};
    return {QStringLiteral("glyph"), QStringLiteral("pudgy"), QStringLiteral("Kybd")};
}

bool TestMultiLineFields::pasteLines(TextArea* f, const QString& script, int lines)
{
    const QStringList words = wordsOf(script);
    for (int i = 0; i < 400; ++i) {
        QGuiApplication::clipboard()->setText((i ? QStringLiteral(" ") : QString()) + words.at(i % words.size()));
        QTest::keySequence(f, QKeySequence::Paste);
        const int laidOut = laidOutLines(f).size();
        if (laidOut == lines)
            return true;
        if (laidOut > lines)
            return false;
    }
    return false;
}

void TestMultiLineFields::typedLinesFillTheBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("font");
    for (const char* window : {"conversation", "room", "DCC chat"})
        for (const int lines : {2, 3})
            for (const char* font : {"system", "Noto Sans 12px", "DejaVu Sans 12px"})
                QTest::addRow("%s, %d lines, %s", window, lines, font)
                    << QString::fromLatin1(window) << lines << QString::fromLatin1(font);
}

void TestMultiLineFields::typedLinesFillTheBox()
{
    QFETCH(QString, window);
    QFETCH(int, lines);
    QFETCH(QString, font);

    TextArea* f = openField(window);
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    QVERIFY2(typeLines(f, lines), qPrintable(QStringLiteral("the words never wrap to %1 lines").arg(lines)));
    QCOMPARE(laidOutLines(f).size(), lines);
    // The box is made for two lines of typing: both show, in either font.
    verifyLinesShown(f, -1, 2, linesFor(font),
                     QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
}

void TestMultiLineFields::boxFollowsFontAndWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("shown");
    const struct
    {
        const char* font;
        int shown;
    } fonts[] = {{"Noto Sans 12px", 2}, {"DejaVu Sans 12px", 2}, {"Noto Sans 16px", 1}};
    for (const char* window : {"conversation", "room"})
        for (const auto& font : fonts)
            QTest::addRow("%s, %s", window, font.font)
                << QString::fromLatin1(window) << QString::fromLatin1(font.font) << font.shown;
}

// The field is placed again when its font changes under a typed message and
// when its window is resized: the lines stay whole with the last at the
// bottom, the box stays tied to the bottom of its window, and it goes back to
// the layout's height once its font no longer needs more.
void TestMultiLineFields::boxFollowsFontAndWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, font);
    QFETCH(int, shown);

    TextArea* f = openField(window);
    QVERIFY(f);
    QWidget* top = f->window();
    const auto underField = [f, top] { return top->height() - f->mapTo(top, QPoint(0, f->height())).y(); };
    const QFont laidOutFont = f->font();
    const int laidOutHeight = f->height();
    const int laidOutUnder = underField();
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));

    QVERIFY2(typeLines(f, 3), "the words never wrap to 3 lines");
    f->setFont(fontFor(font, laidOutFont));
    verifyWholeLines(f, shown, name + QStringLiteral("_font"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(underField(), laidOutUnder);

    const int width = f->width();
    top->resize(top->width() + 150, top->height() + 60);
    QTRY_COMPARE_WITH_TIMEOUT(f->width(), width + 150, TestSupport::WaitLimitMs);
    verifyWholeLines(f, shown, name + QStringLiteral("_wider"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(underField(), laidOutUnder);

    f->setFont(laidOutFont);
    QCOMPARE(f->height(), laidOutHeight);
    QCOMPARE(underField(), laidOutUnder);
    verifyLinesShown(f, -1, 2, linesFor(QStringLiteral("system")), name + QStringLiteral("_back"));
}

void TestMultiLineFields::scriptsFillTheBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("font");
    for (const char* window : {"conversation", "room", "DCC chat"})
        for (const char* script : {"CJK", "emoji", "mixed"})
            for (const int lines : {2, 3})
                for (const char* font : {"system", "DejaVu Sans 12px"})
                    QTest::addRow("%s, %s, %d lines, %s", window, script, lines, font)
                        << QString::fromLatin1(window) << QString::fromLatin1(script) << lines
                        << QString::fromLatin1(font);
}

// Lines taller than the field's font, of one height or of several: the box
// still shows two whole lines, the last at the bottom, growing for them.
void TestMultiLineFields::scriptsFillTheBox()
{
    QFETCH(QString, window);
    QFETCH(QString, script);
    QFETCH(int, lines);
    QFETCH(QString, font);

    TextArea* f = openField(window);
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    QVERIFY2(pasteLines(f, script, lines), qPrintable(QStringLiteral("the words never wrap to %1 lines").arg(lines)));
    verifyLinesShown(f, -1, 2, linesFor(font),
                     QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
}

void TestMultiLineFields::channelsOfScriptsFillTheBox_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("font");
    for (const char* script : {"Latin", "CJK", "emoji", "mixed"})
        for (const char* font : {"system", "DejaVu Sans 12px"})
            QTest::addRow("%s, %s", script, font) << QString::fromLatin1(script) << QString::fromLatin1(font);
}

// The network editor's channels, one a line, more than the box holds, in a
// script whose lines are taller than the field's font: the last ones whole,
// the one being typed at the bottom, and at least four of them.
void TestMultiLineFields::channelsOfScriptsFillTheBox()
{
    QFETCH(QString, script);
    QFETCH(QString, font);

    TextArea* f = openField(QStringLiteral("channels"));
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    const QStringList words = wordsOf(script);
    for (int i = 0; i < 8; ++i) {
        if (i)
            QTest::keyClick(f, Qt::Key_Return);
        QGuiApplication::clipboard()->setText(QStringLiteral("#") + words.at(i % words.size()));
        QTest::keySequence(f, QKeySequence::Paste);
    }
    QCOMPARE(f->Text().count(QLatin1Char('\n')), 7);
    verifyLinesShown(f, -1, 4, 5,
                     QStringLiteral("channels_") +
                         QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
}

void TestMultiLineFields::scrolledLikeRepainted_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("font");
    for (const char* window : {"conversation", "room", "DCC chat"})
        for (const char* script : {"Latin", "mixed"})
            for (const char* font : {"system", "DejaVu Sans 12px"})
                QTest::addRow("%s, %s, %s", window, script, font)
                    << QString::fromLatin1(window) << QString::fromLatin1(script) << QString::fromLatin1(font);
}

// Four lines, then Ctrl+Home, Ctrl+End, Up and Down: after each, what the
// screen holds where the field stands is what a full repaint draws, and the
// lines shown are whole, the caret's line among them.
void TestMultiLineFields::scrolledLikeRepainted()
{
    QFETCH(QString, window);
    QFETCH(QString, script);
    QFETCH(QString, font);

    TextArea* f = openField(window);
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    QVERIFY2(script == QLatin1String("Latin") ? typeLines(f, 4) : pasteLines(f, script, 4),
             "the words never wrap to 4 lines");
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const struct
    {
        const char* name;
        QKeyCombination key;
        int first; // the line at the top afterwards: -1 the last lines, -2 any with the caret's
    } steps[] = {
        {"home", Qt::ControlModifier | Qt::Key_Home, 0},
        {"end", Qt::ControlModifier | Qt::Key_End, -1},
        {"home_again", Qt::ControlModifier | Qt::Key_Home, 0},
        {"down", QKeyCombination(Qt::Key_Down), -2},
        {"down2", QKeyCombination(Qt::Key_Down), -2},
        {"down3", QKeyCombination(Qt::Key_Down), -2},
        {"up", QKeyCombination(Qt::Key_Up), -2},
        {"up2", QKeyCombination(Qt::Key_Up), -2},
    };
    for (const auto& step : steps) {
        const QString picture = name + QLatin1Char('_') + QLatin1String(step.name);
        QTest::keyClick(f, step.key.key(), step.key.keyboardModifiers());
        const QImage scrolled = pictureOnScreen(f);
        f->viewport()->repaint();
        const QImage repainted = pictureOnScreen(f);
        keepPicture(scrolled, picture + QStringLiteral("_screen"));
        keepPicture(repainted, picture + QStringLiteral("_repainted"));
        QVERIFY2(scrolled == repainted,
                 qPrintable(QStringLiteral("after %1 the screen differs from a full repaint").arg(step.name)));
        const QRect caret = f->cursorRect();
        QVERIFY2(caret.top() >= 0 && caret.bottom() < f->viewport()->height(),
                 qPrintable(QStringLiteral("after %1 the caret is out of sight").arg(step.name)));
        const int first = step.first == -2 ? f->verticalScrollBar()->value() : step.first;
        verifyLinesShown(f, first, 2, linesFor(font), picture);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestMultiLineFields::grownFieldCoversNoTranscript_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("room") << QStringLiteral("room");
    QTest::newRow("conversation") << QStringLiteral("conversation");
}

// Three lines of Chinese make a typing field taller than the layout's box;
// the window gives it the rows it takes: the transcript above ends higher
// (in a room with the separator line under it), and the field covers none of
// them, at every height of the window from its least up.
void TestMultiLineFields::grownFieldCoversNoTranscript()
{
    QFETCH(QString, window);
    const bool room = window == QLatin1String("room");
    TextArea* f = openField(window);
    QVERIFY(f);
    auto* top = static_cast<KWindow*>(f->window());
    QPlainTextEdit* transcript = nullptr;
    QWidget* separator = nullptr;
    if (room) {
        irc->line(QStringLiteral(":irc.test 332 me #lab :Welcome to the lab"));
        for (int i = 0; i < 40; ++i)
            irc->line(QStringLiteral(":bob!b@h PRIVMSG #lab :line %1 glyph pudgy").arg(i));
        for (QWidget* view : owner->controlSet(QStringLiteral("ChannelField")))
            if (view->isVisible())
                transcript = qobject_cast<QPlainTextEdit*>(view);
        separator = owner->Rectangle2();
    } else {
        for (int i = 0; i < 40; ++i)
            irc->line(QStringLiteral(":bob!b@h PRIVMSG me :line %1 glyph pudgy").arg(i));
        transcript = top->control<ExtendedField>(QStringLiteral("chat"));
    }
    QVERIFY(transcript);
    QVERIFY2(pasteLines(f, QStringLiteral("CJK"), 3), "the words never wrap to 3 lines");

    const QWidget* content = top->contentArea();
    const auto placed = [content](const QWidget* w) { return QRect(w->mapTo(content, QPoint(0, 0)), w->size()); };
    // What the window shows of a control, within the window, is what the
    // control draws.
    const auto uncovered = [](QWidget* w) {
        const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
        const QRect shown = (QRect(at, w->size()) & w->window()->rect()).translated(-at);
        return pictureInWindow(w).copy(shown) == picture(w).copy(shown);
    };
    const int least = top->minimumHeight();
    for (int height = least; height <= least + 400; height += 11) {
        top->resize(top->width(), height);
        QTRY_COMPARE_WITH_TIMEOUT(top->height(), height, 10000);
        QApplication::processEvents();
        const QString name = QStringLiteral("grown_%1_%2").arg(window).arg(height);
        keepPicture(picture(top), name + QStringLiteral("_window"));
        const QRect field = placed(f);
        const QRect above = placed(transcript);
        const QRect line = separator ? placed(separator) : QRect(0, above.bottom() + 1, 1, 1);
        const QString where = QStringLiteral("window height %1: field at %2..%3, transcript %4..%5, separator %6")
                                  .arg(height)
                                  .arg(field.top())
                                  .arg(field.bottom())
                                  .arg(above.top())
                                  .arg(above.bottom())
                                  .arg(separator ? line.top() : -1);
        QVERIFY2(above.bottom() < line.top() && line.bottom() < field.top(),
                 qPrintable(QStringLiteral("the field covers what is above it: ") + where));
        // As the window shows them: nothing lies over the transcript's text
        // or the separator (a scroll bar is drawn a shade apart when grabbed
        // alone).
        QVERIFY2(uncovered(transcript->viewport()), qPrintable(QStringLiteral("the transcript is covered: ") + where));
        if (separator)
            QVERIFY2(uncovered(separator), qPrintable(QStringLiteral("the separator is covered: ") + where));
        // The transcript shows its last line whole in the rows it kept.
        QTextCursor end(transcript->document());
        end.movePosition(QTextCursor::End);
        const QRect last = transcript->cursorRect(end);
        QVERIFY2(last.top() >= 0 && last.bottom() < transcript->viewport()->height(),
                 qPrintable(QStringLiteral("the transcript's last line, at %1..%2, is cut at %3: ")
                                .arg(last.top())
                                .arg(last.bottom())
                                .arg(transcript->viewport()->height()) +
                            where));
        verifyLinesShown(f, -1, 2, linesFor(QStringLiteral("system")), name);
        if (QTest::currentTestFailed())
            return;
    }
}

int main(int argc, char** argv)
{
    // Before the application object: fontconfig reads its files once.
    FieldInk::preferSansSerif(qgetenv("KAVO_TEST_SANS_SERIF"));
    QApplication app(argc, argv);
    TestMultiLineFields test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_multilinefields.moc"
