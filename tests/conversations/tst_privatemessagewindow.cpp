// The conversation window of a query through the server: typing and sending
// ("/me" and the typed commands, unknown commands refused, long lines cut to
// fit, pastes paced), the transcript's lines, actions and sound, the toolbar,
// the title and closing. Keys go through the real widgets; what goes out is
// read back as exact bytes.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "irc/irctestsocket.h"
#include "irc/sendpacer.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/media.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/editcases.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"
#include "support/tempdir.h"

#include <QDir>
#include <QPointer>
#include <QTest>

namespace {

// Counts the chat sound's plays.
class CountingPlayer : public Sound::Player
{
public:
    void play() override { ++plays; }
    bool isPlaying() const override { return false; }
    static inline int plays = 0;
};

} // namespace

class TestPrivateMessageWindow : public QObject
{
    Q_OBJECT

    TestSupport::TempDir resources;
    std::unique_ptr<FakeDialogs> dialogs;
    QPointer<IRCWindow> owner;
    TestIRCSocket* irc = nullptr;
    QPointer<PrivateMessageWindow> w;

    QString wire() { return QString::fromUtf8(irc->takeWire()); }
    void type(const QString& text)
    {
        w->EditField1()->setFocus();
        w->EditField1()->insertText(text);
    }

private slots:
    void initTestCase()
    {
        // A package whose chat sound is counted instead of played.
        const QString bundle = resources.makeFolder(QStringLiteral("KAVO IRC.app"));
        QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));
        QVERIFY(!resources.writeFile(QStringLiteral("KAVO IRC.app/Contents/Resources/ChatSound.aiff"), "x").isEmpty());
        Files::setBundleFolderOverride(bundle);
        Sound::setOpener([](const QString&) { return std::make_shared<CountingPlayer>(); });
    }
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        irc = new TestIRCSocket(false);
        owner = new IRCWindow(irc);
        irc->readyAs(QStringLiteral("me"));
        irc->ircServer = QStringLiteral("Net1");
        w = owner->GetPMsg(QStringLiteral("bob"));
        w->activateWindow();
        CountingPlayer::plays = 0;
        Keyboard::clearOverride();
    }
    void cleanup()
    {
        Keyboard::clearOverride();
        delete owner.data();
        dialogs.reset();
    }

    void titleAndToolbar()
    {
        QCOMPARE(w->Title(), QString("Message: bob on Net1"));
        QStringList items;
        for (int i = 0; i < w->Toolbar1()->Count(); ++i)
            items << w->Toolbar1()->item(i)->Caption();
        QCOMPARE(items, (QStringList{"Whois", "Send File", ""}));
        w->Toolbar1()->click("Whois");
        QCOMPARE(wire(), QString("WHOIS bob\r\n"));
    }

    void sending_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Return") << "hello" << int(Qt::Key_Return) << false << "PRIVMSG bob :hello\r\n"
                                << "me: hello";
        QTest::newRow("keypad Enter") << "hello" << int(Qt::Key_Enter) << false << "PRIVMSG bob :hello\r\n"
                                      << "me: hello";
        QTest::newRow("Option-Return is a notice") << "psst" << int(Qt::Key_Return) << true << "NOTICE bob :psst\r\n"
                                                   << "me: psst";
        QTest::newRow("blanks kept") << "  a  " << int(Qt::Key_Return) << false << "PRIVMSG bob :  a  \r\n"
                                     << "me:   a  ";
        QTest::newRow("pasted lines, one message each")
            << "one\n\ntwo" << int(Qt::Key_Return) << false << "PRIVMSG bob :one\r\nPRIVMSG bob :two\r\n"
            << "me: one\nme: two";
    }
    void sending()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(bool, option);
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        type(typed);
        Keyboard::setOverride({option, false, false, false});
        QTest::keyClick(w->EditField1(), Qt::Key(key));
        QCOMPARE(wire(), sent);
        QCOMPARE(w->chat()->Text(), shown);
        QCOMPARE(w->EditField1()->Text(), QString());
        // The user's own line: nick in red bold, text in black.
        const auto runs = w->chat()->StyleRuns();
        QCOMPARE(runs[0].color, QColor(0xFF0000));
        QVERIFY(runs[0].bold);
        QCOMPARE(runs[1].color, QColor(Qt::black));
        QCOMPARE(CountingPlayer::plays, 0);
    }

    // A "/" line is read as a room's input line reads it: "/me" is an action
    // to the nick (Option makes no notice of it), the typed commands do what
    // they do there, and no "/" line reaches the nick as chat.
    void typedCommands_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");     // in bob's window
        QTest::addColumn<QString>("elsewhere"); // "nick|text" of another conversation
        const QString action = "PRIVMSG bob :\x01"
                               "ACTION waves\x01\r\n";
        QTest::newRow("/me") << "/me waves" << false << action << "me waves"
                             << "";
        QTest::newRow("/ME with Option") << "/ME waves" << true << action << "me waves"
                                         << "";
        QTest::newRow("/me without text") << "/me  " << false << ""
                                          << ""
                                          << "";
        QTest::newRow("/msg to another nick")
            << "/msg NickServ identify x" << false << "PRIVMSG NickServ :identify x\r\n"
            << ""
            << "NickServ|me: identify x";
        QTest::newRow("/quote") << "/quote WHOIS carol" << false << "WHOIS carol\r\n"
                                << ""
                                << "";
        QTest::newRow("/RAW") << "/RAW MODE me +i" << false << "MODE me +i\r\n"
                              << ""
                              << "";
        QTest::newRow("/join") << "/join lobby" << false << "JOIN #lobby \r\n"
                               << ""
                               << "";
        QTest::newRow("a blank before the slash") << " /ns x" << false << "PRIVMSG bob : /ns x\r\n"
                                                  << "me:  /ns x"
                                                  << "";
        QTest::newRow("chat and commands pasted")
            << "hi\n/me waves\n/quote PING x" << false << "PRIVMSG bob :hi\r\n" + action + "PING x\r\n"
            << "me: hi\nme waves"
            << "";
    }
    void typedCommands()
    {
        QFETCH(QString, typed);
        QFETCH(bool, option);
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        QFETCH(QString, elsewhere);
        type(typed);
        Keyboard::setOverride({option, false, false, false});
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), sent);
        QCOMPARE(w->chat()->Text(), shown);
        QCOMPARE(w->EditField1()->Text(), QString());
        QCOMPARE(dialogs->beeps(), 0);
        QStringList others;
        for (PrivateMessageWindow* other : owner->PMsgs) {
            if (other != w)
                others << other->PrivNick + "|" + other->chat()->Text();
        }
        QCOMPARE(others.join(u'\n'), elsewhere);
    }

    // Any other "/" line reaches nobody: it stays in the field, with a beep
    // and a red line saying so. Nothing of a paste that holds one goes out.
    void unknownCommandsStayInTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("word");
        QTest::newRow("/ns") << "/ns identify secret" << false << "/ns";
        QTest::newRow("/NickServ") << "/NickServ identify secret" << false << "/NickServ";
        QTest::newRow("with Option") << "/ns identify secret" << true << "/ns";
        QTest::newRow("a command word run on") << "/meow" << false << "/meow";
        QTest::newRow("a slash alone") << "/" << false << "/";
        QTest::newRow("inside a paste") << "hello\n/ns identify secret" << false << "/ns";
    }
    void unknownCommandsStayInTheField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, option);
        QFETCH(QString, word);
        type(typed);
        Keyboard::setOverride({option, false, false, false});
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QString());
        QCOMPARE(w->EditField1()->Text(), typed);
        QCOMPARE(dialogs->beeps(), 1);
        QCOMPARE(w->chat()->Text(), "Unknown command: " + word);
        const auto runs = w->chat()->StyleRuns();
        QCOMPARE(runs.last().color, QColor(0xFF0000));
        QVERIFY(runs.last().bold);
    }

    // An action is drawn as in a room: "nick text" as one bold run, red for
    // our own and blue (with the chat sound) for the peer's.
    void actionsLookAsInARoom()
    {
        Preferences::SoundsEnabled = true;
        w->AddEmote("bob", "hugs you", false);
        QCOMPARE(CountingPlayer::plays, 1);
        type("/me hugs back");
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(CountingPlayer::plays, 1);
        Preferences::SoundsEnabled = false;
        QCOMPARE(w->chat()->Text(), QString("bob hugs you\nme hugs back"));
        QStringList looks;
        for (const auto& run : w->chat()->StyleRuns()) {
            if (!run.text.trimmed().isEmpty())
                looks << run.text.trimmed() + (run.bold ? " bold " : " ") + run.color.name();
        }
        QCOMPARE(looks, (QStringList{"bob hugs you bold #0000ff", "me hugs back bold #ff0000"}));
    }

    // A line longer than the server takes goes as several messages (or
    // notices), each fitting with the prefix the server adds, each shown.
    void longLinesAreCutToFit_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("command");
        QTest::newRow("message") << false << "PRIVMSG";
        QTest::newRow("notice") << true << "NOTICE";
    }
    void longLinesAreCutToFit()
    {
        QFETCH(bool, option);
        QFETCH(QString, command);
        FakeClock clock;
        QString text;
        for (int i = 0; text.size() < 1517; ++i)
            text += QString::fromUtf8("wörd%1 ").arg(i);
        text.truncate(1517);
        type(text);
        Keyboard::setOverride({option, false, false, false});
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        // The pieces beyond the first few wait for the allowance.
        clock.advanceMs(10000);
        owner->findChild<SendPacer*>()->drain();
        const QString head = command + " bob :";
        const QStringList lines = wire().split("\r\n");
        QCOMPARE(lines.last(), QString());
        QVERIFY(lines.size() - 1 >= 4);
        QString joined;
        for (const QString& line : lines.first(lines.size() - 1)) {
            QVERIFY2(line.startsWith(head), qPrintable(line));
            // Relayed with our prefix (host at most 63 bytes) and CR LF.
            QVERIFY(1 + 2 + 4 + 63 + 1 + 1 + line.toUtf8().size() + 2 <= 512);
            joined += (joined.isEmpty() ? "" : " ") + line.mid(head.size()); // cut at blanks
        }
        QCOMPARE(joined, text);
        QCOMPARE(w->chat()->Text().count(QLatin1String("me: ")), lines.size() - 1);
        QCOMPARE(w->EditField1()->Text(), QString());
    }

    // The lines of a paste go a few at once, then about one a second, through
    // the connection's one allowance: a channel line typed meanwhile waits its
    // turn. What is still waiting when the window closes is dropped, and the
    // lines of other windows go on.
    void pastesArePacedAndDroppedWithTheWindow()
    {
        FakeClock clock;
        QStringList lines;
        for (int i = 1; i <= 10; ++i)
            lines << QStringLiteral("line %1").arg(i);
        type(lines.join(u'\n'));
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        const int atOnce = wire().count("\r\n");
        QVERIFY(atOnce >= 2 && atOnce < 10);
        QCOMPARE(w->chat()->Text().count(QLatin1String("me: line")), atOnce);

        PrivateMessageWindow* other = owner->GetPMsg(QStringLiteral("carol"));
        other->SendMessage(QStringLiteral("to carol"));
        QCOMPARE(wire(), QString()); // behind bob's lines

        SendPacer* pacer = owner->findChild<SendPacer*>();
        QVERIFY(pacer);
        clock.advanceMs(1000);
        pacer->drain();
        QCOMPARE(wire(), QStringLiteral("PRIVMSG bob :line %1\r\n").arg(atOnce + 1));
        w->close();
        QVERIFY(QTest::qWaitFor([&] { return !w; }, TestSupport::WaitLimitMs));
        clock.advanceMs(1000);
        pacer->drain();
        QCOMPARE(wire(), QString("PRIVMSG carol :to carol\r\n"));
        clock.advanceMs(10000);
        pacer->drain();
        QCOMPARE(wire(), QString());
        QCOMPARE(pacer->pending(), 0);
    }

    // Backspace after an emoji of several code points takes it whole; after
    // a letter with its marks, its last mark.
    void backspaceAfterACharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        for (const auto& c : EditCases::kEmoji)
            QTest::newRow(c.name) << QString::fromUtf16(c.text) << QString();
        const QString marked = QString::fromUtf16(EditCases::kTakenApart[0].text);
        QTest::newRow(EditCases::kTakenApart[0].name) << marked << EditCases::withoutLastCodePoint(marked);
    }
    void backspaceAfterACharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, left);
        type(QStringLiteral("a") + text);
        QTest::keyClick(w->EditField1(), Qt::Key_Backspace);
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QStringLiteral("PRIVMSG bob :a") + left + QStringLiteral("\r\n"));
    }

    // Ctrl+Z takes back the last paste, Ctrl+Shift+Z puts it back.
    void undoInTheTypingField()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->EditField1()->setFocus();
        EditCases::paste(w->EditField1(), QStringLiteral("abc"));
        EditCases::paste(w->EditField1(), QStringLiteral("def"));
        EditCases::undo(w->EditField1(), EditCases::Undo::Keys);
        EditCases::redo(w->EditField1());
        EditCases::undo(w->EditField1(), EditCases::Undo::Keys);
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QStringLiteral("PRIVMSG bob :abc\r\n"));
        // The transcript, only read, keeps no history of its lines.
        QVERIFY(!w->chat()->document()->isUndoRedoEnabled());
    }

    void emptyOrOtherKeysSendNothing()
    {
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QString());
        // The Return went on to the field as a line break.
        QCOMPARE(w->EditField1()->Text(), QString("\n"));
        // Only line breaks: nothing goes out and nothing is left behind.
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QString());
        QCOMPARE(w->EditField1()->Text(), QString());
        QTest::keyClicks(w->EditField1(), "ab");
        QCOMPARE(wire(), QString());
        QCOMPARE(w->EditField1()->Text(), QString("ab"));
    }

    void lineKeptWhileTheConnectionIsDown()
    {
        irc->Connected = false;
        type("lost?");
        QTest::keyClick(w->EditField1(), Qt::Key_Return);
        QCOMPARE(wire(), QString());
        QCOMPARE(w->chat()->Text(), QString());
        QCOMPARE(w->EditField1()->Text(), QString("lost?"));
        QCOMPARE(dialogs->beeps(), 1);
    }

    void typingIntoTheTranscript()
    {
        type("ab");
        w->EditField1()->setSelection(1, 0);
        w->chat()->setFocus();
        QTest::keyClick(w->chat(), Qt::Key_X);
        QCOMPARE(w->EditField1()->Text(), QString("axb"));
        QVERIFY(w->EditField1()->hasFocus() || QApplication::focusWidget() == nullptr);
        // An arrow key stays with the transcript; Return becomes a line break.
        QTest::keyClick(w->chat(), Qt::Key_Down);
        QCOMPARE(w->EditField1()->Text(), QString("axb"));
        QTest::keyClick(w->chat(), Qt::Key_Return);
        QCOMPARE(w->EditField1()->Text(), QString("ax\nb"));
        QCOMPARE(wire(), QString());
    }

    void peerLinesAndSound()
    {
        Preferences::SoundsEnabled = true;
        w->AddChat("bob", "see http://x.test now", false);
        QCOMPARE(CountingPlayer::plays, 1);
        const auto runs = w->chat()->StyleRuns();
        QCOMPARE(runs[0].text, QString("bob: "));
        QCOMPARE(runs[0].color, QColor(0x0000FF));
        // Web links in the text are marked.
        QVERIFY(std::any_of(runs.begin(), runs.end(),
                            [](const auto& r) { return r.text == "http://x.test" && r.underline; }));
        w->SendMessage("mine");
        QCOMPARE(CountingPlayer::plays, 1);
        QCOMPARE(wire(), QString("PRIVMSG bob :mine\r\n"));
        Preferences::SoundsEnabled = false;
        w->AddChat("bob", "quiet", false);
        QCOMPARE(CountingPlayer::plays, 1);
    }

    void closingLeavesTheOwnersList()
    {
        // File > Close while the window is in front.
        Menus::instance().dispatch(QStringLiteral("FileClose"), w);
        QVERIFY(owner->PMsgs.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !w; }, TestSupport::WaitLimitMs));
    }
};

QTEST_MAIN(TestPrivateMessageWindow)
#include "tst_privatemessagewindow.moc"
