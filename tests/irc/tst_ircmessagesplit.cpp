// Cutting long typed messages for the server's 512-byte relay limit, pacing
// bursts of lines against the server's flood limit, and the sender of typed
// text that does both for every window of a connection.
#include "irc/ircmessagesplit.h"
#include "irc/sendpacer.h"
#include "irc/typedtextsender.h"
#include "irctestsocket.h"
#include "support/fakeclock.h"

#include <QtTest>

class TestIRCMessageSplit : public QObject
{
    Q_OBJECT

    // Queues steps that record their number, from first to last - 1.
    static void enqueueNumbered(SendPacer& pacer, QStringList& sent, int first, int last)
    {
        for (int i = first; i < last; ++i)
            pacer.enqueue([&sent, i] {
                sent << QString::number(i);
                return true;
            });
    }

private slots:
    void budget()
    {
        const TextEncoding utf8 = TextEncoding::UTF8();
        // 512 - (":" me "!~" u "@" 63 " ") - ("PRIVMSG " #a " :" CRLF)
        const int chat = 512 - (1 + 2 + 2 + 1 + 1 + 63 + 1) - (8 + 2 + 2 + 2);
        QCOMPARE(IRCMessageSplit::textBudget(utf8, "me", "u", "#a", false), chat);
        QCOMPARE(IRCMessageSplit::textBudget(utf8, "me", "u", "#a", true), chat - 9);
        // Non-ASCII nicks and targets count in bytes.
        QCOMPARE(IRCMessageSplit::textBudget(utf8, "mé", "u", "#a", false), chat - 1);
        // A target that leaves no room still gives a usable piece size.
        QCOMPARE(IRCMessageSplit::textBudget(utf8, "me", "u", QString(600, 'x'), false), IRCMessageSplit::MinBudget);
    }

    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("fits") << "hello" << 5 << QStringList{"hello"};
        QTest::newRow("empty") << "" << 5 << QStringList{""};
        QTest::newRow("hard cut without blanks") << "abcdefghij" << 4 << QStringList{"abcd", "efgh", "ij"};
        // A cut at a blank drops it: no piece begins or ends with one.
        QTest::newRow("cut at an earlier blank") << "hello world again" << 14 << QStringList{"hello world", "again"};
        QTest::newRow("cut falls on a blank") << "abcd efgh" << 4 << QStringList{"abcd", "efgh"};
        QTest::newRow("cut right after a blank") << "abc defg" << 4 << QStringList{"abc", "defg"};
        QTest::newRow("every cut at a blank")
            << "aaaa bbbb cccc dddd eeee" << 9 << QStringList{"aaaa bbbb", "cccc dddd", "eeee"};
        // A run of blanks at a cut goes whole, wherever the cut falls in it.
        QTest::newRow("run of blanks before the cut")
            << "hello world   again" << 14 << QStringList{"hello world", "again"};
        QTest::newRow("cut inside a run of blanks") << "abcdef   ghi" << 7 << QStringList{"abcdef", "ghi"};
        QTest::newRow("long run reaching the cut") << "ab      cd" << 8 << QStringList{"ab", "cd"};
        QTest::newRow("runs away from a cut are kept") << "a  b cdef  gh" << 8 << QStringList{"a  b", "cdef  gh"};
        // The text's own blanks at its ends are not a cut's.
        QTest::newRow("leading and trailing blanks of the text") << " abc defg " << 5 << QStringList{" abc", "defg "};
        QTest::newRow("blank too early is not used") << "a bcdefghijkl" << 8 << QStringList{"a bcdefg", "hijkl"};
        // "é" is two bytes in UTF-8: never torn.
        QTest::newRow("two-byte letters")
            << QString::fromUtf8("ééééé") << 3
            << QStringList{QString::fromUtf8("é"), QString::fromUtf8("é"), QString::fromUtf8("é"),
                           QString::fromUtf8("é"), QString::fromUtf8("é")};
        // U+1F600 is four bytes and two UTF-16 units.
        QTest::newRow("emoji") << QString::fromUtf8("a😀b😀") << 5
                               << QStringList{QString::fromUtf8("a😀"), QString::fromUtf8("b😀")};
        // Emoji after Devanagari or Thai go whole, counted as their bytes, so
        // a piece takes as many as fit.
        const QString laugh = QString::fromUtf8("😂");
        QTest::newRow("Devanagari, then emoji")
            << QString::fromUtf8("हा हा ") + laugh.repeated(150) << 420
            << QStringList{QString::fromUtf8("हा हा ") + laugh.repeated(101), laugh.repeated(49)};
        QTest::newRow("Thai, then emoji")
            << QString::fromUtf8("สวัสดี ") + laugh.repeated(150) << 420
            << QStringList{QString::fromUtf8("สวัสดี ") + laugh.repeated(100), laugh.repeated(50)};
        QTest::newRow("Devanagari, then emoji at a tight budget")
            << QString::fromUtf8("हा") + laugh.repeated(3) << 10
            << QStringList{QString::fromUtf8("हा") + laugh, laugh.repeated(2)};
        const QString thumb = QString::fromUtf8("👍🏽");
        QTest::newRow("Thai, then emoji with a skin tone")
            << QString::fromUtf8("สวัสดี") + thumb.repeated(30) << 100
            << QStringList{QString::fromUtf8("สวัสดี") + thumb.repeated(10), thumb.repeated(12), thumb.repeated(8)};
        // "e" + combining acute is one character on screen: kept together.
        QTest::newRow("combining mark") << QString::fromUtf8("abe\u0301") << 3
                                        << QStringList{"ab", QString::fromUtf8("e\u0301")};
        // A colour code (\u0003 and its numbers) goes whole, before the cut:
        // split, its digits would show as text in the wrong colour.
        // A background has two digits at most: the "5" is text, cut off
        // after the code that goes whole.
        QTest::newRow("background of two digits at most")
            << "aaa\u000312,345" << 6 << QStringList{"aaa", "\u000312,34", "5"};
        QTest::newRow("colour code at the cut")
            << "aaaaaaaa\u000312text" << 10 << QStringList{"aaaaaaaa", "\u000312text"};
        QTest::newRow("cut inside the background") << "aaaaaa\u00031,05x" << 10 << QStringList{"aaaaaa", "\u00031,05x"};
        // A foreground has two digits at most, and a comma without a digit
        // after it is text: the code ends before them.
        QTest::newRow("third digit is text") << "aaaaaaa\u0003123" << 10 << QStringList{"aaaaaaa\u000312", "3"};
        QTest::newRow("comma without a digit is text")
            << "aaaaaaaa\u00034," << 10 << QStringList{"aaaaaaaa\u00034", ","};
        // Without a foreground there is no background: the comma and its
        // digits after a bare \u0003 are text, while the code before goes whole.
        QTest::newRow("comma without a foreground is text")
            << "aaaa\u000312,34x\u0003,12" << 8 << QStringList{"aaaa", "\u000312,34x\u0003", ",12"};
        // Indicators pair from the start of their run, after a colour code too.
        QTest::newRow("flags after a colour code")
            << QString::fromUtf8("\u000304🇺🇸🇩🇪🇯") << 8
            << QStringList{"\u000304", QString::fromUtf8("🇺🇸"), QString::fromUtf8("🇩🇪"), QString::fromUtf8("🇯")};
        // A character longer than the budget on its own is cut between code points.
        QTest::newRow("oversized cluster") << QString::fromUtf8("e\u0301\u0301") << 3
                                           << QStringList{QString::fromUtf8("e\u0301"), QString::fromUtf8("\u0301")};
    }
    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(int, budget);
        QFETCH(QStringList, expected);
        const QStringList got = IRCMessageSplit::split(text, budget, TextEncoding::UTF8());
        QCOMPARE(got, expected);
        // Nothing but blanks at a cut is ever lost, and no piece holds half a
        // surrogate pair.
        QCOMPARE(got.join(QString()).remove(u' '), QString(text).remove(u' '));
        for (const QString& piece : got)
            QVERIFY2(piece.isEmpty() || (!piece.front().isLowSurrogate() && !piece.back().isHighSurrogate()),
                     qPrintable(piece));
    }

    void longLineFitsTheRelayLimit()
    {
        // A 2,000-character paste of mixed widths: every relayed line fits.
        QStringList words;
        for (int i = 0; i < 250; ++i)
            words << QString::fromUtf8(i % 3 ? "word" : "wörd😀");
        const QString text = words.join(u' ');
        const TextEncoding utf8 = TextEncoding::UTF8();
        const QString nick = "somebody", user = "someuser", target = "#channel";
        const int budget = IRCMessageSplit::textBudget(utf8, nick, user, target, false);
        const QStringList got = IRCMessageSplit::split(text, budget, utf8);
        QVERIFY(got.size() > 1);
        for (const QString& piece : got) {
            const QByteArray relayed = ":" + nick.toUtf8() + "!~" + user.toUtf8() + "@" + QByteArray(63, 'h') +
                                       " PRIVMSG " + target.toUtf8() + " :" + utf8.encode(piece) + "\r\n";
            QVERIFY2(relayed.size() <= 512, qPrintable(piece));
            QVERIFY(!QString::fromUtf8(utf8.encode(piece)).contains(QChar::ReplacementCharacter));
        }
        // Every cut fell at a blank: no piece begins or ends with one, and the
        // pieces joined with one give the text back.
        for (const QString& piece : got)
            QVERIFY2(!piece.startsWith(u' ') && !piece.endsWith(u' '), qPrintable(piece));
        QCOMPARE(got.join(u' '), text);
    }

    // Texts of words, runs of blanks and wide letters, cut at many budgets: every
    // piece fits, only the text's own ends may hold a blank at a piece's end, and
    // nothing but blanks at the cuts is lost.
    void randomTextsKeepTheRules()
    {
        QRandomGenerator random(31);
        const QStringList parts = {"a", "word", QString::fromUtf8("wörd"), QString::fromUtf8("😀"), "x"};
        const TextEncoding utf8 = TextEncoding::UTF8();
        for (int round = 0; round < 2000; ++round) {
            QString text;
            while (text.size() < 20 + round % 200) {
                text += parts[random.bounded(int(parts.size()))];
                text += QString(random.bounded(4) ? 1 : random.bounded(1, 6), u' ');
            }
            text = text.trimmed();
            const int budget = random.bounded(4, 40);
            const QStringList got = IRCMessageSplit::split(text, budget, utf8);
            for (const QString& piece : got) {
                QVERIFY2(utf8.encode(piece).size() <= budget, qPrintable(piece));
                QVERIFY2(!piece.isEmpty() && !piece.startsWith(u' ') && !piece.endsWith(u' '),
                         qPrintable(text + " | " + piece));
            }
            QCOMPARE(got.join(QString()).remove(u' '), QString(text).remove(u' '));
        }
    }

    void latin1CountsOneBytePerLetter()
    {
        const QStringList got = IRCMessageSplit::split(QString::fromUtf8("éééé"), 2, TextEncoding::Latin1());
        QCOMPARE(got, (QStringList{QString::fromUtf8("éé"), QString::fromUtf8("éé")}));
    }

    void pacerBurstThenOnePerInterval()
    {
        FakeClock clock;
        SendPacer pacer;
        pacer.Burst = 3;
        pacer.IntervalMs = 1000;
        QStringList sent;
        enqueueNumbered(pacer, sent, 0, 6);
        QCOMPARE(sent, (QStringList{"0", "1", "2"}));
        QCOMPARE(pacer.pending(), 3);

        clock.advanceMs(500);
        pacer.drain();
        QCOMPARE(sent.size(), 3);
        clock.advanceMs(500);
        pacer.drain();
        QCOMPARE(sent, (QStringList{"0", "1", "2", "3"}));
        clock.advanceMs(2000);
        pacer.drain();
        QCOMPARE(sent, (QStringList{"0", "1", "2", "3", "4", "5"}));

        // After a quiet spell the allowance is whole again, and no more.
        clock.advanceMs(60'000);
        enqueueNumbered(pacer, sent, 6, 10);
        QCOMPARE(sent.size(), 9);
        QCOMPARE(pacer.pending(), 1);
    }

    void aStepThatSendsNothingCostsNothing()
    {
        FakeClock clock;
        SendPacer pacer;
        pacer.Burst = 1;
        QStringList ran;
        for (int i = 0; i < 4; ++i)
            pacer.enqueue([&ran, i] {
                ran << QString::number(i);
                return i == 0 || i == 3; // 1 and 2: their window has gone
            });
        QCOMPARE(ran, QStringList{"0"});
        clock.advanceMs(1000);
        pacer.drain();
        QCOMPARE(ran, (QStringList{"0", "1", "2", "3"}));
        QCOMPARE(pacer.pending(), 0);
    }

    // Typed text through a connection: pieces that fit, echoed as they go;
    // what waits is skipped once its owner is gone or its room no longer
    // wanted, and all of it is dropped when the connection ends.
    void typedTextSender()
    {
        FakeClock clock;
        TestIRCSocket irc(false);
        irc.readyAs(QStringLiteral("me"));
        irc.ircUser = QStringLiteral("me");
        TypedTextSender sender(irc);
        sender.pacer()->Burst = 2;
        QStringList echoed;
        const auto echo = [&echoed](const QString& piece) { echoed << piece; };
        auto gone = std::make_unique<QObject>();
        QObject stays;
        bool wanted = true;
        sender.sendLine(&stays, "#a", QString(500, 'x'), TypedTextSender::Kind::Action, echo);
        sender.sendLine(gone.get(), "bob", "to bob", TypedTextSender::Kind::Message, echo);
        sender.sendLine(&stays, "#b", "to b", TypedTextSender::Kind::Notice, echo, [&] { return wanted; });
        sender.sendCommand(&stays, [&] { irc.sndRaw("AWAY"); });
        sender.sendLine(&stays, "#a", "last", TypedTextSender::Kind::Message, echo);
        QCOMPARE(echoed.size(), 2); // the action in two pieces
        QCOMPARE(echoed.join(QString()), QString(500, 'x'));
        QVERIFY(irc.takeWire().startsWith("PRIVMSG #a :\x01"
                                          "ACTION xxx"));

        gone.reset();
        wanted = false;
        clock.advanceMs(1000);
        sender.pacer()->drain();
        QCOMPARE(irc.takeWire(), QByteArray("AWAY\r\n"));
        irc.Connected = false;
        clock.advanceMs(1000);
        sender.pacer()->drain();
        QCOMPARE(irc.takeWire(), QByteArray());
        QCOMPARE(sender.pacer()->pending(), 0);
        QCOMPARE(echoed.size(), 2);
    }

    void pacerRunsOnItsOwnTimer()
    {
        // Real clock: the queued lines follow on their own, in order.
        SendPacer pacer;
        pacer.Burst = 2;
        pacer.IntervalMs = 20;
        QStringList sent;
        enqueueNumbered(pacer, sent, 0, 5);
        QCOMPARE(sent.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(sent, (QStringList{"0", "1", "2", "3", "4"}), TestSupport::WaitLimitMs);
    }
};

QTEST_MAIN(TestIRCMessageSplit)
#include "tst_ircmessagesplit.moc"
