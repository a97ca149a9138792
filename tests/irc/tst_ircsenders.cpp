// The exact bytes of every sender, the stripping of CR, LF and NUL from their
// arguments, and the server's raw-line request.
#include "irctestsocket.h"

#include <QtTest>
#include <functional>

using Send = std::function<void(IRCSocket&)>;
Q_DECLARE_METATYPE(Send)

class TestIRCSenders : public QObject
{
    Q_OBJECT
private slots:
    void bytes_data()
    {
        QTest::addColumn<Send>("send");
        QTest::addColumn<QByteArray>("wire");
        auto row = [](const char* name, Send send, const QByteArray& wire) { QTest::newRow(name) << send << wire; };
        row(
            "sndJoin empty key", [](IRCSocket& s) { s.sndJoin("#a", ""); }, "JOIN #a \r\n");
        row(
            "sndJoin key", [](IRCSocket& s) { s.sndJoin("#a", "k"); }, "JOIN #a k\r\n");
        row(
            "sndWhois", [](IRCSocket& s) { s.sndWhois("bob"); }, "WHOIS bob\r\n");
        row(
            "sndChat", [](IRCSocket& s) { s.sndChat("#a", "hi there"); }, "PRIVMSG #a :hi there\r\n");
        row(
            "sndPrivMsg", [](IRCSocket& s) { s.sndPrivMsg("bob", ":)"); }, "PRIVMSG bob ::)\r\n");
        row(
            "sndPart", [](IRCSocket& s) { s.sndPart("#a"); }, "PART #a\r\n");
        row(
            "sndNick", [](IRCSocket& s) { s.sndNick("new"); }, "NICK new\r\n");
        row(
            "sndWho second word", [](IRCSocket& s) { s.sndWho("/who #a x"); }, "WHO #a\r\n");
        row(
            "sndWho one word", [](IRCSocket& s) { s.sndWho("/who"); }, "WHO\r\n");
        row(
            "sndWho two blanks", [](IRCSocket& s) { s.sndWho("/who  #a"); }, "WHO\r\n");
        row(
            "sndKick", [](IRCSocket& s) { s.sndKick("#a", "bob"); }, "KICK #a bob :\r\n");
        row(
            "sndTopic", [](IRCSocket& s) { s.sndTopic("#a", "new topic"); }, "TOPIC #a :new topic\r\n");
        row(
            "sndTopic empty", [](IRCSocket& s) { s.sndTopic("#a", ""); }, "TOPIC #a :\r\n");
        row(
            "sndAction", [](IRCSocket& s) { s.sndAction("#a", "waves"); },
            "PRIVMSG #a :\x01"
            "ACTION waves\x01\r\n");
        row(
            "sndOp", [](IRCSocket& s) { s.sndOp("#a", "bob"); }, "MODE #a +o bob\r\n");
        row(
            "sndDeop", [](IRCSocket& s) { s.sndDeop("#a", "bob"); }, "MODE #a -o bob\r\n");
        row(
            "sndBan", [](IRCSocket& s) { s.sndBan("#a", "h.example"); }, "MODE #a +b *!*@h.example\r\n");
        row(
            "sndNames", [](IRCSocket& s) { s.sndNames("#a"); }, "NAMES #a\r\n");
        row(
            "sndList", [](IRCSocket& s) { s.sndList(); }, "LIST\r\n");
        row(
            "sndModeSecretChannel on", [](IRCSocket& s) { s.sndModeSecretChannel("#a", true); }, "MODE #a +s \r\n");
        row(
            "sndModeSecretChannel off", [](IRCSocket& s) { s.sndModeSecretChannel("#a", false); }, "MODE #a -s \r\n");
        row(
            "sndModeInviteOnly on", [](IRCSocket& s) { s.sndModeInviteOnly("#a", true); }, "MODE #a +i \r\n");
        row(
            "sndModeInviteOnly off", [](IRCSocket& s) { s.sndModeInviteOnly("#a", false); }, "MODE #a -i \r\n");
        row(
            "sndModeTopic on", [](IRCSocket& s) { s.sndModeTopic("#a", true); }, "MODE #a +t \r\n");
        row(
            "sndModeTopic off", [](IRCSocket& s) { s.sndModeTopic("#a", false); }, "MODE #a -t \r\n");
        row(
            "sndModeOutsideMessages on", [](IRCSocket& s) { s.sndModeOutsideMessages("#a", true); }, "MODE #a +n \r\n");
        row(
            "sndModeOutsideMessages off", [](IRCSocket& s) { s.sndModeOutsideMessages("#a", false); },
            "MODE #a -n \r\n");
        row(
            "sndModeSetKey on", [](IRCSocket& s) { s.sndModeSetKey("#a", true, "pw"); }, "MODE #a +k pw\r\n");
        row(
            "sndModeSetKey off ignores the key", [](IRCSocket& s) { s.sndModeSetKey("#a", false, "pw"); },
            "MODE #a -k \r\n");
        row(
            "sndVoice", [](IRCSocket& s) { s.sndVoice("#a", "bob"); }, "MODE #a +v bob\r\n");
        row(
            "sndDevoice", [](IRCSocket& s) { s.sndDevoice("#a", "bob"); }, "MODE #a -v bob\r\n");
        row(
            "sndNotice", [](IRCSocket& s) { s.sndNotice("bob", "psst"); }, "NOTICE bob :psst\r\n");
        row(
            "sndCTCPRaw", [](IRCSocket& s) { s.sndCTCPRaw("bob", "PING"); }, "PRIVMSG bob :\x01PING\x01\r\n");
        row(
            "sndRaw", [](IRCSocket& s) { s.sndRaw("PRIVMSG #a :hi"); }, "PRIVMSG #a :hi\r\n");
        row(
            "sndQuit", [](IRCSocket& s) { s.sndQuit("bye all"); }, "QUIT :bye all\r\n");
        row(
            "non-ASCII in UTF-8", [](IRCSocket& s) { s.sndChat("#\u00e9", "\u263a"); },
            "PRIVMSG #\xc3\xa9 :\xe2\x98\xba\r\n");
        // Safety: no argument can put a second line on the wire.
        row(
            "CR LF in chat text", [](IRCSocket& s) { s.sndChat("#a", "hi\r\nQUIT :pwned"); },
            "PRIVMSG #a :hiQUIT :pwned\r\n");
        row(
            "LF in target", [](IRCSocket& s) { s.sndPrivMsg("bob\nJOIN #x", "t"); }, "PRIVMSG bobJOIN #x :t\r\n");
        row(
            "NUL in raw line", [](IRCSocket& s) { s.sndRaw(QString("A") + QChar(0) + "B"); }, "AB\r\n");
        row(
            "CR in key", [](IRCSocket& s) { s.sndJoin("#a", "k\r"); }, "JOIN #a k\r\n");
        row(
            "LF in CTCP text", [](IRCSocket& s) { s.sndCTCPRaw("bob", "PING\nX"); }, "PRIVMSG bob :\x01PINGX\x01\r\n");
        row(
            "LF in nick", [](IRCSocket& s) { s.sndNick("a\nb"); }, "NICK ab\r\n");
    }
    void bytes()
    {
        QFETCH(Send, send);
        QFETCH(QByteArray, wire);
        TestIRCSocket s;
        s.readyAs("me");
        send(s);
        QCOMPARE(s.takeWire(), wire);
        QCOMPARE(s.consoleLines.size(), 1);
    }

    void loginLinesAreClean()
    {
        TestIRCSocket s;
        s.ircNick = "me\r\nJOIN #x";
        s.ircUser = QString("u") + QChar(0) + "v";
        s.ircName = "Real\nName";
        s.connectNow();
        QCOMPARE(s.takeWire(), QByteArray("NICK meJOIN #x\r\nUSER uv . . :RealName\r\n"));
        QCOMPARE(s.take(), QStringList{"Connected"});
    }

    void ctcpRawGoesThroughPrivMsg()
    {
        struct Sub : TestIRCSocket
        {
            QStringList seen;
            void sndPrivMsg(const QString& t, const QString& x) override { seen << t + "|" + x; }
        } s;
        s.readyAs("me");
        s.sndCTCPRaw("bob", "VERSION");
        QCOMPARE(s.seen, QStringList{"bob|\x01VERSION\x01"});
        QVERIFY(s.takeWire().isEmpty());
    }

    void nickAndQuitWhileDown()
    {
        TestIRCSocket s;
        s.ircNick = "old";
        s.sndNick("new");
        QCOMPARE(s.ircNick, QString("new"));
        QVERIFY(s.takeWire().isEmpty());
        QVERIFY(s.consoleLines.isEmpty());

        TestIRCSocket q;
        q.readyAs("me");
        q.sndQuit("x");
        QVERIFY(!q.Connected);
        q.sndPrivMsg("bob", "after quit");
        QCOMPARE(q.takeWire(), QByteArray("QUIT :x\r\n"));
    }

    void serverRawRequest_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("wire");
        const QString ask = "*** If you are having problems connecting, you must type /QUOTE ";
        QTest::newRow("server, registering, PONG") << "" << false << ask + "PONG 12345" << QByteArray("PONG 12345\r\n");
        QTest::newRow("letter case") << "" << false << "You MUST TYPE /quote pong :abc" << QByteArray("pong :abc\r\n");
        QTest::newRow("from a user") << "eve" << false << ask + "PONG 1" << QByteArray();
        QTest::newRow("after registration") << "" << true << ask + "PONG 1" << QByteArray();
        QTest::newRow("not a PONG") << "" << false << ask + "JOIN #evil" << QByteArray();
        QTest::newRow("bare PONG") << "" << false << ask + "PONG " << QByteArray();
        QTest::newRow("CR left by an LF-only server") << "" << false << ask + "PONG 7\r" << QByteArray("PONG 7\r\n");
        QTest::newRow("CR inside the request") << "" << false << ask + "PONG 7\rQUIT" << QByteArray();
        QTest::newRow("second request cut off")
            << "" << false << ask + "PONG 1 you must type /QUOTE QUIT" << QByteArray("PONG 1 \r\n");
    }
    void serverRawRequest()
    {
        QFETCH(QString, nick);
        QFETCH(bool, registered);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        TestIRCSocket s;
        s.readyAs("me");
        s.weAreGood = registered;
        QCOMPARE(s.answerServerRawRequest(nick, message), !wire.isEmpty());
        QCOMPARE(s.takeWire(), wire);
    }
};

QTEST_MAIN(TestIRCSenders)
#include "tst_ircsenders.moc"
