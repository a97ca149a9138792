// The room model against a recording host: member order and row placement,
// mode and nick changes with the selection, NAMES replies, unread counts, the
// chat sound and the transcript pieces. No widget is involved.

#include "chat/models/chatroomclass.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Piece
{
    QString text;
    RGBColor color;
    bool newLine;
    bool bold;
    bool operator==(const Piece&) const = default;
};

class RecordingTranscript : public ChatTranscript
{
public:
    QList<Piece> pieces;
    void appendStyled(const QString& text, RGBColor color, bool newLine, bool bold) override
    {
        pieces.append({text, color, newLine, bold});
    }
};

class RecordingList : public MemberListView
{
public:
    QList<MemberRow> rows;
    int selected = -1;
    int rebuilds = 0;
    int rowCount() const override { return int(rows.size()); }
    void insertRow(int row, const MemberRow& m) override
    {
        rows.insert(row, m);
        if (selected >= row)
            ++selected;
    }
    void removeRow(int row) override
    {
        rows.removeAt(row);
        if (selected == row)
            selected = -1;
        else if (selected > row)
            --selected;
    }
    void setRows(const QList<MemberRow>& r) override
    {
        rows = r;
        selected = -1;
        ++rebuilds;
    }
    int selectedRow() const override { return selected; }
    void selectRow(int row) override { selected = row; }
};

class FakeHost : public ChatRoomHost, public ChatSoundPlayer
{
public:
    QString shown;
    QString nick = QStringLiteral("me");
    bool sounds = true;
    int sounded = 0;
    QList<qint64> badges; // unreadMsgs at each redraw of the button
    int pageShows = 0;
    int rebuildRequests = 0;
    RecordingList list;

    bool isShownRoom(const ChatRoomClass& room) const override { return !shown.isEmpty() && room.channel == shown; }
    QString ownNick() const override { return nick; }
    bool soundsEnabled() const override { return sounds; }
    ChatSoundPlayer& chatSound() override { return *this; }
    void playChatSound() override { ++sounded; }
    void showUnreadCount(ChatRoomClass& room) override { badges.append(room.unreadMsgs); }
    void showRoomPage(ChatRoomClass&) override { ++pageShows; }
    MemberListView& memberList() override { return list; }
    void requestMemberListRebuild(ChatRoomClass&) override { ++rebuildRequests; }
};

// "@a +m z" style member lists: a leading "@" makes an operator, "+" voice.
void addMembers(ChatRoomClass& room, const QString& spec)
{
    for (const QString& w : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString name = w;
        bool op = false, voice = false;
        while (!name.isEmpty() && (name[0] == u'@' || name[0] == u'+')) {
            (name[0] == u'@' ? op : voice) = true;
            name.remove(0, 1);
        }
        room.addMember(name, op, voice);
    }
}

// The rows as "@a", "+m", "@+d", "z".
QStringList rowTexts(const QList<MemberRow>& rows)
{
    QStringList out;
    for (const MemberRow& r : rows)
        out << QString(r.bold ? QStringLiteral("@") : QString()) + (r.italic ? QStringLiteral("+") : QString()) +
                   r.name;
    return out;
}

} // namespace

class TestChatRoomClass : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        host = std::make_unique<FakeHost>();
        transcript = std::make_unique<RecordingTranscript>();
        room = std::make_unique<ChatRoomClass>(*host, transcript.get());
        room->channel = QStringLiteral("#x");
    }

    // Placing one member into the shown list: rows before, the member, the row it lands on.
    void placement_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("row");
        QTest::newRow("empty, operator") << ""
                                         << "@q" << 0;
        QTest::newRow("empty, plain") << ""
                                      << "q" << 0;
        QTest::newRow("ops a c, op b") << "@a @c"
                                       << "@b" << 1;
        QTest::newRow("ops a c, voiced v") << "@a @c"
                                           << "+v" << 2;
        QTest::newRow("ops a c, plain") << "@a @c"
                                        << "p" << 2;
        QTest::newRow("ops a c + v, plain") << "@a @c +v"
                                            << "p" << 3;
        QTest::newRow("a m z, plain b") << "@a +m z"
                                        << "b" << 2;
        QTest::newRow("a m z, voiced n") << "@a +m z"
                                         << "+n" << 2;
        QTest::newRow("a m z, op 0") << "@a +m z"
                                     << "@0" << 0;
        QTest::newRow("a m z, op b") << "@a +m z"
                                     << "@b" << 1;
        QTest::newRow("only voiced, op") << "+k +l"
                                         << "@z" << 0;
        QTest::newRow("only voiced, plain") << "+k +l"
                                            << "a" << 2;
        QTest::newRow("letter case ignored") << "Alice carol"
                                             << "bob" << 1;
        QTest::newRow("voiced operator in ops") << "@a @c +v"
                                                << "@+b" << 1;
    }
    void placement()
    {
        QFETCH(QString, before);
        QFETCH(QString, member);
        QFETCH(int, row);
        host->shown = room->channel;
        addMembers(*room, before);
        room->PopulateUsersListbox(host->list);
        addMembers(*room, member);
        const QString placed = member;
        QCOMPARE(host->list.rows.size(), room->memberCount());
        QCOMPARE(rowTexts(host->list.rows).at(row), placed);
        // The list stays the rebuild's order.
        const QList<MemberRow> incremental = host->list.rows;
        room->PopulateUsersListbox(host->list);
        QCOMPARE(host->list.rows, incremental);
    }

    // A rebuild puts operators, voiced members and the rest in order, each with
    // its marks; a voiced operator keeps its voice mark.
    void rebuildOrdersGroupsAndKeepsMarks()
    {
        addMembers(*room, "c @b +a @+d");
        host->list.selected = 2;
        room->PopulateUsersListbox(host->list);
        QCOMPARE(rowTexts(host->list.rows), (QStringList{"@b", "@+d", "+a", "c"}));
        QCOMPARE(host->list.selected, -1);
    }

    // Mode and nick changes in the shown room move the row and keep it selected.
    void changesMoveTheRowAndKeepTheSelection_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("selected");
        QTest::newRow("+o") << "+o carl" << QStringList{"@a", "@carl", "+m", "z"} << "@carl";
        QTest::newRow("+v") << "+v carl" << QStringList{"@a", "+carl", "+m", "z"} << "+carl";
        QTest::newRow("-o") << "-o a" << QStringList{"+m", "a", "carl", "z"} << "a";
        QTest::newRow("rename") << "nick carl zed" << QStringList{"@a", "+m", "z", "zed"} << "zed";
        QTest::newRow("rename op") << "nick a b" << QStringList{"@b", "+m", "carl", "z"} << "@b";
    }
    void changesMoveTheRowAndKeepTheSelection()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        host->shown = room->channel;
        addMembers(*room, "@a +m carl z");
        room->PopulateUsersListbox(host->list);
        const QStringList words = change.split(' ');
        const QString who = words.at(1);
        host->list.selected = rowTexts(host->list.rows).indexOf(QRegularExpression("^[@+]*" + who + "$"));
        QVERIFY(host->list.selected >= 0);
        if (words[0] == "+o")
            room->SetOperator(who, true);
        else if (words[0] == "-o")
            room->SetOperator(who, false);
        else if (words[0] == "+v")
            room->SetVoiced(who, true);
        else
            room->SetUserNick(who, words.at(2));
        QCOMPARE(rowTexts(host->list.rows), rows);
        QCOMPARE(rowTexts(host->list.rows).value(host->list.selected), selected);
    }

    // A change for a nick that is no member changes nothing, not even the own
    // flags; in a hidden room the members and flags change but not the list.
    void changesOutsideTheShownList()
    {
        addMembers(*room, "me bob");
        room->SetOperator(QStringLiteral("nobody"), true);
        room->SetVoiced(QStringLiteral("nobody"), true);
        host->nick = QStringLiteral("ghost");
        room->SetOperator(QStringLiteral("ghost"), true);
        QVERIFY(!room->selfOperator && !room->selfVoiced);

        host->nick = QStringLiteral("me");
        room->SetOperator(QStringLiteral("ME"), true);
        room->SetVoiced(QStringLiteral("me"), true);
        QVERIFY(room->selfOperator);
        QVERIFY(room->selfVoiced);
        QVERIFY(room->findMember(QStringLiteral("me"))->Operator());
        QVERIFY(host->list.rows.isEmpty());
        QCOMPARE(room->users().front()->Name(), QStringLiteral("me"));
    }

    void joinsAndPartsKeepOneMemberPerNick()
    {
        host->shown = room->channel;
        room->PopulateUsersListbox(host->list);
        ChatRoomUserClass* bob = room->addMember(QStringLiteral("bob"), false, false);
        QCOMPARE(room->addMember(QStringLiteral("Bob"), true, false), bob);
        QCOMPARE(room->memberCount(), 1);
        QCOMPARE(host->list.rows.size(), 1);
        QVERIFY(!bob->Operator());
        QVERIFY(room->removeMember(QStringLiteral("BOB")));
        QVERIFY(!room->removeMember(QStringLiteral("bob")));
        QVERIFY(host->list.rows.isEmpty());
        QVERIFY(!room->findMember(QStringLiteral("bob")));
    }

    // NAMES: every PREFIX character goes, "~&@%" make operators and "+" voice; a
    // second reply updates the marks; the shown list is rebuilt once, later.
    void namesReplies()
    {
        host->shown = room->channel;
        room->PopulateUsersListbox(host->list);
        host->list.rebuilds = 0;
        room->applyNames(QStringLiteral("~own &adm @op %half +v @+both plain me"));
        room->applyNames(QStringLiteral("+plain @me !x"), QStringLiteral("~&@%+!"));
        QCOMPARE(host->rebuildRequests, 2);
        QVERIFY(host->list.rows.isEmpty()); // nothing drawn until the rebuild
        room->addMember(QStringLiteral("late"), false, false);
        QVERIFY(host->list.rows.isEmpty());
        room->PopulateUsersListbox(host->list);
        QCOMPARE(rowTexts(host->list.rows),
                 (QStringList{"@adm", "@+both", "@half", "@me", "@op", "@own", "+plain", "+v", "late", "x"}));
        QVERIFY(room->selfOperator);
        QCOMPARE(room->memberCount(), 10);
    }

    // Members a NAMES reply just named are in place for whatever reads or moves
    // them next.
    void namesThenChanges()
    {
        room->applyNames(QStringLiteral("b a @c"));
        QCOMPARE(room->rowOf(room->findMember(QStringLiteral("a"))), 1);
        room->applyNames(QStringLiteral("e +d"));
        room->SetVoiced(QStringLiteral("a"), true);
        QVERIFY(room->removeMember(QStringLiteral("b")));
        room->applyNames(QStringLiteral("f"));
        room->SetUserNick(QStringLiteral("f"), QStringLiteral("aa"));
        room->applyNames(QStringLiteral("g @e"));
        room->addMember(QStringLiteral("0"), false, false);
        QStringList names;
        for (const ChatRoomUserClass* m : room->users())
            names << m->Name();
        QCOMPARE(names, (QStringList{"c", "e", "a", "d", "0", "aa", "g"}));
        QCOMPARE(room->memberCount(), 7);
    }

    void namesForAHiddenRoomRequestNoRebuild()
    {
        room->applyNames(QStringLiteral("@a b"));
        QCOMPARE(host->rebuildRequests, 0);
        QCOMPARE(room->memberCount(), 2);
    }

    // Lines for a hidden room count and redraw the badge silently; for the shown
    // room they sound (when sounds are on), own lines alike.
    void unreadCountsAndSound()
    {
        room->AddChat(QStringLiteral("bob"), QStringLiteral("one"), false);
        room->AddEmote(QStringLiteral("bob"), QStringLiteral("waves"), false);
        room->AddChat(QStringLiteral("bob"), QStringLiteral("three"), false);
        QCOMPARE(room->unreadMsgs, 3);
        QCOMPARE(host->badges, (QList<qint64>{1, 2, 3}));
        QCOMPARE(host->sounded, 0);

        host->shown = room->channel;
        room->PopulateWindow();
        QCOMPARE(room->unreadMsgs, 0);
        QCOMPARE(host->badges.last(), 0);
        QCOMPARE(host->pageShows, 1);

        room->AddChat(QStringLiteral("bob"), QStringLiteral("hi"), false);
        room->AddChat(QStringLiteral("me"), QStringLiteral("hi"), true);
        QCOMPARE(host->sounded, 2);
        host->sounds = false;
        room->AddEmote(QStringLiteral("bob"), QStringLiteral("waves"), false);
        QCOMPARE(host->sounded, 2);
        QCOMPARE(room->unreadMsgs, 0);
    }

    void populateWindowOfAHiddenRoomDoesNothing()
    {
        addMembers(*room, "a b");
        room->AddChat(QStringLiteral("a"), QStringLiteral("x"), false);
        host->shown = QStringLiteral("#other");
        room->PopulateWindow();
        QCOMPARE(host->pageShows, 0);
        QCOMPARE(host->list.rebuilds, 0);
        QCOMPARE(room->unreadMsgs, 1);
    }

    void transcriptPieces()
    {
        room->AddChat(QStringLiteral("bob"), QStringLiteral("see http://x.test"), false);
        room->AddChat(QStringLiteral("me"), QStringLiteral("ok"), true);
        room->AddEmote(QStringLiteral("bob"), QStringLiteral("waves"), false);
        room->AddEmote(QStringLiteral("me"), QStringLiteral("nods"), true);
        const QList<Piece> expected = {
            {"bob: ", 0x0000FF, true, true},     {"see http://x.test", 0x000000, false, false},
            {"me: ", 0xFF0000, true, true},      {"ok", 0x000000, false, false},
            {"bob waves", 0x0000FF, true, true}, {"me nods", 0xFF0000, true, true},
        };
        QCOMPARE(transcript->pieces, expected);
    }

    void lastMessageTime()
    {
        ChatRoomUserClass* bob = room->addMember(QStringLiteral("bob"), false, false);
        QCOMPARE(bob->lastmsg, QStringLiteral("Never"));
        bob->GotMsg();
        QVERIFY(bob->lastmsg != QStringLiteral("Never"));
        QVERIFY(bob->lastmsg.startsWith(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)));
    }

private:
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<RecordingTranscript> transcript;
    std::unique_ptr<ChatRoomClass> room;
};

QTEST_GUILESS_MAIN(TestChatRoomClass)
#include "tst_chatroomclass.moc"
