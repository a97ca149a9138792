// The real client on an X display with a window manager, in a room of a
// scripted server that sends lines of 60 KiB, the longest a server may send,
// as fast as the client takes them, far past what the room's transcript keeps.
// The transcript is cut at its bound in characters again and again; the client
// lives, answers every PING that comes among the lines, and the room keeps its
// newest lines, whole and in order. A selection made before the cuts (Select
// All over the first lines) still copies the part of it that was kept.

#include "chat/extendedfield.h"
#include "support/clientprocess.h"
#include "support/scriptedserver.h"
#include "support/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavolong");
const QString kChannel = QStringLiteral("#flood");
const QString kChannelWindow = QStringLiteral("^Test Net - #flood$");
// A click into the room's transcript (window coordinates, below the menu bar
// and the toolbar).
constexpr int kTranscriptX = 400;
constexpr int kTranscriptY = 200;
constexpr int kLineLength = 60 * 1024;
// Lines sent before the selection is made, and in all: about one and a half
// times what the transcript keeps, so it is cut several times.
constexpr int kBeforeSelection = 400;
constexpr int kLines = 800;
constexpr int kLinesPerPing = 40;

// Line n's text: its number at both ends, so that a line cut short or run
// into another shows.
QByteArray longLine(int n)
{
    const QByteArray head = QByteArrayLiteral("LONG") + QByteArray::number(n).rightJustified(4, '0') + ' ';
    const QByteArray tail = QByteArrayLiteral(" END") + QByteArray::number(n).rightJustified(4, '0');
    QByteArray line = head;
    line.reserve(kLineLength);
    while (line.size() < kLineLength - tail.size())
        line += "abcdefghij";
    line.truncate(kLineLength - tail.size());
    return line + tail;
}

// The numbers of the long lines in a copied text, in order; false when a line
// holding one is not a whole long line.
bool longLinesIn(const QString& text, QList<int>* numbers, QString* problem)
{
    static const QRegularExpression whole(QStringLiteral("LONG(\\d{4}) [a-j]+ END(\\d{4})$"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("LONG")))
            continue;
        const QRegularExpressionMatch m = whole.match(line);
        if (!m.hasMatch() || m.captured(1) != m.captured(2) || line.size() < kLineLength) {
            *problem = QStringLiteral("not a whole line: ") + line.left(60) + QStringLiteral("...") + line.right(20);
            return false;
        }
        numbers->append(m.captured(1).toInt());
    }
    return true;
}

bool inOrderFrom(const QList<int>& numbers, int first, int last)
{
    if (numbers.isEmpty() || numbers.constFirst() != first || numbers.constLast() != last)
        return false;
    for (qsizetype i = 1; i < numbers.size(); ++i)
        if (numbers.at(i) != numbers.at(i - 1) + 1)
            return false;
    return true;
}

} // namespace

class TestLongLinesClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> x;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<ClientProcess> client;
    QString window;
    int pings = 0;
    qint64 slowestPong = 0;

    QString why()
    {
        return clientReport(client.get(), x.get()) + QLatin1Char('\n') +
               QString::fromUtf8(server->received().right(600));
    }

    // Sends long lines first..last, a PING after every kLinesPerPing of them,
    // and waits (bounded) for the PONG of each PING while the lines after it
    // are already on their way.
    bool sendLongLines(int first, int last)
    {
        QElapsedTimer sentAt;
        QByteArray pending; // the PING whose PONG is awaited
        for (int n = first; n <= last; ++n) {
            server->send(":bob!~bob@127.0.0.1 PRIVMSG " + kChannel.toUtf8() + " :" + longLine(n) + "\r\n");
            if ((n - first + 1) % kLinesPerPing != 0 && n != last)
                continue;
            if (!pending.isEmpty() && !awaitPong(pending, sentAt))
                return false;
            pending = "ping" + QByteArray::number(++pings);
            server->send("PING :" + pending + "\r\n");
            sentAt.start();
        }
        return awaitPong(pending, sentAt);
    }

    bool awaitPong(const QByteArray& token, const QElapsedTimer& sentAt)
    {
        const bool answered = waitWhileRunning(
            *client, [&] { return server->received().contains("PONG :" + token + "\r\n"); }, 120000);
        slowestPong = qMax(slowestPong, sentAt.elapsed());
        return answered;
    }

    // The cuts the transcript's debug log has told of, as characters kept.
    QList<qint64> cuts() const
    {
        static const QRegularExpression cut(QStringLiteral("Transcript cut: \\d+ lines, (\\d+) characters kept"));
        QList<qint64> kept;
        for (auto it = cut.globalMatch(client->log()); it.hasNext();)
            kept.append(it.next().captured(1).toLongLong());
        return kept;
    }

    // Ctrl+C in the window, and what it put on the clipboard (bounded);
    // empty when nothing came. The marker comes back at once until the copy
    // has arrived; the copy (megabytes) may take what is left of the limit.
    QString copySelection()
    {
        const QString marker = QStringLiteral("kavo long lines marker");
        if (!x->setClipboardText(marker) || !x->key(QStringLiteral("ctrl+c")))
            return QString();
        QString text;
        const QDeadlineTimer limit(XvfbDisplay::CopyLimitMs);
        waitWhileRunning(
            *client,
            [&] {
                text = x->clipboardText(int(qMax<qint64>(1000, limit.remainingTime())));
                return !text.isEmpty() && text != marker;
            },
            XvfbDisplay::CopyLimitMs);
        return text == marker ? QString() : text;
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        x = std::make_unique<XvfbDisplay>();
        QVERIFY2(x->start(), qPrintable(x->error()));
        server = std::make_unique<ScriptedServer>();
        client = std::make_unique<ClientProcess>();
        QVERIFY2(
            startClientJoining(*client, x->display(), server->port(), kNick, QStringLiteral("Kavo Long"), kChannel),
            qPrintable(why()));
        QVERIFY2(server->waitForReceived("USER ", 0, TestSupport::WaitLimitMs), qPrintable(why()));
        const QByteArray nick = kNick.toUtf8();
        server->send(":irc.test 001 " + nick + " :Welcome\r\n:irc.test 376 " + nick + " :End\r\n");
        QVERIFY2(server->waitForReceived("JOIN " + kChannel.toUtf8(), 0, TestSupport::WaitLimitMs), qPrintable(why()));
        server->send(":" + nick + "!~" + nick + "@127.0.0.1 JOIN :" + kChannel.toUtf8() + "\r\n:irc.test 353 " + nick +
                     " = " + kChannel.toUtf8() + " :" + nick + " bob\r\n:irc.test 366 " + nick + " " +
                     kChannel.toUtf8() + " :End of NAMES list\r\n");
        window = newestWindow(*x, *client, kChannelWindow, TestSupport::WaitLimitMs);
        QVERIFY2(!window.isEmpty(), qPrintable(why()));
    }

    void cleanupTestCase()
    {
        if (client && client->isRunning())
            QVERIFY2(client->quit(), qPrintable(why()));
    }

    void aRoomOfLongLinesKeepsItsNewestWithinItsBound()
    {
        QVERIFY2(sendLongLines(1, kBeforeSelection), qPrintable(QStringLiteral("no PONG\n") + why()));
        QVERIFY2(cuts().isEmpty(), "the transcript was cut before it reached its bound");
        // Select All in the transcript, as a user about to copy the first lines.
        QVERIFY2(x->activate(window) && x->click(window, kTranscriptX, kTranscriptY) &&
                     x->key(QStringLiteral("ctrl+a")),
                 qPrintable(x->error()));

        QVERIFY2(sendLongLines(kBeforeSelection + 1, kLines), qPrintable(QStringLiteral("no PONG\n") + why()));
        const QList<qint64> kept = cuts();
        QVERIFY2(kept.size() >= 3, qPrintable(QStringLiteral("%1 cuts").arg(kept.size())));
        for (const qint64 chars : kept)
            QVERIFY2(chars <= ExtendedField::kDefaultCharLimit, qPrintable(QString::number(chars)));
        qInfo("%d PINGs among %d lines of %d characters answered, the slowest after %lld ms; %d cuts", pings, kLines,
              kLineLength, slowestPong, int(kept.size()));

        // What is left of the selection: the first lines kept, up to the last
        // line there was when it was made.
        const QString selected = copySelection();
        QList<int> numbers;
        QString problem;
        QVERIFY2(!selected.isEmpty(), qPrintable(x->error() + QLatin1Char('\n') + why()));
        QVERIFY2(longLinesIn(selected, &numbers, &problem), qPrintable(problem));
        QVERIFY2(!numbers.isEmpty() && numbers.constFirst() > 1 &&
                     inOrderFrom(numbers, numbers.constFirst(), kBeforeSelection),
                 qPrintable(QStringLiteral("selection holds lines %1 to %2 (%3)")
                                .arg(numbers.value(0))
                                .arg(numbers.value(numbers.size() - 1))
                                .arg(numbers.size())));

        // The whole transcript: the newest lines, whole and in order, within
        // the bound, and the room goes on taking lines.
        server->send(":bob!~bob@127.0.0.1 PRIVMSG " + kChannel.toUtf8() + " :the last word\r\nPING :last\r\n");
        QVERIFY2(waitWhileRunning(
                     *client, [&] { return server->received().contains("PONG :last\r\n"); }, 120000),
                 qPrintable(why()));
        const QString all = x->copyAll(window, kTranscriptX, kTranscriptY);
        QVERIFY2(!all.isEmpty(), qPrintable(x->error() + QLatin1Char('\n') + why()));
        QVERIFY(all.endsWith(QStringLiteral("the last word")));
        QVERIFY2(all.size() <= ExtendedField::kDefaultCharLimit + ExtendedField::kDefaultCharLimit / 10,
                 qPrintable(QString::number(all.size())));
        numbers.clear();
        QVERIFY2(longLinesIn(all, &numbers, &problem), qPrintable(problem));
        QVERIFY2(!numbers.isEmpty() && numbers.constFirst() > kBeforeSelection / 2 &&
                     inOrderFrom(numbers, numbers.constFirst(), kLines),
                 qPrintable(QStringLiteral("transcript holds lines %1 to %2 (%3)")
                                .arg(numbers.value(0))
                                .arg(numbers.value(numbers.size() - 1))
                                .arg(numbers.size())));
        QVERIFY2(client->isRunning(), qPrintable(why()));
        x->saveScreenIfAsked();
    }
};

QTEST_GUILESS_MAIN(TestLongLinesClient)
#include "tst_longlines_client.moc"
