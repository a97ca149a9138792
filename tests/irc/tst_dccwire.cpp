// DCC offer fields on the wire: the address number read from an offer, and
// the file-name field written for one, which must read back as the same name.
#include "irc/dccwire.h"
#include "irctestsocket.h"

#include <QtTest>
#include <cmath>

// Tests the two DCC field conversions on their own, and checks the written file-name field by
// passing it back through a socket's offer parser.
class TestDCCWire : public QObject
{
    Q_OBJECT
private slots:
    // Numbers below zero get 2^32 added before the fraction is dropped. So -1.5 becomes
    // 4294967294.5, then 4294967294, which is 255.255.255.254. -(2^31) - 0.25 becomes
    // 2147483647.75, which is 127.255.255.255. -1e-30 plus 2^32 rounds to 4294967296 in a double
    // and wraps to 0.
    void address_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("dotted");
        QTest::newRow("loopback") << 2130706433.0 << "127.0.0.1";
        QTest::newRow("fraction dropped") << 16843009.9 << "1.1.1.1";
        QTest::newRow("-0.5: 2^32 added before the fraction goes") << -0.5 << "255.255.255.255";
        QTest::newRow("-1.5") << -1.5 << "255.255.255.254";
        QTest::newRow("-1") << -1.0 << "255.255.255.255";
        QTest::newRow("-0.0 wraps to 0") << -0.0 << "0.0.0.0";
        QTest::newRow("tiny negative") << -1e-30 << "0.0.0.0";
        QTest::newRow("-(2^31) - 0.25") << -2147483648.25 << "127.255.255.255";
        QTest::newRow("2^32 wraps") << 4294967296.0 << "0.0.0.0";
        QTest::newRow("NaN") << std::nan("") << "0.0.0.0";
        QTest::newRow("-infinity") << -HUGE_VAL << "0.0.0.0";
    }
    void address()
    {
        QFETCH(double, number);
        QFETCH(QString, dotted);
        QCOMPARE(DCCWire::addressOf(number), dotted);
    }

    // Written by fileNameField, read back by the connection's offer parser.
    void fileNameRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("readBack");
        // A name with a blank is put in quotes, and any quote inside it becomes "_". A name
        // without blanks is sent as it is unless it starts with a quote; then it is quoted and
        // that quote also becomes "_", so the reader does not take it for an opening quote.
        QTest::newRow("plain") << "a.bin"
                               << "a.bin"
                               << "a.bin";
        QTest::newRow("blank") << "my file.txt"
                               << "\"my file.txt\""
                               << "my file.txt";
        QTest::newRow("two blanks") << "a  b"
                                    << "\"a  b\""
                                    << "a  b";
        QTest::newRow("opens with a quote") << "\"x"
                                            << "\"_x\""
                                            << "_x";
        QTest::newRow("quote inside a blank name") << "a \"b\""
                                                   << "\"a _b_\""
                                                   << "a _b_";
        QTest::newRow("quote inside a plain name kept") << "a\"b"
                                                        << "a\"b"
                                                        << "a\"b";
    }
    void fileNameRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(QString, readBack);
        QCOMPARE(DCCWire::fileNameField(name), field);
        TestIRCSocket s;
        s.readyAs("me");
        // The numbers after the field are an address, port 5000 and size 10. Port 5000 reading
        // back shows the field took exactly one token, so the later fields did not shift.
        s.line(":bob!b@h PRIVMSG me :\x01"
               "DCC SEND " +
               field + " 2130706433 5000 10\x01");
        QCOMPARE(s.DCCFileSockets.size(), 1);
        QCOMPARE(s.DCCFileSockets.first()->offeredName(), readBack);
        QCOMPARE(s.DCCFileSockets.first()->peerPort(), 5000);
    }
};

QTEST_MAIN(TestDCCWire)
#include "tst_dccwire.moc"
