// The receive side: terminator decision, cutting lines, decoding, discarding
// while down, the write path's Console_Write report and the connect/error cycle.
#include "irc/ircframing.h"
#include "irctestsocket.h"

#include <QPointer>
#include <QtTest>

class TestIRCReceive : public QObject
{
    Q_OBJECT
private slots:
    // Chunks of bytes fed one after another, and the lines the parser must see.
    void framing_data()
    {
        // Each row gives the chunks fed in order, the lines that reach the console, the line
        // ending the socket settles on and the bytes still waiting afterwards.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("terminator");
        QTest::addColumn<QByteArray>("left");

        QTest::newRow("CR LF") << QList<QByteArray>{"A 1\r\nB 2\r\n"} << QStringList{"A 1", "B 2"} << "\r\n"
                               << QByteArray();
        QTest::newRow("LF-only server") << QList<QByteArray>{"A 1\nB 2\n"} << QStringList{"A 1", "B 2"} << "\n"
                                        << QByteArray();
        // The first LF came without a CR before it, so LF is decided. The later CR LF line keeps
        // its CR as part of the text.
        QTest::newRow("LF server that later sends CR LF keeps the CR")
            << QList<QByteArray>{"A 1\n", "B 2\r\n"} << QStringList{"A 1", "B 2\r"} << "\n"
            << QByteArray();
        // The whole first chunk decides the ending, and one CR LF in it is enough. The bare LF
        // before it still ends the line "A".
        QTest::newRow("one CR LF anywhere decides CR LF")
            << QList<QByteArray>{"A\nB\r\n"} << QStringList{"A", "B"} << "\r\n"
            << QByteArray();
        QTest::newRow("line split across reads")
            << QList<QByteArray>{"PRIVMSG #a :hel", "lo\r", "\nX"} << QStringList{"PRIVMSG #a :hello"} << "\r\n"
            << QByteArray("X");
        // A CR alone never ends a line, so "A 1\r" and "\rB 2" wait until an LF arrives. Only the
        // CR just before that LF belongs to the terminator, and the earlier CRs stay in the text.
        QTest::newRow("no LF yet: nothing taken, then all of it")
            << QList<QByteArray>{"A 1\r", "\rB 2", "\r\nC\r\n"} << QStringList{"A 1\r\rB 2", "C"} << "\r\n"
            << QByteArray();
        // Even once CR LF is decided, a bare LF ends a line too, so "first" and "second" come out
        // apart.
        QTest::newRow("bare LF inside CR LF gives two lines")
            << QList<QByteArray>{"x\r\nfirst\nsecond\r\n"} << QStringList{"x", "first", "second"} << "\r\n"
            << QByteArray();
        QTest::newRow("empty lines") << QList<QByteArray>{"\r\n\r\n"} << QStringList{"", ""} << "\r\n" << QByteArray();
        // A line without its ending stays in pending and is not handed on.
        QTest::newRow("partial last line waits") << QList<QByteArray>{"A\r\nB"} << QStringList{"A"} << "\r\n"
                                                 << QByteArray("B");
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QString, terminator);
        QFETCH(QByteArray, left);
        TestIRCSocket s;
        s.readyAs("me");
        for (const QByteArray& c : chunks)
            s.feed(c);
        QCOMPARE(s.consoleLines, lines);
        QCOMPARE(s.serverLineEnding, terminator);
        QCOMPARE(s.pending, left);
    }

    // Only the first data decides the ending. An error and a reconnect do not reset it, so the
    // later CR LF lines keep their CR.
    void terminatorIsDecidedOnceAndSurvivesReconnect()
    {
        TestIRCSocket s;
        s.connectNow();
        s.feed("A\n");
        QCOMPARE(s.serverLineEnding, QString("\n"));
        // The number is passed to errorNow as the error code, and only the disconnect it causes
        // matters to this test.
        s.errorNow(102);
        s.connectNow();
        s.feed("B\r\nC\r\n");
        QCOMPARE(s.serverLineEnding, QString("\n"));
        // Only the last two console lines are compared, because connecting also writes
        // registration lines to the console.
        QCOMPARE(s.consoleLines.mid(s.consoleLines.size() - 2), (QStringList{"B\r", "C\r"}));
    }

    void dataWhileDownIsDiscardedButDecidesTerminator()
    {
        TestIRCSocket s;
        // Data arriving before any connect is thrown away, yet it still settles the line ending as
        // CR LF.
        s.feed(":s 001 me :hi\r\n:s 376 me :end\r\n");
        QCOMPARE(s.serverLineEnding, QString("\r\n"));
        QVERIFY(s.pending.isEmpty());
        QVERIFY(s.events.isEmpty());
        QVERIFY(s.consoleLines.isEmpty());
        QVERIFY(!s.weAreGood);
    }

    void nothingAfterErrorOrQuit()
    {
        TestIRCSocket s;
        s.connectNow();
        s.errorNow(61);
        QCOMPARE(s.take(), (QStringList{"Connected", "Error"}));
        s.feed("PING :x\r\n:a!b@c PRIVMSG me :hi\r\n");
        QVERIFY(s.take().isEmpty());
        // The only bytes written are the registration from connectNow, with empty nick, user and
        // name. The PING after the error got no PONG.
        QCOMPARE(s.takeWire(), QByteArray("NICK \r\nUSER  . . :\r\n"));

        TestIRCSocket q;
        q.readyAs("me");
        // After QUIT the socket is down, so the PING is not answered, the JOIN is not written and
        // no message event is raised.
        q.sndQuit("bye");
        QCOMPARE(q.takeWire(), QByteArray("QUIT :bye\r\n"));
        q.feed("PING :x\r\n:a!b@c PRIVMSG me :hi\r\n");
        q.sndJoin("#a", "");
        QVERIFY(q.take().isEmpty());
        QVERIFY(q.takeWire().isEmpty());
        QVERIFY(!q.Connected);
    }

    // A handler may quit or even destroy the connection while a burst is being
    // handled: the lines already taken are still handled, nothing more is
    // written, and nothing touches a destroyed socket.
    void handlerEndsTheConnectionMidBurst()
    {
        TestIRCSocket s;
        s.readyAs("me");
        // The handler quits on the first line of a three-line burst.
        s.on.privChatReceived = [](IRCSocket& sock, const QString&, const QString&, const QString&, const QString&) {
            sock.sndQuit("bye");
        };
        s.feed(":a!b@c PRIVMSG me :quit now\r\nPING :x\r\n:a!b@c JOIN #c\r\n");
        QCOMPARE(s.takeWire(), QByteArray("QUIT :bye\r\n"));
        // The QUIT is reported to the console before the rest of the burst. The PING still reaches
        // the console but gets no PONG, since the connection is down, while the JOIN still raises
        // its event.
        QCOMPARE(s.consoleLines,
                 (QStringList{":a!b@c PRIVMSG me :quit now", "QUIT :bye", "PING :x", ":a!b@c JOIN #c"}));
        QCOMPARE(s.take(), QStringList{"newUserReceived|#c|a|b|c"});

        auto* doomed = new TestIRCSocket;
        // A QPointer becomes null when its QObject is destroyed, which lets the test see the
        // deletion without touching the freed socket.
        QPointer<IRCSocket> watch(doomed);
        doomed->readyAs("me");
        int seen = 0;
        doomed->on.privChatReceived = [&seen](IRCSocket& sock, const QString&, const QString&, const QString&,
                                              const QString&) {
            ++seen;
            delete &sock;
        };
        // The first line ends in a bare LF and the rest in CR LF. The handler deletes the socket
        // on the first line, so the two later lines must never be handled, and the count stays at
        // 1.
        doomed->feed(":a!b@c PRIVMSG me :one\n:a!b@c PRIVMSG me :two\r\n:a!b@c PRIVMSG me :three\r\n");
        QVERIFY(watch.isNull());
        QCOMPARE(seen, 1);
    }

    void registrationAndReconnectState()
    {
        TestIRCSocket s;
        s.ircNick = "kavo";
        s.ircUser = "kuser";
        s.ircName = "Kavo Tester";
        s.connectNow();
        // Connecting writes NICK and then USER at once. USER carries "." for its two middle fields
        // and the real name as the trailing parameter.
        QCOMPARE(s.takeWire(), QByteArray("NICK kavo\r\nUSER kuser . . :Kavo Tester\r\n"));
        QCOMPARE(s.consoleLines, (QStringList{"NICK kavo", "USER kuser . . :Kavo Tester"}));
        QCOMPARE(s.take(), QStringList{"Connected"});
        // After the 001, a 005 with CHARSET and the end of the MOTD (376), the socket counts as
        // registered and uses Latin 1.
        s.feed(":s 001 kavo :hi\r\n:s 005 kavo CHARSET=ISO-8859-1 :are supported\r\n:s 376 kavo :end\r\n");
        QVERIFY(s.weAreGood);
        QVERIFY(s.ServerEncoding.isLatin1());
        s.errorNow(102);
        QVERIFY(!s.weAreGood && !s.Connected);
        // The charset from the 005 outlives the error and is reset to UTF-8 only by the next
        // connect.
        QVERIFY(s.ServerEncoding.isLatin1()); // kept until the next connect
        s.connectNow();
        QVERIFY(s.ServerEncoding.isUTF8());
        QVERIFY(!s.weAreGood);
    }

    void charsetBothWays()
    {
        TestIRCSocket s;
        s.readyAs("me");
        // Before the 005 the bytes are UTF-8, and a line that is not UTF-8 is
        // read as Windows-1252, PINGs included.
        s.feed(":a!b@c PRIVMSG me :caf\xc3\xa9\r\n:a!b@c PRIVMSG me :na\xefve \x93\xfc"
               "ber\x94\r\n");
        // The PING's \xe9 is not UTF-8 and is read as Windows-1252 é. The PONG then re-encodes it
        // in UTF-8, since no 005 has changed the charset yet, giving \xc3\xa9.
        s.feed("PING :\xe9t\xe9\r\n");
        QCOMPARE(s.takeWire(), QByteArray("PONG :\xc3\xa9t\xc3\xa9\r\n"));
        // The token's name is matched in lower case as well, and of the listed charsets the first,
        // iso-8859-1, is taken.
        s.feed(":s 005 me NICKLEN=30 charset=iso-8859-1,utf-8 :are supported\r\n");
        s.feed(":a!b@c PRIVMSG me :caf\xe9\x93\r\n");
        // In the second event, \x93 and \x94 became curly quotes through Windows-1252. In the
        // third, read as Latin 1 after the 005, \x93 became the control character U+0093. The
        // literal with \xfc is cut before "ber" because b and e are hex digits.
        QCOMPARE(s.take(), (QStringList{"privChatReceived|a|b|c|caf\u00e9",
                                        "privChatReceived|a|b|c|na\u00efve \u201c\u00fcber\u201d",
                                        "privChatReceived|a|b|c|caf\u00e9\u0093"}));
        s.sndPrivMsg("a", "caf\u00e9");
        // Outgoing text is encoded in the server's charset, here Latin 1, so é goes out as the
        // single byte \xe9.
        QCOMPARE(s.takeWire(), QByteArray("PRIVMSG a :caf\xe9\r\n"));
    }

    // A line that is not UTF-8 is decoded in two pieces, before its trailing
    // parameter and the trailing parameter: names that the server relays in
    // UTF-8 keep their letters when only the text is Latin 1 (or the other way
    // round). A valid line is one piece as before.
    void decodedInTwoPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("event");
        QTest::newRow("UTF-8 nick and channel, Latin 1 text")
            << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 :na\xefve")
            << QStringLiteral("chatReceived|#caf\u00e9|J\u00f6rg|u|h|na\u00efve");
        QTest::newRow("UTF-8 nick, Windows-1252 private text")
            << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG me :\x93na\xefve\x94")
            << QStringLiteral("privChatReceived|J\u00f6rg|u|h|\u201cna\u00efve\u201d");
        QTest::newRow("Latin 1 nick, UTF-8 text") << QByteArray(":J\xf6rg!u@h PRIVMSG me :caf\xc3\xa9")
                                                  << QStringLiteral("privChatReceived|J\u00f6rg|u|h|caf\u00e9");
        // Without " :" the last parameter is the trailing one.
        QTest::newRow("trailing without a colon") << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 na\xefve")
                                                  << QStringLiteral("chatReceived|#caf\u00e9|J\u00f6rg|u|h|na\u00efve");
        // Only the first " :" splits the line, and the text "a :caf\xe9" is decoded as one piece.
        QTest::newRow("a second \" :\" is text")
            << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 :a :caf\xe9")
            << QStringLiteral("chatReceived|#caf\u00e9|J\u00f6rg|u|h|a :caf\u00e9");
        // Each piece on its own: a piece that is not UTF-8 is Windows-1252 whole.
        QTest::newRow("UTF-8 and Latin 1 within the text")
            << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG me :\xc3\xa9 \xe9!")
            << QStringLiteral("privChatReceived|J\u00f6rg|u|h|\u00c3\u00a9 \u00e9!");
        // A server cut the line inside the text's last letter: the text is UTF-8
        // with one mark for the tear, after a name in Latin 1 or in UTF-8.
        QTest::newRow("text torn in its last letter")
            << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 :\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8")
            << QStringLiteral("chatReceived|#caf\u00e9|J\u00f6rg|u|h|\u0e04\u0e23\ufffd");
        // Each piece is decoded on its own, so a Latin 1 nick does not stop the torn UTF-8 text
        // from being read as UTF-8. The two bytes of the cut letter become one U+FFFD.
        QTest::newRow("Latin 1 name, text torn in its last letter")
            << QByteArray(":J\xf6rg!u@h PRIVMSG me :\xe0\xa4\xa8\xe0\xa4")
            << QStringLiteral("privChatReceived|J\u00f6rg|u|h|\u0928\ufffd");
        // The row just before this one ("UTF-8 and Latin 1 within the text") fails UTF-8 as a
        // whole piece, so all of that text is read as Windows-1252, and its \xc3\xa9 shows as two
        // letters.
        QTest::newRow("valid UTF-8 is one piece") << QByteArray(":J\xc3\xb6rg!u@h PRIVMSG #caf\xc3\xa9 :caf\xc3\xa9")
                                                  << QStringLiteral("chatReceived|#caf\u00e9|J\u00f6rg|u|h|caf\u00e9");
    }
    void decodedInTwoPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, event);
        TestIRCSocket s;
        s.readyAs("me");
        // The line ending is added here, so each row gives only the bytes of its line.
        s.feed(bytes + "\r\n");
        QCOMPARE(s.take(), QStringList{event});
    }

    void charsetRule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("ascii keeps UTF-8") << ":s 005 me CHARSET=ascii :x"
                                           << "UTF-8";
        QTest::newRow("unknown keeps UTF-8") << ":s 005 me CHARSET=no-such-charset :x"
                                             << "UTF-8";
        QTest::newRow("no token") << ":s 005 me NICKLEN=9 :x"
                                  << "UTF-8";
        QTest::newRow("empty value") << ":s 005 me CHARSET= :x"
                                     << "UTF-8";
        QTest::newRow("list takes its first") << ":s 005 me CHARSET=ISO-8859-1,UTF-8 :x"
                                              << "ISO-8859-1";
        // CHARSET is taken only from a 005 addressed to our own nick.
        QTest::newRow("only after our nick") << ":s 005 other CHARSET=ISO-8859-1 :x"
                                             << "UTF-8";
        // The server name "irc.me" ends with the nick "me", and the CHARSET is still taken from
        // the 005 addressed to that nick.
        QTest::newRow("server name ending in our nick") << ":irc.me 005 me CHARSET=ISO-8859-1 :x"
                                                        << "ISO-8859-1";
        QTest::newRow("name found through the lookup") << ":s 005 me CHARSET=KOI8-R :x"
                                                       << "KOI8-R";
        // Charsets that would put NUL bytes or other bytes for ASCII on the wire.
        QTest::newRow("UTF-16 refused") << ":s 005 me CHARSET=UTF-16 :x"
                                        << "UTF-8";
        // UTF-16 and UTF-7 are refused, and the socket stays on UTF-8.
        QTest::newRow("UTF-7 refused") << ":s 005 me CHARSET=UTF-7 :x"
                                       << "UTF-8";
    }
    void charsetRule()
    {
        QFETCH(QString, line);
        QFETCH(QString, encoding);
        TestIRCSocket s;
        s.readyAs("me");
        s.line(line);
        TextEncoding expected;
        // The expected name is resolved through the same lookup, so aliases and spellings compare
        // equal.
        QVERIFY(TextEncoding::byName(encoding, &expected));
        QCOMPARE(s.ServerEncoding.name(), expected.name());
    }

    void writePathReportsAndCleans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("console");
        QTest::newRow("one line") << "LIST\r\n" << QByteArray("LIST\r\n") << "LIST";
        // The wire gets the text unchanged. The console report removes only the first CR LF, so
        // the second line's terminator stays in it as "AB\r\n".
        QTest::newRow("two lines: first CR LF only removed") << "A\r\nB\r\n" << QByteArray("A\r\nB\r\n") << "AB\r\n";
        // A CR, LF or NUL inside the line is removed from both wire and console, and the final CR
        // LF stays only on the wire.
        QTest::newRow("stray CR, LF, NUL removed") << QString("PRIVMSG x :a\rb\nc") + QChar(0) + "d\r\n"
                                                   << QByteArray("PRIVMSG x :abcd\r\n") << "PRIVMSG x :abcd";
        QTest::newRow("missing terminator added") << "PONG x" << QByteArray("PONG x\r\n") << "PONG x";
        // The password reaches the wire in full, and only the console copy is masked.
        QTest::newRow("IDENTIFY to NickServ masked")
            << "PRIVMSG NickServ :IDENTIFY s3cret\r\n"
            << QByteArray("PRIVMSG NickServ :IDENTIFY s3cret\r\n") << "PRIVMSG NickServ :IDENTIFY ********";
        // In the raw "ns identify" form, everything after the keyword is masked, the account name
        // as well as the password.
        QTest::newRow("IDENTIFY raw form masked")
            << "ns identify acct s3cret\r\n"
            << QByteArray("ns identify acct s3cret\r\n") << "ns identify ********";
        // Masking applies only to messages for NickServ, so the same words to another nick are
        // shown as written.
        QTest::newRow("IDENTIFY to someone else shown")
            << "PRIVMSG bob :IDENTIFY x\r\n"
            << QByteArray("PRIVMSG bob :IDENTIFY x\r\n") << "PRIVMSG bob :IDENTIFY x";
    }
    void writePathReportsAndCleans()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, wire);
        QFETCH(QString, console);
        TestIRCSocket s;
        s.readyAs("me");
        s.doWrite(text);
        QCOMPARE(s.takeWire(), wire);
        QCOMPARE(s.consoleLines, QStringList{console});
    }

    void exceptionInHandlerLeavesLaterLinesBuffered()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.on.privChatReceived = [](IRCSocket&, const QString&, const QString&, const QString&, const QString& text) {
            if (text == "boom")
                throw std::runtime_error("handler failed");
        };
        // The exception leaves feed, and the lines not yet handled must stay buffered rather than
        // be lost.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.feed(":a!b@c PRIVMSG me :boom\r\n:a!b@c PRIVMSG me :next\r\n"));
        // The line that threw is gone from pending, and the next line is still there in full,
        // terminator included.
        QCOMPARE(s.pending, QByteArray(":a!b@c PRIVMSG me :next\r\n"));
        // Feeding no new bytes still handles what is buffered, so the "next" line is taken now.
        s.feed(QByteArray());
        QVERIFY(s.pending.isEmpty());
    }

    void overlongLinesAreDropped()
    {
        TestIRCSocket s;
        s.readyAs("me");
        // The line is ten bytes over the limit, counting only its body before any terminator.
        const QByteArray huge(IRCSocket::MaxLineBytes + 10, 'x');
        // Arriving in parts: dropped as soon as it is too long, its tail later.
        s.feed(":a!b@c PRIVMSG me :" + huge);
        // The partial line is dropped as soon as it passes the limit, without waiting for its end.
        QVERIFY(s.pending.isEmpty());
        // The "tail of it" up to the LF still belongs to the dropped line and is discarded. The
        // PING after it is answered.
        s.feed("tail of it\r\nPING :one\r\n");
        // Arriving whole: dropped the same way.
        s.feed(":a!b@c PRIVMSG me :" + huge + "\r\nPING :two\r\n");
        // Only the PINGs and their PONGs reach the console, and neither overlong PRIVMSG raises an
        // event.
        QCOMPARE(s.consoleLines, (QStringList{"PING :one", "PONG :one", "PING :two", "PONG :two"}));
        QVERIFY(s.take().isEmpty());
        // Before the terminator is known, too.
        TestIRCSocket u;
        // This socket receives the huge bytes first, so its line ending is not yet known when the
        // limit is passed.
        u.readyAs("me");
        u.feed(huge);
        // The bytes are dropped even though the line ending is still undecided.
        QVERIFY(u.pending.isEmpty());
        u.feed("rest\r\nPING :three\r\n");
        QCOMPARE(u.consoleLines, (QStringList{"PING :three", "PONG :three"}));
        QCOMPARE(u.serverLineEnding, QString("\r\n"));
    }

    // A dropped line takes nothing after its own end with it, however the reads
    // cut it: the CR and LF of its terminator apart, a bare LF in its tail, short
    // lines before it in the same chunk. A line at the limit is kept.
    void overlongLineEndsAtItsFirstLF_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("pings");
        // Each row starts with a short PING and ends with one or more PINGs after the overlong
        // line. Which PONGs come back shows exactly what was dropped.
        const QByteArray huge = ":a!b@c PRIVMSG me :" + QByteArray(IRCSocket::MaxLineBytes + 10, 'x');
        QTest::newRow("CR and LF in separate reads")
            << QList<QByteArray>{"PING :0\r\n" + huge + "\r", "\nPING :a\r\n"} << QStringList{"0", "a"};
        QTest::newRow("CR alone in a read")
            << QList<QByteArray>{"PING :0\r\n" + huge, "\r", "\nPING :a\r\n"} << QStringList{"0", "a"};
        QTest::newRow("bare LF in the tail")
            << QList<QByteArray>{"PING :0\r\n" + huge, "tail\nPING :a\r\n"} << QStringList{"0", "a"};
        QTest::newRow("bare LF after a whole long line")
            << QList<QByteArray>{"PING :0\r\n" + huge + "\nPING :a\r\nPING :b\r\n"} << QStringList{"0", "a", "b"};
        QTest::newRow("short lines before it in a partial chunk")
            << QList<QByteArray>{"PING :0\r\nPING :a\n" + huge, "\r\nPING :b\r\n"} << QStringList{"0", "a", "b"};
        QTest::newRow("LF terminator, CR kept for the next read")
            << QList<QByteArray>{"PING :0\n" + huge + "\r", "\nPING :a\n"} << QStringList{"0", "a"};
        // At the limit: the CR of the terminator never counts, however the reads
        // cut it, so a line of exactly 64 KiB is kept and one byte more is not.
        const QByteArray token(IRCSocket::MaxLineBytes - 6, 'x');
        // "PING :" is six bytes, so atLimit is exactly MaxLineBytes long without its terminator.
        const QByteArray atLimit = "PING :" + token;
        // The echoed token shows that a line exactly at the limit is handled, not dropped.
        QTest::newRow("65,536 bytes, CR LF in one read")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "\r\nPING :a\r\n"}
            << QStringList{"0", QString::fromLatin1(token), "a"};
        QTest::newRow("65,536 bytes, CR and LF in separate reads")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "\r", "\nPING :a\r\n"}
            << QStringList{"0", QString::fromLatin1(token), "a"};
        QTest::newRow("65,536 bytes, CR alone in a read")
            << QList<QByteArray>{"PING :0\r\n" + atLimit, "\r", "\nPING :a\r\n"}
            << QStringList{"0", QString::fromLatin1(token), "a"};
        QTest::newRow("65,536 bytes, LF terminator, CR and LF apart")
            << QList<QByteArray>{"PING :0\n" + atLimit + "\r", "\nPING :a\n"}
            << QStringList{"0", QString::fromLatin1(token), "a"};
        // One extra "x" puts the line one byte over the limit, so only the PINGs around it are
        // answered.
        QTest::newRow("65,537 bytes, CR LF in one read")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "x\r\nPING :a\r\n"} << QStringList{"0", "a"};
        QTest::newRow("65,537 bytes, CR and LF in separate reads")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "x\r", "\nPING :a\r\n"} << QStringList{"0", "a"};
        QTest::newRow("65,537 bytes, CR alone in a read")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "x", "\r", "\nPING :a\r\n"} << QStringList{"0", "a"};
        // A CR of the line's own before its CR LF counts, as any other byte: the
        // line is one byte too long whether or not its LF comes in the same read.
        QTest::newRow("65,536 bytes and CR CR LF in one read")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "\r\r\nPING :a\r\n"} << QStringList{"0", "a"};
        // The first CR is part of the line's text and puts it one byte over the limit, while the
        // second CR and the LF are its terminator.
        QTest::newRow("65,536 bytes and CR CR LF, split after the CRs")
            << QList<QByteArray>{"PING :0\r\n" + atLimit + "\r\r", "\nPING :a\r\n"} << QStringList{"0", "a"};
        // Here the LF-terminated first line comes in its own read, so LF is decided before the
        // long line arrives.
        QTest::newRow("65,536 bytes and CR CR LF, LF terminator, in one read")
            << QList<QByteArray>{"PING :0\n", atLimit + "\r\r\nPING :a\n"} << QStringList{"0", "a"};
        QTest::newRow("65,536 bytes and CR CR LF, LF terminator, split after the CRs")
            << QList<QByteArray>{"PING :0\n" + atLimit + "\r\r", "\nPING :a\n"} << QStringList{"0", "a"};
    }
    void overlongLineEndsAtItsFirstLF()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, pings);
        TestIRCSocket s;
        s.readyAs("me");
        for (const QByteArray& r : reads)
            s.feed(r);
        // A PONG carries its PING's token, so collecting the PONG payloads lists which PING lines
        // survived.
        QStringList pongs;
        for (const QString& l : s.consoleLines)
            if (l.startsWith("PONG :"))
                pongs << l.mid(6);
        QCOMPARE(pongs, pings);
        // At most one byte may remain, such as a CR held back in case an LF follows.
        QVERIFY(s.pending.size() <= 1);
        QVERIFY(s.take().isEmpty());
    }

    void framerAlone()
    {
        IRCFraming f;
        qsizetype taken = 0;
        // nextLine gives the length of the line's text and stores in "taken" how many bytes the
        // line used. It gives -1 when there is no line yet, which includes while the ending is
        // undecided.
        QCOMPARE(f.nextLine("abc\r\n", &taken), -1); // undecided: nothing is taken
        // Without an LF nothing is decided.
        f.decide("abc");
        QVERIFY(!f.decided());
        // The first LF comes with a CR before it, so CR LF is decided.
        f.decide("abc\r\n");
        QCOMPARE(f.terminator(), IRCFraming::Terminator::CRLF);
        // Once decided, the choice stays: a later bare LF does not change it.
        f.decide("x\n");
        QCOMPARE(f.terminator(), IRCFraming::Terminator::CRLF);
        // A bare LF ends a line at once, before any CR LF has come.
        QCOMPARE(f.nextLine("ab\ncd", &taken), 2);
        // "ab\ncd" yields the 2 bytes "ab", and 3 are taken because the LF is consumed with them.
        QCOMPARE(taken, 3);
        // With CR LF decided, "cd\r\n" yields 2 bytes of text and takes all 4.
        QCOMPARE(f.nextLine("cd\r\n", &taken), 2);
        QCOMPARE(taken, 4);
        // A CR at the end with no LF after it is no line yet, so -1 is returned and the bytes wait
        // for more.
        QCOMPARE(f.nextLine("cd\r", &taken), -1);
    }
};

QTEST_MAIN(TestIRCReceive)
#include "tst_ircreceive.moc"
