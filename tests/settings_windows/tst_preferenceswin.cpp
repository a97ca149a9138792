/*
 * Tests the Preferences window against the static Preferences settings it edits. Most tests set
 * the settings, open the window through reopen so that it is built from them, drive its controls
 * with simulated keys and clicks, and then check both what the controls show and what was written
 * back. The fields write their setting at each keystroke, so a test can read the setting right
 * after any key. FakeDialogs stands in for real dialogs: it counts beeps, records the folder
 * chooser's openings and answers it. init resets the settings before each test, and cleanup closes
 * every window after it and runs the deletions that closing posted.
 */
#include "platform/listbox.h"
#include "settings/preferences.h"
#include "settings_windows/preferenceswin.h"
#include "support/editcases.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"
#include "support/textcases.h"
#include "support/typing.h"
#include "windowtesthelpers.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace SettingsTest;

class TestPreferencesWIN : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstOpeningShowsTheSettings();
    void checkBoxesFollowTheirSettings_data();
    void checkBoxesFollowTheirSettings();
    void textFieldsFollowTheirSettings_data();
    void textFieldsFollowTheirSettings();
    void typedBlanks_data();
    void typedBlanks();
    void socksServerStoresAndBeepsPerKeystroke();
    void portTexts_data();
    void portTexts();
    void permissionButtons();
    void saveFolderChooser();
    void channelTopicsBoxRedrawsChannelLists();
    void placementAndReopening();
    void storedValuesBeyondTheLimitSurvive();
    void limitKeepsCharactersWhole_data();
    void limitKeepsCharactersWhole();
    void codePointsTypedAtAFullLimit_data();
    void codePointsTypedAtAFullLimit();
    void undoInTheQuitMessage_data();
    void undoInTheQuitMessage();

private:
    static PreferencesWIN* reopen();
    static void typeAtEnd(TextArea* f, const QString& text);
    // The path the save-folder label stands for: its text, or the help tag
    // holding the whole path when the text had to be shortened.
    static bool showsPath(const Label* l, const QString& path)
    {
        return l->text() == path || (l->text().contains(QChar(0x2026)) && l->toolTip() == Control::plainToolTip(path));
    }

    TestSupport::TempDir home;
};

void TestPreferencesWIN::initTestCase()
{
    // Every test runs with the folder TempDir made as its home, and saveFolderChooser makes its
    // folders inside that folder too.
    useHome(home.path());
}

void TestPreferencesWIN::init()
{
    // Settings are static and outlive a test, so each test starts from the defaults. SOCKS off, no
    // proxy and port 0 are then set on top of them, and firstOpeningShowsTheSettings expects the
    // port field to show that 0.
    Preferences::SetDefaults();
    Preferences::UseSocks = false;
    Preferences::SocksProxy.clear();
    Preferences::SocksPort = 0;
}

void TestPreferencesWIN::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    // Closing a window may only post its deletion, so the posted deletions are sent now, before
    // the next test looks at the top-level windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

PreferencesWIN* TestPreferencesWIN::reopen()
{
    // On its own, instance() hands back an open window just as it was left (see
    // placementAndReopening); closing that window first makes the next call build one from the
    // settings as they are now.
    if (PreferencesWIN::exists())
        PreferencesWIN::instance()->close();
    return PreferencesWIN::instance();
}

void TestPreferencesWIN::typeAtEnd(TextArea* f, const QString& text)
{
    // A selection of length 0 at the end puts the caret after the last character, so typed text is
    // added to the field rather than replacing the selection a field opens with, as the nickname's
    // is.
    f->setSelection(f->textLength(), 0);
    QTest::keyClicks(f, text);
}

void TestPreferencesWIN::firstOpeningShowsTheSettings()
{
    // Made before the window opens, so the beep count checked below covers the filling of the
    // fields.
    FakeDialogs dialogs;
    const QString nick = Preferences::IRCNick;
    QVERIFY(!nick.isEmpty());
    PreferencesWIN* w = PreferencesWIN::instance();
    // instance() shows the window itself; no show() is called.
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Preferences"));
    QVERIFY(!w->isResizable());
    QCOMPARE(w->contentSize(), QSize(436, 261));
    QCOMPARE(w->TabPanel1()->Value(), 0);
    QCOMPARE(w->TabPanel1()->tabText(4), QStringLiteral("Network"));

    QCOMPARE(w->NickField()->Text(), nick);
    // The nickname opens selected whole, so a first key replaces it.
    QCOMPARE(w->NickField()->SelText(), nick);
    QCOMPARE(w->ExtendedField1()->Text(), Preferences::ircuser);
    QCOMPARE(w->ExtendedField2()->Text(), QStringLiteral("KAVO IRC Client for Mac OS X"));
    // The port field shows the stored 0 as text, although portTexts shows that 0 is refused when
    // typed.
    QCOMPARE(w->NickField11()->Text(), QStringLiteral("0"));
    for (CheckBox* box : {w->stripchanmsg(), w->stripprivmsg(), w->stripdcc()}) {
        QVERIFY(box->Value());
        // The three strip boxes are checked and cannot be clicked, which is why
        // checkBoxesFollowTheirSettings clicks only boxes that are enabled.
        QVERIFY(!box->isEnabled());
    }
    // CheckBox1 is inverted, so unchecked here stands for DisplayChannelColors being set.
    QVERIFY(!w->CheckBox1()->Value());
    QVERIFY(w->Permission(0)->Value());
    QVERIFY(showsPath(w->StaticText3(), Preferences::DefaultSaveFolder()));
    // Filling the fields wrote nothing back and made no sound.
    QCOMPARE(dialogs.beeps(), 0);
    QCOMPARE(Preferences::IRCNick, nick);
    QCOMPARE(Preferences::SocksPort, 0);
}

void TestPreferencesWIN::checkBoxesFollowTheirSettings_data()
{
    QTest::addColumn<QString>("box");
    // Each row holds the address of its setting, so the test can set the setting and read it back
    // through the one pointer.
    QTest::addColumn<bool*>("setting");
    QTest::addColumn<bool>("inverted");
    // The tab the box sits on; the test switches to it so the box is visible and can be clicked.
    QTest::addColumn<int>("tab");
    QTest::newRow("load channel list") << "CheckBox3" << &Preferences::loadChannelsOnConnect << false << 1;
    QTest::newRow("switch to channel") << "CheckBox4" << &Preferences::switchToChans << false << 1;
    // Inverted: the box is checked when the setting is false, so with DisplayChannelColors true
    // the box shows unchecked.
    QTest::newRow("channel topics") << "CheckBox1" << &Preferences::DisplayChannelColors << true << 1;
    QTest::newRow("sounds") << "CheckBox2" << &Preferences::SoundsEnabled << false << 1;
    QTest::newRow("strip channel") << "stripchanmsg" << &Preferences::stripChannelMsgs << false << 1;
    QTest::newRow("strip private") << "stripprivmsg" << &Preferences::stripPrivMsgs << false << 1;
    QTest::newRow("strip DCC") << "stripdcc" << &Preferences::stripDCCMsgs << false << 1;
    QTest::newRow("passive DCC") << "CheckBox5" << &Preferences::passivedcc << false << 2;
    QTest::newRow("updates") << "ChkUpdates" << &Preferences::checkForUpdates << false << 3;
    QTest::newRow("SOCKS") << "CheckBox6" << &Preferences::UseSocks << false << 4;
}

void TestPreferencesWIN::checkBoxesFollowTheirSettings()
{
    QFETCH(QString, box);
    QFETCH(bool*, setting);
    QFETCH(bool, inverted);
    QFETCH(int, tab);
    // Both values are tried, each in a freshly built window, so a box stuck in one state fails one
    // of the two passes.
    for (bool value : {true, false}) {
        *setting = value;
        PreferencesWIN* w = reopen();
        w->TabPanel1()->setValue(tab);
        CheckBox* b = w->control<CheckBox>(box);
        QVERIFY(b && b->isVisible());
        // Worked for the inverted row: value true and inverted true give value != inverted as
        // false, so the box must read unchecked.
        QCOMPARE(b->Value(), value != inverted);
        // Opening the window must not write the setting.
        QCOMPARE(*setting, value);
        // Disabled boxes, the strip ones, are only checked for what they show.
        if (!b->isEnabled())
            continue;
        // One click flips the setting to the opposite of the value that was stored before opening.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
        QCOMPARE(*setting, !value);
    }
}

void TestPreferencesWIN::textFieldsFollowTheirSettings_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString*>("setting");
    QTest::newRow("nickname") << "NickField" << &Preferences::IRCNick;
    QTest::newRow("real name") << "ExtendedField1" << &Preferences::ircuser;
    QTest::newRow("quit message") << "ExtendedField2" << &Preferences::quitmsg;
    QTest::newRow("SOCKS server") << "SocksServerField" << &Preferences::SocksProxy;
}

void TestPreferencesWIN::textFieldsFollowTheirSettings()
{
    QFETCH(QString, field);
    QFETCH(QString*, setting);
    FakeDialogs dialogs;
    *setting = QStringLiteral("stored");
    PreferencesWIN* w = reopen();
    auto* f = w->control<ExtendedField>(field);
    // The window was built after the setting changed, so the field shows the stored text.
    QCOMPARE(f->Text(), QStringLiteral("stored"));
    // Each key writes the setting at once: after X it holds storedX, and two backspaces then leave
    // store.
    typeAtEnd(f, QStringLiteral("X"));
    QCOMPARE(*setting, QStringLiteral("storedX"));
    QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClick(f, Qt::Key_Backspace);
    QCOMPARE(*setting, QStringLiteral("store"));
    // Nothing is trimmed or tested: an empty field stores an empty text.
    f->setSelection(0, f->textLength());
    QTest::keyClick(f, Qt::Key_Delete);
    QCOMPARE(*setting, QString());
}

void TestPreferencesWIN::typedBlanks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("refused");
    QTest::newRow("nickname") << "NickField" << true;
    QTest::newRow("SOCKS server") << "SocksServerField" << true;
    QTest::newRow("port") << "NickField11" << true;
    QTest::newRow("real name") << "ExtendedField1" << false;
    QTest::newRow("quit message") << "ExtendedField2" << false;
}

void TestPreferencesWIN::typedBlanks()
{
    QFETCH(QString, field);
    QFETCH(bool, refused);
    PreferencesWIN* w = reopen();
    auto* f = w->control<ExtendedField>(field);
    f->setSelection(0, f->textLength());
    QTest::keyClick(f, Qt::Key_Delete);
    // Made only after the field is emptied, because emptying the port field beeps by itself (see
    // portTexts), and that beep is kept out of the count.
    FakeDialogs dialogs;
    QTest::keyClick(f, Qt::Key_Space);
    // A refusing field drops the space and stays empty, while the real name and quit message keep
    // the space as their text.
    QCOMPARE(f->Text(), refused ? QString() : QStringLiteral(" "));
    QCOMPARE(dialogs.beeps() > 0, refused || field == QLatin1String("SocksServerField"));
}

void TestPreferencesWIN::socksServerStoresAndBeepsPerKeystroke()
{
    PreferencesWIN* w = reopen();
    FakeDialogs dialogs;
    const QString host = QStringLiteral("proxy");
    // Each letter is stored as soon as it is typed, and each one beeps: after p, r and o the
    // setting is pro and three beeps are counted.
    for (int i = 0; i < host.size(); ++i) {
        QTest::keyClick(w->SocksServerField(), host.at(i).toLatin1());
        QCOMPARE(Preferences::SocksProxy, host.left(i + 1));
        QCOMPARE(dialogs.beeps(), i + 1);
    }
}

// The port is stored at each keystroke that leaves a port in the field; a text
// outside 1 to 65535, or with no number, is refused with a beep and the stored
// port stays (never wrapped), as in the network editor.
void TestPreferencesWIN::portTexts_data()
{
    // Each text is typed key by key over the selected 1080. stored is the setting after the last
    // key, and beeps counts the refusals along the way.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("beeps");
    QTest::newRow("port") << "8080"
                          << "8080" << 8080 << 0;
    QTest::newRow("highest port") << "65535"
                                  << "65535" << 65535 << 0;
    // For 70000, the values 7, 70, 700 and 7000 are stored in turn. The last 0 makes 70000, which
    // is above 65535, so it beeps once and 7000 stays, while the field still shows 70000.
    QTest::newRow("past 16 bits: refused, not wrapped") << "70000"
                                                        << "70000" << 7000 << 1;
    QTest::newRow("65536") << "65536"
                           << "65536" << 6553 << 1;
    // A lone 0 is below 1: it is refused with a beep, and the 1080 stored before typing stays.
    QTest::newRow("zero") << "0"
                          << "0" << 1080 << 1;
    // For -1 there are two refusals: the lone minus holds no number, and -1 is below 1.
    QTest::newRow("minus one") << "-1"
                               << "-1" << 1080 << 2;
    // For 12.7, the values 1 and 12 are stored; 12. and 12.7 are both read as 12 with the decimals
    // cut, and no beep is made.
    QTest::newRow("decimal cut") << "12.7"
                                 << "12.7" << 12 << 0;
    // Three letters give three refusals, and 1080 is never replaced.
    QTest::newRow("no number") << "abc"
                               << "abc" << 1080 << 3;
    // The field takes five characters at most, so the 6 is dropped without a beep and 12345 stays
    // stored.
    QTest::newRow("five characters at most") << "123456"
                                             << "12345" << 12345 << 0;
}

void TestPreferencesWIN::portTexts()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(int, beeps);
    Preferences::SocksPort = 1080;
    PreferencesWIN* w = reopen();
    // The port opens selected, so the first typed key replaces 1080 rather than adding to it.
    QCOMPARE(w->NickField11()->SelText(), QStringLiteral("1080"));
    FakeDialogs dialogs;
    QTest::keyClicks(w->NickField11(), typed);
    QCOMPARE(w->NickField11()->Text(), shown);
    QCOMPARE(Preferences::SocksPort, quint16(stored));
    QCOMPARE(dialogs.beeps(), beeps);
    // Emptied to type anew: refused too, the port stays.
    w->NickField11()->setSelection(0, w->NickField11()->textLength());
    // An empty field counts as one more refusal: the beep count rises by one and the stored port
    // is kept.
    QTest::keyClick(w->NickField11(), Qt::Key_Delete);
    QCOMPARE(Preferences::SocksPort, quint16(stored));
    QCOMPARE(dialogs.beeps(), beeps + 1);
}

void TestPreferencesWIN::permissionButtons()
{
    PreferencesWIN* w = reopen();
    // Tab 2 holds the permission buttons.
    w->TabPanel1()->setValue(2);
    QCOMPARE(w->Permission(2)->text(), QStringLiteral("Deny all"));
    // Each click stores its button's index: Permission(2) stores 2 and Permission(1) stores 1.
    QTest::mouseClick(w->Permission(2), Qt::LeftButton, {}, QPoint(8, 10));
    QCOMPARE(Preferences::fileTransferPermission, 2);
    QTest::mouseClick(w->Permission(1), Qt::LeftButton, {}, QPoint(8, 10));
    QCOMPARE(Preferences::fileTransferPermission, 1);
    Preferences::fileTransferPermission = 2;
    w = reopen();
    // A reopened window selects the button of the stored value, and only that one.
    QVERIFY(w->Permission(2)->Value());
    QVERIFY(!w->Permission(0)->Value());

    // A damaged value shows (and becomes) "Ask permission every time".
    Preferences::fileTransferPermission = 7;
    w = reopen();
    QVERIFY(w->Permission(0)->Value());
    // Opening with the out-of-range 7 writes 0 back to the setting itself, not only to the
    // buttons.
    QCOMPARE(Preferences::fileTransferPermission, 0);
}

void TestPreferencesWIN::saveFolderChooser()
{
    FakeDialogs dialogs;
    // An empty setting shows as None selected.
    Preferences::SaveFilesTo.clear();
    PreferencesWIN* w = reopen();
    QCOMPARE(w->StaticText3()->text(), QStringLiteral("None selected"));

    // Cancelled: nothing changes.
    QTest::mouseClick(w->PushButton1(), Qt::LeftButton);
    // The chooser opens once, with this title and the window as its parent. No answer was set, so
    // it ends as cancelled.
    QCOMPARE(dialogs.count(FakeDialogs::Folder), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("Select the location to save file transfers to."));
    QCOMPARE(dialogs.last().parent, w);
    QVERIFY(Preferences::SaveFilesTo.isEmpty());
    QCOMPARE(w->StaticText3()->text(), QStringLiteral("None selected"));

    const QString chosen = home.makeFolder(QStringLiteral("incoming"));
    // The next time the chooser opens, it returns this folder.
    dialogs.answerFolder(chosen);
    QTest::mouseClick(w->PushButton1(), Qt::LeftButton);
    QCOMPARE(Preferences::SaveFilesTo, chosen);
    QVERIFY(showsPath(w->StaticText3(), chosen));

    // A path too long for the label loses its middle; the help tag has it whole.
    const QString deep = home.makeFolder(QStringLiteral("a-rather-long-folder-name-for-downloads-of-all-sorts"));
    // Makes sure the path really is wider than the label, so that the shortening is exercised
    // rather than skipped.
    QVERIFY(QFontMetrics(w->StaticText3()->font()).horizontalAdvance(deep) > w->StaticText3()->width());
    dialogs.answerFolder(deep);
    QTest::mouseClick(w->PushButton1(), Qt::LeftButton);
    QCOMPARE(Preferences::SaveFilesTo, deep);
    // The label shows an ellipsis, and showsPath then finds the whole path in its help tag.
    QVERIFY(w->StaticText3()->text().contains(QChar(0x2026)));
    QVERIFY(showsPath(w->StaticText3(), deep));
}

void TestPreferencesWIN::channelTopicsBoxRedrawsChannelLists()
{
    // Two stand-ins for connection windows: windows with a channel list.
    struct Painted
    {
        QPointer<KWindow> window;
        ListBox* list = nullptr;
        int paints = 0;
    };
    // Each entry counts the paints of its list's cells. The lambda holds a reference to its entry,
    // which lives in this array until the test ends.
    Painted windows[2];
    for (Painted& p : windows) {
        p.window = new KWindow;
        p.window->setContentSize(300, 200);
        p.window->buildControls({{QStringLiteral("Channels"), ControlMaker::of<ListBox>(), 0, 0, 300, 200}});
        p.list = p.window->control<ListBox>(QStringLiteral("Channels"));
        p.list->AddRow(QStringLiteral("#chan"));
        p.list->CellTextPaint = [&p](ListBox&, QPainter&, int, int, int, int) {
            ++p.paints;
            return false;
        };
        p.window->openWindow();
        p.window->show();
        // Waits until each window is exposed, so its list can paint before the counts are taken.
        QVERIFY(QTest::qWaitForWindowExposed(p.window));
    }
    // Tab 1 holds CheckBox1, the channel topics box.
    PreferencesWIN* w = reopen();
    w->TabPanel1()->setValue(1);
    // Both lists must have painted once first, so that any later rise in the counts comes from the
    // click.
    QTRY_VERIFY(windows[0].paints > 0 && windows[1].paints > 0);
    const int before[2] = {windows[0].paints, windows[1].paints};
    const int widths[2] = {windows[0].list->width(), windows[1].list->width()};

    // Clicking the inverted box turns DisplayChannelColors, which was true, to false.
    QTest::mouseClick(w->CheckBox1(), Qt::LeftButton, {}, QPoint(8, 10));
    QVERIFY(!Preferences::DisplayChannelColors);
    // Both lists paint again while their widths stay as they were before the click.
    QTRY_VERIFY(windows[0].paints > before[0] && windows[1].paints > before[1]);
    QCOMPARE(windows[0].list->width(), widths[0]);
    QCOMPARE(windows[1].list->width(), widths[1]);
    // A second click sets DisplayChannelColors back to true.
    QTest::mouseClick(w->CheckBox1(), Qt::LeftButton, {}, QPoint(8, 10));
    QVERIFY(Preferences::DisplayChannelColors);
}

void TestPreferencesWIN::placementAndReopening()
{
    // 502 is (1440 − 436) / 2, so the window is centred across the screen.
    QCOMPARE(PreferencesWIN::placement(QSize(1440, 900), QSize(436, 261)), QPoint(502, 169));
    PreferencesWIN* w = reopen();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On the real screen, the window sits at the screen's top-left corner plus the placement for
    // the screen's size.
    QCOMPARE(w->pos(), screen.topLeft() + PreferencesWIN::placement(screen.size(), w->contentSize()));

    // Asking again brings the same window, as the user left it.
    w->TabPanel1()->setValue(4);
    // Changes to the tab and to a field, so the test can check that they are kept.
    typeAtEnd(w->SocksServerField(), QStringLiteral("h"));
    // While a window is open, instance() returns that same window, with its tab and typed text
    // kept.
    QCOMPARE(PreferencesWIN::instance(), w);
    QCOMPARE(w->TabPanel1()->Value(), 4);
    QCOMPARE(w->SocksServerField()->Text(), QStringLiteral("h"));
    // Closed and opened again: a fresh window on the first tab.
    w->close();
    // Closing removes the window, so the next instance() builds a new one, back on tab 0.
    QVERIFY(!PreferencesWIN::exists());
    QCOMPARE(PreferencesWIN::instance()->TabPanel1()->Value(), 0);
}

void TestPreferencesWIN::storedValuesBeyondTheLimitSurvive()
{
    // 70 characters, which is past the 63 the text fields take.
    const QString longNick(70, QLatin1Char('n'));
    Preferences::IRCNick = longNick;
    PreferencesWIN* w = reopen();
    QCOMPARE(w->NickField()->Text(), longNick);
    // Both typed letters are refused because the field already holds more than the limit, so the
    // setting keeps all 70 characters.
    typeAtEnd(w->NickField(), QStringLiteral("xy"));
    QCOMPARE(Preferences::IRCNick, longNick);
    // Backspace is still allowed, and it stores the remaining 69 characters.
    QTest::keyClick(w->NickField(), Qt::Key_Backspace);
    QCOMPARE(Preferences::IRCNick, longNick.left(69));

    // From empty, typing stops at the limit.
    w->ExtendedField2()->setSelection(0, w->ExtendedField2()->textLength());
    QTest::keyClick(w->ExtendedField2(), Qt::Key_Delete);
    // Of the 70 letters typed, 63 are kept.
    QTest::keyClicks(w->ExtendedField2(), QString(70, QLatin1Char('q')));
    QCOMPARE(Preferences::quitmsg, QString(63, QLatin1Char('q')));
}

void TestPreferencesWIN::limitKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("c");
    for (const char* field : {"nickname", "real name", "quit message"}) {
        for (const char* way : {"typed", "pasted", "pre-filled"}) {
            // Each case brings a name, the character that is tried (c) and the text that comes
            // before it (lead).
            for (const auto& [name, c, lead] : TextCases::kHardCharacters)
                QTest::addRow("%s, %s, %s", field, way, name)
                    << QString::fromLatin1(field) << QString::fromLatin1(way) << lead << c;
        }
    }
}

// The nickname, real name and quit message take 63 characters: one at the
// limit is kept whole and the next left out whole, typed, pasted or after a
// stored value; the settings file holds the text as UTF-8 and reads it back.
void TestPreferencesWIN::limitKeepsCharactersWhole()
{
    QFETCH(QString, field);
    QFETCH(QString, way);
    QFETCH(QString, lead);
    QFETCH(QString, c);
    QString* setting = field == QLatin1String("nickname")    ? &Preferences::IRCNick
                       : field == QLatin1String("real name") ? &Preferences::ircuser
                                                             : &Preferences::quitmsg;
    // A stored value of 62 characters, the last of them the one tried.
    const QString stored = TextCases::lettersThen(61, lead) + c;
    *setting = way == QLatin1String("pre-filled") ? stored : QString();
    PreferencesWIN* w = reopen();
    TextArea* f = field == QLatin1String("nickname")    ? w->NickField()
                  : field == QLatin1String("real name") ? w->ExtendedField1()
                                                        : w->ExtendedField2();
    // The caret is placed at the end with nothing selected, so in the pre-filled way the typing
    // follows the 62 stored characters.
    f->setSelection(f->textLength(), 0);
    // Pre-filled: the 62 stored characters plus one c make 63, and the second c has no room.
    QString typed = c + c;
    QString expected = stored + c;
    if (way != QLatin1String("pre-filled")) {
        // Typed or pasted into an empty field: 62 characters, then c as the 63rd, then one c too
        // many.
        typed = TextCases::lettersThen(62, lead) + c + c;
        expected = TextCases::lettersThen(62, lead) + c;
    }
    if (way == QLatin1String("pasted")) {
        // Goes through the clipboard and the Paste key sequence, as a user's paste does.
        QGuiApplication::clipboard()->setText(typed);
        QTest::keySequence(f, QKeySequence::Paste);
    } else {
        typeCharacters(f, typed);
    }
    QCOMPARE(f->Text(), expected);
    // The setting matches the field, with the last c kept whole.
    QCOMPARE(*setting, expected);
    w->close();

    // Writes the settings file, which is then read back as raw bytes.
    Preferences::SavePreferences();
    QFile file(Preferences::SettingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    const QByteArray bytes = expected.toUtf8();
    // A split surrogate pair would not come back from UTF-8 unchanged, so this holds only when
    // expected ends on a whole character.
    QCOMPARE(QString::fromUtf8(bytes), expected);
    // A one-byte length, then the text's UTF-8; nothing cut to "?".
    QVERIFY(saved.contains(char(bytes.size()) + bytes));
    QVERIFY(!saved.contains(QByteArray(61, 'a') + '?'));
    *setting = QString();
    // The setting was cleared just before, so the value seen after loading comes from the file.
    Preferences::LoadPreferences();
    QCOMPARE(*setting, expected);
}

void TestPreferencesWIN::codePointsTypedAtAFullLimit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    for (const auto& c : EditCases::kOneCodePointPerKey) {
        const QString typed = QString::fromUtf16(c.text);
        // Full: 63 letters are already there, so every key is refused and the text stays as it
        // was.
        QTest::addRow("full, %s", c.name) << QString(63, QLatin1Char('q')) << typed << QString(63, QLatin1Char('q'));
        // Room for one: with 62 letters there, what is kept ends with the case's first part, and
        // the keys after it are refused.
        QTest::addRow("room for one, %s", c.name)
            << QString(62, QLatin1Char('q')) << typed << QString(62, QLatin1Char('q')) + QString::fromUtf16(c.first);
    }
}

// The quit message takes 63 characters: a character typed one code point
// per key at the limit is refused whole, the keys after its first with it.
void TestPreferencesWIN::codePointsTypedAtAFullLimit()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    PreferencesWIN* w = reopen();
    TextArea* f = w->ExtendedField2();
    // Selects the default quit message, so the typed start replaces it.
    f->setSelection(0, f->textLength());
    QTest::keyClicks(f, start);
    EditCases::typeCodePoints(f, typed);
    QCOMPARE(Preferences::quitmsg, kept);
}

void TestPreferencesWIN::undoInTheQuitMessage_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("keys") << int(EditCases::Undo::Keys);
    QTest::newRow("Edit menu") << int(EditCases::Undo::Menu);
}

// Ctrl+Z, Ctrl+Shift+Z and Edit > Undo act in the quit message: a paste kept
// whole and one kept in part at the limit are each one step to undo.
void TestPreferencesWIN::undoInTheQuitMessage()
{
    QFETCH(int, way);
    PreferencesWIN* w = reopen();
    // The window is made active, and the field is given focus below, before any key or menu is
    // used.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    TextArea* f = w->ExtendedField2();
    f->setFocus();
    f->setSelection(0, f->textLength());
    // Pastes 60 letters over the selected default text.
    EditCases::paste(f, QString(60, QLatin1Char('q')));
    // Only 3 of the 5 letters fit: 60 + 3 reaches the limit of 63, so rstuv is kept as rst.
    EditCases::paste(f, QStringLiteral("rstuv"));
    QCOMPARE(Preferences::quitmsg, QString(60, QLatin1Char('q')) + QStringLiteral("rst"));
    // One undo takes back the whole cut paste, not one letter at a time.
    EditCases::undo(f, EditCases::Undo(way));
    QCOMPARE(Preferences::quitmsg, QString(60, QLatin1Char('q')));
    EditCases::redo(f);
    QCOMPARE(Preferences::quitmsg, QString(60, QLatin1Char('q')) + QStringLiteral("rst"));
    // After this undo, xy is typed, and a single undo then removes both letters.
    EditCases::undo(f, EditCases::Undo(way));
    QTest::keyClicks(f, QStringLiteral("xy"));
    EditCases::undo(f, EditCases::Undo(way));
    QCOMPARE(Preferences::quitmsg, QString(60, QLatin1Char('q')));
    // The last undo reverses the first paste, bringing back the default quit message that the
    // paste replaced.
    EditCases::undo(f, EditCases::Undo(way));
    QCOMPARE(Preferences::quitmsg, QStringLiteral("KAVO IRC Client for Mac OS X"));
}

QTEST_MAIN(TestPreferencesWIN)
#include "tst_preferenceswin.moc"
