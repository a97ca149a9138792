// The real client on an X display with a window manager, in a room on a real
// ngircd, typed at through XTest as a user types a sentence: a direct chat or
// file offer that a peer sends while the sentence is being typed takes none
// of its keys. The sentence goes to the room, nobody connects to the
// peer, and the box is still there for the user to read; once the keyboard
// has been quiet, Escape declines it.

#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavotyper");
const QString kChannel = QStringLiteral("#typing");

} // namespace

class TestUnaskedBoxesClient : public QObject, private ClientInChannel
{
    Q_OBJECT

    QString why() const
    {
        return x->error() + QLatin1Char('\n') + client->log().right(2000) + QLatin1Char('\n') +
               bot->lines().mid(bot->lineCount() - 8).join(QLatin1Char('\n'));
    }
    // The client's boxes are titled with the program's name; its other
    // windows are named after a server, a room or a person.
    QStringList boxes() const { return x->visibleWindows(QStringLiteral("^KAVO IRC$")); }
    bool typeSlowly(const QString& text)
    {
        // 90 ms a key, as a person types; the bound grows with the text.
        return x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("90"), text}, nullptr,
                          15000 + int(text.size()) * 200);
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        QVERIFY2(startStage(QStringLiteral("peer"), kNick, QStringLiteral("Kavo Typer"), kChannel),
                 qPrintable(stageFailure()));
    }

    void cleanupTestCase() { QVERIFY2(stopStage(), qPrintable(stageFailure())); }

    void offerWhileASentenceIsTyped_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::newRow("chat") << QStringLiteral("DCC CHAT chat 2130706433 %1");
        QTest::newRow("file") << QStringLiteral("DCC SEND trip.txt 2130706433 %1 12");
    }
    void offerWhileASentenceIsTyped()
    {
        QFETCH(QString, offer);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        QVERIFY(boxes().isEmpty());
        QVERIFY(x->activate(channelWindow));

        const QString first = QStringLiteral("we could bring the ");
        const QString rest = QStringLiteral("food for our trip and meet at noon");
        QVERIFY(typeSlowly(first));
        const int from = bot->lineCount();
        bot->send(QStringLiteral("PRIVMSG ") + kNick + QStringLiteral(" :\x01") + offer.arg(peer.serverPort()) +
                  QStringLiteral("\x01"));
        // The rest of the sentence takes about three seconds: the box comes up
        // well before its Return.
        QVERIFY(typeSlowly(rest));
        QVERIFY(x->key(QStringLiteral("Return")));

        // The sentence went to the room. (A key pressed in the instant between
        // the box's coming up and the window manager's giving it the keyboard
        // is dropped by Qt, which has already blocked the window behind: the
        // line is not compared letter for letter.)
        int at = -1;
        QVERIFY2(bot->waitForLine(QStringLiteral("PRIVMSG ") + kChannel + QStringLiteral(" :") + first.trimmed(),
                                  WaitLimitMs, from, &at),
                 qPrintable(why()));
        QVERIFY2(bot->lines().at(at).endsWith(QStringLiteral("meet at noon")), qPrintable(why()));
        QVERIFY2(QTest::qWaitFor([&] { return !boxes().isEmpty(); }, WaitLimitMs), qPrintable(why()));
        QVERIFY2(!peer.hasPendingConnections(), qPrintable(why()));

        // The user stops, reads the box and declines it.
        QTest::qWait(ReadTheBoxMs);
        const QStringList up = boxes();
        QVERIFY(!up.isEmpty());
        QVERIFY(x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), up.last(),
                            QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY2(QTest::qWaitFor([&] { return boxes().isEmpty(); }, WaitLimitMs), qPrintable(why()));
        QVERIFY2(!peer.hasPendingConnections(), qPrintable(why()));
        QVERIFY(client->isRunning());
    }
};

QTEST_MAIN(TestUnaskedBoxesClient)
#include "tst_unaskedboxes_client.moc"
