// The real client on an X display with a window manager, with a real ngircd,
// a bot and irssi: a person copies a whole transcript to keep it (a click into
// it, Ctrl+A, Ctrl+C), clicks back into the input line and goes on chatting,
// five lines each way, in a conversation window, in a channel and in a direct
// chat window. The client keeps running, and every line is in the transcript
// afterwards.

#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QPoint>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavosel");
const QString kChannel = QStringLiteral("#selected");
constexpr int kRounds = 5;
constexpr int kFillLines = 25;

// Where a user clicks in a window: into its transcript (window coordinates,
// below the menu bar and the toolbar), and into its input line, which keeps to
// the window's bottom edge (x, and y up from that edge).
struct Spots
{
    QPoint transcript;
    QPoint inputFromBottom;
};

} // namespace

class TestTranscriptSelectionClient : public QObject, private ClientInChannel
{
    Q_OBJECT

    std::unique_ptr<IrssiPeer> irssi;

    QString why() const
    {
        return x->error() + QLatin1Char('\n') + client->log().right(1500) + QLatin1Char('\n') +
               bot->transcript().right(1500) + (irssi ? QLatin1Char('\n') + irssi->output() : QString());
    }

    // A click into the window's input line.
    bool clickInput(const QString& window, const Spots& spots)
    {
        QString geometry;
        if (!x->xdotool({QStringLiteral("getwindowgeometry"), window}, &geometry))
            return false;
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        if (!size.hasMatch())
            return false;
        return x->click(window, spots.inputFromBottom.x(), size.captured(2).toInt() - spots.inputFromBottom.y());
    }

    // The transcript as a user copies it; the whole of it stays selected.
    QString copyTranscript(const QString& window, const Spots& spots)
    {
        return x->copyAll(window, spots.transcript.x(), spots.transcript.y());
    }

    // Lines enough to fill more than the window shows, as after a while of
    // chatting, sent with say(i); the last one is waited for in the transcript.
    void fillTranscript(const QString& window, const Spots& spots, const std::function<void(int)>& say)
    {
        for (int i = 1; i <= kFillLines; ++i)
            say(i);
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return copyTranscript(window, spots).contains(QStringLiteral("earlier %1.").arg(kFillLines)); },
                60000),
            qPrintable(why()));
    }

    // Five rounds of: the whole transcript copied, a click into the input line,
    // a line typed and sent (sent(i) waits until the other side has it), and a
    // line from the other side (answer(i) sends it). Then every line is in the
    // transcript.
    void chatWithTheWholeTranscriptSelected(const QString& window, const Spots& spots,
                                            const std::function<bool(int)>& sent,
                                            const std::function<void(int)>& answer)
    {
        for (int i = 1; i <= kRounds; ++i) {
            const QString copied = copyTranscript(window, spots);
            QVERIFY2(!copied.isEmpty(), qPrintable(why()));
            QVERIFY2(clickInput(window, spots), qPrintable(why()));
            QVERIFY2(x->type(QStringLiteral("mine %1").arg(i)) && x->key(QStringLiteral("Return")), qPrintable(why()));
            QVERIFY2(sent(i), qPrintable(why()));
            answer(i);
            // The answer is shown before the next round selects again.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return !client->isRunning() ||
                                    copyTranscript(window, spots).contains(QStringLiteral("theirs %1").arg(i));
                         },
                         30000),
                     qPrintable(why()));
            QVERIFY2(client->isRunning(), qPrintable(QStringLiteral("round %1: the client ended\n").arg(i) + why()));
            x->saveScreenIfAsked();
        }
        const QString shown = copyTranscript(window, spots);
        for (int i = 1; i <= kRounds; ++i) {
            QVERIFY2(shown.contains(QStringLiteral("mine %1").arg(i)), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("theirs %1").arg(i)), qPrintable(shown));
        }
        QVERIFY2(client->isRunning(), qPrintable(why()));
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available() || !IrssiPeer::available())
            QSKIP("Xvfb, openbox, xdotool, irssi and tmux are needed (scripts/install-deps.sh)");
        QVERIFY2(startStage(QStringLiteral("bob"), kNick, QStringLiteral("Kavo Selection"), kChannel),
                 qPrintable(stageFailure()));
    }

    void cleanupTestCase() { QVERIFY2(stopStage(), qPrintable(stageFailure())); }

    void conversationWindow()
    {
        bot->privmsg(kNick, QStringLiteral("hello, a few lines to keep"));
        const QString window = x->waitForWindow(QStringLiteral("^Message: bob on Test Net$"));
        QVERIFY2(!window.isEmpty(), qPrintable(why()));
        const Spots spots{QPoint(200, 160), QPoint(200, 16)};
        fillTranscript(window, spots, [&](int i) { bot->privmsg(kNick, QStringLiteral("earlier %1.").arg(i)); });
        if (QTest::currentTestFailed())
            return;
        chatWithTheWholeTranscriptSelected(
            window, spots,
            [&](int i) {
                return bot->waitForLine(QStringLiteral(" PRIVMSG bob :mine %1").arg(i), TestSupport::WaitLimitMs);
            },
            [&](int i) { bot->privmsg(kNick, QStringLiteral("theirs %1").arg(i)); });
    }

    void channel()
    {
        const QString window = x->waitForWindow(QStringLiteral("^Test Net - ") + kChannel + QLatin1Char('$'));
        QVERIFY2(!window.isEmpty(), qPrintable(why()));
        const Spots spots{QPoint(400, 200), QPoint(400, 18)};
        fillTranscript(window, spots, [&](int i) { bot->privmsg(kChannel, QStringLiteral("earlier %1.").arg(i)); });
        if (QTest::currentTestFailed())
            return;
        chatWithTheWholeTranscriptSelected(
            window, spots,
            [&](int i) {
                return bot->waitForLine(QStringLiteral(" PRIVMSG %1 :mine %2").arg(kChannel).arg(i),
                                        TestSupport::WaitLimitMs);
            },
            [&](int i) { bot->privmsg(kChannel, QStringLiteral("theirs %1").arg(i)); });
    }

    void directChatWindow()
    {
        irssi = std::make_unique<IrssiPeer>(QStringLiteral("irpeer"));
        QVERIFY2(irssi->start(irc->plainPort()), qPrintable(irssi->output()));
        const QString window = acceptChatFromIrssi(*x, *irssi, kNick);
        QVERIFY2(!window.isEmpty(), qPrintable(why()));
        const Spots spots{QPoint(200, 160), QPoint(200, 16)};
        fillTranscript(window, spots,
                       [&](int i) { irssi->type(QStringLiteral("/msg =%1 earlier %2.").arg(kNick).arg(i)); });
        if (QTest::currentTestFailed())
            return;
        chatWithTheWholeTranscriptSelected(
            window, spots,
            [&](int i) { return irssi->waitForScreen(QStringLiteral("mine %1").arg(i), TestSupport::WaitLimitMs); },
            [&](int i) { irssi->type(QStringLiteral("/msg =%1 theirs %2").arg(kNick).arg(i)); });
    }
};

QTEST_GUILESS_MAIN(TestTranscriptSelectionClient)
#include "tst_transcriptselection_client.moc"
