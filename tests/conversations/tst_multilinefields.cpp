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
// size, and DejaVu Sans).
#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/fieldink.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPointer>
#include <QStyleHints>
#include <QTest>

using namespace FieldInk;

class TestMultiLineFields : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    QPointer<IRCWindow> owner;
    TestIRCSocket* irc = nullptr;

    // The typing field of the window, shown and active, with the focus.
    TextArea* openField(const QString& window);
    // Types words into the field until they wrap to the given number of
    // lines, the last one short; false when they never do.
    static bool typeLines(TextArea* f, int lines);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedLinesFillTheBox_data();
    void typedLinesFillTheBox();
    void boxFollowsFontAndWindow_data();
    void boxFollowsFontAndWindow();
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

void TestMultiLineFields::typedLinesFillTheBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("font");
    for (const char* window : {"conversation", "room"})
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
    verifyWholeLines(f, 2, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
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
    QTRY_COMPARE_WITH_TIMEOUT(f->width(), width + 150, 10000);
    verifyWholeLines(f, shown, name + QStringLiteral("_wider"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(underField(), laidOutUnder);

    f->setFont(laidOutFont);
    QCOMPARE(f->height(), laidOutHeight);
    QCOMPARE(underField(), laidOutUnder);
    verifyWholeLines(f, 2, name + QStringLiteral("_back"));
}

QTEST_MAIN(TestMultiLineFields)
#include "tst_multilinefields.moc"
