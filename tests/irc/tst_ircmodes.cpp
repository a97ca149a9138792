// Mode lines: each letter takes its own sign and its own parameter, as the
// server's 005 reply says which letters take one.
#include "irc/ircmodes.h"
#include "irctestsocket.h"

#include <QtTest>

class TestIRCModes : public QObject
{
    Q_OBJECT

    static QString show(const QList<IRCModes::Change>& changes)
    {
        // Each change becomes its sign, its letter and, when it has one, a blank and its
        // parameter, and the pieces are joined by ", ". For example {+o ann, -v bob} gives "+o
        // ann, -v bob", and an empty list gives an empty string, which is what the "empty" and
        // "lone sign" rows expect.
        QStringList out;
        for (const auto& c : changes)
            out << QString(c.set ? u'+' : u'-') + QChar(c.letter) + (c.parameter.isEmpty() ? "" : " " + c.parameter);
        return out.join(", ");
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << "+o" << QStringList{"ann"} << "+o ann";
        QTest::newRow("two letters two nicks") << "+ov" << QStringList{"ann", "bob"} << "+o ann, +v bob";
        QTest::newRow("each letter its own sign") << "+o-v" << QStringList{"ann", "bob"} << "+o ann, -v bob";
        QTest::newRow("ban takes the first parameter") << "+bo" << QStringList{"*!*@h", "ann"} << "+b *!*@h, +o ann";
        // A minus l takes no parameter, so "ann" is left for the +o that follows. Compare the next
        // row, where +l consumes "10" first.
        QTest::newRow("limit only when set") << "-l+o" << QStringList{"ann"} << "-l, +o ann";
        QTest::newRow("limit when set") << "+lo" << QStringList{"10", "ann"} << "+l 10, +o ann";
        QTest::newRow("flags take none") << "+nt-o" << QStringList{"ann"} << "+n, +t, -o ann";
        QTest::newRow("no sign counts as plus") << "o" << QStringList{"ann"} << "+o ann";
        // A letter that runs out of parameters gets an empty one, and parsing carries on instead
        // of failing.
        QTest::newRow("too few parameters") << "+oo" << QStringList{"ann"} << "+o ann, +o";
        QTest::newRow("halfop from PREFIX") << "+h" << QStringList{"ann"} << "+h ann";
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("lone sign") << "+" << QStringList{} << "";
    }
    void parse()
    {
        QFETCH(QString, modes);
        QFETCH(QStringList, params);
        QFETCH(QString, expected);
        IRCModes::Support s;
        // The arguments are a PREFIX value and a CHANMODES value, in the form a 005 line carries
        // them. By the rows below, q, a, o, h and v and the first two groups (b, e, I, k) always
        // take a parameter. The third group (l) takes one only when set, and the last group takes
        // none.
        IRCModes::readSupport(s, u"(qaohv)~&@%+", u"beI,k,l,imnpst");
        QCOMPARE(show(IRCModes::parse(modes, params, s)), expected);
    }

    void socketReadsSupportAndArguments()
    {
        TestIRCSocket s;
        s.readyAs("me");
        s.line(":irc 005 me CHARSET=UTF-8 PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imMnOPQRstVz :are supported");
        QCOMPARE(s.modeSupport.prefixChars, QString("~&@%+"));
        // The first two CHANMODES groups, "beI" and "k", join to "beIk". The l group and the flag
        // group are not part of this value.
        QCOMPARE(s.modeSupport.alwaysParam, QString("beIk"));
        QStringList args;
        // The handler receives the first parameter on its own, and the socket's modeArguments
        // holds every parameter. So prepending the first gives {"ann", "ann", "bob"} for "+ov ann
        // bob", and {""} for "+n", which has none.
        s.on.modeChangeReceived = [&](IRCSocket& sock, const QString&, const QString&, const QString& first) {
            args = sock.modeArguments;
            args.prepend(first);
        };
        s.line(":op!o@h MODE #c +ov ann bob");
        QCOMPARE(args, (QStringList{"ann", "ann", "bob"}));
        s.line(":op!o@h MODE #c +n");
        QCOMPARE(args, (QStringList{""}));
    }
};

QTEST_MAIN(TestIRCModes)
#include "tst_ircmodes.moc"
