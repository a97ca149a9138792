// The connection window's handlers for what concerns one other user: notices
// (server notices, NickServ identification, CTCP replies, notices from users),
// private messages, away replies, refusals and WHOIS replies. Lines go through
// the real dispatch of a connection without a network; what the window sends
// is read back as exact bytes.

#include "chat/extendedfield.h"
#include "chat/models/chatroomclass.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/irctestsocket.h"
#include "platform/controls.h"
#include "platform/toolbar.h"
#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"

#include <QPointer>
#include <QTest>

namespace {

// Drives an IRCWindow through a test socket, feeding server lines into the connection's own
// dispatch and checking what comes out: the exact bytes written back, the console text, the
// conversation and WHOIS windows, and the dialogs recorded by FakeDialogs. Before each test, init
// builds a fresh socket and window, registered as "me" on Net1, plus a saved network that
// identifies with NickServ; cleanup tears them down afterwards. Data-driven tests pair a _data
// method that fills QTest rows with a body that fetches one row, feeds its lines and compares.
// Dialog answers are queued before the lines that raise them, and onCall hooks let a test act
// while a dialog is up.
const QString kCTCP(QChar(1));

// Returns the text of a room's field, but only when that field is an ExtendedField; a null room or
// any other field gives "<no room>", so a later contains() check fails instead of crashing.
QString roomText(ChatRoomClass* room)
{
    // The dynamic_cast gives null when baseField has another type, which routes that case to the
    // marker text.
    auto* view = room ? dynamic_cast<ExtendedField*>(room->baseField) : nullptr;
    return view ? view->Text() : QStringLiteral("<no room>");
}

} // namespace

// Each test function gets its own socket, window and network from init, so no state carries over
// between tests.
class TestIRCWindowPrivate : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    // A QPointer becomes null when the window is destroyed, which lets cleanup tell whether a test
    // already deleted it.
    QPointer<IRCWindow> window;
    // This is the socket handed to IRCWindow. cleanup deletes only the window, never this pointer.
    TestIRCSocket* irc = nullptr;
    // This network is not attached to the window at first; tests that need it attach it with
    // useNetwork.
    IRCNetworkRef network;

    // Lines from the server, as the dispatch raises them.
    void feed(const QStringList& lines)
    {
        // Each line is dispatched on its own, unlike irc->feed, which takes one raw buffer that
        // may hold several lines.
        for (const QString& l : lines)
            irc->line(l);
    }
    // The window's saved network, whether the window holds it shared or by a
    // plain pointer.
    template <class Slot> static void assignNetwork(Slot& slot, const IRCNetworkRef& n)
    {
        // if constexpr picks the branch at compile time. A raw-pointer slot gets n.get(), while
        // the fixture's `network` keeps the object alive; a shared slot copies the reference. A
        // null n leaves either kind of slot empty.
        if constexpr (std::is_pointer_v<Slot>)
            slot = n.get();
        else
            slot = n;
    }
    // Passing nullptr stands for a connection with no saved network, like the "typed server" row.
    void useNetwork(const IRCNetworkRef& n) { assignNetwork(window->myNetwork, n); }
    // Each call returns only what was written since the previous call.
    // nickServIsFollowedAcrossThePrompt relies on this: its second read must hold only the later
    // IDENTIFY.
    QString wire() { return QString::fromUtf8(irc->takeWire()); }
    // Lookup only: it gives null when no conversation exists, whereas GetPMsg opens one.
    PrivateMessageWindow* pmsg(const QString& nick) { return window->FindPMsg(nick); }
    // Lookup only: it gives null when no WHOIS window exists, whereas GetUserInfo opens one.
    UserinfoWindow* info(const QString& nick) { return window->FindUserInfo(nick); }
    // A room holding the given members, as a NAMES reply would fill it.
    ChatRoomClass* room(const QString& channel, const QString& names)
    {
        // The room is fetched or created first, then filled from a NAMES-style list in which mode
        // prefixes such as "@" may appear.
        ChatRoomClass* r = window->GetChatRoom(channel);
        r->applyNames(names);
        return r;
    }

private slots:
    // Qt Test calls this before every test function.
    void init()
    {
        // The fake dialogs exist before the window, so every alert, sheet, prompt and beep the
        // window raises gets recorded.
        dialogs = std::make_unique<FakeDialogs>();
        irc = new TestIRCSocket(false);
        window = new IRCWindow(irc);
        // With our nick set to "me", lines addressed to "me" count as private.
        irc->readyAs(QStringLiteral("me"));
        // This server name appears in window titles, as in "Message: carol on Net1".
        irc->ircServer = QStringLiteral("Net1");
        network = std::make_shared<IRCNetwork>(QStringLiteral("Net1"), QStringLiteral("127.0.0.1"), 6667, false);
        // With identification on and this password, the first NickServ request is answered with
        // "IDENTIFY s3cret".
        network->identWithNickServ = true;
        network->nickServPass = QStringLiteral("s3cret");
        // With this option set, privateMessages expects the \x02 codes gone from shown text, while
        // markup stays literal.
        irc->options.stripPrivMsgs = true;
        Preferences::SoundsEnabled = false;
    }
    // Qt Test calls this after every test function, even one that failed.
    void cleanup()
    {
        // Conversation and WHOIS windows are closed before the window itself is deleted; the guard
        // covers a window that is already gone.
        if (window)
            window->KillAllChildren();
        // If the QPointer is null, this deletes null, which does nothing.
        delete window.data();
        dialogs.reset();
    }

    // --- Server notices ---

    void serverNotices_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("console");
        // The notice goes to the console unchanged, apart from a colon placed after the target.
        QTest::newRow("shown") << false << "NOTICE AUTH :*** Looking up your hostname"
                               << ""
                               << "NOTICE AUTH: *** Looking up your hostname";
        // Before registration, the token after "/QUOTE PONG" is sent back as a PONG, and nothing
        // reaches the console.
        QTest::newRow("PONG request answered")
            << false << ":irc.test NOTICE me :To connect, you must type /QUOTE PONG abc"
            << "PONG abc\r\n"
            << "";
        // Only a single PONG before registration is ever sent for a server.
        QTest::newRow("after registration") << true << ":irc.test NOTICE me :you must type /QUOTE PONG abc"
                                            << ""
                                            << "NOTICE me: you must type /QUOTE PONG abc";
        // Only a /QUOTE PONG request gets an answer; any other /QUOTE text is shown as a plain
        // notice.
        QTest::newRow("not a PONG") << false << ":irc.test NOTICE me :you must type /QUOTE JOIN #x"
                                    << ""
                                    << "NOTICE me: you must type /QUOTE JOIN #x";
    }
    void serverNotices()
    {
        QFETCH(bool, registered);
        QFETCH(QString, line);
        QFETCH(QString, sent);
        QFETCH(QString, console);
        // weAreGood stands for registration being done, which is what separates the first two PONG
        // rows.
        irc->weAreGood = registered;
        feed({line});
        QCOMPARE(wire(), sent);
        // The console text is compared exactly; it stays empty when the notice was answered
        // instead of shown.
        QCOMPARE(window->EditField3()->Text(), console);
        // No server notice may open a conversation.
        QVERIFY(window->PMsgs.isEmpty());
    }

    void rawRequestFromUserIsAnOrdinaryNotice()
    {
        // The sender has a nick!user@host prefix, so it is a user: nothing is sent and the text
        // lands in a conversation with eve.
        feed({":eve!e@h NOTICE me :you must type /QUOTE PONG abc"});
        QCOMPARE(wire(), QString());
        QVERIFY(pmsg("eve"));
        QVERIFY(pmsg("eve")->chat()->Text().contains("PONG abc"));
    }

    // --- NickServ ---

    void nickServ_data()
    {
        QTest::addColumn<bool>("saved");
        // The ">" is removed before sending, and that notice goes to #c instead of to "me".
        QTest::addColumn<QStringList>("notices"); // texts from NickServ, ">" marks one to #c
        QTest::addColumn<QStringList>("answers"); // prompt answers: "" cancels, else the text
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("prompts");
        const QString ask = "This nickname is registered. Please choose a different nickname, or identify.";
        const QString id = "PRIVMSG NickServ :IDENTIFY s3cret\r\n";
        // Each request is answered on its own, so two requests put the IDENTIFY line on the wire
        // twice and raise no prompt.
        QTest::newRow("prompt answered each time") << true << QStringList{ask, ask} << QStringList{} << id + id << 0;
        // \x02 is the IRC bold code; the row checks that the request is still recognised with it
        // present.
        QTest::newRow("bold prompt, codes removed")
            << true << QStringList{"If this is your nickname, type /msg NickServ \x02IDENTIFY\x02 <password>"}
            << QStringList{} << id << 0;
        // A refusal that comes before any IDENTIFY was sent raises no prompt and sends nothing.
        QTest::newRow("refusal before IDENTIFY ignored")
            << true << QStringList{"Password Incorrect"} << QStringList{} << "" << 0;
        QTest::newRow("refusal re-prompts") << true << QStringList{ask, "Invalid password for me."}
                                            << QStringList{"other"} << id + "PRIVMSG NickServ :IDENTIFY other\r\n"
                                            << 1;
        // Trace: the request sends IDENTIFY s3cret. The first refusal prompts and the answer "a"
        // sends IDENTIFY a. The second refusal prompts again and the empty answer cancels, so 2
        // prompts and two IDENTIFY lines.
        QTest::newRow("second refusal asks again")
            << true << QStringList{ask, "Password Incorrect", "Password Incorrect"} << QStringList{"a", ""}
            << id + "PRIVMSG NickServ :IDENTIFY a\r\n"
            << 2;
        QTest::newRow("cancelled re-prompt sends nothing")
            << true << QStringList{ask, "Password Incorrect"} << QStringList{""} << id << 1;
        // Once NickServ has accepted, later refusals are ignored; the next row checks the same
        // with the "identified for" wording.
        QTest::newRow("accepted, then refusal ignored")
            << true << QStringList{ask, "Password accepted - you are now recognized", "Password Incorrect"}
            << QStringList{} << id << 0;
        QTest::newRow("identified for") << true
                                        << QStringList{ask, "You are now identified for me.", "Password Incorrect"}
                                        << QStringList{} << id << 0;
        QTest::newRow("channel notice never identifies") << true << QStringList{">" + ask} << QStringList{} << "" << 0;
        // With no saved network there is no password, so nothing is sent and NickServ is handled
        // like any user.
        QTest::newRow("typed server") << false << QStringList{ask} << QStringList{} << "" << 0;
    }
    void nickServ()
    {
        QFETCH(bool, saved);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, answers);
        QFETCH(QString, sent);
        QFETCH(int, prompts);
        // A row without a saved network runs with the window's network slot empty.
        useNetwork(saved ? network : nullptr);
        for (const QString& a : answers)
            dialogs->answerPrompt(!a.isEmpty(), a);
        for (const QString& n : notices) {
            const bool toChannel = n.startsWith('>');
            feed({":NickServ!s@services NOTICE " + QString(toChannel ? "#c" : "me") + " :" +
                  (toChannel ? n.mid(1) : n)});
        }
        QCOMPARE(wire(), sent);
        QCOMPARE(dialogs->count(FakeDialogs::Prompt), prompts);
        // Every re-prompt must carry the fixed message and be a password field limited to 128
        // characters.
        for (const auto& call : dialogs->callsOf(FakeDialogs::Prompt)) {
            QCOMPARE(call.message, QString("Your identification password was invalid. Please enter it again."));
            QVERIFY(call.password);
            QCOMPARE(call.maxLength, 128);
        }
        // Identification is never shown; without it NickServ is an ordinary user.
        QCOMPARE(bool(pmsg("NickServ")), !saved || notices.first().startsWith('>'));
        // The console must never show the saved password.
        QVERIFY(!window->EditField3()->Text().contains("s3cret"));
    }

    // NickServ refuses the password and the client asks for it again; while
    // the prompt is up, the NickServ who answered may go. The new password
    // goes to it alone, under its nick NickServ: never to somebody who took
    // that nick meanwhile (nicks are unique, so the NICK alone says NickServ
    // has gone, also when its QUIT never reached us). The lines come during
    // the prompt, or in the same read as the refusal, where they wait behind
    // the prompt as they do on the wire (the server has acted on them before
    // the password can reach it).
    void nickServIsFollowedAcrossThePrompt_data()
    {
        QTest::addColumn<QStringList>("lines"); // from the server while the prompt is up
        // True puts the lines in the same raw buffer as the refusal; false feeds them from inside
        // the prompt.
        QTest::addColumn<bool>("sameRead");
        QTest::addColumn<bool>("identifies");
        // Each row becomes two test rows, one per way the lines arrive.
        const struct
        {
            const char* name;
            QStringList lines;
            bool identifies;
        } rows[] = {
            {"somebody else renamed", {":eve!e@h NICK :eve2"}, true},
            {"quit, then nick taken", {":NickServ!s@services QUIT :split", ":eve!e@h NICK :NickServ"}, false},
            {"nick taken", {":eve!e@h NICK :nickserv"}, false},
            {"quit", {":NickServ!s@services QUIT :split"}, false},
            // A password goes to the nick NickServ only.
            {"renamed", {":NickServ!s@services NICK :NickServ2"}, false},
        };
        for (const auto& row : rows) {
            QTest::addRow("%s, during the prompt", row.name) << row.lines << false << row.identifies;
            QTest::addRow("%s, behind the refusal", row.name) << row.lines << true << row.identifies;
        }
    }
    void nickServIsFollowedAcrossThePrompt()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, sameRead);
        QFETCH(bool, identifies);
        useNetwork(network);
        // eve shares #c with us, so the window follows her NICK and QUIT lines.
        room("#c", "me eve");
        // The first request is answered at once with the saved password.
        feed({":NickServ!s@services NOTICE me :Please choose a different nickname, or identify"});
        QCOMPARE(wire(), QString("PRIVMSG NickServ :IDENTIFY s3cret\r\n"));
        // The refusal is built as raw bytes so that irc->feed can carry further lines after it in
        // one read.
        QByteArray read = ":NickServ!s@services NOTICE me :Password Incorrect\r\n";
        if (sameRead) {
            read += lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
        } else {
            // This runs when a dialog opens, so the lines are dispatched while the prompt is still
            // waiting; `lines` lives until the end of the test, which makes the by-reference
            // capture hold.
            dialogs->onCall = [&](const FakeDialogs::Call& call) {
                if (call.kind == FakeDialogs::Prompt)
                    feed(lines);
            };
        }
        // The queued answer "other" is what the single prompt returns.
        dialogs->answerPrompt(true, "other");
        irc->feed(read);
        // However the lines arrive, the refusal raises exactly one prompt.
        QCOMPARE(dialogs->count(FakeDialogs::Prompt), 1);
        QCOMPARE(wire(), identifies ? QString("PRIVMSG NickServ :IDENTIFY other\r\n") : QString());
    }

    void nickServOnNetworkNotIdentifying()
    {
        // With identification off, a saved network still sends nothing, and NickServ's notice
        // opens a conversation.
        network->identWithNickServ = false;
        useNetwork(network);
        feed({":NickServ!s@services NOTICE me :Please choose a different nickname, or identify"});
        QCOMPARE(wire(), QString());
        QVERIFY(pmsg("NickServ"));
    }

    // --- CTCP replies ---

    void ctcpReplies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("localtime");
        QTest::addColumn<bool>("conversation");
        // The text after "VERSION " fills the version field, and the local-time field keeps its
        // blank " ".
        QTest::newRow("VERSION") << kCTCP + "VERSION OtherClient 1.0" + kCTCP << "OtherClient 1.0"
                                 << " " << false;
        // A reply missing its closing \x01 is still read.
        QTest::newRow("VERSION unclosed") << kCTCP + "VERSION OtherClient 1.0"
                                          << "OtherClient 1.0"
                                          << " " << false;
        // The CTCP word is matched without regard to case.
        QTest::newRow("version lower case") << kCTCP + "version x" + kCTCP << "x"
                                            << " " << false;
        QTest::newRow("TIME") << kCTCP + "TIME 2026-12-12 10:00:00 0100" + kCTCP << " "
                              << "2026-12-12 10:00:00 0100" << false;
        // Without the blank after the word it is no reply: an ordinary notice.
        QTest::newRow("VERSION without text") << kCTCP + "VERSION" + kCTCP << ""
                                              << "" << true;
        // Markup from a peer stays text.
        QTest::newRow("markup") << kCTCP + "VERSION <b>x</b>" + kCTCP << "<b>x</b>"
                                << " " << false;
    }
    void ctcpReplies()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QFETCH(QString, localtime);
        QFETCH(bool, conversation);
        feed({":bob!b@h NOTICE me :" + text});
        // A CTCP reply opens the WHOIS window and no conversation; a plain notice does the
        // opposite, never both.
        QCOMPARE(bool(pmsg("bob")), conversation);
        QCOMPARE(bool(info("bob")), !conversation);
        if (UserinfoWindow* w = info("bob")) {
            QVERIFY(w->isVisible());
            QCOMPARE(w->version()->Text(), version);
            QCOMPARE(w->localtime()->Text(), localtime);
            // Plain-text format stops a peer's markup from being rendered.
            QCOMPARE(w->version()->textFormat(), Qt::PlainText);
        }
    }

    void pingRoundTrip()
    {
        // FakeClock supplies the time the window reads, so elapsed time is exact.
        FakeClock clock;
        // A 311 WHOIS reply opens the info window for bob.
        feed({":irc.test 311 me bob b host * :Bob"});
        UserinfoWindow* w = info("bob");
        QVERIFY(w);
        const QString pong = ":bob!b@h NOTICE me :" + kCTCP + "PING" + kCTCP;

        // A reply nobody asked for changes nothing.
        feed({pong});
        QCOMPARE(w->ping()->Text(), QString(" "));

        // The button sends a CTCP PING to bob and records the time of the press.
        w->BevelButton3()->click();
        QCOMPARE(wire(), "PRIVMSG bob :" + kCTCP + "PING" + kCTCP + "\r\n");
        // 1,234,600 µs is 1234.6 ms, which shows as "1235 ms", so the value is rounded to the
        // nearest millisecond.
        clock.micros += 1'234'600;
        feed({pong});
        QCOMPARE(w->ping()->Text(), QString("1235 ms"));

        // Measured from the latest press; a late second reply changes nothing.
        w->BevelButton3()->click();
        clock.advanceMs(500);
        w->BevelButton3()->click();
        clock.advanceMs(250);
        feed({pong});
        QCOMPARE(w->ping()->Text(), QString("250 ms"));
        // After one reply has been measured, a later reply leaves the shown value alone.
        clock.advanceMs(9000);
        feed({pong});
        QCOMPARE(w->ping()->Text(), QString("250 ms"));
    }

    void unsolicitedPingOpensNothing()
    {
        // A PING that carries an argument and came without any WHOIS opens neither window.
        feed({":carol!c@h NOTICE me :" + kCTCP + "PING 123" + kCTCP});
        QVERIFY(!info("carol"));
        QVERIFY(!pmsg("carol"));
    }

    // --- Notices from users ---

    void userNotices_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("openFirst"); // a conversation with bob is open before
        // Three words, "yes" or "no", for #a, #b and the conversation, in that order.
        QTest::addColumn<QString>("inA");    // whether #a, #b and the conversation got the line
        // bob is a member of #a, so a notice to #a appears there only.
        QTest::newRow("channel, member") << "#a" << false << "yes no no";
        // bob is not in #b2, so the notice goes to his conversation instead.
        QTest::newRow("channel, not a member") << "#b2" << false << "no no yes";
        // A private notice appears in every room shared with bob and opens no conversation.
        QTest::newRow("private, two rooms") << "me" << false << "yes yes no";
        QTest::newRow("private, two rooms, window open") << "me" << true << "yes yes yes";
        // A channel with no room also falls back to the conversation.
        QTest::newRow("channel without room") << "#none" << false << "no no yes";
    }
    void userNotices()
    {
        QFETCH(QString, target);
        QFETCH(bool, openFirst);
        QFETCH(QString, inA);
        ChatRoomClass* a = room("#a", "bob carol");
        // The "@" prefix still counts bob as a member of #b.
        ChatRoomClass* b = room("#b", "@bob");
        room("#b2", "carol");
        // GetPMsg opens the conversation before the notice arrives.
        if (openFirst)
            window->GetPMsg("bob");
        feed({":bob!b@h NOTICE " + target + " :hello there"});
        const auto has = [](bool on) { return QString(on ? "yes" : "no"); };
        PrivateMessageWindow* w = pmsg("bob");
        // The conversation must hold exactly "bob: hello there"; other text fails the check.
        const QString got = has(roomText(a).contains("hello there")) + " " + has(roomText(b).contains("hello there")) +
                            " " + has(w && w->chat()->Text() == "bob: hello there");
        QCOMPARE(got, inA);
    }

    // --- Private messages and away replies ---

    void privateMessages()
    {
        Preferences::SoundsEnabled = false;
        feed({":carol!c@h PRIVMSG me :hi there"});
        PrivateMessageWindow* w = pmsg("carol");
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->Title(), QString("Message: carol on Net1"));
        // The literal is split because \x02a would be read as a single hex escape. Sent as
        // "Carol", the message still joins carol's window, and the line shows the sender's own
        // case.
        feed({":Carol!c@h PRIVMSG me :\x02"
              "again\x02 <i>"});
        QCOMPARE(window->PMsgs.size(), 1);
        // The bold codes are gone, while "<i>" stays literal.
        QCOMPARE(w->chat()->Text(), QString("carol: hi there\nCarol: again <i>"));
        // A query window has no Disconnect button.
        QVERIFY(!w->Toolbar1()->itemNamed("Disconnect"));
    }

    // A "/me" to us is shown in the sender's conversation as an action, in a
    // room action's look, opening the window as a private message does.
    void privateActions()
    {
        feed({":alice!a@h PRIVMSG me :" + kCTCP + "ACTION hugs you" + kCTCP});
        PrivateMessageWindow* w = pmsg("alice");
        QVERIFY(w);
        QVERIFY(w->isVisible());
        feed({":Alice!a@h PRIVMSG me :" + kCTCP + "ACTION \x02waves\x02 <b>" + kCTCP, ":alice!a@h PRIVMSG me :hi"});
        QCOMPARE(window->PMsgs.size(), 1);
        // Actions show as "nick text" with no colon, and each line keeps the case its sender used.
        QCOMPARE(w->chat()->Text(), QString("alice hugs you\nAlice waves <b>\nalice: hi"));
        const auto runs = w->chat()->StyleRuns();
        QVERIFY(runs.first().text.startsWith("alice hugs you"));
        // The first run must be blue and bold.
        QCOMPARE(runs.first().color, QColor(0x0000FF));
        QVERIFY(runs.first().bold);
        // Nothing is answered.
        QCOMPARE(wire(), QString());
    }

    void awayReply()
    {
        // A 301 away reply opens a conversation with dave.
        feed({":irc.test 301 me dave :lunch"});
        PrivateMessageWindow* w = pmsg("dave");
        QVERIFY(w);
        const auto runs = w->chat()->StyleRuns();
        // The whole away line must be one green run that is not bold.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].text, QString("dave is away: lunch"));
        QCOMPARE(runs[0].color, QColor(0x008000));
        QVERIFY(!runs[0].bold);
    }

    // --- Refusals ---

    void noSuchNick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("open");
        QTest::newRow("window open") << "erin" << true;
        QTest::newRow("no window") << "erin" << false;
        QTest::newRow("channel") << "#gone" << false;
    }
    void noSuchNick()
    {
        QFETCH(QString, name);
        QFETCH(bool, open);
        if (open)
            window->GetPMsg(name);
        feed({":irc.test 401 me " + name + " :No such nick or channel name"});
        // Every refusal beeps exactly once.
        QCOMPARE(dialogs->beeps(), 1);
        // An open conversation takes the refusal in red bold text; otherwise a sheet shows it.
        QCOMPARE(dialogs->count(FakeDialogs::Sheet), open ? 0 : 1);
        if (open) {
            const auto runs = pmsg(name)->chat()->StyleRuns();
            QCOMPARE(runs.last().text, name + " is not online.");
            QCOMPARE(runs.last().color, QColor(0xFF0000));
            QVERIFY(runs.last().bold);
        } else {
            QCOMPARE(dialogs->last().message, name + " is not online.");
            QCOMPARE(dialogs->last().explanation, QString("Try your request again later."));
            // The refusal must not open a conversation.
            QVERIFY(!pmsg(name));
        }
    }

    void channelRefusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("beeps");
        const QString contact = "Please contact the channel operator for more details.";
        // Not being an operator raises an alert with no beep; the invite and ban rows raise sheets
        // and beep.
        QTest::newRow("482") << ":irc.test 482 me #c :You're not channel operator" << int(FakeDialogs::Alert)
                             << "Channel operator privledges for #c are required to perform that action.\n\n" + contact
                             << 0;
        QTest::newRow("473") << ":irc.test 473 me #c :Cannot join channel (+i)" << int(FakeDialogs::Sheet)
                             << "An invitation is required to join #c." << 1;
        QTest::newRow("474") << ":irc.test 474 me #c :Cannot join channel (+b)" << int(FakeDialogs::Sheet)
                             << "You are banned from joining #c." << 1;
    }
    void channelRefusals()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, beeps);
        feed({line});
        QCOMPARE(int(dialogs->last().kind), kind);
        QCOMPARE(dialogs->last().message, message);
        QCOMPARE(dialogs->beeps(), beeps);
        // Only sheets carry the explanation line.
        if (kind == FakeDialogs::Sheet)
            QCOMPARE(dialogs->last().explanation, QString("Please contact the channel operator for more details."));
        // A refusal never sends anything.
        QCOMPARE(wire(), QString());
    }

    void bannedRemovesTheRoomFirst()
    {
        room("#c", "me bob");
        // Showing the channel puts a #c item on the toolbar, which the banned reply must take
        // away.
        window->ShowChannel("#c");
        QVERIFY(window->IRCToolbar()->itemNamed("#c"));
        bool goneAtSheet = false;
        // At the moment the sheet opens, the room and its toolbar item must already be gone.
        dialogs->onCall = [&](const FakeDialogs::Call& c) {
            if (c.kind == FakeDialogs::Sheet)
                goneAtSheet = !window->FindChatRoom("#c") && !window->IRCToolbar()->itemNamed("#c");
        };
        feed({":irc.test 474 me #c :Cannot join channel (+b)"});
        QVERIFY(goneAtSheet);
        // No room is shown once the banned room is removed.
        QVERIFY(!window->shownRoom());
    }

    void keyPrompt_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sent");
        QTest::newRow("key") << true << "sesame"
                             << "JOIN #c sesame\r\n";
        // A confirmed empty key still sends the JOIN, with a trailing blank.
        QTest::newRow("empty key") << true << ""
                                   << "JOIN #c \r\n";
        // A cancelled prompt sends nothing.
        QTest::newRow("cancelled") << false << ""
                                   << "";
    }
    void keyPrompt()
    {
        QFETCH(bool, confirmed);
        QFETCH(QString, key);
        QFETCH(QString, sent);
        // The answer is queued before the 475 reply arrives.
        dialogs->answerPrompt(confirmed, key);
        feed({":irc.test 475 me #c :Cannot join channel (+k)"});
        QCOMPARE(dialogs->last().message, QString("A key is required to join the channel \"#c\"."));
        QCOMPARE(dialogs->last().title, QString("Key Required"));
        // The key field is limited to 32 characters.
        QCOMPARE(dialogs->last().maxLength, 32);
        QCOMPARE(wire(), sent);
    }

    // --- WHOIS ---

    void whoisFillsTheWindow()
    {
        // The 319 list has a doubled blank and a trailing blank. "@#alpha" shows as "#alpha*",
        // "+#beta" keeps its prefix, and the names are joined with ", ".
        feed({":irc.test 311 me frank fr host.example * :Frank <b>Real</b>",
              ":irc.test 319 me frank :@#alpha  +#beta #gamma ", ":irc.test 317 me frank 75 1700000000 :seconds idle"});
        UserinfoWindow* w = info("frank");
        QVERIFY(w);
        QCOMPARE(w->Title(), QString("Whois: frank on Net1"));
        QCOMPARE(w->nickname()->Text(), QString("frank"));
        QCOMPARE(w->UserName()->Text(), QString("fr"));
        QCOMPARE(w->domain()->Text(), QString("host.example"));
        QCOMPARE(w->realname()->Text(), QString("Frank <b>Real</b>"));
        QCOMPARE(w->realname()->textFormat(), Qt::PlainText);
        QCOMPARE(w->inrooms()->Text(), QString("#alpha*, +#beta, #gamma"));
        // The idle count from 317 gets " seconds" appended.
        QCOMPARE(w->idletime()->Text(), QString("75 seconds"));
        // The sign-on time only has to be non-blank; its format is not checked.
        QVERIFY(!w->signontime()->Text().trimmed().isEmpty());
        // Fields that the WHOIS reply did not fill keep a single blank.
        for (Label* l : {w->ping(), w->localtime(), w->version(), w->ip()})
            QCOMPARE(l->Text(), QString(" "));
    }

    void whoisChannelLists_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("shown");
        // A list of blanks only shows as empty text.
        QTest::newRow("blanks only") << QStringList{"319 me g :   "} << "";
        QTest::newRow("one channel") << QStringList{"319 me g :#a"} << "#a";
        // Several 319 lines for one answer are joined into one list.
        QTest::newRow("two lines gathered") << QStringList{"319 me g :@#a +#b", "319 me g :#c"} << "#a*, +#b, #c";
        // A new 311 starts a fresh answer, so "#old" is dropped.
        QTest::newRow("new answer starts afresh")
            << QStringList{"319 me g :#old", "311 me g u h * :G", "319 me g :#new"} << "#new";
    }
    void whoisChannelLists()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, shown);
        for (const QString& l : lines)
            feed({":irc.test " + l});
        QCOMPARE(info("g")->inrooms()->Text(), shown);
    }

    void whoisAfterCloseOpensAFreshWindow()
    {
        // A 317 alone is enough to open the window.
        feed({":irc.test 317 me g 1 1700000000 :idle"});
        QCOMPARE(info("g")->idletime()->Text(), QString("1 seconds"));
        // Closing the window removes it from lookup at once.
        info("g")->close();
        QVERIFY(!info("g"));
        feed({":irc.test 319 me g :#x"});
        // The next reply opens a new window with blank fields, and only one window is kept.
        QCOMPARE(info("g")->idletime()->Text(), QString(" "));
        QCOMPARE(window->UserInfos.size(), 1);
    }

    // --- Nick changes ---

    void nickChangeRenamesTheWindows()
    {
        window->GetPMsg("bob");
        // GetUserInfo opens the WHOIS window; the realname set here must survive the rename.
        window->GetUserInfo("bob")->realname()->setText("Bob");
        window->GetPMsg("other");
        // The old nick is given as "BOB" and the lowercase windows still move, so the lookup
        // ignores case.
        window->RenameNickWindows("BOB", "bobby");
        QVERIFY(!pmsg("bob") && !info("bob"));
        QCOMPARE(pmsg("bobby")->Title(), QString("Message: bobby on Net1"));
        QCOMPARE(info("bobby")->Title(), QString("Whois: bobby on Net1"));
        QCOMPARE(info("bobby")->nickname()->Text(), QString("bobby"));
        QCOMPARE(info("bobby")->realname()->Text(), QString("Bob"));
        // The windows now address the new nick.
        info("bobby")->Toolbar1()->click("Refresh");
        pmsg("bobby")->Toolbar1()->click("Whois");
        QCOMPARE(wire(), QString("WHOIS bobby\r\nWHOIS bobby\r\n"));
        // A conversation with a different nick is left alone.
        QCOMPARE(pmsg("other")->PrivNick, QString("other"));
    }

    void closingTheConnectionClosesItsWindows()
    {
        // The PRIVMSG opens a conversation with a; the two 311 replies open WHOIS windows for a
        // and b.
        feed({":a!a@h PRIVMSG me :x", ":irc.test 311 me a a h * :A", ":irc.test 311 me b b h * :B"});
        QPointer<PrivateMessageWindow> p = pmsg("a");
        QPointer<UserinfoWindow> u = info("b");
        window->KillAllChildren();
        // Both lists are emptied before the call returns.
        QVERIFY(window->PMsgs.isEmpty() && window->UserInfos.isEmpty());
        // The windows themselves may be destroyed only once events run, so the test waits until
        // both QPointers become null.
        QVERIFY(QTest::qWaitFor([&] { return !p && !u; }, TestSupport::WaitLimitMs));
    }
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// this Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestIRCWindowPrivate)
#include "tst_ircwindow_private.moc"
