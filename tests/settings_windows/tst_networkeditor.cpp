/*
 * Qt Test cases for the network editor sheet always open it as a user would, from the networks
 * window's New or Edit button. Before each test init sets up three networks, One, Two and Three,
 * in a temporary home, and cleanup closes every window between tests. The tests type, paste and
 * click in the sheet's fields. They then check when OK is enabled, which typed characters are
 * refused with a beep, which fields each check box enables, and what OK writes into the record and
 * the list row. They also check port parsing, the field length limit for characters of several
 * code units, and how the channels box scrolls. FakeDialogs counts the beeps and alerts that
 * happen while it exists.
 */
#include "chat/stripedlistbox.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "settings_windows/bookmarkswin.h"
#include "settings_windows/networkeditor.h"
#include "support/fakedialogs.h"
#include "support/fieldink.h"
#include "support/tempdir.h"
#include "support/textcases.h"
#include "windowtesthelpers.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

using namespace SettingsTest;

// Each slot starts from the three networks set by init and finds no window left open by an earlier
// test.
class TestNetworkEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newShowsAnUntitledNetwork();
    void okFollowsNameAddressAndPort_data();
    void okFollowsNameAddressAndPort();
    void typedBlanksAreRefused_data();
    void typedBlanksAreRefused();
    void identityAndNickServBoxesEnableTheirFields();
    void openingLoadsTheRecord();
    void untickedBoxesKeepTheirValues();
    void okRewritesTheSelectedRow();
    void portTexts_data();
    void portTexts();
    void storedValuesBeyondTheLimitSurvive();
    void limitKeepsCharactersWhole_data();
    void limitKeepsCharactersWhole();
    void channelsShowWholeLines_data();
    void channelsShowWholeLines();

private:
    // Opens the editor from the networks window: on the selected row, or on a
    // new network when row is -1.
    static NetworkEditor* edit(int row);
    // Reaches the current networks window, opening it when none is open, as edit() does.
    static StripedListbox* list() { return BookmarksWIN::instance()->ListBox1(); }

    // The settings file is written in a home folder of the test's own.
    TestSupport::TempDir home;
};

void TestNetworkEditor::initTestCase()
{
    useHome(home.path());
}

void TestNetworkEditor::init()
{
    // Every test starts from these three records, so row 0 is One and row 1 is Two.
    setNetworks({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
}

void TestNetworkEditor::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    // Flushes the deletions scheduled by the closes before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

NetworkEditor* TestNetworkEditor::edit(int row)
{
    BookmarksWIN* w = BookmarksWIN::instance();
    if (row < 0) {
        w->Toolbar1()->click(QStringLiteral("New"));
    } else {
        // Selects the row directly, with no click, and then uses the toolbar so the sheet opens
        // exactly as it does for a user.
        w->ListBox1()->setListIndex(row);
        w->Toolbar1()->click(QStringLiteral("Edit"));
    }
    // Returns null when no editor opened, for example when the button was disabled.
    return openEditor();
}

void TestNetworkEditor::newShowsAnUntitledNetwork()
{
    NetworkEditor* e = edit(-1);
    QVERIFY(e);
    // A new sheet has no record behind it until OK is pressed.
    QVERIFY(!e->myNetwork);
    QCOMPARE(e->EditField1()->Text(), QStringLiteral("Untitled Network"));
    QCOMPARE(e->EditField2()->Text(), QString());
    QCOMPARE(e->ComboBox1()->Text(), QStringLiteral("6667"));
    QCOMPARE(e->PopupMenu1()->Text(), QStringLiteral("UTF-8"));
    QVERIFY(!e->PopupMenu1()->isEnabled());
    for (CheckBox* box : {e->CheckBox1(), e->IDNickServCheckbox(), e->CheckBox3(), e->CheckBox4()})
        QVERIFY2(!box->Value(), qPrintable(box->text()));
    for (TextField* f : {e->EditField4(), e->EditField5(), e->NickServPassword()}) {
        QVERIFY(!f->isEnabled());
        QVERIFY(f->Text().isEmpty());
    }
    for (Label* l : {e->StaticText6(), e->StaticText7(), e->StaticText8()})
        QVERIFY(l->isEnabled());
    // OK stays disabled while the address is empty; typing a single key into it is enough to
    // enable OK.
    QVERIFY(!e->OKButton()->isEnabled());
    QTest::keyClick(e->EditField2(), Qt::Key_A);
    QVERIFY(e->OKButton()->isEnabled());
}

void TestNetworkEditor::okFollowsNameAddressAndPort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("all filled") << "Net"
                                << "irc.example"
                                << "6667" << true;
    QTest::newRow("no name") << ""
                             << "irc.example"
                             << "6667" << false;
    QTest::newRow("no address") << "Net"
                                << ""
                                << "6667" << false;
    QTest::newRow("no port") << "Net"
                             << "irc.example"
                             << "" << false;
    // Only emptiness is checked, so a name made of blanks still enables OK.
    QTest::newRow("blank name counts") << "   "
                                       << "irc.example"
                                       << "6667" << true;
    // The port text is not checked while typing; portTexts shows that a port which is not a number
    // is refused only when OK is pressed.
    QTest::newRow("port not a number") << "Net"
                                       << "irc.example"
                                       << "abc" << true;
}

void TestNetworkEditor::okFollowsNameAddressAndPort()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(bool, enabled);
    NetworkEditor* e = edit(0);
    QVERIFY(e->OKButton()->isEnabled());
    // Through the user's editing paths: select and type (or delete).
    const auto retype = [](QLineEdit* f, const QString& text) {
        f->selectAll();
        // Empty text is erased with Backspace on the selection; other text replaces the selection
        // through insert.
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
        else
            f->insert(text);
    };
    retype(e->EditField1(), name);
    retype(e->EditField2(), address);
    // The port is edited in the combo box's own line edit.
    retype(e->ComboBox1()->lineEdit(), port);
    QCOMPARE(e->OKButton()->isEnabled(), enabled);
}

void TestNetworkEditor::typedBlanksAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("refused");
    // Address, channels and nickname refuse a typed blank with a beep, while name, real name and
    // password take it.
    QTest::newRow("address") << "EditField2" << true;
    QTest::newRow("channels") << "EditField3" << true;
    QTest::newRow("nickname") << "EditField4" << true;
    QTest::newRow("name") << "EditField1" << false;
    QTest::newRow("real name") << "EditField5" << false;
    QTest::newRow("password") << "NickServPassword" << false;
}

void TestNetworkEditor::typedBlanksAreRefused()
{
    QFETCH(QString, field);
    QFETCH(bool, refused);
    FakeDialogs dialogs;
    NetworkEditor* e = edit(-1);
    // Ticking both boxes enables the nickname, real name and password fields, so every row can
    // type into an enabled field.
    e->CheckBox1()->setValue(true);
    e->IDNickServCheckbox()->setValue(true);
    QWidget* w = e->findControl(field);
    QVERIFY(w && w->isEnabled());
    const auto text = [w]() -> QString {
        // Every field here is a QLineEdit except the channels box, which is a TextArea.
        if (auto* f = qobject_cast<QLineEdit*>(w))
            return f->text();
        return static_cast<TextArea*>(w)->Text();
    };
    const QString before = text();
    QTest::keyClicks(w, QStringLiteral("a b"));
    // Typing "a b" into a refusing field leaves "ab" and causes one beep, for the one blank.
    QCOMPARE(text(), before + (refused ? QStringLiteral("ab") : QStringLiteral("a b")));
    QCOMPARE(dialogs.beeps(), refused ? 1 : 0);

    // Pasted text keeps its blanks everywhere.
    QGuiApplication::clipboard()->setText(QStringLiteral("#x #y"));
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    // The paste goes after whatever the field already held, so only the end of the text is
    // checked.
    QVERIFY2(text().endsWith(QStringLiteral("#x #y")), qPrintable(text()));
}

// A click on the box itself: a check box's widget may be wider than its
// caption, and a click beside the caption ticks nothing.
static void clickBox(QWidget* box)
{
    // x = 8 falls on the box itself, near the left edge of the widget.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void TestNetworkEditor::identityAndNickServBoxesEnableTheirFields()
{
    NetworkEditor* e = edit(0);
    const QList<QWidget*> identity{e->StaticText6(), e->StaticText7(), e->EditField4(), e->EditField5()};
    const QList<QWidget*> nickServ{e->StaticText8(), e->NickServPassword()};
    // Each box's first click enables its fields and its second click disables them again.
    clickBox(e->CheckBox1());
    for (QWidget* w : identity)
        QVERIFY(w->isEnabled());
    clickBox(e->CheckBox1());
    for (QWidget* w : identity)
        QVERIFY(!w->isEnabled());
    clickBox(e->IDNickServCheckbox());
    for (QWidget* w : nickServ)
        QVERIFY(w->isEnabled());
    clickBox(e->IDNickServCheckbox());
    for (QWidget* w : nickServ)
        QVERIFY(!w->isEnabled());
}

void TestNetworkEditor::openingLoadsTheRecord()
{
    // Every value the sheet shows is set on Two, so each field can be checked against the record
    // after opening.
    IRCNetwork& n = *Preferences::Networks.at(1);
    n.port = 6697;
    n.joinchannels = QStringLiteral("#one\n#two");
    n.useDiffIdent = true;
    n.diffIRCNick = QStringLiteral("othernick");
    n.diffIRCName = QStringLiteral("Other Name");
    n.identWithNickServ = true;
    n.nickServPass = QStringLiteral("s3cret");
    n.ssl = true;
    n.autoConnect = true;
    NetworkEditor* e = edit(1);
    QCOMPARE(e->EditField1()->Text(), n.name);
    QCOMPARE(e->EditField2()->Text(), n.address);
    QCOMPARE(e->ComboBox1()->Text(), QStringLiteral("6697"));
    QCOMPARE(e->EditField3()->Text(), n.joinchannels);
    QVERIFY(e->CheckBox1()->Value());
    QCOMPARE(e->EditField4()->Text(), n.diffIRCNick);
    QCOMPARE(e->EditField5()->Text(), n.diffIRCName);
    // With the identity box ticked, its fields and their labels come up enabled.
    QVERIFY(e->EditField4()->isEnabled() && e->StaticText6()->isEnabled());
    QVERIFY(e->IDNickServCheckbox()->Value());
    QVERIFY(e->NickServPassword()->isEnabled());
    QCOMPARE(e->NickServPassword()->Text(), n.nickServPass);
    // The password is never on screen.
    QVERIFY(!e->NickServPassword()->displayText().contains(n.nickServPass));
    QVERIFY(e->CheckBox3()->Value());
    QVERIFY(e->CheckBox4()->Value());
    QVERIFY(e->OKButton()->isEnabled());
}

void TestNetworkEditor::untickedBoxesKeepTheirValues()
{
    IRCNetwork& n = *Preferences::Networks.at(0);
    n.useDiffIdent = true;
    n.diffIRCNick = QStringLiteral("keepnick");
    n.diffIRCName = QStringLiteral("Keep Name");
    n.identWithNickServ = true;
    n.nickServPass = QStringLiteral("keeppass");
    NetworkEditor* e = edit(0);
    // These clicks untick the identity and NickServ boxes and tick auto-connect (CheckBox4).
    clickBox(e->CheckBox1());
    clickBox(e->IDNickServCheckbox());
    clickBox(e->CheckBox4());
    QVERIFY(!n.autoConnect); // only OK stores
    // OK stores the cleared flags but leaves the hidden nickname, real name and password in the
    // record.
    QTest::mouseClick(e->OKButton(), Qt::LeftButton);
    QVERIFY(!n.useDiffIdent);
    QVERIFY(!n.identWithNickServ);
    QCOMPARE(n.diffIRCNick, QStringLiteral("keepnick"));
    QCOMPARE(n.diffIRCName, QStringLiteral("Keep Name"));
    QCOMPARE(n.nickServPass, QStringLiteral("keeppass"));
    QVERIFY(n.autoConnect);
}

void TestNetworkEditor::okRewritesTheSelectedRow()
{
    const IRCNetworkRef record = Preferences::Networks.at(1);
    // The sheet shows no field for left and width; OK must leave them exactly as they were.
    record->left = 11;
    record->width = 640;
    NetworkEditor* e = edit(1);
    e->EditField1()->selectAll();
    QTest::keyClicks(e->EditField1(), QStringLiteral("Renamed"));
    e->EditField2()->selectAll();
    QTest::keyClicks(e->EditField2(), QStringLiteral("irc.renamed.example"));
    QTest::keyClicks(e->EditField3(), QStringLiteral("#a"));
    // Return in the channels box starts a new line and does not press OK, which gives "#a\n#b".
    QTest::keyClick(e->EditField3(), Qt::Key_Return);
    QTest::keyClicks(e->EditField3(), QStringLiteral("#b"));
    // Space on the focused OK button presses it, just as a click does.
    QTest::keyClick(e->OKButton(), Qt::Key_Space);
    QVERIFY(!openEditor());
    // The very record the list holds changed in place.
    QCOMPARE(Preferences::Networks.at(1), record);
    QCOMPARE(record->name, QStringLiteral("Renamed"));
    QCOMPARE(record->address, QStringLiteral("irc.renamed.example"));
    QCOMPARE(record->joinchannels, QStringLiteral("#a\n#b"));
    QCOMPARE(record->left, 11);
    QCOMPARE(record->width, 640);
    QCOMPARE(list()->Cell(1, 0), QStringLiteral("Renamed"));
    QCOMPARE(list()->Cell(1, 1), QStringLiteral("irc.renamed.example"));
    // The rows on either side of the edited row must not change.
    QCOMPARE(list()->Cell(0, 0), QStringLiteral("One"));
    QCOMPARE(list()->Cell(2, 0), QStringLiteral("Three"));
    QCOMPARE(Preferences::Networks.size(), 3);
}

void TestNetworkEditor::portTexts_data()
{
    QTest::addColumn<QString>("text");
    // Valid texts store their leading integer in the range 1 to 65535; anything else is refused
    // with a beep and leaves the sheet open.
    QTest::addColumn<qint64>("stored"); // -1: refused, the sheet stays open
    QTest::newRow("chosen row") << "6697" << qint64(6697);
    QTest::newRow("decimal part cut") << "70.9" << qint64(70);
    QTest::newRow("highest") << "65535" << qint64(65535);
    QTest::newRow("leading blank") << " 7000" << qint64(7000);
    QTest::newRow("trailing letters") << "6668x" << qint64(6668);
    QTest::newRow("beyond 16 bits") << "70000" << qint64(-1);
    QTest::newRow("zero") << "0" << qint64(-1);
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("not a number") << "abc" << qint64(-1);
}

void TestNetworkEditor::portTexts()
{
    QFETCH(QString, text);
    QFETCH(qint64, stored);
    FakeDialogs dialogs;
    // Each text is tried on a new network first and then on row 0, with the same FakeDialogs
    // across both.
    for (int row : {-1, 0}) {
        const qint64 before = Preferences::Networks.at(0)->port;
        const qsizetype count = Preferences::Networks.size();
        NetworkEditor* e = edit(row);
        // A new sheet needs an address before OK is enabled; on row 0 this only appends to the
        // existing address.
        QTest::keyClicks(e->EditField2(), QStringLiteral("irc.x"));
        e->ComboBox1()->setText(text);
        QTest::mouseClick(e->OKButton(), Qt::LeftButton);
        // A new network is appended at the end of the list.
        const IRCNetworkRef n = row < 0 ? Preferences::Networks.last() : Preferences::Networks.at(0);
        if (stored >= 0) {
            QVERIFY(!openEditor());
            QCOMPARE(n->port, stored);
            QCOMPARE(dialogs.beeps(), 0);
        } else {
            QCOMPARE(openEditor(), e);
            QCOMPARE(Preferences::Networks.size(), count);
            QCOMPARE(Preferences::Networks.at(0)->port, before);
            // Beeps add up across both passes: one after the new sheet and two after the edit.
            QCOMPARE(dialogs.beeps(), row < 0 ? 1 : 2);
            // Closes the refused sheet so that the next pass opens a fresh one.
            e->close();
        }
    }
}

void TestNetworkEditor::storedValuesBeyondTheLimitSurvive()
{
    // Seventy characters is above the one-line field limit of 63, and a value already stored that
    // long must still load and save unchanged.
    const QString longName(70, QLatin1Char('n'));
    Preferences::Networks.at(0)->name = longName;
    NetworkEditor* e = edit(0);
    QCOMPARE(e->EditField1()->Text(), longName);
    // Typing cannot make it longer; OK keeps it whole.
    QTest::keyClicks(e->EditField1(), QStringLiteral("xyz"));
    QCOMPARE(e->EditField1()->Text(), longName);
    QTest::mouseClick(e->OKButton(), Qt::LeftButton);
    QCOMPARE(Preferences::Networks.at(0)->name, longName);

    // Typing into an empty field stops at the limit.
    e = edit(-1);
    e->EditField2()->clear();
    QTest::keyClicks(e->EditField2(), QString(NetworkEditor::FieldLimit + 5, QLatin1Char('a')));
    // Of FieldLimit + 5 typed characters, only the first FieldLimit are kept.
    QCOMPARE(e->EditField2()->Text().size(), NetworkEditor::FieldLimit);
}

void TestNetworkEditor::limitKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("c");
    // Builds two fields, times two modes, times each character case from
    // TextCases::kHardCharacters.
    for (const char* field : {"name", "real name"}) {
        for (const bool stored : {false, true}) {
            for (const auto& [name, c, lead] : TextCases::kHardCharacters)
                QTest::addRow("%s, %s, %s", field, stored ? "after a stored value" : "pasted", name)
                    << QString::fromLatin1(field) << stored << lead << c;
        }
    }
}

// The one-line fields take 63 characters: pasted at the limit, or after a
// stored value, an emoji, one with a skin tone, a ZWJ family or a letter with
// its marks is kept whole and the next left out whole; OK stores that, and
// the settings file keeps it as UTF-8.
void TestNetworkEditor::limitKeepsCharactersWhole()
{
    QFETCH(QString, field);
    QFETCH(bool, stored);
    QFETCH(QString, lead);
    QFETCH(QString, c);
    const bool name = field == QLatin1String("name");
    IRCNetwork& n = *Preferences::Networks.at(0);
    const QString before = TextCases::lettersThen(61, lead) + c;
    // The real name field is enabled only when useDiffIdent is set; for the name case it stays
    // off.
    n.useDiffIdent = !name;
    (name ? n.name : n.diffIRCName) = stored ? before : QString();
    NetworkEditor* e = edit(0);
    TextField* f = name ? e->EditField1() : e->EditField5();
    QString pasted = c + c;
    QString expected = before + c;
    // In the stored mode the field already holds before and the pasted c + c is cut to a single c;
    // in the pasted mode the field is cleared and the trailing second c is left out.
    if (!stored) {
        f->clear();
        pasted = TextCases::lettersThen(62, lead) + c + c;
        expected = TextCases::lettersThen(62, lead) + c;
    }
    // Moves the cursor to the end without selecting, so the paste adds to the text and replaces
    // nothing.
    f->end(false);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keySequence(f, QKeySequence::Paste);
    QCOMPARE(f->Text(), expected);
    QTest::mouseClick(e->OKButton(), Qt::LeftButton);
    QCOMPARE(name ? n.name : n.diffIRCName, expected);

    Preferences::SavePreferences();
    QFile file(Preferences::SettingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = expected.toUtf8();
    // In the file, the stored string is found as a single byte holding its UTF-8 length, followed
    // by its UTF-8 bytes.
    QVERIFY(file.readAll().contains(char(bytes.size()) + bytes));
}

void TestNetworkEditor::channelsShowWholeLines_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("shown");
    // The box is a few lines tall: as many whole lines as fit.
    QTest::newRow("Noto Sans 12px") << QStringLiteral("Noto Sans 12px") << 4;
    QTest::newRow("DejaVu Sans 12px") << QStringLiteral("DejaVu Sans 12px") << 5;
}

// Typed one a line, more channels than the box holds: the box shows the last
// ones whole, the one being typed at the bottom.
void TestNetworkEditor::channelsShowWholeLines()
{
    QFETCH(QString, font);
    QFETCH(int, shown);

    NetworkEditor* e = edit(0);
    QVERIFY(e);
    TextArea* channels = e->EditField3();
    channels->setFont(FieldInk::fontFor(font, channels->font()));
    e->activateWindow();
    // The sheet has to be exposed so that the layout and the scrolling of the box are real when
    // the lines are checked.
    QVERIFY(QTest::qWaitForWindowExposed(e));
    channels->setFocus(Qt::OtherFocusReason);
    channels->setSelection(0, channels->textLength());
    // Deletes whatever channels the record already had, so the box holds only the lines typed
    // below.
    QTest::keyClick(channels, Qt::Key_Delete);
    for (int i = 0; i < 8; ++i) {
        if (i)
            QTest::keyClick(channels, Qt::Key_Return);
        // Eight lines, from "#glyphb" up to "#glyphbbbbbbbb", with Return between them, so seven
        // newlines in total.
        QTest::keyClicks(channels, QStringLiteral("#glyph%1").arg(QString(i + 1, QLatin1Char('b'))));
    }
    QCOMPARE(channels->Text().count(QLatin1Char('\n')), 7);
    // Passes the box, the expected number of lines and a name made from the font to
    // FieldInk::verifyWholeLines.
    FieldInk::verifyWholeLines(channels, shown, QStringLiteral("channels_") + font);
}

QTEST_MAIN(TestNetworkEditor)
#include "tst_networkeditor.moc"
