// The dispatch tables: each numeric row, each fixed error reply, each command
// row, and the order in which a line is offered to them.
#include "irctestsocket.h"

#include <QtTest>

class TestIRCDispatch : public QObject
{
    Q_OBJECT
private slots:
    // One line fed to a socket whose nick is "me"; the events it must raise.
    void rows_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("events");
        auto row = [](const char* name, const QString& line, const QStringList& events) {
            QTest::newRow(name) << line << events;
        };
        // --- numeric replies
        row("001", ":s 001 me :Welcome to the net", {"welcomeMsgReceived|Welcome to the net"});
        row("002", ":s 002 me :Your host is s", {"serverInfoReceived|1|Your host is s"});
        row("003", ":s 003 me :created today", {"serverInfoReceived|2|created today"});
        row("004 raises nothing", ":s 004 me s ngircd-26 abc :def", {});
        row("251", ":s 251 me :There are 3 users", {"networkInfoReceived|1|0|There are 3 users"});
        row("252", ":s 252 me 2 :operators online", {"networkInfoReceived|2|2|operators online"});
        row("254", ":s 254 me 17 :channels formed", {"networkInfoReceived|3|17|channels formed"});
        row("255", ":s 255 me :I have 3 clients", {"networkInfoReceived|4|0|I have 3 clients"});
        row("263", ":s 263 me WHO :Server load is temporarily too heavy", {"channelsListLoadError|1000"});
        row("301", ":s 301 me bob :gone fishing", {"privChatAwayReceived|bob|||gone fishing"});
        row("311", ":s 311 me bob ~b host.example * :Bob Real", {"whoisUserReceived|bob|~b|host.example|Bob Real"});
        row("312", ":s 312 me bob irc.example :The Server", {"whoisServerReceived|irc.example|The Server"});
        row("317", ":s 317 me bob 42 1700000000 :seconds idle", {"whoisTimesReceived|bob|42|1700000000"});
        row("319", ":s 319 me bob :@#a +#b", {"whoisChannelReceived|bob|@#a +#b"});
        row("321", ":s 321 me Channel :Users  Name", {"channelsListStart"});
        row("322 with modes", ":s 322 me #c 7 :[+nt] the topic", {"channelsListDataReceived|#c|7|the topic|nt"});
        row("322 plain topic", ":s 322 me #c 7 :just a topic", {"channelsListDataReceived|#c|7|just a topic|"});
        row("322 empty topic", ":s 322 me #c 0 :", {"channelsListDataReceived|#c|0||"});
        row("322 modes only", ":s 322 me #c 1 :[+s]", {"channelsListDataReceived|#c|1||s"});
        row("322 unclosed mode block", ":s 322 me #c 1 :[+nt topic", {"channelsListDataReceived|#c|1|[+nt topic|"});
        row("323", ":s 323 me :End of LIST", {"channelsListEndReceived"});
        row("332", ":s 332 me #c :the topic: yes", {"topicReceived|#c|the topic: yes"});
        row("353 keeps names as sent", ":s 353 me = #c :@op +voice ~owner plain",
            {"usersListReceived|#c|@op +voice ~owner plain"});
        row("372", ":s 372 me :- hello", {"motdDataReceived|- hello"});
        row("375", ":s 375 me :- s Message of the day", {"motdReceived"});
        row("376", ":s 376 me :End of MOTD", {"motdEndReceived"});
        row("377", ":s 377 me :- more", {"motdDataReceived|- more"});
        row("401", ":s 401 me nobody :No such nick", {"noSuckNickOrChannelError|nobody"});
        row("401 without word 4", ":s 401 me", {"noSuckNickOrChannelError|"});
        row("421 LIST", ":s 421 me LIST :Unknown command", {"channelsListLoadError|1001"});
        row("421 list (letter case)", ":s 421 me list :Unknown command", {"channelsListLoadError|1001"});
        row("421 other", ":s 421 me FOO :Unknown command", {"errorReceived|Unknown command FOO: Unknown command|421"});
        row("422", ":s 422 me :MOTD File is missing", {"motdMissing"});
        row("433", ":s 433 * me :Nickname already in use", {"nickNameInUseError"});
        row("465", ":s 465 me :You are banned", {"bannedFromServer"});
        row("473", ":s 473 me #c :Cannot join channel (+i)", {"inviteOnlyChannelReceived|#c"});
        row("474", ":s 474 me #c :Cannot join channel (+b)", {"areBannedFromChanReceived|#c"});
        row("475", ":s 475 me #c :Cannot join channel (+k)", {"channelBadKeyReceived|#c"});
        row("482", ":s 482 me #c :You are not channel operator", {"notChannelOperatorReceived|#c"});
        row("unlisted numeric", ":s 366 me #c :End of NAMES list", {});
        row("numeric with user prefix still a numeric", ":a!b@c 372 me :- x", {"motdDataReceived|- x"});

        // --- lines handled before the tables
        row("PING", "PING :abc", {});
        row("ERROR", "ERROR :Closing link (bye)", {"errorReceived|Closing link (bye)|ERROR"});
        row("NOTICE without prefix keeps codes", "NOTICE AUTH :*** \x02Looking\x02 up",
            {"noticeReceived||||*** \x02Looking\x02 up||AUTH"});
        row("server NOTICE is stripped",
            ":irc.example NOTICE me :\x03"
            "4red\x03 and \x02"
            "bold",
            {"noticeReceived||||red and bold||me"});
        row("server MODE on a channel", ":irc.example MODE #c +oov a b c", {"modeChangeReceived|#c|+oov|a"});
        row("server MODE of flags", ":irc.example MODE #c +nt", {"modeChangeReceived|#c|+nt|"});
        row("server MODE on a & channel", ":irc.example MODE &c -o+v a :b", {"modeChangeReceived|&c|-o+v|a"});
        row("nick-only prefix MODE on a channel", ":bob MODE #c +o x", {"modeChangeReceived|#c|+o|x"});
        row("server MODE on our nick raises nothing", ":irc.example MODE me :+iw", {});
        row("server MODE on another nick raises nothing", ":irc.example MODE bob +o", {});
        row("server MODE without target raises nothing", ":irc.example MODE", {});
        row("empty line", "", {});
        row("command without prefix", "FOO bar", {});

        // --- command messages
        row("MODE passes the first argument only", ":op!o@h MODE #c +oo a b", {"modeChangeReceived|#c|+oo|a"});
        row("JOIN with colon", ":bob!b@h JOIN :#c", {"newUserReceived|#c|bob|b|h"});
        row("JOIN without colon", ":bob!b@h JOIN #c", {"newUserReceived|#c|bob|b|h"});
        row("join (letter case)", ":bob!b@h join #c", {"newUserReceived|#c|bob|b|h"});
        row("JOIN whose host ends in join", ":bob!b@user/coinjoin JOIN #c", {"newUserReceived|#c|bob|b|user/coinjoin"});
        row("JOIN whose nick is Join", ":Join!b@h JOIN :#c", {"newUserReceived|#c|Join|b|h"});
        row("TOPIC", ":op!o@h TOPIC #c :new topic", {"topicReceived|#c|new topic"});
        row("QUIT trimmed", ":bob!b@h QUIT :  gone now  ", {"userQuitReceived|bob|b|h|gone now"});
        row("QUIT without message", ":bob!b@h QUIT", {"userQuitReceived|bob|b|h|"});
        row("KICK of us", ":op!o@h KICK #c me :out", {"haveBeenKickedReceived|#c"});
        row("KICK of us (letter case)", ":op!o@h KICK #c ME :out", {"haveBeenKickedReceived|#c"});
        row("KICK of another", ":op!o@h KICK #c bob :out", {"kickReceived|#c|bob|o|h"});
        row("KICK without victim", ":op!o@h KICK #c", {"kickReceived|#c||o|h"});
        row("PART with message", ":bob!b@h PART #c :see you", {"userLeftReceived|#c|bob|b|h"});
        row("PART ending in CR", ":bob!b@h PART #c\r", {"userLeftReceived|#c|bob|b|h"});
        row("LEFT as PART", ":bob!b@h LEFT #c", {"userLeftReceived|#c|bob|b|h"});
        row("NICK of another", ":bob!b@h NICK :robert", {"userChangedNickReceived|bob|robert|b|h"});
        row("NOTICE to & channel", ":bob!b@h NOTICE &c :\x02hi\x02", {"noticeReceived|bob|b|h|hi|&c|"});
        row("NOTICE to us", ":bob!b@h NOTICE me :\x1fhi", {"noticeReceived|bob|b|h|hi||"});
        row("prefix without !", ":bob@h.example NOTICE me :x", {"noticeReceived|bob||h.example|x||"});
        row("prefix with two @", ":bob!u@h@x NOTICE me :x", {"noticeReceived|bob|u|h|x||"});
        row("unknown command", ":bob!b@h INVITE me #c", {});
    }
    void rows()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, events);
        TestIRCSocket s;
        s.readyAs("me");
        s.options.stripChannelMsgs = s.options.stripPrivMsgs = false; // notices are stripped regardless
        s.line(line);
        QCOMPARE(s.take(), events);
    }

    void fixedErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QList<QPair<int, QString>> rows = {
            {331, "No topic is set"},
            {402, "No such server"},
            {403, "No such channel"},
            {404, "Cannot send to channel"},
            {406, "There was no such nickname"},
            {409, "No origin specified"},
            {412, "No text to send"},
            {431, "No nickname given"},
            {432, "Erroneus nickname"},
            {436, "Nickname collision KILL"},
            {441, "They aren't on that channel"},
            {442, "You're not on that channel"},
            {443, "Is already on channel"},
            {444, "User not logged in"},
            {451, "You have not registered"},
            {462, "You may not reregister"},
            {463, "Your host isn't among the privileged"},
            {464, "Password incorrect"},
            {471, "Cannot join channel, the channel is full"},
            {472, "It's unknown mode char to me"},
            {481, "Permission Denied, you're not an IRC operator"},
            {483, "You cant kill a server!"},
            {491, "No O-lines for your host"},
            {501, "Unknown MODE flag"},
            {502, "Cant change mode for other users"},
        };
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QString::number(r.first))) << r.first << r.second;
    }
    void fixedErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        TestIRCSocket s;
        s.readyAs("me");
        QVariant seen;
        s.on.errorReceived = [&](IRCSocket&, const QString& m, const QVariant& c) {
            s.events << m;
            seen = c;
        };
        s.line(QString(":s %1 me #x :server's own words").arg(code));
        QCOMPARE(s.take(), QStringList{message});
        QCOMPARE(seen.toString(), QString::number(code));
        QCOMPARE(seen.toLongLong(), qint64(code));
    }

    void stateChanges()
    {
        TestIRCSocket s;
        s.readyAs("sent");
        QString nickAtWelcome;
        s.on.welcomeMsgReceived = [&](IRCSocket& sock, const QString&) { nickAtWelcome = sock.ircNick; };
        s.line(":s 001 server-cut :hi");
        QCOMPARE(nickAtWelcome, QString("server-cut"));
        s.line(":s 002 second :host");
        QCOMPARE(s.ircNick, QString("second"));
        s.line(":s 003 third :created");
        QCOMPARE(s.ircNick, QString("third"));
        s.line(":s 004 other s v :x");
        QCOMPARE(s.ircNick, QString("other"));

        // No handler bound: 376 and 422 still finish registration.
        TestIRCSocket bare(false);
        bare.readyAs("me");
        bare.line(":s 376 me :End");
        QVERIFY(bare.weAreGood);
        TestIRCSocket bare2(false);
        bare2.readyAs("me");
        bare2.line(":s 422 me :none");
        QVERIFY(bare2.weAreGood);
    }

    void ownNickChangeFollowsServer()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":ME!u@h NICK :newme");
        QCOMPARE(s.ircNick, QString("newme"));
        QCOMPARE(s.take(), QStringList{"userChangedNickReceived|ME|newme|u|h"});
        s.line(":bob!b@h NICK :carol");
        QCOMPARE(s.ircNick, QString("newme"));
    }

    void consoleWriteForEveryLineButListRows()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.feed("PING :tok\r\n:s 322 me #c 1 :t\r\n\r\n:s 323 me :end\r\n");
        QCOMPARE(s.consoleLines, (QStringList{"PING :tok", "PONG :tok", "", ":s 323 me :end"}));
        QCOMPARE(s.takeWire(), QByteArray("PONG :tok\r\n"));
    }

    void pingAnswers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("colon token") << "PING :irc.example" << QByteArray("PONG :irc.example\r\n");
        QTest::newRow("bare token") << "PING 12345" << QByteArray("PONG 12345\r\n");
        QTest::newRow("letter case") << "ping :x" << QByteArray("PONG :x\r\n");
        QTest::newRow("no token") << "PING" << QByteArray("PONG \r\n");
        QTest::newRow("CR from an LF server never reaches the wire") << "PING :x\r" << QByteArray("PONG :x\r\n");
    }
    void pingAnswers()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, wire);
        TestIRCSocket s;
        s.readyAs("me");
        s.line(line);
        QCOMPARE(s.takeWire(), wire);
        QVERIFY(s.take().isEmpty());
    }

    void unboundEventsAreSkipped()
    {
        TestIRCSocket s(false);
        s.readyAs("me");
        // Every kind of line, nothing bound: no crash, state still kept.
        for (const char* l : {":s 001 me :x", ":s 322 me #c 1 :[+n] t", ":a!b@c PRIVMSG me :\x01VERSION\x01",
                              ":a!b@c PRIVMSG #c :hi", ":a!b@c JOIN #c", "ERROR :x", ":s 421 me X :y"})
            s.line(QString::fromLatin1(l));
        QVERIFY(s.takeWire().isEmpty()); // an unbound VERSION request gets no answer
    }
};

QTEST_MAIN(TestIRCDispatch)
#include "tst_ircdispatch.moc"
