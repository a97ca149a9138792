// The connection's DCC side without sockets: the offer and answer lines on the
// wire (exact bytes), accepting, declining and cancelling, the order of events
// against the registries, and chats acted on through the socket that reported.
#include "irctestsocket.h"
#include "platform/socketerrors.h"

#include <QtTest>

namespace {
const QString D = QString(QChar(1)); // CTCP delimiter
}

// Works on the socket with fake links only, so the DCC logic is checked against exact wire bytes
// and link calls without any network.
class TestIRCDCC : public QObject
{
    Q_OBJECT
private slots:
    // Port 0 makes the offer passive, which adds the transfer number as a last token after the
    // size.
    void offersOnTheWire_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QByteArray>("wire");
        // The file is 5 bytes long; this is transfer 1; the address is 192.168.1.1.
        QTest::newRow("active") << "a.bin" << qint64(40001)
                                << QByteArray("PRIVMSG bob :\x01"
                                              "DCC SEND a.bin 3232235777 40001 5\x01\r\n");
        QTest::newRow("passive: port 0 and the transfer number")
            << "a.bin" << qint64(0)
            << QByteArray("PRIVMSG bob :\x01"
                          "DCC SEND a.bin 3232235777 0 5 1\x01\r\n");
        // A name with blanks goes back quoted, as it is read (and as irssi sends it).
        QTest::newRow("name with blanks is quoted")
            << "My Holiday.jpg" << qint64(40001)
            << QByteArray("PRIVMSG bob :\x01"
                          "DCC SEND \"My Holiday.jpg\" 3232235777 40001 5\x01\r\n");
    }
    void offersOnTheWire()
    {
        QFETCH(QString, name);
        QFETCH(qint64, port);
        QFETCH(QByteArray, wire);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        // The file's five bytes become the size field of the offer.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("12345") == 5);
        file.close();
        TestIRCSocket s;
        s.readyAs("me");
        DCCFileLink* t = s.sndDCCFileInvite("bob", "192.168.1.1", port, file.fileName());
        QVERIFY(t);
        QCOMPARE(s.takeWire(), wire);
        // The new link is registered right away and is the only one.
        QCOMPARE(s.DCCFileSockets, QList<DCCFileLink*>{t});
        QCOMPARE(t->offeredName(), name);
        QCOMPARE(t->offeredSize(), qint64(5));
        const QStringList calls = FakeDCCMaker::file(t)->calls;
        QCOMPARE(calls.value(0), "open " + file.fileName());
        // A passive offer neither listens nor connects until it is answered.
        QCOMPARE(calls.size(), port ? 2 : 1);
        // Sending an offer raises no event.
        QVERIFY(s.take().isEmpty());
    }

    void unreadableFileIsNotOffered()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.dcc.filesOpen = false;
        // The link is still made and returned when the file cannot be opened; the failure goes
        // through failSoon with Other, not through an immediate event.
        DCCFileLink* t = s.sndDCCFileInvite("bob", "192.168.1.1", 40001, "/no/such/file");
        QVERIFY(s.takeWire().isEmpty());
        QCOMPARE(FakeDCCMaker::file(t)->calls,
                 (QStringList{"open /no/such/file", QStringLiteral("fail %1").arg(SocketError::Other)}));
    }

    void chatOffer()
    {
        TestIRCSocket s;
        s.readyAs("me");
        DCCChatLink* chat = s.sndDCCChatInvite("bob", "10.0.0.2", 40002, "DEDIDEZ-0-0");
        QCOMPARE(s.takeWire(), QByteArray("PRIVMSG bob :\x01"
                                          "DCC CHAT DEDIDEZ-0-0 167772162 40002\x01\r\n"));
        QCOMPARE(FakeDCCMaker::chat(chat)->calls, QStringList{"listen 10.0.0.2 40002"});
        QCOMPARE(s.DCC_GetDCCchat("BOB"), chat);
    }

    // Each row pairs the peer's passive offer (port 0) with our exact reply. The reply carries our
    // address, 45000 (the port the fake reports when asked for port 0), and the same size and
    // token.
    void passiveAnswer_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("token kept without its delimiter")
            << "DCC SEND payload.bin 16843009 0 3000000 43"
            << QByteArray("PRIVMSG peer :\x01"
                          "DCC SEND payload.bin 3232235777 45000 3000000 43\x01\r\n");
        QTest::newRow("quoted name answered quoted")
            << "DCC SEND \"with space.bin\" 16843009 0 10 7"
            << QByteArray("PRIVMSG peer :\x01"
                          "DCC SEND \"with space.bin\" 3232235777 45000 10 7\x01\r\n");
        // With no token in the offer, the reply still puts a blank after the size before the
        // delimiter.
        QTest::newRow("no token: the size, a blank, the delimiter")
            << "DCC SEND f 16843009 0 10"
            << QByteArray("PRIVMSG peer :\x01"
                          "DCC SEND f 3232235777 45000 10 \x01\r\n");
    }
    void passiveAnswer()
    {
        QFETCH(QString, offer);
        QFETCH(QByteArray, answer);
        TestIRCSocket s;
        s.readyAs("me");
        // This hook's address is used both for the listen call and for the address in the reply.
        s.on.getExternalIP = [](IRCSocket&) { return QStringLiteral("192.168.1.1"); };
        s.line(":peer!p@h PRIVMSG me :" + D + offer + D);
        QCOMPARE(s.DCCFileSockets.size(), 1);
        s.takeWire();
        // Offers are numbered from 1 in order of arrival, so 1 is the transfer just received.
        s.sndDCCFileAccept(1, "/tmp/target", true);
        QCOMPARE(s.takeWire(), answer);
        QCOMPARE(FakeDCCMaker::file(s.DCCFileSockets[0])->calls,
                 (QStringList{"open /tmp/target", "listen 192.168.1.1 0"}));
    }

    // Our answer names the port we listen on, so without one nothing is sent
    // and the transfer fails with the reason.
    void passiveAnswerWithoutAPort()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.dcc.listenError = SocketError::AddressInUse;
        // No getExternalIP hook is bound here, and the expected "listen  0" shows an empty local
        // address.
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND f 16843009 0 10 7" + D);
        s.takeWire();
        s.sndDCCFileAccept(1, "/tmp/target", true);
        QCOMPARE(s.takeWire(), QByteArray());
        QCOMPARE(
            FakeDCCMaker::file(s.DCCFileSockets[0])->calls,
            (QStringList{"open /tmp/target", "listen  0", QStringLiteral("fail %1").arg(SocketError::AddressInUse)}));
    }

    // The outside-address look-up waits for the network; the transfer is
    // cancelled, or the server connection ends, meanwhile. Nothing listens and
    // nothing is sent afterwards.
    void passiveAnswerAfterTheTransferWent_data()
    {
        QTest::addColumn<bool>("cancelled"); // else the server connection ends
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("cancelled") << true << QStringList{"open /tmp/target", "close"};
        QTest::newRow("connection ended")
            << false << QStringList{"open /tmp/target", QStringLiteral("fail %1").arg(SocketError::Other)};
    }
    void passiveAnswerAfterTheTransferWent()
    {
        QFETCH(bool, cancelled);
        QFETCH(QStringList, calls);
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND f 16843009 0 10 7" + D);
        FakeDCCFile* file = FakeDCCMaker::file(s.DCC_GetDCCFile(1));
        s.takeWire();
        // The hook runs inside sndDCCFileAccept after the file is opened and before any listen, so
        // the transfer goes away while the lookup is still running.
        s.on.getExternalIP = [&](IRCSocket&) {
            if (cancelled)
                s.sndDCCFileDisconnect(1);
            else
                s.errorNow(SocketError::PeerClosed);
            return QStringLiteral("192.168.1.1");
        };
        s.sndDCCFileAccept(1, "/tmp/target", true);
        QCOMPARE(file->calls, calls);
        // Still 0 because listenFor was never called once the lookup returned.
        QCOMPARE(file->listening, 0);
        QCOMPARE(s.takeWire(), QByteArray());
    }

    void acceptDeclineCancel()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND a 16843009 5000 10" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND b 16843009 5001 10" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5002" + D);
        s.takeWire();
        FakeDCCFile* a = FakeDCCMaker::file(s.DCC_GetDCCFile(1));
        FakeDCCFile* b = FakeDCCMaker::file(s.DCC_GetDCCFile(2));
        FakeDCCChat* chat = FakeDCCMaker::chat(s.DCC_GetDCCchat("peer"));

        s.sndDCCFileAccept(1, "/tmp/a", true);
        // Port 5000 makes this offer active: accepting opens the file and connects, with no
        // listen.
        QCOMPARE(a->calls, (QStringList{"open /tmp/a", "connect"}));
        // Declining neither opens a file nor writes anything; it closes the link and drops it from
        // the registry.
        s.sndDCCFileAccept(2, QString(), false);
        QCOMPARE(b->calls, QStringList{"close"});
        QCOMPARE(s.DCC_GetDCCFile(2), nullptr);
        s.sndDCCChatAccept("peer", false);
        QVERIFY(chat->closed);
        QVERIFY(s.DCCchatSockets.isEmpty());
        s.sndDCCFileDisconnect(1);
        QVERIFY(a->closed);
        QVERIFY(s.DCCFileSockets.isEmpty());
        // Declining, cancelling and ending send nothing to anyone.
        QVERIFY(s.takeWire().isEmpty());
        // No DCCFile event is raised for a decline or a cancel.
        QVERIFY(s.take().filter("DCCFile").isEmpty());
        // Unknown numbers and nicks change nothing.
        s.sndDCCFileAccept(9, "/tmp/x", true);
        s.sndDCCFileDisconnect(9);
        s.sndDCCChatMsg("nobody", "hi");
        s.sndDCCChatAccept("nobody", true);

        // A file that cannot be created fails the transfer (from the event loop).
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND c 16843009 5000 10" + D);
        // Numbering continues at 3 even though 1 and 2 are gone.
        FakeDCCFile* c = FakeDCCMaker::file(s.DCC_GetDCCFile(3));
        // Set after the link is made and before accepting, so the open inside sndDCCFileAccept
        // fails.
        c->canOpen = false;
        s.sndDCCFileAccept(3, "/tmp/c", true);
        QCOMPARE(c->calls, (QStringList{"open /tmp/c", QStringLiteral("fail %1").arg(SocketError::Other)}));
    }

    // The completion and error hooks can still look up the transfer's name and nick, which shows
    // the link is removed from DCCFileSockets only after its event.
    void transferEndsAfterItsEvent()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND a 16843009 5000 10" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND b 16843009 5000 10" + D);
        QStringList seen;
        s.on.DCCFileComplete = [&](IRCSocket& sock, qint64 uid) { seen << "complete " + sock.getDCCFileName(uid); };
        s.on.DCCFileSocketError = [&](IRCSocket& sock, qint64 uid, qint64 code) {
            seen << QStringLiteral("error %1 %2 %3")
                        .arg(sock.getDCCFileName(uid))
                        .arg(code)
                        .arg(sock.getDCCFileNick(uid));
        };
        FakeDCCFile* a = FakeDCCMaker::file(s.DCC_GetDCCFile(1));
        s.DCC_DCCFileComplete(1);
        // The code reaches the hook unchanged.
        s.DCC_DCCFileSocketError(2, 102);
        QCOMPARE(seen, (QStringList{"complete a", "error b 102 peer"}));
        QVERIFY(a->closed);
        QVERIFY(s.DCCFileSockets.isEmpty());
        // Numbers are never reused.
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND c 16843009 5000 10" + D);
        // With 1 and 2 gone, the next offer gets 3, not 1.
        QCOMPARE(s.DCCFileSockets[0]->transferUID(), qint64(3));
    }

    // Both chats belong to the same nick, so a lookup by nick cannot tell them apart; errors are
    // handled for the exact link pointer that reports them.
    void chatsActedOnThroughTheReportingSocket()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5000" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5001" + D);
        DCCChatLink* first = s.DCCchatSockets[0];
        DCCChatLink* second = s.DCCchatSockets[1];
        s.take();
        // The second one fails: it goes, the first one stays.
        s.DCC_DCCchatSocketError(second, SocketError::ConnectionRefused);
        QCOMPARE(s.DCCchatSockets, QList<DCCChatLink*>{first});
        QVERIFY(FakeDCCMaker::chat(second)->closed);
        // The event carries the peer's nick and the code as a number;
        // SocketError::ConnectionRefused is 61.
        QCOMPARE(s.take(), QStringList{"DCCchatSocketError|peer|61"});
        // A report of a socket already gone changes nothing.
        s.DCC_DCCchatSocketError(second, SocketError::PeerClosed);
        QVERIFY(s.take().isEmpty());
        // Removed before the event: a close by the peer is a disconnection.
        s.on.DCCchatDisconnected = [&](IRCSocket& sock, const QString& nick) {
            QVERIFY(sock.DCCchatSockets.isEmpty());
            s.events << "DCCchatDisconnected|" + nick;
        };
        // PeerClosed is reported as a disconnection, not as DCCchatSocketError.
        s.DCC_DCCchatSocketError(first, SocketError::PeerClosed);
        QCOMPARE(s.take(), QStringList{"DCCchatDisconnected|peer"});
    }

    void chatLinesAndNickChanges()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5000" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND f 16843009 5000 1" + D);
        DCCChatLink* chat = s.DCCchatSockets[0];
        s.take();
        // Even with stripping off, the colour code and its number go ("\x03" "4red\x03" gives
        // "red") while the bold code stays; with stripping on, the bold code goes too.
        s.options.stripDCCMsgs = false;
        s.DCC_DCCchatReceived(chat, "\x03"
                                    "4red\x03 \x02"
                                    "bold");
        s.options.stripDCCMsgs = true;
        s.DCC_DCCchatReceived(chat, "\x02"
                                    "bold");
        QCOMPARE(s.take(), (QStringList{"DCCchatMsgReceived|peer|red \x02"
                                        "bold",
                                        "DCCchatMsgReceived|peer|bold"}));
        // The peer changes nick: the chat and the transfer follow.
        s.line(":peer!p@h NICK :newpeer");
        QCOMPARE(s.DCC_GetDCCchat("newpeer"), chat);
        // The file transfer's nick follows the change as well.
        QCOMPARE(s.getDCCFileNick(1), QString("newpeer"));
        s.sndDCCChatMsg("newpeer", "hello");
        QCOMPARE(FakeDCCMaker::chat(chat)->calls, QStringList{"send hello"});
        // Our own disconnect raises DCCchatDisconnected under the new nick.
        s.sndDCCChatDisconnect("newpeer");
        QVERIFY(s.DCCchatSockets.isEmpty());
        QCOMPARE(s.take().filter("DCCchat"), QStringList{"DCCchatDisconnected|newpeer"});
    }

    // A chat line that is a CTCP ACTION, bare or after "CTCP_MESSAGE ", is an
    // action; every other line is chat, CTCP and all. Our own "/me" goes as
    // the bare form.
    void chatActions_data()
    {
        // Each row gives a received chat line and the one event it must raise.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("event");
        QTest::newRow("action") << D + "ACTION waves" + D << "DCCchatActionReceived|peer|waves";
        QTest::newRow("after CTCP_MESSAGE")
            << "CTCP_MESSAGE " + D + "ACTION waves at you" + D << "DCCchatActionReceived|peer|waves at you";
        QTest::newRow("prefix in other letter case")
            << "ctcp_message " + D + "action waves" + D << "DCCchatActionReceived|peer|waves";
        QTest::newRow("without closing delimiter") << D + "ACTION waves"
                                                   << "DCCchatActionReceived|peer|waves";
        QTest::newRow("codes stripped") << D + "ACTION \x02" + "waves\x02" + D << "DCCchatActionReceived|peer|waves";
        QTest::newRow("the word in plain text") << "ACTION waves"
                                                << "DCCchatMsgReceived|peer|ACTION waves";
        // Only ACTION is recognised after the prefix; any other CTCP stays a chat line word for
        // word, delimiters included.
        QTest::newRow("another CTCP after CTCP_MESSAGE")
            << "CTCP_MESSAGE " + D + "PING 1" + D << "DCCchatMsgReceived|peer|CTCP_MESSAGE " + D + "PING 1" + D;
        QTest::newRow("CTCP_MESSAGE and plain text") << "CTCP_MESSAGE ACTION waves"
                                                     << "DCCchatMsgReceived|peer|CTCP_MESSAGE ACTION waves";
    }
    void chatActions()
    {
        QFETCH(QString, line);
        QFETCH(QString, event);
        TestIRCSocket s;
        s.readyAs("me");
        s.options.stripDCCMsgs = true;
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5000" + D);
        DCCChatLink* chat = s.DCCchatSockets[0];
        s.take();
        s.DCC_DCCchatReceived(chat, line);
        QCOMPARE(s.take(), QStringList{event});
        // Our own action goes to the link with the delimiters around "ACTION nods" and no prefix.
        s.sndDCCChatAction("peer", "nods");
        QCOMPARE(FakeDCCMaker::chat(chat)->calls, QStringList{"send " + D + "ACTION nods" + D});
    }

    void withoutDCCSocketsNothingHappens()
    {
        TestIRCSocket s;
        s.readyAs("me");
        // With no maker, incoming offers are ignored and sndDCCChatInvite returns null and writes
        // nothing.
        s.dccMaker = nullptr;
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC CHAT chat 16843009 5000" + D);
        s.line(":peer!p@h PRIVMSG me :" + D + "DCC SEND f 16843009 5000 1" + D);
        QVERIFY(s.DCCchatSockets.isEmpty() && s.DCCFileSockets.isEmpty());
        QCOMPARE(s.sndDCCChatInvite("bob", "10.0.0.2", 40000, "x"), nullptr);
        QVERIFY(s.takeWire().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIRCDCC)
#include "tst_ircdcc.moc"
