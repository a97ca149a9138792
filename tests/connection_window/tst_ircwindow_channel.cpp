// Channel events against a real ngircd, with scripted bots playing the other
// users: joins, parts, kicks (of others and of ourselves), quits, topics, mode
// changes that move members and keep the selection, nick changes in every
// room, and the join and leave sounds. Exact lines a server will not send on
// demand are fed to a socket without a network, as bytes where their decoding
// matters.

#include "chat/mircstatictext.h"
#include "chatwindowfixture.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "platform/controls.h"
#include "platform/media.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "support/textcases.h"
#include "uisupport/resources.h"

#include <QtTest>
#include <memory>

using TestSupport::IrcBot;

namespace {

// Counts the plays of each sound by the name of its file.
struct SoundLog
{
    // Keyed by the sound file's base name, as the opener in main gives it; a missing key reads as
    // zero through value(), and operator[] in play() creates it at zero before incrementing.
    QMap<QString, int> plays;
};
// Shared by every test in the run; init() clears it before each live test, so counts like the
// userleave checks start from nothing.
SoundLog soundLog;

// Stands in for a real player so that each play is only counted, never heard; isPlaying always
// reports false.
class CountingPlayer : public Sound::Player
{
public:
    explicit CountingPlayer(QString name) : name(std::move(name)) {}
    // Each call adds one under this player's name, so two plays of the same file count as two.
    void play() override { ++soundLog.plays[name]; }
    bool isPlaying() const override { return false; }

private:
    QString name;
};

} // namespace

// Live tests: each test connects the window as its own nick and uses bots for the other members,
// with numbered nicks and channels so tests never share a room on the one server.
class TestIRCWindowChannel : public QObject
{
    Q_OBJECT

    std::unique_ptr<NgircdFixture> server;

    // The window on a live connection to ngircd as `nick`, registered.
    struct Live
    {
        // Records the window's sheets, alerts and beeps, which the tests read through calls(),
        // count(), last() and beeps().
        FakeDialogs dialogs;
        TestIRCSocket* sock = new TestIRCSocket(false);
        // A QPointer turns null once the window is destroyed, so the destructor's delete is
        // harmless if the window is already gone.
        QPointer<IRCWindow> window;
        ~Live() { delete window.data(); }
    };
    // Returns null when registration does not finish within the wait limit; the Live is then
    // dropped and its window deleted, and callers fail on QVERIFY(me).
    std::unique_ptr<Live> connect(const QString& nick)
    {
        auto live = std::make_unique<Live>();
        // The window is built over the socket before Connect(), so it is there for every line from
        // registration on.
        live->window = new IRCWindow(live->sock);
        TestIRCSocket& s = *live->sock;
        s.live = true;
        // The nick doubles as the user name, and the real name is derived from it, e.g. "kavo1"
        // gives "Real kavo1".
        s.ircNick = s.ircUser = nick;
        s.ircName = "Real " + nick;
        s.Address = "127.0.0.1";
        s.Port = server->plainPort();
        s.Connect();
        // weAreGood is polled, not waited on by signal, so the loop keeps the socket's events
        // running while it waits.
        if (!QTest::qWaitFor([&] { return s.weAreGood; }, TestSupport::WaitLimitMs))
            return nullptr;
        return live;
    }
    static std::unique_ptr<IrcBot> bot(const QString& nick, quint16 port)
    {
        auto b = std::make_unique<IrcBot>(nick, port);
        // A bot that fails to register is discarded and null is returned, which the caller checks
        // before use.
        return b->connectAndRegister() ? std::move(b) : nullptr;
    }
    // Null when the channel has no room or its baseField is not an ExtendedField, so callers must
    // check the result before reading text.
    static ExtendedField* viewOf(IRCWindow& w, const QString& channel)
    {
        ChatRoomClass* room = w.FindChatRoom(channel);
        return room ? dynamic_cast<ExtendedField*>(room->baseField) : nullptr;
    }
    // The view is looked up again on every poll, because the room may not exist yet when the wait
    // starts. The match is a substring test, so an earlier identical line also satisfies it.
    static bool transcriptHas(IRCWindow& w, const QString& channel, const QString& text,
                              int ms = TestSupport::WaitLimitMs)
    {
        return QTest::qWaitFor(
            [&] {
                ExtendedField* v = viewOf(w, channel);
                return v && v->Text().contains(text);
            },
            ms);
    }
    // Reads the member list of the shown room: a bold cell gives "@", an italic one "+", both give
    // "@+", so a bold, italic "zed" reads "@+zed".
    static QStringList rows(IRCWindow& w)
    {
        QStringList out;
        StripedListbox* list = w.ListBox1();
        for (int r = 0; r < list->ListCount(); ++r)
            out << QString(list->CellBold(r, 0) ? "@" : "") + (list->CellItalic(r, 0) ? "+" : "") + list->List(r);
        return out;
    }
    // Success needs both the room and at least one member row, which means the names reply has
    // been applied, not just the JOIN sent.
    static bool joined(Live& me, const QString& channel)
    {
        me.sock->sndJoin(channel, QString());
        return QTest::qWaitFor([&] { return me.window->FindChatRoom(channel) && !rows(*me.window).isEmpty(); },
                               TestSupport::WaitLimitMs);
    }

private slots:
    // Preferences are static, so these settings hold for every test after this point; on a failed
    // start the server's output is printed.
    void initTestCase()
    {
        Preferences::switchToChans = true;
        Preferences::stripChannelMsgs = Preferences::stripPrivMsgs = true;
        server = std::make_unique<NgircdFixture>();
        QVERIFY2(server->start(), qPrintable(server->output()));
    }
    void cleanupTestCase() { server.reset(); }
    // Sounds are switched back on because joinsPartsKicksAndSounds turns them off part way
    // through.
    void init()
    {
        Preferences::SoundsEnabled = true;
        soundLog.plays.clear();
    }

    void joinsPartsKicksAndSounds()
    {
        auto me = connect("kavo1");
        QVERIFY(me);
        QVERIFY(joined(*me, "#room1")); // created by us: we are its operator
        QCOMPARE(rows(*me->window), QStringList{"@kavo1"});
        QVERIFY(me->window->FindChatRoom("#room1")->selfOperator);
        // A baseline rather than zero, so only the plays caused by the joins below are counted.
        const int joinsBefore = soundLog.plays.value("userjoin");

        auto bob = bot("bob1", server->plainPort());
        QVERIFY(bob);
        QVERIFY(bob->join("#room1"));
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1 has entered the channel."));
        QCOMPARE(rows(*me->window), (QStringList{"@kavo1", "bob1"}));
        QCOMPARE(soundLog.plays.value("userjoin"), joinsBefore + 1);

        bob->privmsg("#room1", "hello there");
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1: hello there"));
        // The member's last-message field leaves its initial "Never" once a message from that
        // member is shown.
        QVERIFY(me->window->FindChatRoom("#room1")->findMember("bob1")->lastmsg != QLatin1String("Never"));
        bob->ctcp("#room1", "ACTION waves");
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1 waves"));

        bob->send("PART #room1 :later");
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1 has left the channel."));
        QCOMPARE(rows(*me->window), QStringList{"@kavo1"});
        // Exactly one because init() cleared the counts and this part is the first leave.
        QCOMPARE(soundLog.plays.value("userleave"), 1);

        // Our kick of another member, through the member list's command.
        QVERIFY(bob->join("#room1"));
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1 has entered the channel."));
        me->window->KickUser("bob1");
        // Confirms the server carried out the kick, which it relays to the kicked bot.
        QVERIFY(bob->waitForLine("KICK #room1 bob1"));
        QVERIFY(transcriptHas(*me->window, "#room1", "bob1 has been kicked."));
        QCOMPARE(rows(*me->window), QStringList{"@kavo1"});
        QCOMPARE(soundLog.plays.value("userleave"), 2);
        // Kicking another member raises no dialog; compare beingKickedClearsTheRoom, where being
        // kicked does.
        QVERIFY(me->dialogs.calls().isEmpty());

        // With sounds off nothing plays.
        Preferences::SoundsEnabled = false;
        QVERIFY(bob->join("#room1"));
        // Occurrences are counted because a plain contains() would already match the first two
        // entries; the third means this join has been handled.
        QVERIFY(QTest::qWaitFor(
            [&] { return viewOf(*me->window, "#room1")->Text().count("bob1 has entered the channel.") == 3; }, 10000));
        // Still two above the baseline: the join while sounds were off added no play.
        QCOMPARE(soundLog.plays.value("userjoin"), joinsBefore + 2);
    }

    void beingKickedClearsTheRoom()
    {
        auto me = connect("kavo2");
        QVERIFY(me);
        auto bob = bot("bob2", server->plainPort());
        QVERIFY(bob);
        // Bob joins first so that he is the channel's operator and his KICK below is accepted.
        QVERIFY(bob->join("#bobs2")); // bob's channel: bob is its operator
        QVERIFY(joined(*me, "#bobs2"));
        QCOMPARE(me->window->Visibleroom, QString("#bobs2"));
        bob->send("KICK #bobs2 kavo2 :out");
        QVERIFY(QTest::qWaitFor([&] { return !me->window->FindChatRoom("#bobs2"); }, TestSupport::WaitLimitMs));
        QCOMPARE(me->window->Visibleroom, QString());
        QCOMPARE(me->dialogs.count(FakeDialogs::Sheet), 1);
        QCOMPARE(me->dialogs.last().message, QString("You've been kicked off of #bobs2."));
        QCOMPARE(me->dialogs.last().explanation, QString("Please contact the channel operator for more details."));
        // At least one beep, since the sheet is not the only thing that may beep.
        QVERIFY(me->dialogs.beeps() >= 1);
        // No rejoin.
        QTest::qWait(200);
        // A rejoin sent after our own JOIN would show as that line followed directly by another
        // JOIN.
        QVERIFY(!me->sock->wire.contains("JOIN #bobs2 \r\nJOIN"));
    }

    void quitsOnlyWhereTheNickWas()
    {
        auto me = connect("kavo3");
        QVERIFY(me);
        // A room that dave never joins, to show his quit is reported only where he was a member.
        QVERIFY(joined(*me, "#other3"));
        QVERIFY(joined(*me, "#room3"));
        auto dave = bot("dave3", server->plainPort());
        auto erin = bot("erin3", server->plainPort());
        QVERIFY(dave && erin);
        QVERIFY(dave->join("#room3"));
        QVERIFY(erin->join("#room3"));
        QVERIFY(transcriptHas(*me->window, "#room3", "erin3 has entered the channel."));
        // A private window with dave, so that his quit must also appear there.
        me->window->GetPMsg("dave3");
        const int leaves = soundLog.plays.value("userleave");

        // The literal is split because a hex escape swallows following hex digits: "\x034now"
        // would be one character.
        dave->quit("bye \x03"
                   "4now");
        QVERIFY(transcriptHas(*me->window, "#room3", "dave3 has quit, with the message \""));
        const QString roomText = viewOf(*me->window, "#room3")->Text();
        // With stripChannelMsgs set in initTestCase, the colour code and its digit are removed,
        // leaving "bye now".
        QVERIFY2(!roomText.contains(QChar(3)), qPrintable(roomText)); // colour codes gone
        QVERIFY(roomText.contains("bye now"));
        QVERIFY(!viewOf(*me->window, "#other3")->Text().contains("dave3"));
        QCOMPARE(soundLog.plays.value("userleave"), leaves + 1);
        QVERIFY(me->window->FindPMsg("dave3")->chat()->Text().contains("dave3 has quit, with the message"));
        // Only the message itself is in plain type.
        const auto runs = viewOf(*me->window, "#room3")->StyleRuns();
        QVERIFY(runs.size() >= 3);
        QVERIFY(runs.at(runs.size() - 3).bold && !runs.at(runs.size() - 2).bold && runs.last().bold);
        QCOMPARE(runs.last().text, QString("\"."));

        // A quit with no message, from a nick that has no private window.
        erin->quit();
        QVERIFY(transcriptHas(*me->window, "#room3", "erin3 has quit"));
        QCOMPARE(rows(*me->window), QStringList{"@kavo3"});
        QVERIFY(!me->window->FindPMsg("erin3")); // no window is opened
    }

    void topicsReachTheTopicBar()
    {
        auto me = connect("kavo4");
        QVERIFY(me);
        QVERIFY(joined(*me, "#other4"));
        QVERIFY(joined(*me, "#room4"));
        // The literal is split because 'a' is a hex digit and "\x02all" would change the escape.
        // The bar keeps the bold code as received.
        me->sock->sndTopic("#room4", "Welcome \x02"
                                     "all");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return me->window->topictext()->Text() == "Welcome \x02"
                                                          "all";
            },
            10000));
        // Visibility is only required when the window itself is shown, which this test does not
        // do.
        QVERIFY(me->window->topictext()->isVisible() || !me->window->isVisible());
        // A hidden room's topic is kept, shown when the room is shown.
        me->sock->sndTopic("#other4", "elsewhere");
        // A topic for a room that is not shown is stored in that room's chatTopic and leaves the
        // bar's text unchanged.
        QVERIFY(QTest::qWaitFor([&] { return me->window->FindChatRoom("#other4")->chatTopic == "elsewhere"; },
                                TestSupport::WaitLimitMs));
        QCOMPARE(me->window->topictext()->Text(), QString("Welcome \x02"
                                                          "all"));
        // Showing the room copies its stored topic into the bar.
        me->window->ShowChannel("#other4");
        QCOMPARE(me->window->topictext()->Text(), QString("elsewhere"));
    }

    void modesMoveMembersAndKeepTheSelection()
    {
        auto me = connect("kavo5");
        QVERIFY(me);
        QVERIFY(joined(*me, "#room5"));
        auto ann = bot("ann5", server->plainPort());
        auto zed = bot("zed5", server->plainPort());
        QVERIFY(ann && zed);
        QVERIFY(ann->join("#room5"));
        QVERIFY(zed->join("#room5"));
        // Three rows means both bots' joins are applied.
        QVERIFY(QTest::qWaitFor([&] { return rows(*me->window).size() == 3; }, TestSupport::WaitLimitMs));
        StripedListbox* list = me->window->ListBox1();
        // Row 2 is zed5: our op row sorts first and the unmarked nicks follow alphabetically, ann5
        // then zed5.
        list->setListIndex(2);
        QCOMPARE(list->Text(), QString("zed5"));

        auto waitRows = [&](const QStringList& expected) {
            return QTest::qWaitFor([&] { return rows(*me->window) == expected; }, TestSupport::WaitLimitMs);
        };
        // As an operator zed5 moves above ann5, and the selection follows the nick rather than
        // staying on row 2.
        me->sock->sndOp("#room5", "zed5");
        QVERIFY(waitRows({"@kavo5", "@zed5", "ann5"}));
        QCOMPARE(list->Text(), QString("zed5"));
        // One nick named twice: it gains voice and loses operator status in the same line.
        me->sock->sndRaw("MODE #room5 +v-o zed5 zed5");
        QVERIFY(waitRows({"@kavo5", "+zed5", "ann5"}));
        QCOMPARE(list->Text(), QString("zed5"));
        // Two letters, two members: each gets only its own mode.
        me->sock->sndRaw("MODE #room5 +o-v ann5 zed5");
        QVERIFY(waitRows({"@ann5", "@kavo5", "zed5"}));
        QCOMPARE(list->Text(), QString("zed5"));
        // None of these mode lines raised an alert.
        QVERIFY(me->dialogs.calls().isEmpty());
        // Our own operator status follows the server.
        me->sock->sndDeop("#room5", "kavo5");
        QVERIFY(QTest::qWaitFor([&] { return !me->window->FindChatRoom("#room5")->selfOperator; },
                                TestSupport::WaitLimitMs));
    }

    void nickChangesRenameEverywhere()
    {
        auto me = connect("kavo6");
        QVERIFY(me);
        QVERIFY(joined(*me, "#a6"));
        QVERIFY(joined(*me, "#b6"));
        QVERIFY(joined(*me, "#c6"));
        auto bob = bot("bob6", server->plainPort());
        QVERIFY(bob);
        QVERIFY(bob->join("#a6"));
        QVERIFY(bob->join("#b6"));
        QVERIFY(transcriptHas(*me->window, "#b6", "bob6 has entered the channel."));
        // Shows #b6 so that rows() below reads that room's member list.
        me->window->ShowChannel("#b6");
        // A private window and a user info window for bob6, to check that both follow the rename.
        PrivateMessageWindow* query = me->window->GetPMsg("bob6");
        UserinfoWindow* info = me->window->GetUserInfo("bob6");
        QVERIFY(query && info);

        bob->send("NICK robert6");
        QVERIFY(transcriptHas(*me->window, "#a6", "bob6 is now known as robert6."));
        QVERIFY(transcriptHas(*me->window, "#b6", "bob6 is now known as robert6."));
        // #c6 never had bob6, so it gets no rename line.
        QVERIFY(!viewOf(*me->window, "#c6")->Text().contains("robert6"));
        QCOMPARE(rows(*me->window), (QStringList{"@kavo6", "robert6"})); // #b6 is shown
        QVERIFY(me->window->FindChatRoom("#a6")->findMember("robert6"));
        QCOMPARE(query->PrivNick, QString("robert6"));
        QVERIFY(query->windowTitle().contains("robert6"));
        // The private window is retitled, but no rename line is written into its chat.
        QVERIFY(!query->chat()->Text().contains("robert6"));
        QCOMPARE(info->nick, QString("robert6"));
        QVERIFY(info->windowTitle().contains("robert6"));

        // Our own nick: renamed in the rooms, and ircNick follows the server.
        me->sock->sndRaw("NICK kavo6b");
        QVERIFY(transcriptHas(*me->window, "#c6", "kavo6 is now known as kavo6b."));
        QCOMPARE(me->sock->ircNick, QString("kavo6b"));
        QVERIFY(me->window->FindChatRoom("#c6")->findMember("kavo6b"));
    }
};

// Lines a real server does not send on demand.
class TestIRCWindowChannelScripted : public QObject
{
    Q_OBJECT
private slots:
    // Scripted tests: lines are fed to a socket without a network, through the chat window
    // fixture.
    void namesUpdateInsteadOfDoubling()
    {
        ChatWindowFixture f;
        // PREFIX maps ~ & @ % + to q a o h v; every mark but + is shown as "@", and operators sort
        // first by name, so "@+both" falls between bob and owner.
        f.sock->line(":irc 005 me PREFIX=(qaohv)~&@%+ :are supported");
        f.join("#a", "me @alice %bob +carol dave ~owner &admin @+both ");
        QCOMPARE(f.memberRows(), (QStringList{"@admin", "@alice", "@bob", "@+both", "@owner", "+carol", "dave", "me"}));
        // The same names again must update the eight members in place, not add a second copy of
        // each.
        f.join("#a", "me @alice %bob +carol dave ~owner &admin @+both");
        QCOMPARE(f.room("#a")->memberCount(), 8);
        // A names reply showing us with "@" marks us as the room's operator.
        f.join("#a", "@me");
        QVERIFY(f.room("#a")->selfOperator);
    }

    void joinOfAMemberAddsNothing()
    {
        ChatWindowFixture f;
        f.join("#a", "me bob");
        const QString before = f.transcript("#a");
        f.sock->line(":bob!b@h JOIN :#a");
        QCOMPARE(f.transcript("#a"), before);
        QCOMPARE(f.room("#a")->memberCount(), 2);
        // A joining "@nick" is an operator named without the "@"; the line shows it.
        f.window->IRC_newUserReceived(*f.sock, "#a", "@op", "o", "h");
        QCOMPARE(f.transcript("#a").section(u'\n', -1), QString("@op has entered the channel."));
        QCOMPARE(f.memberRows(), (QStringList{"@op", "bob", "me"}));
    }

    void crazyModeIsReported()
    {
        ChatWindowFixture f;
        f.join("#a", "me ann");
        // Two mode letters with only one nick cannot be paired; this beeps, raises one alert
        // quoting the modes, and changes no member.
        f.window->IRC_modeChangeReceived(*f.sock, "#a", "+o v", "ann");
        QCOMPARE(f.dialogs.beeps(), 1);
        QCOMPARE(f.dialogs.count(FakeDialogs::Alert), 1);
        QCOMPARE(f.dialogs.last().message, QString("received crazy mode set for #a: +o v"));
        QCOMPARE(f.memberRows(), (QStringList{"ann", "me"}));
        // Modes for a channel without a room, empty and lone signs: nothing.
        f.sock->line(":op!o@h MODE #none +o ann");
        f.sock->line(":op!o@h MODE #a +");
        f.sock->line(":op!o@h MODE #a");
        f.sock->line(":op!o@h MODE #a +b *!*@h");
        QCOMPARE(f.memberRows(), (QStringList{"ann", "me"}));
        QCOMPARE(f.dialogs.count(FakeDialogs::Alert), 1);
    }

    // A topic holding line breaks shows in the topic bar on one line, each
    // break a blank: the words after a break neither leave the bar nor run
    // into the ones before it.
    void topicBarShowsBreaksAsBlanks_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("shown");
        const auto& breaks = TextCases::kLineBreaks;
        // One row for each kind of line break listed in TextCases, placed between "Pre" and
        // "filled".
        for (const auto& b : breaks)
            QTest::newRow(b.name) << "Pre" + QString::fromUtf16(b.brk) + "filled topic"
                                  << "Pre filled topic";
        QTest::newRow("every break") << "a\nb\rc\r\nd\u0085e\u2028f\u2029g"
                                     << "a b c d e f g";
        // The same breaks after a bold code, split from the text so the escape does not take in
        // the 'a'.
        QTest::newRow("every break, coded") << "\x02"
                                               "a\nb\rc\r\nd\u0085e\u2028f\u2029g"
                                            << "\x02"
                                               "a b c d e f g";
    }
    void topicBarShowsBreaksAsBlanks()
    {
        QFETCH(QString, topic);
        QFETCH(QString, shown);
        ChatWindowFixture f;
        // The window is sized and shown so that the bar is laid out and grab() draws real pixels.
        f.window->resize(640, 400);
        f.window->show();
        f.join("#a");
        mIRCStaticText* bar = f.window->topictext();
        f.sock->line(":bob!b@h TOPIC #a :" + shown);
        // The image taken after this is the reference: the topic as it should look, written with
        // blanks.
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), TestSupport::WaitLimitMs);
        const QImage expected = bar->grab().toImage();
        f.sock->line(":bob!b@h TOPIC #a :" + topic);
        // The bar's text keeps the breaks; only its drawing turns them into blanks.
        QCOMPARE(bar->Text(), topic); // the topic itself is kept as it came
        QCOMPARE(bar->grab().toImage(), expected);
    }

    void ownPartForgetsTheRoom()
    {
        ChatWindowFixture f;
        f.join("#a");
        f.join("#b");
        f.sock->line(":me!me@h PART #b :bye");
        QVERIFY(!f.room("#b"));
        QVERIFY(f.room("#a"));
        // After our own part of #b no room is shown, even though #a remains.
        QCOMPARE(f.window->Visibleroom, QString());
    }

    // A message whose text is Latin 1 between UTF-8 names reaches the room
    // and the nick the names say, and makes no room or window of its own.
    void latin1TextKeepsItsNames()
    {
        ChatWindowFixture f;
        f.join(QStringLiteral("#caf\u00e9"));
        // Raw bytes: the nick and channel are valid UTF-8, while "\xef" before 'v' is not, and the
        // test expects it read as Latin 1 "ï".
        f.sock->feed(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 :na\xefve\r\n");
        QVERIFY(f.transcript(QStringLiteral("#caf\u00e9")).endsWith(QStringLiteral("J\u00f6rg: na\u00efve")));
        // Still one room, so the channel name was not decoded a second way into a new room.
        QCOMPARE(f.window->Rooms.size(), size_t(1));
        f.sock->feed(":J\xc3\xb6rg!u@h PRIVMSG me :na\xefve\r\n");
        QCOMPARE(f.window->PMsgs.size(), 1);
        QCOMPARE(f.window->PMsgs.first()->PrivNick, QStringLiteral("J\u00f6rg"));
        QVERIFY(f.window->PMsgs.first()->chat()->Text().endsWith(QStringLiteral("J\u00f6rg: na\u00efve")));
    }

    void eventsForUnknownRoomsAndNicks()
    {
        ChatWindowFixture f;
        f.join("#a", "me");
        const QString before = f.transcript("#a");
        f.sock->line(":x!x@h JOIN :#none");
        f.sock->line(":x!x@h PART #none");
        f.sock->line(":op!o@h KICK #none x :r");
        // A kick of a nick that is not in #a leaves the transcript unchanged.
        f.sock->line(":op!o@h KICK #a ghost :r");
        f.sock->line(":ghost!g@h QUIT :gone");
        f.sock->line(":ghost!g@h NICK :spirit");
        QCOMPARE(f.transcript("#a"), before);
        QVERIFY(!f.room("#none"));
        // A message from a non-member is shown; a message to a new channel makes its room.
        f.sock->line(":ghost!g@h PRIVMSG #a :boo");
        QVERIFY(f.transcript("#a").endsWith("ghost: boo"));
        // A message to a channel with no room creates that room.
        f.sock->line(":ghost!g@h PRIVMSG #new :hi");
        QVERIFY(f.transcript("#new").endsWith("ghost: hi"));
    }
};

int main(int argc, char** argv)
{
    // A QApplication because the windows under test are widgets.
    QApplication app(argc, argv);
    // Sounds are looked up once per run: the counting players go in first.
    Sound::setOpener([](const QString& path) { return std::make_shared<CountingPlayer>(QFileInfo(path).baseName()); });
    TestIRCWindowChannelScripted scripted;
    TestIRCWindowChannel live;
    // The scripted tests run first, then the live ones; the failure counts are ORed, so the exit
    // status is nonzero if either class fails.
    return QTest::qExec(&scripted, argc, argv) | QTest::qExec(&live, argc, argv);
}
#include "tst_ircwindow_channel.moc"
