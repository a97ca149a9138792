// Typing fields of several lines as a user sees them: drawn, not read. The view
// scrolls by whole lines, so a box that is not a whole number of lines tall can
// show the line being typed at its top, a sliver of the line above and an empty
// band below. These tests type a message that wraps to two or three lines in
// the conversation window and in a room, paint what the window shows where the
// field stands, and look at the ink of each line: every line shown is whole,
// the last one sits at the bottom of the box, and the box shows two lines, in
// the fonts the client's run command installs (Noto Sans, whose line is a
// fifth taller than DejaVu's at the same size, and DejaVu Sans).
#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/fieldink.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace FieldInk;

namespace {

// The runs of rows with ink inside a rectangle, top to bottom: one per line of
// text drawn there, since a line's ink never reaches the next line's.
QList<Ink> inkBands(const QImage& image, const QRect& area)
{
    QList<Ink> bands;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Ink row = inkIn(image, QRect(area.left(), y, area.width(), 1));
        if (row.pixels == 0)
            continue;
        if (bands.isEmpty() || bands.last().box.bottom() != y - 1)
            bands.append(Ink());
        bands.last().box |= row.box;
        bands.last().pixels += row.pixels;
    }
    return bands;
}

// The text of each line the field's first block is laid out in.
QStringList laidOutLines(TextArea* f)
{
    QStringList lines;
    const QTextBlock block = f->document()->firstBlock();
    const QTextLayout* layout = block.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i)
        lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()).trimmed();
    return lines;
}

} // namespace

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
    // The field shows the given number of lines of its text (or all there
    // are), each whole, the last of the text at the bottom of the box. The
    // picture is saved as name.png in $KAVO_TEST_PICTURES when that is set.
    static void verifyWholeLines(TextArea* f, int shown, const QString& name);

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

void TestMultiLineFields::verifyWholeLines(TextArea* f, int shown, const QString& name)
{
    QTRY_VERIFY2(f->hasFocus(), "the field has the focus");
    QApplication::processEvents();
    const QStringList text = laidOutLines(f);
    const int lines = text.size();

    const int width = f->cursorWidth();
    f->setCursorWidth(0);
    const QImage seen = pictureInWindow(f);
    f->setCursorWidth(width);
    if (const QByteArray folder = qgetenv("KAVO_TEST_PICTURES"); !folder.isEmpty())
        seen.save(QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));

    const int frame = f->frameWidth();
    const QRect inside = f->rect().adjusted(frame, frame, -frame, -frame);
    const QList<Ink> bands = inkBands(seen, inside);
    const QFont font = f->font();
    QString where = QStringLiteral("field %1x%2, font %3 %4 px, ink rows")
                        .arg(f->width())
                        .arg(f->height())
                        .arg(QFontInfo(font).family())
                        .arg(QFontInfo(font).pixelSize());
    for (const Ink& band : bands)
        where += QStringLiteral(" %1..%2").arg(band.box.top()).arg(band.box.bottom());

    QVERIFY2(bands.size() == qMin(lines, shown),
             qPrintable(QStringLiteral("%1 lines of ink, not %2: ").arg(bands.size()).arg(qMin(lines, shown)) + where));
    // Counted from the bottom, each band is the whole of its line: as tall and
    // as wide as the line's text drawn alone, and clear of the box's edges.
    for (int i = 0; i < bands.size(); ++i) {
        const Ink& band = bands.at(bands.size() - 1 - i);
        const QString& line = text.at(text.size() - 1 - i);
        const Ink alone = inkOf(line, font);
        const QString which = QStringLiteral("line \"%1\" (alone %2x%3 px) is drawn %4x%5 px: ")
                                  .arg(line)
                                  .arg(alone.box.width())
                                  .arg(alone.box.height())
                                  .arg(band.box.width())
                                  .arg(band.box.height());
        QVERIFY2(band.box.top() > inside.top() && band.box.bottom() < inside.bottom(),
                 qPrintable(QStringLiteral("the ink touches the edge of the box: ") + which + where));
        QVERIFY2(qAbs(band.box.height() - alone.box.height()) <= 1,
                 qPrintable(QStringLiteral("the line is cut: ") + which + where));
        QVERIFY2(qAbs(band.box.width() - alone.box.width()) <= 2,
                 qPrintable(QStringLiteral("not the line expected there: ") + which + where));
    }
    // The last line meets the bottom: below its ink there is what its font
    // leaves under the ink of that text, and a margin, not room for more.
    const Ink last = inkOf(text.last(), font);
    const int underInk = qCeil(QFontMetricsF(font).lineSpacing()) - 1 - last.box.bottom();
    const int below = inside.bottom() - bands.last().box.bottom() - underInk;
    QVERIFY2(below <= 4, qPrintable(QStringLiteral("%1 empty rows below the last line: ").arg(below) + where));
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
