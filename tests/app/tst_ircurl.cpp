// Reading an irc URL: host, port and channel.
#include "app/ircurl.h"

#include <QtTest>

class TestIRCURL : public QObject
{
    Q_OBJECT
private slots:
    void fromText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        // The port column is qint64 so that rows expecting 70000 or -5 can hold those values as
        // they are.
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("channel");
        // Values are streamed in the order of the addColumn calls above (url, host, port,
        // channel), so a new column must be added in both places.
        auto row = [](const char* name, const QString& url, const QString& host, qint64 port, const QString& channel) {
            QTest::newRow(name) << url << host << port << channel;
        };
        row("no port, channel without #", "irc://irc.example.org/kavo", "irc.example.org", 6667, "#kavo");
        row("port and channel with #", "irc://irc.example.org:6697/#kavo", "irc.example.org", 6697, "#kavo");
        // Each row expects 6667 when the port is zero, not a number or empty, and a fraction is
        // cut (6697.9 gives 6697).
        row("port 0", "irc://h:0/c", "h", 6667, "#c");
        row("port not a number", "irc://h:abc/c", "h", 6667, "#c");
        row("colon without port", "irc://h:/c", "h", 6667, "#c");
        row("port with a fraction", "irc://h:6697.9/c", "h", 6697, "#c");
        row("port out of range is kept for the socket to refuse", "irc://h:70000/c", "h", 70000, "#c");
        row("negative port is kept", "irc://h:-5/c", "h", -5, "#c");
        row("no channel", "irc://h", "h", 6667, "");
        row("blank channel", "irc://h/   ", "h", 6667, "");
        row("blanks around the server part and channel", "irc:// h:7000 / c ", "h", 7000, "#c");
        row("further parts ignored", "irc://h/c/extra/more", "h", 6667, "#c");
        row("user before the host stays in the host", "irc://me@h:6668/c", "me@h", 6668, "#c");
        // The channel gets a "#" put in front of "%23c", so the expected text is "#%23c".
        row("escapes are not decoded", "irc://h/%23c", "h", 6667, "#%23c");
        row("scheme not examined", "ircs://h:6697/c", "h", 6697, "#c");
        // A channel that would change what the JOIN does is dropped; the
        // connection still opens.
        row("channel list", "irc://h/a,b", "h", 6667, "");
        row("channel and key", "irc://h/#a key", "h", 6667, "");
        row("line break", "irc://h/#a\r\nQUIT", "h", 6667, "");
        // The NUL is added as a QChar because a C string literal would end at it and lose the "b".
        row("NUL", QString("irc://h/#a") + QChar(0) + "b", "h", 6667, "");
    }
    void fromText()
    {
        QFETCH(QString, url);
        const IRCURL parsed = IRCURL::fromText(url);
        // QTEST reads the expected value from the column of that name, so these names must match
        // the addColumn names.
        QTEST(parsed.host, "host");
        QTEST(parsed.port, "port");
        QTEST(parsed.channel, "channel");
    }
};

QTEST_GUILESS_MAIN(TestIRCURL)
#include "tst_ircurl.moc"
