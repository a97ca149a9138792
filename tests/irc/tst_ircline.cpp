// Taking a line apart: words, trailing, numeric code, numbers, and the one
// text-comparison rule.
#include "irc/ircline.h"
#include "irc/textcompare.h"

#include <QtTest>

class TestIRCLine : public QObject
{
    Q_OBJECT
private slots:
    void decomposition_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words"); // words 1..n, then one past the end (empty)
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<qint64>("numeric");

        QTest::newRow("privmsg") << ":a!b@c PRIVMSG #x :hello there"
                                 << QStringList{":a!b@c", "PRIVMSG", "#x", ":hello", "there", ""} << "hello there"
                                 << qint64(0);
        QTest::newRow("numeric") << ":srv 001 me :Welcome" << QStringList{":srv", "001", "me", ":Welcome", ""}
                                 << "Welcome" << qint64(1);
        QTest::newRow("two blanks give an empty word") << "A  B" << QStringList{"A", "", "B", ""} << "B" << qint64(0);
        QTest::newRow("colon inside the first four bytes is not seen")
            << "a :b c" << QStringList{"a", ":b", "c", ""} << "c" << qint64(0);
        QTest::newRow("colon starting at byte 5 is seen")
            << "PING :tok" << QStringList{"PING", ":tok", ""} << "tok" << qint64(0);
        QTest::newRow("first colon wins")
            << ":s 332 me #c :a :b" << QStringList{":s", "332", "me", "#c", ":a", ":b", ""} << "a :b" << qint64(332);
        QTest::newRow("no colon: last parameter")
            << ":n!u@h NICK newnick" << QStringList{":n!u@h", "NICK", "newnick", ""} << "newnick" << qint64(0);
        QTest::newRow("no colon, no parameter")
            << ":n!u@h QUIT" << QStringList{":n!u@h", "QUIT", ""} << "" << qint64(0);
        QTest::newRow("no colon, command alone") << "PING" << QStringList{"PING", ""} << "" << qint64(0);
        QTest::newRow("empty line") << "" << QStringList{"", ""} << "" << qint64(0);
        QTest::newRow("CR kept in last word and trailing")
            << ":n!u@h PART #c :bye\r" << QStringList{":n!u@h", "PART", "#c", ":bye\r", ""} << "bye\r" << qint64(0);
        QTest::newRow("numeric with fraction and tail")
            << "x 12.9abc" << QStringList{"x", "12.9abc", ""} << "12.9abc" << qint64(12);
        QTest::newRow("empty trailing") << ":s 322 me #c 3 :" << QStringList{":s", "322", "me", "#c", "3", ":", ""}
                                        << "" << qint64(322);
    }
    void decomposition()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QFETCH(QString, trailing);
        QFETCH(qint64, numeric);
        const IRCLine l(line);
        for (int i = 0; i < words.size(); ++i)
            QCOMPARE(l.word(i + 1).toString(), words[i]);
        QCOMPARE(l.word(0).toString(), QString());
        QCOMPARE(l.trailing().toString(), trailing);
        QCOMPARE(l.numeric(), numeric);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("digits") << "2130706433" << 2130706433.0 << qint64(2130706433);
        QTest::newRow("ctcp tail") << "1500000\x01" << 1500000.0 << qint64(1500000);
        QTest::newRow("none") << "abc" << 0.0 << qint64(0);
        QTest::newRow("empty") << "" << 0.0 << qint64(0);
        QTest::newRow("negative") << "-12.75" << -12.75 << qint64(-12);
        QTest::newRow("fraction only") << ".5" << 0.5 << qint64(0);
        QTest::newRow("huge clamps") << QString(400, u'9') << -1.0 << std::numeric_limits<qint64>::max();
    }
    void numbers()
    {
        QFETCH(QString, word);
        QFETCH(double, value);
        QFETCH(qint64, whole);
        if (value >= 0 || word.startsWith(u'-'))
            QCOMPARE(IRCNumber::valueOf(word), value);
        QVERIFY(std::isfinite(IRCNumber::valueOf(word)));
        QCOMPARE(IRCNumber::wholeOf(word), whole);
    }

    void textCompare()
    {
        QVERIFY(TextCompare::equals(u"privmsg", u"PRIVMSG"));
        QVERIFY(TextCompare::equals(u"[Bob]", u"[bob]"));
        QVERIFY(!TextCompare::equals(u"[bob]", u"{bob}"));   // no RFC 1459 folding
        QVERIFY(!TextCompare::equals(u"\u00c9", u"\u00e9")); // non-ASCII letters never fold
        QCOMPARE(TextCompare::indexOf(u"x CHARSET=utf-8", u"charset="), 2);
        QCOMPARE(TextCompare::indexOf(u"abc", u"abcd"), -1);
        QVERIFY(TextCompare::startsWith(u"NickServ@services", u"nickserv@"));
    }
};

QTEST_MAIN(TestIRCLine)
#include "tst_ircline.moc"
