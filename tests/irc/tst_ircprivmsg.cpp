// PRIVMSG: the channel/private decision, CTCP answers (exact bytes) and the
// registration of received DCC offers.
#include "irc/ircctcp.h"
#include "irctestsocket.h"
#include "support/fakeclock.h"

#include <QtTest>
#include <ctime>

namespace {
const QString D = QString(QChar(1)); // CTCP delimiter

// A connection with the user's default settings; a test that needs other
// settings sets them itself.
struct UserSocket : TestIRCSocket
{
    // Both strip settings are on by default here. stripSettings overrides them per row after
    // construction.
    UserSocket() { options.stripChannelMsgs = options.stripPrivMsgs = true; }
};
} // namespace

class TestIRCPrivMsg : public QObject
{
    Q_OBJECT
private slots:
    void messages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("wire");
        // When a row gives no wire, the expected value is an empty QByteArray, which asserts that
        // nothing at all was written back.
        auto row = [](const char* name, const QString& line, const QStringList& events, const QByteArray& wire = {}) {
            QTest::newRow(name) << line << events << wire;
        };
        row("target is our nick", ":a!b@c PRIVMSG nick :hi", {"privChatReceived|a|b|c|hi"});
        // By these rows, a target counts as private when it is a leading part of our nick in any
        // letter case. "ni" and "NICK" go private, while "nickx" is longer than "nick" and goes to
        // the channel path.
        row("target is a leading part of our nick", ":a!b@c PRIVMSG ni :hi", {"privChatReceived|a|b|c|hi"});
        row("target in other letter case", ":a!b@c PRIVMSG NICK :hi", {"privChatReceived|a|b|c|hi"});
        row("one character longer goes to the channel path", ":a!b@c PRIVMSG nickx :hi",
            {"chatReceived|nickx|a|b|c|hi"});
        row("channel chat", ":a!b@c PRIVMSG #room :hello all", {"chatReceived|#room|a|b|c|hello all"});
        row("ACTION in plain channel text is chat", ":a!b@c PRIVMSG #r :an ACTION movie",
            {"chatReceived|#r|a|b|c|an ACTION movie"});
        row("channel action", ":a!b@c PRIVMSG #r :" + D + "ACTION waves" + D, {"actionReceived|#r|a|b|c|waves"});
        // The closing delimiter may be missing. The text still ends the action, and no stray byte
        // is left in it.
        row("channel action without closing delimiter", ":a!b@c PRIVMSG #r :" + D + "ACTION waves on",
            {"actionReceived|#r|a|b|c|waves on"});
        row("channel action (letter case)", ":a!b@c PRIVMSG #r :" + D + "action x" + D, {"actionReceived|#r|a|b|c|x"});
        // Only ACTION is handled in a channel. A VERSION request there is shown as chat with both
        // delimiters still in the text, and nothing is sent.
        row("channel VERSION shown as chat, not answered", ":a!b@c PRIVMSG #r :" + D + "VERSION" + D,
            {"chatReceived|#r|a|b|c|" + D + "VERSION" + D});
        row("private text with PING in it", ":a!b@c PRIVMSG nick :PING me later",
            {"privChatReceived|a|b|c|PING me later"});
        // The reply is a NOTICE to the sender's nick, carrying the request's arguments unchanged
        // inside the delimiters.
        row("private CTCP PING echoed byte for byte", ":a!b@c PRIVMSG nick :" + D + "PING 1700000000 123" + D, {},
            "NOTICE a :\x01PING 1700000000 123\x01\r\n");
        row("private action", ":a!b@c PRIVMSG nick :" + D + "ACTION hugs you" + D,
            {"privActionReceived|a|b|c|hugs you"});
        row("private action without closing delimiter", ":a!b@c PRIVMSG nick :" + D + "ACTION hugs",
            {"privActionReceived|a|b|c|hugs"});
        row("private action (letter case)", ":a!b@c PRIVMSG nick :" + D + "Action hugs" + D,
            {"privActionReceived|a|b|c|hugs"});
        row("private action without text", ":a!b@c PRIVMSG nick :" + D + "ACTION" + D, {"privActionReceived|a|b|c|"});
        // The CTCP word must equal ACTION exactly, so "ACTIONS" is an unknown request. It raises
        // nothing and is not shown as chat either.
        row("a longer CTCP word is no action", ":a!b@c PRIVMSG nick :" + D + "ACTIONS x" + D, {});
        row("private text beginning with ACTION is chat", ":a!b@c PRIVMSG nick :ACTION hugs",
            {"privChatReceived|a|b|c|ACTION hugs"});
        row("unknown CTCP ignored", ":a!b@c PRIVMSG nick :" + D + "FINGER" + D, {});
        // The handler hears of the request, and the reply text comes from versionReply, which
        // messages() sets on the socket.
        row("private VERSION asks the handler", ":a!b@c PRIVMSG nick :" + D + "VERSION" + D,
            {"versionRequestReceived|a"}, "NOTICE a :\x01VERSION KAVO IRC v0.6.2 for Mac OS X\x01\r\n");
        // The literal is cut into pieces because a hex escape runs on through every hex digit.
        // Written as one piece, "\x0312blue" would make 1, 2 and b part of the escape. Stripping
        // removes the colour byte with its number 12 and the bold byte, leaving "blue b".
        row("codes stripped by setting",
            ":a!b@c PRIVMSG #r :\x03"
            "12blue\x03 \x02"
            "b",
            {"chatReceived|#r|a|b|c|blue b"});
    }
    void messages()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, events);
        QFETCH(QByteArray, wire);
        UserSocket s;
        s.readyAs("nick");
        s.versionReply = "KAVO IRC v0.6.2 for Mac OS X";
        s.line(line);
        // Events and written bytes are both compared, so a row without wire bytes also proves that
        // nothing was sent.
        QCOMPARE(s.take(), events);
        QCOMPARE(s.takeWire(), wire);
    }

    // The settings are read at each message: channel text and private text each
    // follow their own, and the colour codes go in every case.
    void stripSettings_data()
    {
        QTest::addColumn<bool>("channel");
        QTest::addColumn<bool>("priv");
        QTest::addColumn<QStringList>("events");
        // With channel stripping off, the channel texts lose only the colour byte and its digit 4
        // and keep the bold byte, giving "r\x02b". The private texts, stripped, give "rb". The
        // expected events follow the order of the four lines sent below.
        QTest::newRow("channel off, private on")
            << false << true
            << QStringList{"chatReceived|#r|a|b|c|r\x02"
                           "b",
                           "actionReceived|#r|a|b|c|r\x02"
                           "b",
                           "privChatReceived|a|b|c|rb", "privActionReceived|a|b|c|rb"};
        QTest::newRow("channel on, private off")
            << true << false
            << QStringList{"chatReceived|#r|a|b|c|rb", "actionReceived|#r|a|b|c|rb",
                           "privChatReceived|a|b|c|r\x02"
                           "b",
                           "privActionReceived|a|b|c|r\x02"
                           "b"};
    }
    void stripSettings()
    {
        QFETCH(bool, channel);
        QFETCH(bool, priv);
        QFETCH(QStringList, events);
        UserSocket s;
        s.readyAs("nick");
        s.options.stripChannelMsgs = channel;
        s.options.stripPrivMsgs = priv;
        // The four lines are sent in order: channel chat, channel action, private chat and private
        // action, each with the same colour and bold codes.
        s.line(":a!b@c PRIVMSG #r :\x03"
               "4r\x02"
               "b");
        s.line(":a!b@c PRIVMSG #r :\x01"
               "ACTION \x03"
               "4r\x02"
               "b\x01");
        s.line(":a!b@c PRIVMSG nick :\x03"
               "4r\x02"
               "b");
        s.line(":a!b@c PRIVMSG nick :\x01"
               "ACTION \x03"
               "4r\x02"
               "b\x01");
        QCOMPARE(s.take(), events);
    }

    // Bots that ask in a loop get one automatic answer per interval; the rest
    // are dropped, whichever of PING, VERSION and TIME they ask for. DCC offers
    // and actions are not answers and are never held back.
    void automaticAnswersAreRateLimited()
    {
        // The socket's clock is moved by hand here, and no real waiting takes place.
        FakeClock clock;
        TestIRCSocket s;
        s.readyAs("nick");
        s.versionReply = "v";
        auto ask = [&](const QString& word) {
            s.line(":a!b@c PRIVMSG nick :" + D + word + D);
            return s.takeWire();
        };
        QCOMPARE(ask("VERSION"), QByteArray("NOTICE a :\x01VERSION v\x01\r\n"));
        // After 1900 ms the interval from the first answer has not yet passed, so the three
        // requests that follow are all dropped. Adding 100 ms later, for 2000 ms in all, lets the
        // next one through.
        clock.advanceMs(1900);
        QVERIFY(ask("PING 1").isEmpty());
        QVERIFY(ask("TIME").isEmpty());
        QVERIFY(ask("VERSION").isEmpty());
        // Only the first VERSION reached the handler. The dropped VERSION raised no event, just as
        // the dropped PING and TIME wrote nothing.
        QCOMPARE(s.take(), QStringList{"versionRequestReceived|a"}); // the dropped one never reached the handler
        // A DCC offer inside the same held-back interval is still registered and reported.
        s.line(":a!b@c PRIVMSG nick :" + D + "DCC CHAT chat 2130706433 5000" + D);
        QCOMPARE(s.take(), QStringList{"DCCchatInviteReceived|a|b|c|chat:a"});
        s.line(":a!b@c PRIVMSG nick :" + D + "ACTION waves" + D);
        QCOMPARE(s.take(), QStringList{"privActionReceived|a|b|c|waves"});
        clock.advanceMs(100);
        QCOMPARE(ask("PING 2"), QByteArray("NOTICE a :\x01PING 2\x01\r\n"));
    }

    void versionUnansweredWhenRefused()
    {
        UserSocket s;
        s.readyAs("nick");
        // With versionAnswer off, the handler is still told of the request, but nothing goes on
        // the wire.
        s.versionAnswer = false;
        s.line(":a!b@c PRIVMSG nick :" + D + "VERSION" + D);
        QCOMPARE(s.take(), QStringList{"versionRequestReceived|a"});
        QVERIFY(s.takeWire().isEmpty());
    }

    void timeReply_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        // The offset is in seconds east of UTC and is printed as hours and minutes. The sign
        // appears only for west, with no plus for east. For example 19800 = 5×3600 + 30×60 gives
        // "0530".
        QTest::newRow("UTC") << 0 << "2024-03-05 07:08:09 0000";
        QTest::newRow("+0530") << 19800 << "2024-03-05 07:08:09 0530";
        QTest::newRow("+0545") << 20700 << "2024-03-05 07:08:09 0545";
        // -12600 = -(3×3600 + 30×60) gives "-0330". The minus is written and the minutes are kept.
        QTest::newRow("-0330") << -12600 << "2024-03-05 07:08:09 -0330";
        QTest::newRow("-0800") << -28800 << "2024-03-05 07:08:09 -0800";
        // 50400 = 14×3600 is the largest offset listed and prints as "1400", still four digits
        // with no sign.
        QTest::newRow("+1400") << 50400 << "2024-03-05 07:08:09 1400";
    }
    void timeReply()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        // The date and time are fixed and the offset is fixed with them, so only the printed
        // offset differs between rows.
        const QDateTime local(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::OffsetFromUTC, offset);
        QCOMPARE(IRCCTCP::timeReply(local), text);
    }

    // The whole path with the process's zone pinned: the answer's bytes.
    void timeAnswerWithPinnedZone_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QByteArray>("offset");
        // These are POSIX TZ strings, whose sign is the reverse of the printed offset. "IST-5:30"
        // is 5:30 east and is expected as " 0530", while "NST3:30" is 3:30 west and is expected as
        // " -0330".
        QTest::newRow("UTC") << QByteArray("UTC0") << QByteArray(" 0000\x01");
        QTest::newRow("east 5:30") << QByteArray("IST-5:30") << QByteArray(" 0530\x01");
        QTest::newRow("west 3:30") << QByteArray("NST3:30") << QByteArray(" -0330\x01");
    }
    void timeAnswerWithPinnedZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QByteArray, offset);
        // TZ is changed and tzset() is called so that the C library rereads the zone before the
        // socket computes its local time.
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", tz);
        tzset();
        UserSocket s;
        s.readyAs("nick");
        s.line(":a!b@c PRIVMSG nick :" + D + "TIME" + D);
        const QByteArray wire = s.takeWire();
        // The old zone is restored before any check. A failing QVERIFY returns at once, and
        // putting the zone back first keeps the tests that follow from running in the pinned zone.
        if (old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old);
        tzset();
        QVERIFY2(wire.startsWith("NOTICE a :\x01TIME "), wire.constData());
        QVERIFY2(wire.endsWith(offset + "\r\n"), wire.constData());
        // "NOTICE a :\x01TIME " is 16 bytes long, so the 19 bytes from there are the "yyyy-MM-dd
        // HH:mm:ss" stamp. Only its form is checked, because it is the current time.
        const QByteArray stamp = wire.mid(16, 19);
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(stamp), "yyyy-MM-dd HH:mm:ss").isValid(), stamp.constData());
        QVERIFY(s.take().isEmpty());
    }

    void dccChatOffers()
    {
        UserSocket s;
        s.readyAs("nick");
        DCCChatLink* registeredAtEvent = nullptr;
        s.on.DCCchatInviteReceived = [&](IRCSocket& sock, const QString&, const QString&, const QString&,
                                         DCCChatLink* chat) {
            // The check runs inside the handler, so it proves the link is already in the socket's
            // list at the moment the event is raised.
            QVERIFY(sock.DCCchatSockets.contains(chat)); // registered before the event
            registeredAtEvent = chat;
        };
        s.line(":peer!p@h PRIVMSG nick :" + D + "DCC CHAT chat 2130706433 17000" + D);
        // 3232235777 = 192×2^24 + 168×2^16 + 1×2^8 + 1, which is 192.168.1.1. Likewise 2130706433
        // = 127×2^24 + 1 is 127.0.0.1.
        s.line(":peer!p@h PRIVMSG nick :" + D + "DCC CHAT chat 3232235777 17001" + D);
        QCOMPARE(s.DCCchatSockets.size(), 2);
        QCOMPARE(s.DCCchatSockets[0]->peerAddress(), QString("127.0.0.1"));
        QCOMPARE(s.DCCchatSockets[0]->peerPort(), 17000);
        QCOMPARE(s.DCCchatSockets[1]->peerAddress(), QString("192.168.1.1"));
        QCOMPARE(s.DCCchatSockets[1]->peerPort(), 17001);
        // Chat links are appended, so the second offer sits at index 1 and is the one the handler
        // saw last. File links, by contrast, are prepended (see dccSendNumberingAndOrder).
        QCOMPARE(s.DCCchatSockets[1], registeredAtEvent);
        QCOMPARE(s.DCCchatSockets[0]->peerNick(), QString("peer"));
        // Receiving an offer only records it; no call is made on the link until something else
        // acts on it.
        QVERIFY(FakeDCCMaker::chat(s.DCCchatSockets[0])->calls.isEmpty()); // neither listening nor connecting
        // The lookup by nick ignores letter case: "PEER" finds the link from "peer".
        QCOMPARE(s.DCC_GetDCCchat("PEER"), s.DCCchatSockets[0]);
        QVERIFY(s.takeWire().isEmpty());
    }

    void dccSendOffers_data()
    {
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("token");
        QTest::newRow("active") << "DCC SEND file.bin 2130706433 17000 1500000"
                                << "file.bin"
                                << "127.0.0.1" << 17000 << qint64(1500000) << "";
        QTest::newRow("quoted name") << "DCC SEND \"a.bin\" 16843009 5000 10"
                                     << "a.bin"
                                     << "1.1.1.1" << 5000 << qint64(10) << "";
        QTest::newRow("quoted name with blanks") << "DCC SEND \"with  space.bin\" 2130706433 17000 1500000"
                                                 << "with  space.bin"
                                                 << "127.0.0.1" << 17000 << qint64(1500000) << "";
        // An opening quote that is never closed is not treated as quoting. The name ends at the
        // next blank and keeps the quote, giving "\"a.bin".
        QTest::newRow("quote never closed: taken as it stands") << "DCC SEND \"a.bin 16843009 5000 10"
                                                                << "\"a.bin"
                                                                << "1.1.1.1" << 5000 << qint64(10) << "";
        // A port of 0 followed by a fifth field is a passive offer. The field is kept as the text
        // token "43".
        QTest::newRow("passive: port 0 and token") << "DCC SEND payload.bin 16843009 0 3000000 43"
                                                   << "payload.bin"
                                                   << "1.1.1.1" << 0 << qint64(3000000) << "43";
        QTest::newRow("high address") << "DCC SEND f 4294967295 1 1"
                                      << "f"
                                      << "255.255.255.255" << 1 << qint64(1) << "";
        // Numbers from peers are unsigned decimals; out of range reads as 0.
        QTest::newRow("out-of-range and signed numbers read as 0") << "DCC SEND f 99999999999999999999999 65536 -5"
                                                                   << "f"
                                                                   << "0.0.0.0" << 0 << qint64(0) << "";
        QTest::newRow("address just above 32 bits") << "DCC SEND f 4294967296 1 99999999999999999999"
                                                    << "f"
                                                    << "0.0.0.0" << 1 << qint64(0) << "";
    }
    void dccSendOffers()
    {
        QFETCH(QString, trailing);
        QFETCH(QString, fileName);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(qint64, size);
        QFETCH(QString, token);
        UserSocket s;
        s.readyAs("nick");
        s.line(":peer!p@h PRIVMSG nick :" + D + trailing + D);
        // The event carries the new transfer's number, 1 here, because no number was handed out
        // before this offer.
        QCOMPARE(s.take(), QStringList{"DCCfileInviteReceived|peer|p|h|1|file:1"});
        QCOMPARE(s.DCCFileSockets.size(), 1);
        const DCCFileLink* f = s.DCCFileSockets[0];
        QCOMPARE(f->offeredName(), fileName);
        QCOMPARE(f->peerAddress(), address);
        QCOMPARE(f->peerPort(), port);
        QCOMPARE(f->offeredSize(), size);
        QCOMPARE(f->passiveToken(), token);
        QCOMPARE(f->peerNick(), QString("peer"));
        // A received offer is an incoming transfer, so it is not marked as sending.
        QVERIFY(!f->isSending());
        QCOMPARE(f->transferUID(), qint64(1));
    }

    // An offer without its address, port and size is malformed CTCP: nothing
    // is asked, no transfer (and so no file) is made, nothing is written.
    void malformedDccOffers_data()
    {
        QTest::addColumn<QString>("trailing");
        // Every row lacks at least one of address, port and size. A blank just before the
        // delimiter leaves an empty last field, and that counts as missing too.
        QTest::newRow("name only") << D + "DCC SEND onlyname" + D;
        QTest::newRow("name only, no closing delimiter") << D + "DCC SEND onlyname";
        QTest::newRow("quoted name only") << D + "DCC SEND \"only name\"" + D;
        QTest::newRow("no port or size") << D + "DCC SEND f 2130706433" + D;
        QTest::newRow("no size") << D + "DCC SEND f 2130706433 5000" + D;
        QTest::newRow("blank before the delimiter") << D + "DCC SEND f 2130706433 5000 " + D;
        QTest::newRow("chat without address or port") << D + "DCC CHAT chat" + D;
        QTest::newRow("chat without port") << D + "DCC CHAT chat 2130706433" + D;
        QTest::newRow("chat, blank before the delimiter") << D + "DCC CHAT chat 2130706433 " + D;
    }
    void malformedDccOffers()
    {
        QFETCH(QString, trailing);
        UserSocket s;
        s.readyAs("nick");
        s.line(":peer!p@h PRIVMSG nick :" + trailing);
        QCOMPARE(s.take(), QStringList());
        QVERIFY(s.DCCFileSockets.isEmpty());
        // Both the socket's own lists and the dcc stores must stay empty, so no link, and no file
        // behind one, was made.
        QVERIFY(s.dcc.files.empty());
        QVERIFY(s.DCCchatSockets.isEmpty());
        QVERIFY(s.dcc.chats.empty());
        QVERIFY(s.takeWire().isEmpty());
    }

    void dccSendNumberingAndOrder()
    {
        UserSocket s;
        s.readyAs("nick");
        // Taking number 1 here means the two received offers that follow get 2 and 3, in arrival
        // order.
        QCOMPARE(s.getUID(), qint64(1)); // one of our own offers took number 1
        s.line(":a!b@c PRIVMSG nick :" + D + "DCC SEND one 1 1 1" + D);
        s.line(":a!b@c PRIVMSG nick :" + D + "DCC SEND two 1 1 1" + D);
        QCOMPARE(s.DCCFileSockets.size(), 2);
        // File links are prepended, so the newer offer "two", with number 3, comes first.
        QCOMPARE(s.DCCFileSockets[0]->offeredName(), QString("two"));
        QCOMPARE(s.DCCFileSockets[0]->transferUID(), qint64(3));
        QCOMPARE(s.DCCFileSockets[1]->transferUID(), qint64(2));
        QCOMPARE(s.DCC_GetDCCFile(2), s.DCCFileSockets[1]);
        QCOMPARE(s.DCC_GetDCCFile(9), nullptr);
        // LowestUID holds the last number handed out, 3, after one own offer and two received
        // ones.
        QCOMPARE(s.LowestUID, qint64(3));
        // Unknown kinds are ignored.
        s.line(":a!b@c PRIVMSG nick :" + D + "DCC RESUME f 1 1" + D);
        // A DCC kind other than SEND or CHAT adds no transfer.
        QCOMPARE(s.DCCFileSockets.size(), 2);
    }

    // Answers to our own passive offer (file "f" offered to "bob", UID 1).
    void passiveAnswers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        QTest::newRow("from the nick offered to") << ":bob!b@h PRIVMSG nick :\x01"
                                                     "DCC SEND f 2130706433 1 5 1\x01"
                                                  << true;
        QTest::newRow("nick in other letter case") << ":BOB!b@h PRIVMSG nick :\x01"
                                                      "DCC SEND f 2130706433 1 5 1\x01"
                                                   << true;
        QTest::newRow("forged: another nick") << ":eve!e@h PRIVMSG nick :\x01"
                                                 "DCC SEND f 2130706433 1 5 1\x01"
                                              << false;
        QTest::newRow("unknown token") << ":bob!b@h PRIVMSG nick :\x01"
                                          "DCC SEND f 2130706433 1 5 7\x01"
                                       << false;
    }
    void passiveAnswers()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        UserSocket s;
        s.readyAs("nick");
        // The test's own offer is made through the same dcc maker and placed in the list as a
        // registered transfer. Its number, from getUID, is 1, which is the token a matching answer
        // must carry.
        auto* ours = FakeDCCMaker::file(s.dcc.makeFile(s, "bob", "f", true, 5, s.getUID()));
        s.DCCFileSockets.prepend(ours);
        s.line(line);
        QVERIFY(s.take().isEmpty()); // an answer raises nothing and adds nothing
        QCOMPARE(s.DCCFileSockets.size(), 1);
        // A taken answer copies the answer's address and port into the offer and makes exactly one
        // connect call. An answer that is not taken leaves the offer untouched, with port 0, no
        // address and no calls.
        QCOMPARE(ours->port, taken ? 1 : 0);
        QCOMPARE(ours->address, taken ? QString("127.0.0.1") : QString());
        QCOMPARE(ours->calls, taken ? QStringList{"connect"} : QStringList{});
    }

    void passiveAnswerIgnoredForReceivingOrAnsweredTransfer()
    {
        UserSocket s;
        s.readyAs("nick");
        // A received passive offer from bob (token 1) is not ours to connect.
        s.line(":bob!b@h PRIVMSG nick :" + D + "DCC SEND f 16843009 0 5 1" + D);
        // The received offer from bob has token 1 and is also numbered 1. So the answer-shaped
        // line that follows matches its number, yet it must not connect a transfer that is being
        // received.
        QCOMPARE(s.DCCFileSockets.size(), 1);
        s.take();
        s.line(":bob!b@h PRIVMSG nick :" + D + "DCC SEND f 2130706433 1 5 1" + D);
        QCOMPARE(s.DCCFileSockets[0]->peerPort(), 0);

        // Our transfer answered once does not take a second answer.
        UserSocket t;
        // A second socket is used, so that the numbering and list from the first case do not mix
        // with this one.
        t.readyAs("nick");
        auto* ours = FakeDCCMaker::file(t.dcc.makeFile(t, "bob", "f", true, 5, t.getUID()));
        t.DCCFileSockets.prepend(ours);
        t.line(":bob!b@h PRIVMSG nick :" + D + "DCC SEND f 2130706433 1 5 1" + D);
        t.line(":bob!b@h PRIVMSG nick :" + D + "DCC SEND f 16843009 2 5 1" + D);
        QCOMPARE(ours->port, 1);
        QCOMPARE(ours->address, QString("127.0.0.1"));
        QCOMPARE(ours->calls, QStringList{"connect"});
    }

    void addressConversion_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("dotted");
        // The number is a double and is read as a 32-bit address. Fractions are dropped, and
        // negative values wrap as two's complement: -1 is 0xFFFFFFFF and -(2^31) is 0x80000000.
        QTest::newRow("0") << 0.0 << "0.0.0.0";
        QTest::newRow("loopback") << 2130706433.0 << "127.0.0.1";
        QTest::newRow("2^31") << 2147483648.0 << "128.0.0.0";
        QTest::newRow("2^31+1") << 2147483649.0 << "128.0.0.1";
        QTest::newRow("max") << 4294967295.0 << "255.255.255.255";
        QTest::newRow("negative as two's complement") << -1.0 << "255.255.255.255";
        QTest::newRow("-(2^31)") << -2147483648.0 << "128.0.0.0";
        QTest::newRow("fraction dropped") << 16843009.9 << "1.1.1.1";
        QTest::newRow("NaN") << std::nan("") << "0.0.0.0";
        QTest::newRow("huge") << 1e300 << QString(); // any address, no failure
    }
    void addressConversion()
    {
        QFETCH(double, number);
        QFETCH(QString, dotted);
        const QString got = IRCSocket::IPNumberToString(number);
        if (!dotted.isEmpty())
            QCOMPARE(got, dotted);
        QCOMPARE(got.count(u'.'), 3);
        // The round trip back through IPStringToNumber is checked only for rows with a known
        // result inside 0 to 2^32. NaN fails the ">= 0" test and the negative rows are skipped.
        if (!dotted.isEmpty() && number >= 0 && number < 4294967296.0)
            QCOMPARE(IRCSocket::IPNumberToString(IRCSocket::IPStringToNumber(got)), got);
    }
};

QTEST_MAIN(TestIRCPrivMsg)
#include "tst_ircprivmsg.moc"
