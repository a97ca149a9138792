// What a finished line in the chat input line or the console command line
// does: the exact lines sent and the exact echo, typed commands (their words
// in any case), lines that look like commands but are none, pasted lines paced
// against the server's flood limit, long lines cut to fit, and lines that
// cannot go out.

#include "chatwindowfixture.h"
#include "conversations/privatemessagewindow.h"
#include "irc/sendpacer.h"
#include "platform/controls.h"
#include "platform/keyboard.h"
#include "support/editcases.h"
#include "support/fakeclock.h"

#include <QMenu>
#include <QtTest>

// Checks what a finished line in the room's input line or the console line does. Each test builds
// a ChatWindowFixture, joins rooms, and sets the field's text or types keys. For the input line,
// typeLine presses Return with Alt held or not, and the test then reads the socket's wire, the
// room transcript, the field's text and the fake dialogs' beeps. relayedTexts splits the wire into
// lines and checks that each one fits once relayed, which is how cut lines are judged. The pacing
// test moves a FakeClock forward and drains the window's SendPacer by hand, and the editing tests
// drive real key events through the table cases from EditCases.
class TestIRCWindowInput : public QObject
{
    Q_OBJECT

    // Types text into the chat input line and presses Return there.
    static void typeLine(ChatWindowFixture& f, const QString& text, bool option = false)
    {
        ExtendedField* input = f.window->EditField1();
        input->setText(text);
        // The override makes the window see Alt (the option key) as held or not while Return is
        // handled; it is cleared straight after, so later keys in the same test are not read as
        // option presses.
        Keyboard::setOverride({.option = option});
        QTest::keyClick(input, Qt::Key_Return);
        Keyboard::clearOverride();
    }

    // The texts of the lines written, each of which begins with head and fits
    // in 512 bytes as the server relays it (our prefix with a host of at most
    // 63 bytes, CR LF); empty when one does not, or the last line is cut.
    static QStringList relayedTexts(const QByteArray& wire, const QByteArray& head)
    {
        // A wire that does not end in CR LF has a cut or partial last line, so an empty list is
        // returned and the caller's size check fails.
        if (!wire.endsWith("\r\n"))
            return {};
        QStringList texts;
        // Dropping only the final CR LF keeps split from yielding an empty last piece; every
        // earlier piece still ends in '\r', which is stripped on the next line.
        for (const QByteArray& line : wire.chopped(2).split('\n')) {
            const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
            // The fixed terms sum to 72, so a bare line of 438 bytes gives 72 + 438 + 2 = 512 and
            // passes, while 439 bytes gives 513 and the whole result becomes empty.
            if (!bare.startsWith(head) || 1 + 2 + 4 + 63 + 1 + 1 + bare.size() + 2 > 512)
                return {};
            // Only the text after head is kept, decoded as UTF-8, so callers can join the pieces
            // and compare them with what was typed.
            texts << QString::fromUtf8(bare.mid(head.size()));
        }
        return texts;
    }

private slots:
    void typedLines_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("echo"); // what the room's transcript gains

        // The CTCP delimiter byte that wraps every ACTION line expected below.
        const QByteArray ctcp = "\x01";
        QTest::newRow("chat") << "hello" << false << QByteArray("PRIVMSG #a :hello\r\n") << "me: hello";
        QTest::newRow("/me") << "/me waves" << false << "PRIVMSG #a :" + ctcp + "ACTION waves" + ctcp + "\r\n"
                             << "me waves";
        // With Alt the whole line goes out as an action verbatim, so the "/me" stays inside the
        // action text and in the echo.
        QTest::newRow("/me with Alt") << "/me waves" << true
                                      << "PRIVMSG #a :" + ctcp + "ACTION /me waves" + ctcp + "\r\n"
                                      << "me /me waves";
        QTest::newRow("chat with Alt") << "hello" << true << "PRIVMSG #a :" + ctcp + "ACTION hello" + ctcp + "\r\n"
                                       << "me hello";
        // "/me" with no text sends nothing and echoes nothing.
        QTest::newRow("/me without text") << "/me" << false << QByteArray() << "";
        QTest::newRow("/ME in capitals") << "/ME waves" << false
                                         << "PRIVMSG #a :" + ctcp + "ACTION waves" + ctcp + "\r\n"
                                         << "me waves";
        QTest::newRow("/Me mixed case") << "/Me waves" << false
                                        << "PRIVMSG #a :" + ctcp + "ACTION waves" + ctcp + "\r\n"
                                        << "me waves";
        // A leading blank means the line is not a command: it goes out as chat with the blank
        // kept, so the echo has two blanks after "me:".
        QTest::newRow("not a command") << " /part" << false << QByteArray("PRIVMSG #a : /part\r\n") << "me:  /part";
        QTest::newRow("/quote") << "/quote PRIVMSG #a :hi" << false << QByteArray("PRIVMSG #a :hi\r\n") << "";
        QTest::newRow("/raw") << "/raw PRIVMSG #a :hi" << false << QByteArray("PRIVMSG #a :hi\r\n") << "";
        // Only the one blank after the command word is taken off, so the raw line itself begins
        // with the second blank.
        QTest::newRow("/quote keeps blanks") << "/quote  x" << false << QByteArray(" x\r\n") << "";
        // Only the command word is matched without regard to case; the rest is sent as typed.
        QTest::newRow("command word in capitals") << "/QUOTE x" << false << QByteArray("x\r\n") << "";
        QTest::newRow("/quote without a line") << "/quote" << false << QByteArray() << "";
        // Each expected JOIN line ends in a blank before CR LF, whatever the case of "/join".
        QTest::newRow("/Join mixed case") << "/Join chat" << false << QByteArray("JOIN #chat \r\n") << "";
        QTest::newRow("/join without blank") << "/join" << false << QByteArray() << "";
        QTest::newRow("/MSG in capitals") << "/MSG bob hi" << false << QByteArray("PRIVMSG bob :hi\r\n") << "";
        QTest::newRow("command with Alt is a command") << "/raw x" << true << QByteArray("x\r\n") << "";
        QTest::newRow("/join adds #") << "/join chat" << false << QByteArray("JOIN #chat \r\n") << "";
        QTest::newRow("/join keeps #") << "/join #chat" << false << QByteArray("JOIN #chat \r\n") << "";
        QTest::newRow("/join trims") << "/join   chat  " << false << QByteArray("JOIN #chat \r\n") << "";
        QTest::newRow("/join +") << "/join +modeless" << false << QByteArray("JOIN +modeless \r\n") << "";
        QTest::newRow("/join !") << "/join !safe" << false << QByteArray("JOIN !safe \r\n") << "";
        QTest::newRow("/join &") << "/join &local" << false << QByteArray("JOIN &local \r\n") << "";
        // A leading '-' is not taken as a room prefix, so '#' is added, while '+', '!' and '&' are
        // kept as they are.
        QTest::newRow("/join hyphen") << "/join -x" << false << QByteArray("JOIN #-x \r\n") << "";
        // "#A" names the joined room "#a" under a comparison that ignores case, so no JOIN goes
        // out.
        QTest::newRow("/join existing room") << "/join #A" << false << QByteArray() << "";
        QTest::newRow("/join nothing") << "/join   " << false << QByteArray() << "";
        // Blanks around the nick and at the end are dropped, while the blank inside the text is
        // kept.
        QTest::newRow("/msg") << "/msg  bob   hi there  " << false << QByteArray("PRIVMSG bob :hi there\r\n") << "";
        // The text is what follows the nick, so the second "al" inside the message survives.
        QTest::newRow("/msg nick repeated")
            << "/msg al hallo al" << false << QByteArray("PRIVMSG al :hallo al\r\n") << "";
        QTest::newRow("/msg without text") << "/msg bob" << false << QByteArray() << "";
        QTest::newRow("/msg without nick") << "/msg   " << false << QByteArray() << "";
        // Empty and blank-only lines of a paste are skipped; each remaining line becomes its own
        // PRIVMSG and its own echo line.
        QTest::newRow("lines of a paste") << "one\ntwo\n\n  \nthree" << false
                                          << QByteArray("PRIVMSG #a :one\r\nPRIVMSG #a :two\r\nPRIVMSG #a :three\r\n")
                                          << "me: one\nme: two\nme: three";
        // A command inside a paste runs as a command: the JOIN is sent between the chat lines and
        // adds no echo.
        QTest::newRow("a command inside a paste")
            << "one\n/join #b\n/me two" << false
            << "PRIVMSG #a :one\r\nJOIN #b \r\nPRIVMSG #a :" + ctcp + "ACTION two" + ctcp + "\r\n"
            << "me: one\nme two";
    }
    void typedLines()
    {
        QFETCH(QString, typed);
        QFETCH(bool, option);
        QFETCH(QByteArray, wire);
        QFETCH(QString, echo);
        ChatWindowFixture f;
        f.join("#a");
        const QString before = f.transcript("#a");
        typeLine(f, typed, option);
        QCOMPARE(f.sock->wire, wire);
        // Only what the transcript gained after the join is compared with the expected echo.
        QString gained = f.transcript("#a").mid(before.size());
        // The gained text may start with the line break that separates it from the earlier
        // content; it is removed so that the echo compares exactly.
        if (gained.startsWith(u'\n'))
            gained.remove(0, 1);
        QCOMPARE(gained, echo);
        QCOMPARE(f.window->EditField1()->Text(), QString()); // never a line break left behind
        // No dialog of any kind was raised, which also means no beep.
        QVERIFY(f.dialogs.calls().isEmpty());
    }

    // A line that begins with "/" and is no command is never sent: not as
    // chat, not with Alt, not inside a paste (nothing of the paste goes).
    void unknownCommandsStayInTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("word");
        QTest::newRow("/ns") << "/ns identify secret" << false << "/ns";
        QTest::newRow("/nickserv") << "/nickserv identify secret" << false << "/nickserv";
        QTest::newRow("/part") << "/part" << false << "/part";
        QTest::newRow("/nick") << "/nick someone" << false << "/nick";
        QTest::newRow("with Alt") << "/ns identify secret" << true << "/ns";
        // "/meow" starts with the letters of "/me" but has no blank after them, so it counts as
        // unknown and not as an action.
        QTest::newRow("a command word run on") << "/meow" << false << "/meow";
        QTest::newRow("a slash alone") << "/" << false << "/";
        // One unknown line keeps the whole paste from going out, including the "hello" before it.
        QTest::newRow("inside a paste") << "hello\n/ns identify secret\nbye" << false << "/ns";
    }
    void unknownCommandsStayInTheField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, option);
        QFETCH(QString, word);
        ChatWindowFixture f;
        f.join("#a");
        const QString before = f.transcript("#a");
        typeLine(f, typed, option);
        QCOMPARE(f.sock->wire, QByteArray());
        // The field keeps the text exactly as typed, so it can be corrected and sent again.
        QCOMPARE(f.window->EditField1()->Text(), typed);
        QCOMPARE(f.dialogs.beeps(), 1);
        // The transcript gains one notice naming only the unknown command word, not the rest of
        // the line.
        QCOMPARE(f.transcript("#a").mid(before.size()).trimmed(), "Unknown command: " + word);
        const auto runs = f.view("#a")->StyleRuns();
        // That notice is the last style run, and it is drawn in red.
        QCOMPARE(runs.last().color, QColor(QRgb(0xFF0000)));
    }

    void ownLinesAreRedAndNoteTheTime()
    {
        ChatWindowFixture f;
        f.join("#a", "me bob");
        typeLine(f, "hi");
        const auto runs = f.view("#a")->StyleRuns();
        QVERIFY(!runs.isEmpty());
        // The own nick prefix is a separate run, red and bold, while the text after it stays
        // black.
        QCOMPARE(runs.first().text, QString("me: "));
        QCOMPARE(runs.first().color, QColor(QRgb(0xFF0000)));
        QVERIFY(runs.first().bold);
        QCOMPARE(runs.last().text, QString("hi"));
        QCOMPARE(runs.last().color, QColor(QRgb(0x000000)));
        // Sending updates the last-message time of our own member row only; bob's stays "Never".
        QVERIFY(f.room("#a")->findMember("me")->lastmsg != QLatin1String("Never"));
        QCOMPARE(f.room("#a")->findMember("bob")->lastmsg, QString("Never"));
    }

    void msgOpensTheConversation()
    {
        ChatWindowFixture f;
        f.join("#a");
        // "/msg" with a nick and no text opens the conversation window but sends nothing.
        typeLine(f, "/msg bob");
        QVERIFY(f.window->FindPMsg("bob"));
        QVERIFY(f.sock->wire.isEmpty());
        typeLine(f, "/msg bob hi");
        QCOMPARE(f.sock->wire, QByteArray("PRIVMSG bob :hi\r\n"));
        // The second "/msg" to bob reuses the window opened by the first, so there is still
        // exactly one.
        QCOMPARE(f.window->PMsgs.size(), 1);
    }

    // "/msg" goes through the same cutting as every typed line: a text too
    // long for one line arrives in pieces, each shown in the conversation.
    void msgWithALongTextIsCutToFit()
    {
        ChatWindowFixture f;
        f.join("#a");
        QString letters;
        // There are 700 letters cycling a to z with no blank, so any cut has to fall inside the
        // run of letters.
        for (int i = 0; i < 700; ++i)
            letters += QChar(u'a' + i % 26);
        typeLine(f, "/msg bob " + letters);
        const QStringList texts = relayedTexts(f.sock->wire, "PRIVMSG bob :");
        // An empty list would mean a piece did not fit, so at least two entries proves both that
        // the text was cut and that every piece fits.
        QVERIFY(texts.size() >= 2);
        // Joining with nothing between must give back the letters, so no letter is lost or
        // repeated at the cuts.
        QCOMPARE(texts.join(QString()), letters);
        PrivateMessageWindow* w = f.window->FindPMsg("bob");
        QVERIFY(w);
        // The conversation shows one own line per piece sent.
        QCOMPARE(w->chat()->Text().count(QLatin1String("me: ")), texts.size());
    }

    void joinShowsAnExistingRoom()
    {
        ChatWindowFixture f;
        f.join("#a");
        f.join("#b");
        QCOMPARE(f.window->Visibleroom, QString("#b"));
        typeLine(f, "/join #a");
        QCOMPARE(f.window->Visibleroom, QString("#a"));
        // Showing the room already joined sends no JOIN.
        QVERIFY(f.sock->wire.isEmpty());
    }

    void returnInABlankLineSendsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        // A line made only of line breaks counts as blank, and the field is still emptied.
        QTest::newRow("line breaks") << "\n\n";
    }
    void returnInABlankLineSendsNothing()
    {
        QFETCH(QString, typed);
        ChatWindowFixture f;
        f.join("#a");
        const QString before = f.transcript("#a");
        typeLine(f, typed);
        QVERIFY(f.sock->wire.isEmpty());
        QCOMPARE(f.transcript("#a"), before);
        QCOMPARE(f.window->EditField1()->Text(), QString());
    }

    void aLineThatCannotGoOutIsKept()
    {
        ChatWindowFixture f;
        f.join("#a");
        const QString before = f.transcript("#a");
        // With the socket marked as not connected, the line cannot be written.
        f.sock->Connected = false;
        typeLine(f, "hello");
        QVERIFY(f.sock->wire.isEmpty());
        QCOMPARE(f.transcript("#a"), before); // not echoed as sent
        QCOMPARE(f.window->EditField1()->Text(), QString("hello"));
        // The single beep is the only sign that the line was not sent.
        QCOMPARE(f.dialogs.beeps(), 1);
    }

    void longLinesAreCutToFit()
    {
        ChatWindowFixture f;
        f.join("#a");
        QString text;
        for (int i = 0; i < 120; ++i)
            text += QString::fromUtf8("wörd%1 ").arg(i);
        typeLine(f, text);
        const QStringList texts = relayedTexts(f.sock->wire, "PRIVMSG #a :");
        QVERIFY(texts.size() >= 2);
        // Cut at blanks, which go with the cuts.
        QCOMPARE(texts.join(u' '), text);
        // Each piece is echoed as its own line.
        QCOMPARE(f.transcript("#a").count(QLatin1String("me: ")), texts.size());
    }

    void pastesArePacedAndDroppedWithTheWindow()
    {
        // The fake clock lets the test move time forward by set amounts instead of waiting.
        FakeClock clock;
        ChatWindowFixture f;
        f.join("#a");
        QStringList lines;
        for (int i = 1; i <= 8; ++i)
            lines << QStringLiteral("line %1").arg(i);
        typeLine(f, lines.join(u'\n'));
        // A few at once...
        const int atOnce = f.sock->wire.count('\n');
        // At least two but not all eight leave at once; the rest wait in the pacer.
        QVERIFY(atOnce >= 2 && atOnce < 8);
        // Only lines that were actually sent are echoed, one per line.
        QCOMPARE(f.transcript("#a").count(QLatin1String("me: line")), atOnce);
        // ...then about one a second, in order.
        SendPacer* pacer = f.window->findChild<SendPacer*>();
        QVERIFY(pacer);
        // After one second and a drain, exactly one more line leaves, and it is the next one in
        // paste order.
        clock.advanceMs(1000);
        pacer->drain();
        QCOMPARE(f.sock->wire.count('\n'), atOnce + 1);
        QVERIFY(f.sock->wire.endsWith(QStringLiteral("PRIVMSG #a :line %1\r\n").arg(atOnce + 1).toUtf8()));
        // The connection drops: nothing more goes out or is echoed.
        f.sock->Connected = false;
        clock.advanceMs(5000);
        pacer->drain();
        // With the connection gone, five more seconds send nothing, and the queue is emptied
        // rather than kept for later.
        QCOMPARE(f.sock->wire.count('\n'), atOnce + 1);
        QCOMPARE(pacer->pending(), 0);
    }

    void consoleLineTakesOnlyCommands_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("said"); // what the console's transcript gains
        QTest::newRow("/quote") << "/quote PING x" << QByteArray("PING x\r\n") << true << "";
        QTest::newRow("/raw") << "/raw PING x" << QByteArray("PING x\r\n") << true << "";
        QTest::newRow("/RAW") << "/RAW PING x" << QByteArray("PING x\r\n") << true << "";
        QTest::newRow("/join") << "/join chat" << QByteArray("JOIN #chat \r\n") << true << "";
        QTest::newRow("/msg") << "/msg bob hi" << QByteArray("PRIVMSG bob :hi\r\n") << true << "";
        // The console line runs only /quote, /raw, /join and /msg; other commands get the
        // unknown-command notice and a beep.
        QTest::newRow("/part") << "/part" << QByteArray() << false << "Unknown command: /part";
        QTest::newRow("/ns") << "/ns identify secret" << QByteArray() << false << "Unknown command: /ns";
        // "/me" and plain chat have no room to go to from the console, so they are refused with a
        // beep but with no notice.
        QTest::newRow("/me") << "/me waves" << QByteArray() << false << "";
        QTest::newRow("chat") << "hello" << QByteArray() << false << "";
    }
    void consoleLineTakesOnlyCommands()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, wire);
        QFETCH(bool, accepted);
        QFETCH(QString, said);
        ChatWindowFixture f;
        TextField* console = f.window->TextField1();
        // EditField3 is the console's transcript; only what it gains after this point is compared.
        const QString before = f.window->EditField3()->Text();
        console->setText(typed);
        QVERIFY(!f.window->TextField1_KeyDown(*console, "\r")); // never reported as consumed
        QCOMPARE(f.sock->wire, wire);
        // An accepted line empties the console field, while a refused one keeps it for editing.
        QCOMPARE(console->Text(), accepted ? QString() : typed);
        QCOMPARE(f.dialogs.beeps(), accepted ? 0 : 1);
        QCOMPARE(f.window->EditField3()->Text().mid(before.size()).trimmed(), said);
        // Return in the empty console line: nothing, not even a beep.
        console->setText(QString());
        QVERIFY(!f.window->TextField1_KeyDown(*console, "\r"));
        // The beep count is still the one from the first Return, so the empty line added no beep.
        QCOMPARE(f.dialogs.beeps(), accepted ? 0 : 1);
    }

    // Backspace after an emoji of several code points takes it whole, in the
    // room's typing field and in the console's command line; after any other
    // character of several code points it takes the last code point.
    void backspaceAfterACharacter_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        for (const bool console : {false, true}) {
            const char* field = console ? "console" : "room";
            // An emoji case is expected to vanish whole, leaving nothing after the leading "a".
            for (const auto& c : EditCases::kEmoji)
                QTest::addRow("%s, %s", field, c.name) << console << QString::fromUtf16(c.text) << QString();
            for (const auto& c : EditCases::kTakenApart) {
                // Any other character of several code points loses only its last code point.
                const QString text = QString::fromUtf16(c.text);
                QTest::addRow("%s, %s", field, c.name) << console << text << EditCases::withoutLastCodePoint(text);
            }
        }
    }
    void backspaceAfterACharacter()
    {
        QFETCH(bool, console);
        QFETCH(QString, text);
        QFETCH(QString, left);
        ChatWindowFixture f;
        f.join("#a");
        QWidget* field = nullptr;
        if (console) {
            TextField* line = f.window->TextField1();
            // The console sends through /quote with a raw PRIVMSG, so both fields produce the same
            // wire line for the same text.
            line->setText(QStringLiteral("/quote PRIVMSG #a :a") + text);
            field = line;
        } else {
            ExtendedField* input = f.window->EditField1();
            // The leading "a" keeps the sent text from being empty once the emoji has been
            // deleted.
            input->insertText(QStringLiteral("a") + text);
            field = input;
        }
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
        // The Return that follows the Backspace sends what is left, so the wire shows exactly what
        // the Backspace removed.
        QCOMPARE(f.sock->wire, "PRIVMSG #a :a" + left.toUtf8() + "\r\n");
    }

    // Keys that move and delete stop on whole characters after Thai and
    // Devanagari, in the room's typing field and in the console's command
    // line: what the peer gets. "Home" is the start of the case's text.
    void caretStopsOnWholeCharacters_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QByteArray>("sent");
        // End, then one Left, then typing X must put X before the whole emoji, never inside it.
        const QStringList endLeftX{"End", "Left", "X"};
        const struct
        {
            const char* name;
            const char16_t* text;
            QStringList keys;
            const char* sent;
        } cases[] = {
            {"skin tone after Thai", u"สวัสดี👍🏽", endLeftX, "สวัสดีX👍🏽"},
            {"skin tone after Devanagari", u"नमस्ते👍🏽", endLeftX, "नमस्तेX👍🏽"},
            {"family after Thai", u"สวัสดี👨‍👩‍👧", endLeftX,
             "สวัสดีX👨‍👩‍👧"},
            {"flag after Thai", u"สวัสดี🇯🇵", endLeftX, "สวัสดีX🇯🇵"},
            {"keycap after Thai", u"สวัสดี1️⃣", endLeftX, "สวัสดีX1️⃣"},
            {"Delete before a flag", u"สวัสดี🇯🇵b", {"End", "Left", "Left", "Delete"}, "สวัสดีb"},
            {"Delete before a keycap", u"สวัสดี1️⃣b", {"End", "Left", "Left", "Delete"}, "สวัสดีb"},
            {"Shift+Left over a family", u"नमस्ते👨‍👩‍👧", {"End", "Shift+Left", "X"}, "नमस्तेX"},
            {"Shift+Left over a keycap", u"สวัสดี#️⃣", {"End", "Shift+Left", "X"}, "สวัสดีX"},
            {"Ctrl+Backspace after a keycap", u"hi *️⃣", {"End", "Ctrl+Backspace", "X"}, "hi X"},
            {"Ctrl+Delete before a keycap", u"#️⃣ hi", {"Home", "Ctrl+Delete", "X"}, "X hi"},
        };
        for (const bool console : {false, true})
            for (const auto& c : cases)
                QTest::addRow("%s, %s", console ? "console" : "room", c.name)
                    << console << QString::fromUtf16(c.text) << c.keys << QByteArray(c.sent);
    }
    void caretStopsOnWholeCharacters()
    {
        QFETCH(bool, console);
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, sent);
        ChatWindowFixture f;
        f.join("#a");
        // In the console the case's text comes after a /quote prefix, so the sent line matches the
        // room field's line.
        const QString prefix = console ? QStringLiteral("/quote PRIVMSG #a :") : QString();
        QWidget* field = nullptr;
        if (console) {
            f.window->TextField1()->setText(prefix + text);
            field = f.window->TextField1();
        } else {
            f.window->EditField1()->insertText(text);
            field = f.window->EditField1();
        }
        for (const QString& k : keys) {
            // Home in the console would move before the prefix, so the caret is set at the start
            // of the case's text instead.
            if (k == QLatin1String("Home") && console)
                f.window->TextField1()->setCursorPosition(int(prefix.size()));
            else if (k == QLatin1String("X"))
                QTest::keyClicks(field, k);
            else
                QTest::keySequence(field, QKeySequence(k));
        }
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.sock->wire, "PRIVMSG #a :" + sent + "\r\n");
    }

    // Ctrl+Z, Ctrl+Shift+Z and Edit > Undo act in the room's typing field:
    // each paste and each run of typing is a step to undo.
    void undoInTheTypingField_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("keys") << int(EditCases::Undo::Keys);
        QTest::newRow("Edit menu") << int(EditCases::Undo::Menu);
    }
    void undoInTheTypingField()
    {
        QFETCH(int, way);
        ChatWindowFixture f;
        f.join("#a");
        // The window is shown, made active and the field focused, so key presses and the Edit menu
        // act on the typing field.
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        ExtendedField* input = f.window->EditField1();
        input->setFocus();
        EditCases::paste(input, QStringLiteral("abc"));
        EditCases::paste(input, QStringLiteral("def"));
        // The two pastes are separate undo steps: undoing once leaves "abc", and redo brings "def"
        // back.
        EditCases::undo(input, EditCases::Undo(way));
        QCOMPARE(input->Text(), QStringLiteral("abc"));
        EditCases::redo(input);
        QCOMPARE(input->Text(), QStringLiteral("abcdef"));
        EditCases::undo(input, EditCases::Undo(way));
        QTest::keyClicks(input, QStringLiteral("xyz"));
        // The typed run "xyz" is one undo step, so undoing it leaves "abc", which is what Return
        // then sends.
        EditCases::undo(input, EditCases::Undo(way));
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(f.sock->wire, QByteArray("PRIVMSG #a :abc\r\n"));
    }

    void typingInATranscriptMovesToTheInputLine()
    {
        ChatWindowFixture f;
        f.join("#a");
        f.window->show();
        ExtendedField* view = f.view("#a");
        ExtendedField* input = f.window->EditField1();
        input->setText("ab");
        // The caret is placed after "a", so the key typed in the transcript lands between "a" and
        // "b".
        input->setSelection(1, 0);
        // A printable key in the transcript is reported as consumed and goes into the input line.
        QVERIFY(f.window->ChannelField_KeyDown(*view, "x"));
        QCOMPARE(input->Text(), QString("axb"));
        QVERIFY(f.window->ChannelField_KeyDown(*view, "\r"));
        // Return typed in the transcript adds a line break to the input line and sends nothing.
        QCOMPARE(input->Text(), QString("ax\nb")); // a line break, not a sent line
        QVERIFY(f.sock->wire.isEmpty());
        QVERIFY(!f.window->ChannelField_KeyDown(*view, QString(QChar(0x1E)))); // up arrow
        // Arrow keys and Tab are not consumed, so they keep acting in the transcript.
        QVERIFY(!f.window->ChannelField_KeyDown(*view, "\t"));
    }

    void clickedLinks()
    {
        ChatWindowFixture f;
        f.join("#a");
        ExtendedField* view = f.view("#a");
        // A web link sends nothing to the server.
        f.window->ChannelField_ClickedLink(*view, "http://example.com");
        QVERIFY(f.sock->wire.isEmpty());
        // A link with "!list" is sent to the room as chat and echoed as our own line.
        f.window->ChannelField_ClickedLink(*view, "!list");
        QCOMPARE(f.sock->wire, QByteArray("PRIVMSG #a :!list\r\n"));
        QVERIFY(f.transcript("#a").endsWith("me: !list"));
    }

    // The keyboard alone reaches the menu bar: F10 opens it, the arrows move
    // through it and Return chooses (here Network > Server Messages, which
    // shows the console). Alt with a letter is no typing: "hello ", Alt+F,
    // Escape, "world" leaves "hello world".
    void menuBarFromTheKeyboard()
    {
        ChatWindowFixture f;
        f.join("#a");
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        ExtendedField* input = f.window->EditField1();
        input->setFocus();
        QTest::keyClicks(input, "hello ");
        // Alt+F followed by Escape must not add any letter to the field.
        QTest::keyClick(input, Qt::Key_F, Qt::AltModifier);
        QTest::keyClick(input, Qt::Key_Escape);
        QTest::keyClicks(input, "world");
        QCOMPARE(input->Text(), QString("hello world"));

        // F10 opens the first menu of the menu bar, File.
        QTest::keyClick(input, Qt::Key_F10);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->title(), QString("File"));
        QTest::keyClick(menu, Qt::Key_Right);
        // The second Right goes to whatever popup is active after the first one, which ends at the
        // Network menu.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->title(), QString("Network"));
        // Down through the enabled items (round from the last to the first).
        for (int i = 0; i < 12 && !(menu->activeAction() && menu->activeAction()->text() == "Server Messages"); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction() ? menu->activeAction()->text() : QString(), QString("Server Messages"));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Choosing Server Messages shows the console tab, so no room is visible.
        QCOMPARE(f.window->TabPanel1()->Value(), 0);
        QVERIFY(f.window->Visibleroom.isEmpty());

        // Escape closes it again, choosing nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Opening and closing the menus sent nothing to the server.
        QVERIFY(f.sock->wire.isEmpty());
    }
};

QTEST_MAIN(TestIRCWindowInput)
#include "tst_ircwindow_input.moc"
