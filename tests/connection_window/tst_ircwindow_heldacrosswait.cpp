// What a command holds while it waits (a prompt, a question, a chooser, the
// outside-address look-up) is looked at again after the wait. The room is the
// one shown when the command was chosen, and the command goes on only while
// we are still in it; the person is the one the window or the member row
// names after the wait (nicks change meanwhile), and nobody once they left.
// The server's lines arrive from inside the fake box or look-up, as they would
// while a real one waits.

#include "chatwindowfixture.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "platform/controls.h"
#include "platform/toolbar.h"

#include <QtTest>
#include <functional>

namespace {

// What arrives while the box waits.
enum class Meanwhile
{
    KickedUs,   // an operator kicks us from #a
    PartedUs,   // the server parts us from #a
    ShowsTwo,   // the answer to an earlier JOIN shows #two
    NickSwap,   // bob becomes bob2, and eve takes the nick bob
    PersonLeft, // bob leaves #a (or, for a window, the window is closed)
};

// Where the wait is, for the people rows.
enum class Wait
{
    Prompt,
    Chooser,
    LookUp,
};

} // namespace

Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(Wait)

class TestIRCWindowHeldAcrossWait : public QObject
{
    Q_OBJECT

    static void happen(ChatWindowFixture& f, Meanwhile what, QWidget* window = nullptr)
    {
        switch (what) {
        case Meanwhile::KickedUs:
            f.sock->line(":op!o@h KICK #a me :out");
            break;
        case Meanwhile::PartedUs:
            f.sock->line(":me!me@127.0.0.1 PART #a");
            break;
        case Meanwhile::ShowsTwo:
            f.join("#two", "@me carol");
            QCOMPARE(f.window->Visibleroom, QStringLiteral("#two"));
            break;
        case Meanwhile::NickSwap:
            f.sock->line(":bob!b@h NICK :bob2");
            f.sock->line(":eve!e@h NICK :bob");
            break;
        case Meanwhile::PersonLeft:
            if (window)
                window->close();
            else
                f.sock->line(":bob!b@h PART #a");
            break;
        }
    }

private slots:
    // Channel > Change Topic…, Kick…, Make Operator…, Give Voice… and a ban of
    // one's own nick, in #a: the room goes, or another is shown, while the
    // prompt or question waits.
    void roomCommandsKeepTheirRoom_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QString>("sent"); // empty: nothing goes out
        const struct
        {
            const char* name;
            const char* sent;
        } commands[] = {
            {"topic", "TOPIC #a :new topic\r\n"},    {"kick", "KICK #a carol :\r\n"},
            {"op", "MODE #a +o carol\r\n"},          {"voice", "MODE #a +v carol\r\n"},
            {"ban myself", "MODE #a +b me!*@*\r\n"},
        };
        for (const auto& c : commands) {
            QTest::addRow("%s, kicked", c.name) << c.name << Meanwhile::KickedUs << QString();
            QTest::addRow("%s, parted", c.name) << c.name << Meanwhile::PartedUs << QString();
            QTest::addRow("%s, #two shown", c.name) << c.name << Meanwhile::ShowsTwo << QString(c.sent);
        }
    }
    void roomCommandsKeepTheirRoom()
    {
        QFETCH(QString, command);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QString, sent);
        ChatWindowFixture f;
        f.join("#a", "@me carol op");
        f.dialogs.onCall = [&](const FakeDialogs::Call& call) {
            if (call.kind == FakeDialogs::Prompt || call.kind == FakeDialogs::Confirm)
                happen(f, meanwhile);
        };
        f.dialogs.answerPrompt(true, command == "topic" ? "new topic" : "carol");
        f.dialogs.answerConfirm(true);
        if (command == "topic")
            f.window->ChannelChangeTopic_Action();
        else if (command == "kick")
            f.window->KickUser(QString());
        else if (command == "op")
            f.window->OpUser(QString(), false);
        else if (command == "voice")
            f.window->VoiceUser(QString(), false);
        else
            f.window->BanUser("me");
        QCOMPARE(f.dialogs.count(FakeDialogs::Prompt) + f.dialogs.count(FakeDialogs::Confirm), 1);
        // The room commands on the wire (the last room's end may bring others:
        // the channel list is asked for).
        QString commands;
        for (const QString& line : QString::fromUtf8(f.sock->takeWire()).split("\r\n", Qt::SkipEmptyParts))
            if (line.startsWith("TOPIC") || line.startsWith("KICK") || line.startsWith("MODE"))
                commands += line + "\r\n";
        QCOMPARE(commands, sent);
    }

    // A command for a person, from a conversation window, a user information
    // window or a member row of #a: while it waits, bob becomes bob2 and eve
    // takes the nick bob, or bob goes.
    void personIsFollowed_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Wait>("wait");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QString>("sent"); // what goes to bob2; empty: nothing goes out
        const QString file = QStringLiteral("PRIVMSG bob2 :\x01"
                                            "DCC SEND secret.txt ");
        const QString chat = QStringLiteral("PRIVMSG bob2 :\x01"
                                            "DCC CHAT ");
        const struct
        {
            const char* source;
            Wait wait;
            QString sent;
        } rows[] = {
            {"conversation: Send File", Wait::Chooser, file},
            {"conversation: Send File", Wait::LookUp, file},
            {"conversation: file dropped", Wait::LookUp, file},
            {"user information: Send File", Wait::Chooser, file},
            {"user information: file dropped", Wait::LookUp, file},
            {"user information: DCC Chat", Wait::LookUp, chat},
            {"member: Send CTCP", Wait::Prompt, QStringLiteral("PRIVMSG bob2 :\x01VERSION\x01\r\n")},
            {"member: Direct message", Wait::LookUp, chat},
            {"member: Send file", Wait::Chooser, file},
            {"member: Send file", Wait::LookUp, file},
        };
        for (const auto& r : rows) {
            const char* wait = r.wait == Wait::Prompt ? "prompt" : r.wait == Wait::Chooser ? "chooser" : "look-up";
            QTest::addRow("%s, %s, nick taken", r.source, wait) << r.source << r.wait << Meanwhile::NickSwap << r.sent;
            QTest::addRow("%s, %s, gone", r.source, wait) << r.source << r.wait << Meanwhile::PersonLeft << QString();
        }
    }
    void personIsFollowed()
    {
        QFETCH(QString, source);
        QFETCH(Wait, wait);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QString, sent);
        Preferences::passivedcc = false;
        ChatWindowFixture f;
        f.join("#a", "@me bob eve");
        const QString path = QStringLiteral("/nonexistent/secret.txt");
        QPointer<KWindow> window;
        if (source.startsWith("conversation"))
            window = f.window->GetPMsg("bob");
        else if (source.startsWith("user information"))
            window = f.window->GetUserInfo("bob");
        const auto during = [&] { happen(f, meanwhile, window); };
        f.dialogs.onCall = [&](const FakeDialogs::Call& call) {
            if ((wait == Wait::Prompt && call.kind == FakeDialogs::Prompt) ||
                (wait == Wait::Chooser && call.kind == FakeDialogs::OpenFile))
                during();
        };
        f.sock->on.getExternalIP = [&](IRCSocket&) {
            if (wait == Wait::LookUp)
                during();
            return QStringLiteral("203.0.113.1");
        };
        f.dialogs.answerOpenFile(path);
        f.dialogs.answerPrompt(true, "VERSION");

        if (source.endsWith("file dropped")) {
            window->Event_DropObject({path});
        } else if (source == "conversation: Send File") {
            QVERIFY(static_cast<PrivateMessageWindow*>(window.data())->Toolbar1()->click("Send File"));
        } else if (source == "user information: Send File" || source == "user information: DCC Chat") {
            QVERIFY(static_cast<UserinfoWindow*>(window.data())->Toolbar1()->click(source.section(": ", 1)));
        } else {
            const int entry = source.endsWith("Send CTCP") ? 2 : source.endsWith("Direct message") ? 0 : 1;
            f.window->ListBox1()->setListIndex(f.memberRow("bob"));
            QCOMPARE(f.window->ListBox1()->Text(), QStringLiteral("bob"));
            f.window->BevelButton2()->MenuValue = entry;
            f.window->BevelButton2_Action(*f.window->BevelButton2());
        }
        const QString wire = QString::fromUtf8(f.sock->takeWire());
        // Never to the one who took the old nick.
        QVERIFY2(!wire.contains("PRIVMSG bob :"), qPrintable(wire));
        if (sent.isEmpty())
            QVERIFY2(wire.isEmpty(), qPrintable(wire));
        else
            QVERIFY2(wire.startsWith(sent), qPrintable(wire));
        delete window.data();
    }

    // Send File or DCC Chat from bob's conversation or user information
    // window, or for the nick "bob" typed into Network > Send File… or
    // Network > Direct (DCC) Message…; while the chooser or the look-up waits,
    // bob goes: he quits and eve takes his nick, a PART or KICK takes him out
    // of the last room we shared, or eve takes his nick (nicks are unique, so
    // that alone says he is gone, also when he never shared a room with us and
    // his QUIT never reached us). The window still says "bob", but nobody is
    // left to act for. While he is still in another of our rooms, or when he
    // never was in one (a private message from outside) and nothing happens,
    // the offer goes to him. A typed nick names no room: a PART does not end
    // it.
    void personWhoLeftIsGone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Wait>("wait");
        QTest::addColumn<QString>("names");     // the members of #a; "#b" adds bob to #b too
        QTest::addColumn<QStringList>("lines"); // from the server during the wait
        QTest::addColumn<QString>("sent");      // what goes to bob; empty: nothing goes out
        const QString file = QStringLiteral("PRIVMSG bob :\x01"
                                            "DCC SEND secret.txt ");
        const QString chat = QStringLiteral("PRIVMSG bob :\x01"
                                            "DCC CHAT ");
        const struct
        {
            const char* source;
            Wait wait;
            QString sent;
        } rows[] = {
            {"conversation: Send File", Wait::Chooser, file},
            {"conversation: Send File", Wait::LookUp, file},
            {"user information: Send File", Wait::Chooser, file},
            {"user information: DCC Chat", Wait::LookUp, chat},
        };
        const QStringList quitAndTaken{":bob!b@h QUIT :gone", ":eve!e@h NICK :bob"};
        const QStringList taken{":eve!e@h NICK :bob"};
        for (const auto& r : rows) {
            const char* wait = r.wait == Wait::Chooser ? "chooser" : "look-up";
            QTest::addRow("%s, %s, quit and nick taken", r.source, wait)
                << r.source << r.wait << "@me bob eve" << quitAndTaken << QString();
            QTest::addRow("%s, %s, parted the last shared room", r.source, wait)
                << r.source << r.wait << "@me bob eve" << QStringList{":bob!b@h PART #a"} << QString();
            QTest::addRow("%s, %s, kicked from the last shared room", r.source, wait)
                << r.source << r.wait << "@me bob eve" << QStringList{":op!o@h KICK #a bob :out"} << QString();
            QTest::addRow("%s, %s, parted one of two shared rooms", r.source, wait)
                << r.source << r.wait << "#b" << QStringList{":bob!b@h PART #a"} << r.sent;
            QTest::addRow("%s, %s, from outside, nothing happens", r.source, wait)
                << r.source << r.wait << "@me eve" << QStringList() << r.sent;
            QTest::addRow("%s, %s, from outside, nick taken", r.source, wait)
                << r.source << r.wait << "@me eve" << taken << QString();
        }
        const struct
        {
            const char* source;
            Wait wait;
            QString sent;
        } typed[] = {
            {"typed nick: Send File", Wait::Chooser, file},
            {"typed nick: Send File", Wait::LookUp, file},
            {"typed nick: DCC Chat", Wait::LookUp, chat},
        };
        for (const auto& r : typed) {
            const char* wait = r.wait == Wait::Chooser ? "chooser" : "look-up";
            QTest::addRow("%s, %s, quit and nick taken", r.source, wait)
                << r.source << r.wait << "@me bob eve" << quitAndTaken << QString();
            QTest::addRow("%s, %s, parted", r.source, wait)
                << r.source << r.wait << "@me bob eve" << QStringList{":bob!b@h PART #a"} << r.sent;
            QTest::addRow("%s, %s, from outside, nothing happens", r.source, wait)
                << r.source << r.wait << "@me eve" << QStringList() << r.sent;
            QTest::addRow("%s, %s, from outside, nick taken", r.source, wait)
                << r.source << r.wait << "@me eve" << taken << QString();
        }
        QTest::addRow("conversation: Send File, chooser, renamed then quit as bob2")
            << "conversation: Send File" << Wait::Chooser << "@me bob eve"
            << QStringList{":bob!b@h NICK :bob2", ":eve!e@h NICK :bob", ":bob2!b@h QUIT :gone"} << QString();
        // Nicks compare without regard to ASCII case: eve taking "BOB" takes
        // bob's nick, while bob becoming "Bob" is still bob.
        QTest::addRow("conversation: Send File, chooser, from outside, nick taken in capitals")
            << "conversation: Send File" << Wait::Chooser << "@me eve" << QStringList{":eve!e@h NICK :BOB"}
            << QString();
        QTest::addRow("typed nick: Send File, chooser, from outside, nick taken in capitals")
            << "typed nick: Send File" << Wait::Chooser << "@me eve" << QStringList{":eve!e@h NICK :BOB"} << QString();
        QTest::addRow("typed nick: Send File, chooser, bob writes his nick in capitals")
            << "typed nick: Send File" << Wait::Chooser << "@me bob eve" << QStringList{":bob!b@h NICK :BOB"}
            << QStringLiteral("PRIVMSG BOB :\x01"
                              "DCC SEND secret.txt ");
    }
    void personWhoLeftIsGone()
    {
        QFETCH(QString, source);
        QFETCH(Wait, wait);
        QFETCH(QString, names);
        QFETCH(QStringList, lines);
        QFETCH(QString, sent);
        Preferences::passivedcc = false;
        ChatWindowFixture f;
        if (names == "#b") {
            f.join("#a", "@me bob eve");
            f.join("#b", "@me bob");
        } else {
            f.join("#a", names);
        }
        f.sock->takeWire();
        const QString path = QStringLiteral("/nonexistent/secret.txt");
        QPointer<KWindow> window;
        if (source.startsWith("conversation"))
            window = f.window->GetPMsg("bob");
        else if (source.startsWith("user information"))
            window = f.window->GetUserInfo("bob");
        const auto during = [&] {
            for (const QString& line : lines)
                f.sock->line(line);
        };
        f.dialogs.onCall = [&](const FakeDialogs::Call& call) {
            if (wait == Wait::Chooser && call.kind == FakeDialogs::OpenFile)
                during();
        };
        f.sock->on.getExternalIP = [&](IRCSocket&) {
            if (wait == Wait::LookUp)
                during();
            return QStringLiteral("203.0.113.1");
        };
        f.dialogs.answerOpenFile(path);
        f.dialogs.answerPrompt(true, "bob");

        if (source == "conversation: Send File") {
            QVERIFY(static_cast<PrivateMessageWindow*>(window.data())->Toolbar1()->click("Send File"));
        } else if (source.startsWith("user information")) {
            QVERIFY(static_cast<UserinfoWindow*>(window.data())->Toolbar1()->click(source.section(": ", 1)));
        } else {
            // The Network menu's items with no member selected: the nick is
            // asked for.
            if (source.endsWith("Send File"))
                f.window->SendDCCFileToNick(QString(), f.window);
            else
                f.window->DCCMsgUser(QString(), f.window);
            QCOMPARE(f.dialogs.count(FakeDialogs::Prompt), 1);
        }
        QString offers;
        for (const QString& line : QString::fromUtf8(f.sock->takeWire()).split("\r\n", Qt::SkipEmptyParts))
            if (line.contains("\x01"
                              "DCC"))
                offers += line + "\r\n";
        if (sent.isEmpty())
            QVERIFY2(offers.isEmpty(), qPrintable(offers));
        else
            QVERIFY2(offers.startsWith(sent), qPrintable(offers));
        delete window.data();
    }
};

QTEST_MAIN(TestIRCWindowHeldAcrossWait)
#include "tst_ircwindow_heldacrosswait.moc"
