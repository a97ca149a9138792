// The member list and its buttons: colours, help tags, pop-up captions and
// entries, the buttons following the selection; and the prompted user
// commands: the operator check, the confirmation for one's own nick and the
// refusals.

#include "chatwindowfixture.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "support/scriptedserver.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <map>

class TestIRCWindowMembers : public QObject
{
    Q_OBJECT

    // Rows: @op (bold), @+both (bold and italic), +voiced (italic), plain.
    static void fill(ChatWindowFixture& f, bool weAreOperator = true)
    {
        // The joined names give the rows @me, or plain me when weAreOperator is false, then @op,
        // +voiced and plain. The refusal cases call fill with false so that our own nick has no @.
        f.join("#a", QString(weAreOperator ? "@me" : "me") + " @op +voiced plain");
        // Voicing op after the join turns its row into @+op, the one row that carries both marks.
        f.sock->line(":x!x@h MODE #a +v op"); // a placed row keeps both marks
    }
    // Paints a row's text the way the list does and reports the colour used
    // (invalid when the handler left the drawing to the list) and the font.
    struct Painted
    {
        // True when ListBox1_CellTextPaint reported that it drew the text itself.
        bool handled = false;
        // The pen colour left on the painter once the handler has run.
        QColor color;
        bool bold = false;
        bool italic = false;
    };
    // Paints onto a throwaway 200x20 image. The painter is first given the bold and italic the
    // list holds for the row, and pen and font are read back after the handler, so any change the
    // handler makes to either shows.
    static Painted paintRow(ChatWindowFixture& f, int row)
    {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter g(&image);
        QFont font = g.font();
        font.setBold(f.window->ListBox1()->CellBold(row, 0));
        font.setItalic(f.window->ListBox1()->CellItalic(row, 0));
        g.setFont(font);
        // A pen colour no handler would pick. Finding it unchanged afterwards means the handler
        // kept the list's own colour, which is what the selected-row check expects.
        g.setPen(QColor(QRgb(0x123456)));
        Painted p;
        p.handled = f.window->ListBox1_CellTextPaint(*f.window->ListBox1(), g, row, 0, 2, 15);
        p.color = g.pen().color();
        p.bold = g.font().bold();
        p.italic = g.font().italic();
        return p;
    }

private slots:
    void rowsAreColouredNotStyled()
    {
        ChatWindowFixture f;
        fill(f);
        // Rows come in list order with their prefixes; op shows as @+op because fill voiced it.
        QCOMPARE(f.memberRows(), (QStringList{"@me", "@+op", "+voiced", "plain"}));
        const Painted op = paintRow(f, f.memberRow("op"));
        QVERIFY(op.handled);
        // An operator is drawn red, and the handler takes off the bold the list gave the @+op row.
        QCOMPARE(op.color, QColor(QRgb(0xFF0000)));
        QVERIFY(!op.bold);
        QVERIFY(op.italic); // a voiced operator: red, italic left as the list gives it
        const Painted voiced = paintRow(f, f.memberRow("voiced"));
        QVERIFY(voiced.handled);
        // A row that is only voiced is drawn blue, and its italic is taken off.
        QCOMPARE(voiced.color, QColor(QRgb(0x0000FF)));
        QVERIFY(!voiced.italic);
        // A member with no mark is left wholly to the list's own drawing.
        QVERIFY(!paintRow(f, f.memberRow("plain")).handled);
        // The selected row keeps the list's own colour for a selection.
        f.window->ListBox1()->setListIndex(f.memberRow("op"));
        // Once selected, the same row still reports handled but leaves the sentinel pen untouched.
        const Painted selected = paintRow(f, f.memberRow("op"));
        QVERIFY(selected.handled);
        QCOMPARE(selected.color, QColor(QRgb(0x123456)));
    }

    void helpTagShowsTheLastMessage()
    {
        ChatWindowFixture f;
        fill(f);
        StripedListbox* list = f.window->ListBox1();
        // Row r spans r*h to r*h+h-1, so adding 2 lands inside it. For example, with h at 18 the
        // plain row 3 gives y 56, which falls within 54 to 71.
        const int h = list->DefaultRowHeight();
        const int plain = f.memberRow("plain");
        f.window->ListBox1_MouseMove(*list, 5, plain * h + 2);
        // A member who has not spoken since the join shows Never.
        QCOMPARE(list->HelpTag(), QString("Nick: plain\nLast Msg: Never"));
        // A channel message from op records when op last spoke, so its tag shows a time instead of
        // Never.
        f.sock->line(":op!o@h PRIVMSG #a :hi");
        f.window->ListBox1_MouseMove(*list, 5, f.memberRow("op") * h + 2);
        QVERIFY(list->HelpTag().startsWith("Nick: op\nLast Msg: "));
        QVERIFY(!list->HelpTag().endsWith("Never"));
        // Below the last row the tag stays as it was.
        const QString tag = list->HelpTag();
        // ListCount()*h is the first pixel past the last row, so +5 points into the empty space of
        // the list.
        f.window->ListBox1_MouseMove(*list, 5, list->ListCount() * h + 5);
        QCOMPARE(list->HelpTag(), tag);
    }

    void captionsAndButtonsFollowTheSelection()
    {
        ChatWindowFixture f;
        fill(f);
        StripedListbox* list = f.window->ListBox1();
        BevelButton* menu = f.window->BevelButton2();
        QStringList entries;
        // Reads back every pop-up entry, separators included, which fixes the indices chooseRow
        // uses below: 4 is the operator entry, 5 the voice entry, 7 kick and 8 ban.
        for (int i = 0; i < menu->ListCount(); ++i)
            entries << menu->List(i);
        QCOMPARE(entries, (QStringList{"Direct message", "Send file\u2026", "Send CTCP command\u2026", "-",
                                       "Make operator", "Give voice", "-", "Kick from channel", "Ban from channel"}));
        // The pop-up, the message button and the whois button are enabled only together, so one
        // check covers all three.
        auto buttonsOn = [&] {
            return f.window->BevelButton2()->isEnabled() && f.window->BevelButton3()->isEnabled() &&
                   f.window->BevelButton6()->isEnabled();
        };
        // Nothing is selected after the join, so all three start disabled.
        QVERIFY(!buttonsOn());
        struct Case
        {
            const char* nick;
            const char* op;
            const char* voice;
        };
        // The captions at 4 and 5 offer the undo only when the member holds that mark. For
        // example, me is @me, so its entries are Demote operator and Give voice.
        for (const Case& c :
             {Case{"op", "Demote operator", "Remove voice"}, Case{"voiced", "Make operator", "Remove voice"},
              Case{"plain", "Make operator", "Give voice"}, Case{"me", "Demote operator", "Give voice"}}) {
            list->setListIndex(f.memberRow(c.nick));
            QCOMPARE(menu->List(4), QString(c.op));
            QCOMPARE(menu->List(5), QString(c.voice));
            QVERIFY(buttonsOn());
        }
        // An index of -1 clears the selection and turns the buttons off again.
        list->setListIndex(-1);
        QVERIFY(!buttonsOn());
        // The selected member leaves: the buttons follow.
        list->setListIndex(f.memberRow("plain"));
        // The PART removes the selected row, which must disable the buttons without any click.
        f.sock->line(":plain!p@h PART #a");
        QVERIFY(!buttonsOn());
    }

    void popUpEntriesAct()
    {
        ChatWindowFixture f;
        fill(f);
        StripedListbox* list = f.window->ListBox1();
        BevelButton* menu = f.window->BevelButton2();
        // Each chooseRow acts on whichever row is selected at that moment, and its caption was
        // worked out from that selection.
        list->setListIndex(f.memberRow("op"));
        menu->chooseRow(4); // "Demote operator"
        QCOMPARE(f.sock->takeWire(), QByteArray("MODE #a -o op\r\n"));
        list->setListIndex(f.memberRow("voiced"));
        menu->chooseRow(5); // "Remove voice"
        QCOMPARE(f.sock->takeWire(), QByteArray("MODE #a -v voiced\r\n"));
        list->setListIndex(f.memberRow("plain"));
        menu->chooseRow(4);
        QCOMPARE(f.sock->takeWire(), QByteArray("MODE #a +o plain\r\n"));
        list->setListIndex(f.memberRow("voiced"));
        menu->chooseRow(7);
        // Kick is sent with an empty reason after the colon.
        QCOMPARE(f.sock->takeWire(), QByteArray("KICK #a voiced :\r\n"));
        list->setListIndex(f.memberRow("voiced"));
        menu->chooseRow(8);
        // The ban mask is built from the nick alone, with any user and any host.
        QCOMPARE(f.sock->takeWire(), QByteArray("MODE #a +b voiced!*@*\r\n"));
        // After the choices the pop-up's value is back to -1, so no row is left chosen.
        QCOMPARE(menu->MenuValue, -1);

        // The CTCP prompt.
        f.dialogs.answerPrompt(true, "VERSION");
        // Row 2 prompts for a CTCP command for the selected nick. The prepared answer VERSION goes
        // out as a PRIVMSG framed by the 0x01 bytes CTCP uses.
        menu->chooseRow(2);
        QCOMPARE(f.dialogs.last().message, QString("/ctcp voiced <text>"));
        QCOMPARE(f.sock->takeWire(), QByteArray("PRIVMSG voiced :\x01VERSION\x01\r\n"));
        menu->chooseRow(2); // cancelled: nothing
        QVERIFY(f.sock->wire.isEmpty());

        // The buttons.
        f.window->BevelButton6()->click();
        // The whois button acts on the still-selected voiced member.
        QCOMPARE(f.sock->takeWire(), QByteArray("WHOIS voiced\r\n"));
        f.window->BevelButton3()->click();
        // The message button opens a private window for that member rather than sending anything.
        QVERIFY(f.window->FindPMsg("voiced"));
    }

    void operatorCheckComesFirst_data()
    {
        // command indexes the run table in operatorCheckComesFirst; action is the wording the
        // refusal uses for that command.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("action");
        QTest::newRow("kick") << 0 << "Kick";
        QTest::newRow("op") << 1 << "Promote/Demote Operator";
        QTest::newRow("deop") << 2 << "Promote/Demote Operator";
        QTest::newRow("voice") << 3 << "Give/Remove Voice";
        QTest::newRow("devoice") << 4 << "Give/Remove Voice";
    }
    void operatorCheckComesFirst()
    {
        QFETCH(int, command);
        QFETCH(QString, action);
        ChatWindowFixture f;
        // With false, our own nick carries no @, so we are not an operator in #a.
        fill(f, false);
        // Every command is given an empty nick, and the order of the lambdas matches the data
        // rows.
        const std::function<void()> run[] = {
            [&] { f.window->KickUser(QString()); }, [&] { f.window->OpUser(QString(), false); },
            [&] { f.window->OpUser(QString(), true); }, [&] { f.window->VoiceUser(QString(), false); },
            [&] { f.window->VoiceUser(QString(), true); }};
        run[command]();
        // Exactly one sheet and no prompt: the operator check refuses before any nick is asked
        // for.
        QCOMPARE(f.dialogs.count(FakeDialogs::Sheet), 1);
        QCOMPARE(f.dialogs.count(FakeDialogs::Prompt), 0);
        QCOMPARE(f.dialogs.last().message, action + " requires you to have operator status.");
        QCOMPARE(f.dialogs.last().explanation, QString("Please obtain operator status and try again."));
        // The refusal also beeps once, and nothing reaches the socket.
        QCOMPARE(f.dialogs.beeps(), 1);
        QVERIFY(f.sock->wire.isEmpty());
    }

    void ownNickAsksOnlyWhenTakingAway_data()
    {
        // command indexes run in the test below. wire is the line sent for our own nick, and the
        // line for another member is derived from it.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("question"); // empty: sent at once
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("kick") << 0 << "Are you sure you want to kick yourself?" << QByteArray("KICK #a me :\r\n");
        // Giving ourselves operator or voice never asks; only kicking ourselves and taking a mark
        // away from ourselves do.
        QTest::newRow("op") << 1 << "" << QByteArray("MODE #a +o me\r\n");
        QTest::newRow("deop") << 2 << "Are you sure you want to remove operator privledges from yourself?"
                              << QByteArray("MODE #a -o me\r\n");
        QTest::newRow("voice") << 3 << "" << QByteArray("MODE #a +v me\r\n");
        QTest::newRow("devoice") << 4 << "Are you sure you want to remove voice privledges from yourself?"
                                 << QByteArray("MODE #a -v me\r\n");
    }
    void ownNickAsksOnlyWhenTakingAway()
    {
        QFETCH(int, command);
        QFETCH(QString, question);
        QFETCH(QByteArray, wire);
        ChatWindowFixture f;
        fill(f);
        // Same order as the data rows: kick, op, deop, voice, devoice.
        const std::function<void(const QString&)> run[] = {[&](const QString& n) { f.window->KickUser(n); },
                                                           [&](const QString& n) { f.window->OpUser(n, false); },
                                                           [&](const QString& n) { f.window->OpUser(n, true); },
                                                           [&](const QString& n) { f.window->VoiceUser(n, false); },
                                                           [&](const QString& n) { f.window->VoiceUser(n, true); }};
        // Another member: at once, no dialog.
        run[command]("plain");
        QVERIFY(f.dialogs.calls().isEmpty());
        // The expected line swaps " me" for " plain", so for example MODE #a -o me becomes MODE #a
        // -o plain.
        QCOMPARE(f.sock->takeWire(), QByteArray(wire).replace(" me", " plain"));
        if (question.isEmpty()) {
            // Our nick in capitals, passed to a command that gives a mark, goes out as typed with
            // no dialog.
            run[command]("ME");
            QVERIFY(f.dialogs.calls().isEmpty());
            QCOMPARE(f.sock->takeWire(), QByteArray(wire).replace(" me", " ME"));
            return;
        }
        run[command]("me"); // Cancel: nothing
        // No confirmation answer is prepared, so the single dialog is cancelled and no bytes are
        // written.
        QCOMPARE(f.dialogs.count(FakeDialogs::Confirm), 1);
        QCOMPARE(f.dialogs.last().message, question);
        QCOMPARE(f.dialogs.last().explanation, QString("This operation cannot be undone."));
        QCOMPARE(f.dialogs.last().extra, QString("Yes"));
        QVERIFY(f.sock->wire.isEmpty());
        // With Yes prepared, the same call sends the line for our own nick unchanged.
        f.dialogs.answerConfirm(true);
        run[command]("me");
        QCOMPARE(f.sock->takeWire(), wire);
    }

    void promptsForAMissingNick_data()
    {
        // message and title are the prompt's text and caption, and wire is what answering bob
        // sends. Whois is index 0 here, so every other command sits one higher than in the earlier
        // tables.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("whois") << 0 << "Enter the user you wish to retrieve whois information on:"
                               << "Whois User" << QByteArray("WHOIS bob\r\n");
        QTest::newRow("kick") << 1 << "Enter the user you wish to kick from this channel:"
                              << "Kick User" << QByteArray("KICK #a bob :\r\n");
        QTest::newRow("op") << 2 << "Enter the user you wish to promote to operator:"
                            << "Op User" << QByteArray("MODE #a +o bob\r\n");
        QTest::newRow("deop") << 3 << "Enter the operator you wish to demote:"
                              << "Deop User" << QByteArray("MODE #a -o bob\r\n");
        QTest::newRow("voice") << 4 << "Enter the user you wish to give voice to:"
                               << "Voice User" << QByteArray("MODE #a +v bob\r\n");
        QTest::newRow("devoice") << 5 << "Enter the user you wish to remove voice from:"
                                 << "Devoice User" << QByteArray("MODE #a -v bob\r\n");
    }
    void promptsForAMissingNick()
    {
        QFETCH(int, command);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QByteArray, wire);
        ChatWindowFixture f;
        fill(f);
        const std::function<void()> run[] = {
            [&] { f.window->WhoisUser(QString()); },        [&] { f.window->KickUser(QString()); },
            [&] { f.window->OpUser(QString(), false); },    [&] { f.window->OpUser(QString(), true); },
            [&] { f.window->VoiceUser(QString(), false); }, [&] { f.window->VoiceUser(QString(), true); }};
        // The prepared answer bob fills in the nick that the empty argument left open.
        f.dialogs.answerPrompt(true, "bob");
        run[command]();
        QCOMPARE(f.dialogs.last().message, message);
        QCOMPARE(f.dialogs.last().title, title);
        // Every nick prompt caps the entry at 128 characters.
        QCOMPARE(f.dialogs.last().maxLength, 128);
        QCOMPARE(f.sock->takeWire(), wire);
        // An empty entry and Cancel send nothing.
        f.dialogs.answerPrompt(true, "  ");
        // The blank entry counts as empty and sends nothing. The prepared answer has been used, so
        // the second call meets Cancel.
        run[command]();
        run[command]();
        QVERIFY(f.sock->wire.isEmpty());
    }

    void conversationsAndRefusals()
    {
        ChatWindowFixture f;
        fill(f);
        // An empty answer to the message prompt must open no private window.
        f.dialogs.answerPrompt(true, "");
        f.window->PMsgUser(QString());
        QCOMPARE(f.dialogs.last().message, QString("Enter the user you wish to message:"));
        QCOMPARE(f.dialogs.last().title, QString("Message User"));
        QVERIFY(f.window->PMsgs.isEmpty()); // no window for an empty nick
        f.window->ListBox1()->setListIndex(f.memberRow("plain"));
        // Double-clicking a member opens a private window for the selected nick.
        f.window->ListBox1_DoubleClick(*f.window->ListBox1());
        QVERIFY(f.window->FindPMsg("plain"));

        // Clearing the recorded dialogs makes last() refer only to what follows.
        f.dialogs.clear();
        // Our own nick in other letters, Me, is still refused with an alert.
        f.window->DCCMsgUser("Me", nullptr);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Alert);
        QCOMPARE(f.dialogs.last().message, QString("You may not message yourself."));
        // A file to ourselves is refused before the file chooser opens, and nothing is written.
        f.window->SendDCCFileToNick("me", f.window);
        QCOMPARE(f.dialogs.last().message, QString("You may not send a file to yourself."));
        QCOMPARE(f.dialogs.count(FakeDialogs::OpenFile), 0);
        QVERIFY(f.sock->wire.isEmpty());

        // The file prompt comes back after an empty entry; Cancel ends it.
        f.dialogs.clear();
        f.dialogs.answerPrompt(true, "");
        // The empty answer brings the prompt back, and the second prompt finds nothing prepared
        // and ends the command: two prompts and no file chooser.
        f.window->SendDCCFileToNick(QString(), f.window);
        QCOMPARE(f.dialogs.count(FakeDialogs::Prompt), 2);
        QCOMPARE(f.dialogs.last().message, QString("Enter the user you wish to send a file to:"));
        QCOMPARE(f.dialogs.last().title, QString("DCC File"));
        QCOMPARE(f.dialogs.count(FakeDialogs::OpenFile), 0);
        // A nick entered leads to the file chooser; no file chosen ends it.
        f.dialogs.answerPrompt(true, "bob");
        // With bob entered the file chooser opens once; no file is picked, so nothing is sent.
        f.window->SendDCCFileToNick(QString(), f.window);
        QCOMPARE(f.dialogs.count(FakeDialogs::OpenFile), 1);
        QCOMPARE(f.dialogs.last().title, QString("Select a file to send"));
        QVERIFY(f.sock->wire.isEmpty());
    }

    // Tab from the typing field puts the keyboard in the member list, and the
    // list shows it: a ring in the highlight colour along every edge, gone
    // once the keyboard has left.
    void listShowsThatItHasTheKeyboard()
    {
        ChatWindowFixture f;
        fill(f);
        // Keyboard focus needs an active window, so the window is shown and activated before any
        // key is sent.
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        ExtendedField* input = f.window->EditField1();
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        StripedListbox* list = f.window->ListBox1();
        // Grabs the viewport and tests six pixels against the active Highlight colour: mid-top on
        // rows 0 and 1, mid-bottom, mid-left, mid-right, and one pixel in from the bottom-left
        // corner. For a 100x50 viewport these are (50,0), (50,1), (50,49), (0,25), (99,25) and
        // (1,48), and all six must match.
        const auto ringShown = [](QAbstractScrollArea* area) {
            const QImage shot = area->viewport()->grab().toImage();
            const QColor ring = area->palette().color(QPalette::Active, QPalette::Highlight);
            const int w = shot.width(), h = shot.height();
            const QPoint edges[] = {{w / 2, 0}, {w / 2, 1}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}, {1, h - 2}};
            return std::all_of(std::begin(edges), std::end(edges),
                               [&](const QPoint& p) { return shot.pixelColor(p) == ring; });
        };
        // Before the Tab the typing field holds the keyboard, so the list shows no ring.
        QVERIFY(!ringShown(list));
        QTest::keyClick(input, Qt::Key_Tab);
        // Focus moves through queued events, hence the retrying compare.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QVERIFY(ringShown(list));

        // The next stop is the room's transcript, which has no caret to show.
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() != list);
        auto* transcript = qobject_cast<TextArea*>(QApplication::focusWidget());
        // On failure the message names the class of whatever took focus.
        QVERIFY2(transcript && transcript->isReadOnly(), QApplication::focusWidget()->metaObject()->className());
        QVERIFY(!ringShown(list));
        // The ring moves with the keyboard: the read-only transcript shows it and the list no
        // longer does.
        QVERIFY(ringShown(transcript));

        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        // Back in the typing field, neither the list nor the transcript keeps its ring.
        QVERIFY(!ringShown(list));
        QVERIFY(!ringShown(transcript));
    }

    // Modes the server sets in its own name (after a netsplit it gives the
    // rejoined members their marks back; services set modes through it) change
    // the member list as a user's MODE does, so the list shows what the
    // server's next NAMES reply has. Random runs of signs, letters and setters
    // over a real connection to a scripted server; a mode on our own nick or on
    // a channel we are not in changes nothing and opens nothing.
    void serverModesReachTheMembers()
    {
        FakeDialogs dialogs;
        Preferences::switchToChans = true; // the joined room is the one whose members are listed
        Preferences::SoundsEnabled = false;
        QPointer<IRCWindow> window = new IRCWindow;
        IRCSocket* irc = window->IRC();
        // Our nick and user are me, matching the NAMES reply and the own-nick lines below.
        irc->ircNick = irc->ircUser = QStringLiteral("me");
        irc->ircName = QStringLiteral("Me");
        irc->Address = QStringLiteral("127.0.0.1");
        ScriptedServer server;
        irc->Port = server.port();
        // Connects to the scripted server's local port. USER arriving shows that registration was
        // sent, and Connected is polled because it changes later.
        irc->Connect();
        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForReceived("USER"));
        QTRY_VERIFY(irc->Connected);

        struct Marks
        {
            bool op = false, voice = false;
        };
        // Every member starts unmarked. std::map keeps the nicks sorted, so names() lists them as
        // a, b, c, d, e, f, me.
        std::map<QString, Marks> members{{"me", {}}, {"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}, {"f", {}}};
        // Builds a 353 reply with each nick's prefixes, followed by the 366 end marker. With a
        // opped and b voiced it reads :irc.example 353 me = #c :@a +b c d e f me.
        const auto names = [&] {
            QString line = QStringLiteral(":irc.example 353 me = #c :");
            for (const auto& [nick, marks] : members)
                line += QString(marks.op ? "@" : "") + (marks.voice ? "+" : "") + nick + u' ';
            return (line.trimmed() + "\r\n:irc.example 366 me #c :End of NAMES list\r\n").toUtf8();
        };
        const auto expected = [&] {
            QStringList rows;
            for (const auto& [nick, marks] : members)
                rows << QString(marks.op ? "@" : "") + (marks.voice ? "+" : "") + nick;
            rows.sort();
            return rows;
        };
        // Reads the list back, rebuilding @ from bold and + from italic. Both sides are sorted, so
        // the order of the list's rows does not matter.
        const auto shown = [&] {
            QStringList rows;
            StripedListbox* list = window->ListBox1();
            for (int r = 0; r < list->ListCount(); ++r)
                rows << QString(list->CellBold(r, 0) ? "@" : "") + (list->CellItalic(r, 0) ? "+" : "") + list->List(r);
            rows.sort();
            return rows;
        };
        // Welcome, our JOIN and the NAMES reply arrive in one write.
        server.send(":irc.example 001 me :Welcome\r\n:me!me@127.0.0.1 JOIN :#c\r\n" + names());
        QTRY_COMPARE(shown(), expected());

        // The lines of the issue first, then random ones.
        const QList<QByteArray> fixed = {":irc.example MODE #c +oov a b c", ":leaf.lab.test MODE #c +oovo a d e f",
                                         ":irc.example MODE #c -o+v-v+o a a c e"};
        // A fixed seed makes every run send the same lines.
        QRandomGenerator random(20261214);
        const QStringList nicks = {"me", "a", "b", "c", "d", "e", "f"};
        // Sixty rounds: the three fixed lines, then fifty-seven random ones.
        for (int round = 0; round < 60; ++round) {
            QByteArray line;
            if (round < fixed.size()) {
                line = fixed[round];
            } else {
                // Letters that take a parameter (ban, key, limit) sit among the
                // member letters, so the parameters must be paired right.
                QString modes, params;
                // Each line gets one to five mode letters, each with its own sign.
                const int count = 1 + random.bounded(5);
                for (int i = 0; i < count; ++i) {
                    modes += random.bounded(2) ? u'+' : u'-';
                    // Of six outcomes, one gives b, one t, two o and two v, so member modes make
                    // up two thirds.
                    switch (random.bounded(6)) {
                    case 0:
                        modes += u'b';
                        // The index keeps the ban masks within one line distinct.
                        params += " *!*@host" + QString::number(i);
                        break;
                    case 1:
                        modes += u't';
                        break;
                    case 2:
                    case 3:
                        modes += u'o';
                        // Any nick may be picked, our own included, so modes on our own nick are
                        // in the mix.
                        params += u' ' + nicks[random.bounded(nicks.size())];
                        break;
                    default:
                        modes += u'v';
                        params += u' ' + nicks[random.bounded(nicks.size())];
                        break;
                    }
                }
                const char* setters[] = {":irc.example", ":leaf.lab.test", ":ChanServ", ":op!o@h"};
                // The setter is one of two servers, a service or a user, and the list must follow
                // each alike.
                line = QByteArray(setters[random.bounded(4)]) + " MODE #c " + modes.toUtf8() + params.toUtf8();
            }
            // Keep the model as the server does.
            {
                // words[3] is the mode string and parameters start at words[4]. For -o+v-v+o a a c
                // e, a loses op, a gains voice, c loses voice and e gains op.
                const QList<QByteArray> words = line.split(' ');
                bool set = true;
                int param = 4;
                for (const char letter : words[3]) {
                    if (letter == '+' || letter == '-') {
                        set = letter == '+';
                        continue;
                    }
                    // t takes no parameter, so it must not consume one, while b consumes one but
                    // changes no member.
                    if (letter == 't')
                        continue;
                    const QString nick = QString::fromUtf8(words.value(param++));
                    if (letter == 'o')
                        members[nick].op = set;
                    else if (letter == 'v')
                        members[nick].voice = set;
                }
            }
            server.send(line + "\r\n");
            // The line itself is the failure message, so a mismatch names the MODE that caused it.
            QTRY_VERIFY2(shown() == expected(), line.constData());
        }
        // What the server says next agrees with what the list shows. A change
        // after it, in the same read, tells when the list has taken both.
        members["me"].voice = !members["me"].voice;
        // names() is built after the flip, so both the reply and the MODE after it carry our new
        // voice mark.
        server.send(names() + ":irc.example MODE #c " + (members["me"].voice ? "+v" : "-v") + " me\r\n");
        QTRY_COMPARE(shown(), expected());

        // Our own nick, a channel we are not in, a nick: nothing changes or opens.
        const int windowsBefore = QApplication::topLevelWidgets().size();
        members["me"].voice = !members["me"].voice;
        // A user mode on our nick, a MODE for an unjoined channel, a MODE aimed at a nick and a
        // bare MODE #c must all change nothing. The last line flips our voice again and marks the
        // point where the earlier lines have been read.
        server.send(":irc.example MODE me :+iw\r\n:irc.example MODE #elsewhere +o me\r\n"
                    ":irc.example MODE a +o\r\n:irc.example MODE #c\r\n:irc.example MODE #c " +
                    QByteArray(members["me"].voice ? "+v" : "-v") + " me\r\n");
        QTRY_COMPARE(shown(), expected());
        // No room was made for #elsewhere.
        QVERIFY(!window->FindChatRoom("#elsewhere"));
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
        QVERIFY(dialogs.calls().isEmpty());
        delete window.data();
    }
};

QTEST_MAIN(TestIRCWindowMembers)
#include "tst_ircwindow_members.moc"
