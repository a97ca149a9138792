// One-line fields as a user sees them: drawn, not read. A field can hold its
// text and still show none of it (a line scrolled out of a box too short for
// it), so these tests paint each field and look for the ink of its text and
// for the caret inside the field's box, in the fonts the client's run command
// installs (fontconfig's sans is then Noto Sans, whose line is a fifth taller
// than DejaVu's at the same size) and at sizes that need more than the box.
// Run with KAVO_TEST_SANS_SERIF naming a family, the whole test runs with a
// fontconfig that takes that family for sans-serif: the test command runs it
// once more with DejaVu Sans, whose fallbacks for Chinese, Thai and Korean
// have lines taller than its own.
#include "chat/extendedfield.h"
#include "platform/fonts.h"
#include "settings/preferences.h"
#include "settings_windows/preferenceswin.h"
#include "support/fieldink.h"
#include "support/tempdir.h"
#include "uisupport/prompter.h"
#include "windowtesthelpers.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QStyleHints>
#include <QTest>

using namespace FieldInk;
using namespace SettingsTest;

namespace {

// The room a field keeps between its frame and its text on the left and right.
constexpr int kRoom = 2;

// Saves a picture of a field, named after the test and its row, when
// KAVO_TEST_PICTURES names a folder, to look at.
void keepPicture(const QImage& image)
{
    FieldInk::keepPicture(image, QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                                     QString::fromLatin1(QTest::currentDataTag()));
}

// Text with a line or paragraph separator, as a topic copied from a document.
QString withBreak(char16_t separator)
{
    return QStringLiteral("Welcome to the lab") + QChar(separator) + QStringLiteral("rules: be nice");
}

// A key typed that gives text no key code names (a compose sequence, a
// keyboard layout's own character).
void typeCharacter(QWidget* w, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
}

void paste(QWidget* w, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(w, QKeySequence::Paste);
}

// The fonts a field is tried in: the one the system gives it, the families the
// run command installs at the same size, and sizes a 22-pixel box cannot hold
// with any margin.
const QStringList kFonts = {QStringLiteral("system"),           QStringLiteral("Noto Sans"),
                            QStringLiteral("DejaVu Sans"),      QStringLiteral("Noto Sans 16px"),
                            QStringLiteral("DejaVu Sans 19px"), QStringLiteral("Noto Sans 24px")};

} // namespace

class TestOneLineFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void typedTextIsDrawnInsideTheBox_data();
    void typedTextIsDrawnInsideTheBox();
    void storedTextIsDrawnWhenTheBoxOpens_data();
    void storedTextIsDrawnWhenTheBoxOpens();
    void endOfALongLineIsDrawnInsideTheBox_data();
    void endOfALongLineIsDrawnInsideTheBox();
    void lineBreaksAreShownAsBlanks_data();
    void lineBreaksAreShownAsBlanks();
    void scriptsKeepTheirDescenders_data();
    void scriptsKeepTheirDescenders();

private:
    // The field of a window: the prompt's, or one of Preferences' by name. The
    // window is shown, active, on the field's tab, with the field focused.
    static TextArea* openField(const QString& window, const QString& field, const QString& storedText);
    // How much of the field's text is to be seen.
    enum class Shown
    {
        Start, // the text, from its first letter
        Whole, // all of the text, which fits the box
        End,   // the end of a line longer than the box, the caret after it
    };
    // The field's text and caret are drawn whole, inside its frame, with room
    // between them and the frame on the left and right.
    static void verifyDrawn(TextArea* f, const QString& shownText, Shown shown = Shown::Start);

    TestSupport::TempDir home;
};

void TestOneLineFields::initTestCase()
{
    useHome(home.path());
    // A steady caret: a blinking one is drawn in every other picture only.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    for (const char* family : {"Noto Sans", "DejaVu Sans"})
        QVERIFY2(QFontDatabase::hasFamily(QString::fromLatin1(family)),
                 qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(family))));
    qInfo("The system's font: %s, %d px", qPrintable(QFontInfo(Fonts::named(QString())).family()),
          QFontInfo(Fonts::named(QString())).pixelSize());
}

void TestOneLineFields::cleanup()
{
    QApplication::setFont(Fonts::named(QString()), "ExtendedField");
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TextArea* TestOneLineFields::openField(const QString& window, const QString& field, const QString& storedText)
{
    if (window == QLatin1String("prompt")) {
        auto* prompter = new Prompter(false);
        prompter->setAttribute(Qt::WA_DeleteOnClose, true);
        prompter->setTitle(QStringLiteral("Change Topic"));
        prompter->Prompt()->setText(QStringLiteral("Enter the new topic for #lab:"));
        prompter->setFieldText(storedText);
        prompter->show();
        prompter->activateWindow();
        if (!QTest::qWaitForWindowActive(prompter))
            return nullptr;
        return prompter->EditField1();
    }

    Preferences::SetDefaults();
    Preferences::IRCNick = QStringLiteral("home");
    Preferences::ircuser = field == QLatin1String("ExtendedField1") ? storedText : QString();
    Preferences::quitmsg = field == QLatin1String("ExtendedField2") ? storedText : QString();
    Preferences::SocksProxy = field == QLatin1String("SocksServerField") ? storedText : QString();
    Preferences::SocksPort = 0;
    PreferencesWIN* w = PreferencesWIN::instance();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return nullptr;
    const bool network = field == QLatin1String("SocksServerField") || field == QLatin1String("NickField11");
    w->TabPanel1()->setValue(network ? 4 : 0);
    auto* f = w->control<ExtendedField>(field);
    if (f)
        f->setFocus(Qt::OtherFocusReason);
    return f;
}

void TestOneLineFields::verifyDrawn(TextArea* f, const QString& shownText, Shown shown)
{
    QTRY_VERIFY2(f->hasFocus(), "the field has the focus");
    QApplication::processEvents();
    const int frame = f->frameWidth();
    const QRect inside = f->rect().adjusted(frame, frame, -frame, -frame);

    // With the caret and without: what differs is the caret.
    const QImage withCaret = picture(f);
    const int width = f->cursorWidth();
    f->setCursorWidth(0);
    const QImage withoutCaret = picture(f);
    f->setCursorWidth(width);
    keepPicture(withCaret);

    const Ink text = inkIn(withoutCaret, inside);
    const QString where = QStringLiteral("field %1x%2, ink %3 px at x %8..%9, y %4..%5, font %6 %7 px")
                              .arg(f->width())
                              .arg(f->height())
                              .arg(text.pixels)
                              .arg(text.box.top())
                              .arg(text.box.bottom())
                              .arg(QFontInfo(f->font()).family())
                              .arg(QFontInfo(f->font()).pixelSize())
                              .arg(text.box.left())
                              .arg(text.box.right());
    QVERIFY2(text.pixels > 0, qPrintable(QStringLiteral("no text drawn: ") + where));
    // Ink on the first or last row inside the frame is ink cut off there.
    QVERIFY2(text.box.top() > inside.top() && text.box.bottom() < inside.bottom(),
             qPrintable(QStringLiteral("the text touches the edge of its box: ") + where));
    QVERIFY2(text.box.left() - inside.left() >= kRoom && inside.right() - text.box.right() >= kRoom,
             qPrintable(QStringLiteral("the text has no room beside the frame: ") + where));
    // The whole line: as tall as the text drawn alone in the same font.
    const QRect alone = inkOf(shownText, f->font()).box;
    QVERIFY2(qAbs(text.box.height() - alone.height()) <= 1,
             qPrintable(QStringLiteral("the text is cut (alone it is %1 px tall): ").arg(alone.height()) + where));
    if (shown == Shown::Whole)
        QVERIFY2(qAbs(text.box.width() - alone.width()) <= 1,
                 qPrintable(QStringLiteral("the text is not all drawn (alone it is %1 px wide): ").arg(alone.width()) +
                            where));

    QRect caret;
    int caretPixels = 0;
    for (int y = 0; y < withCaret.height(); ++y)
        for (int x = 0; x < withCaret.width(); ++x)
            if (dark(withCaret.pixel(x, y)) && !dark(withoutCaret.pixel(x, y))) {
                ++caretPixels;
                caret |= QRect(x, y, 1, 1);
            }
    QVERIFY2(caretPixels > 0, qPrintable(QStringLiteral("no caret drawn: ") + where));
    const QString caretWhere = QStringLiteral("caret at x %1..%2, y %3..%4; ")
                                   .arg(caret.left())
                                   .arg(caret.right())
                                   .arg(caret.top())
                                   .arg(caret.bottom()) +
                               where;
    QVERIFY2(inside.contains(caret), qPrintable(QStringLiteral("the caret is outside the box: ") + caretWhere));
    QVERIFY2(caret.left() - inside.left() >= kRoom && inside.right() - caret.right() >= kRoom,
             qPrintable(QStringLiteral("the caret has no room beside the frame: ") + caretWhere));
    // The caret follows the last letter, right after its ink.
    if (shown == Shown::End)
        QVERIFY2(caret.left() >= text.box.right() - 1 && caret.left() - text.box.right() <= 4,
                 qPrintable(QStringLiteral("the caret is not after the last letter: ") + caretWhere));
    QVERIFY2(caret.height() >= QFontMetrics(f->font()).ascent(),
             qPrintable(QStringLiteral("the caret is cut to %1 px: ").arg(caret.height()) + where));
}

void TestOneLineFields::typedTextIsDrawnInsideTheBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("font");
    const struct
    {
        const char* window;
        const char* field;
        const char* typed;
    } fields[] = {
        {"prompt", "EditField1", "Nouveau sujet"},
        {"preferences", "NickField", "Nouveau"},
        {"preferences", "ExtendedField1", "Nouveau sujet"},
        {"preferences", "ExtendedField2", "Nouveau sujet"},
        {"preferences", "SocksServerField", "proxy.example"},
        {"preferences", "NickField11", "1080"},
    };
    for (const auto& f : fields)
        for (const QString& font : kFonts)
            QTest::addRow("%s %s, %s", f.window, f.field, qPrintable(font))
                << QString::fromLatin1(f.window) << QString::fromLatin1(f.field) << QString::fromLatin1(f.typed)
                << font;
}

void TestOneLineFields::typedTextIsDrawnInsideTheBox()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, font);

    TextArea* f = openField(window, field, QString());
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    // What the window put there (the stored port's "0") goes first, as a user
    // clears a field before typing.
    f->setSelection(0, f->textLength());
    QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, typed);
    QCOMPARE(f->Text(), typed);
    verifyDrawn(f, typed);
}

void TestOneLineFields::storedTextIsDrawnWhenTheBoxOpens_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("stored");
    for (const QString& font : kFonts) {
        // Change Topic opens with the old topic.
        QTest::addRow("prompt, %s", qPrintable(font))
            << QStringLiteral("prompt") << QStringLiteral("EditField1") << font << QStringLiteral("The lab room");
        QTest::addRow("real name, %s", qPrintable(font))
            << QStringLiteral("preferences") << QStringLiteral("ExtendedField1") << font
            << QStringLiteral("The lab room");
    }
    // A glyph from another font (an emoji) can make the line taller than the
    // field's own font does.
    QTest::addRow("prompt, emoji") << QStringLiteral("prompt") << QStringLiteral("EditField1")
                                   << QStringLiteral("system") << QStringLiteral("Salut \U0001F642 gypq");
}

void TestOneLineFields::storedTextIsDrawnWhenTheBoxOpens()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, font);
    QFETCH(QString, stored);

    // The font is the field's before the window is built, as the system's is.
    QApplication::setFont(fontFor(font, Fonts::named(QString())), "ExtendedField");
    TextArea* f = openField(window, field, stored);
    QVERIFY(f);
    QCOMPARE(QFontInfo(f->font()).family(), QFontInfo(fontFor(font, Fonts::named(QString()))).family());
    QCOMPARE(f->Text(), stored);
    verifyDrawn(f, stored);
}

void TestOneLineFields::endOfALongLineIsDrawnInsideTheBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("length"); // typed in all, at most the field's limit
    for (const QString& font : kFonts) {
        QTest::addRow("prompt, %s", qPrintable(font))
            << QStringLiteral("prompt") << QStringLiteral("EditField1") << font << 311;
        QTest::addRow("quit message, %s", qPrintable(font))
            << QStringLiteral("preferences") << QStringLiteral("ExtendedField2") << font << 63;
    }
}

void TestOneLineFields::endOfALongLineIsDrawnInsideTheBox()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, font);
    QFETCH(int, length);

    TextArea* f = openField(window, field, QString());
    QVERIFY(f);
    f->setFont(fontFor(font, f->font()));
    // 300 characters (or as many as the field takes), far more than the box
    // shows, then a letter at a time: each lands at the end of the line
    // scrolled sideways, as wide letters and narrow ones leave it at every
    // fraction of a pixel. Any part of the line holds letters that rise and
    // letters that drop, so its ink is as tall as the sample's.
    const QByteArray letters = QByteArrayLiteral("mailwrightx");
    const QString sample = QStringLiteral("Lady Jolly");
    QString text;
    while (text.size() < length)
        text += QStringLiteral("Lady Jolly played jigs by the hall, ");
    text.truncate(length - letters.size());
    QTest::keyClicks(f, text);
    for (const char letter : letters) {
        QTest::keyClick(f, letter);
        text += QLatin1Char(letter);
        QCOMPARE(f->Text(), text);
        verifyDrawn(f, sample, Shown::End);
        if (QTest::currentTestFailed()) {
            qWarning("after typing %s", qPrintable(text.right(12)));
            return;
        }
    }
    // Back to the start and to the end again.
    QTest::keyClick(f, Qt::Key_Home);
    verifyDrawn(f, sample);
    QTest::keyClick(f, Qt::Key_End);
    verifyDrawn(f, sample, Shown::End);
}

void TestOneLineFields::lineBreaksAreShownAsBlanks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    const struct
    {
        const char* name;
        char16_t separator;
    } breaks[] = {{"line separator", 0x2028}, {"paragraph separator", 0x2029}, {"next line", 0x0085}};
    for (const auto& b : breaks)
        for (const char* how : {"typed", "pasted", "stored"})
            QTest::addRow("%s, %s", how, b.name) << QString::fromLatin1(how) << withBreak(b.separator);
}

void TestOneLineFields::lineBreaksAreShownAsBlanks()
{
    QFETCH(QString, how);
    QFETCH(QString, text);

    const QString shown = QStringLiteral("Welcome to the lab rules: be nice");
    TextArea* f = openField(QStringLiteral("prompt"), QStringLiteral("EditField1"),
                            how == QLatin1String("stored") ? text : QString());
    QVERIFY(f);
    if (how == QLatin1String("typed")) {
        for (const QChar c : text)
            typeCharacter(f, c);
    } else if (how == QLatin1String("pasted")) {
        paste(f, text);
    }
    QCOMPARE(f->Text(), shown);
    verifyDrawn(f, shown, Shown::Whole);

    if (how == QLatin1String("stored")) {
        // Cleared, and the same text pasted in.
        f->setSelection(0, f->textLength());
        QTest::keyClick(f, Qt::Key_Delete);
        paste(f, text);
        QCOMPARE(f->Text(), shown);
        verifyDrawn(f, shown, Shown::Whole);
    }
}

void TestOneLineFields::scriptsKeepTheirDescenders_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    const struct
    {
        const char* script;
        const char* text;
    } texts[] = {
        {"Chinese", "gjpqy 你好世界"}, {"Thai", "gjpqy สวัสดี"},  {"Korean", "gjpqy 한국어"},
        {"Latin", "gjpqy Jolly"},      {"emoji", "gjpqy 🙂"},
    };
    for (const auto& t : texts) {
        QTest::addRow("Go To Channel, %s", t.script)
            << QStringLiteral("prompt") << QStringLiteral("EditField1") << QString::fromUtf8(t.text);
        QTest::addRow("real name, %s", t.script)
            << QStringLiteral("preferences") << QStringLiteral("ExtendedField1") << QString::fromUtf8(t.text);
    }
}

// A line that holds a script the field's font lacks is laid out in the
// fallback font's line, taller than the field's own (Noto CJK's, Thai's): it
// is drawn whole, the descenders of the Latin letters beside it included.
void TestOneLineFields::scriptsKeepTheirDescenders()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, text);

    TextArea* f = openField(window, field, QString());
    QVERIFY(f);
    paste(f, text);
    QCOMPARE(f->Text(), text);
    // The caret before the first letter: at the end it would stand beside
    // the last script's glyphs, as tall as they are.
    QTest::keyClick(f, Qt::Key_Home);
    verifyDrawn(f, text, Shown::Whole);
}

int main(int argc, char** argv)
{
    // Before the application object: fontconfig reads its files once.
    FieldInk::preferSansSerif(qgetenv("KAVO_TEST_SANS_SERIF"));
    QApplication app(argc, argv);
    TestOneLineFields test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_onelinefields.moc"
