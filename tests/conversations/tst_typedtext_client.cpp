// The real client on an X display with a window manager, in a channel of a
// real ngircd with a bot, typed at with the keyboard: a window that the bot's
// message opens leaves the keyboard in the channel's input line; a line that
// is no command reaches nobody; command words ignore case; long lines, from
// "/msg" and from a conversation window, arrive in pieces that fit and join to
// what was typed, without the server closing the connection; a paste in a
// conversation window arrives paced; and the first Ctrl+V in a new direct chat
// window (offered by irssi) pastes.

#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavotyp");
const QString kChannel = QStringLiteral("#typing");

// Text of a given length, words of letters and digits with blanks between.
QString wordsOfLength(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("word%1 ").arg(i, 4, 10, QLatin1Char('0'));
    text.truncate(length);
    return text.trimmed() + QStringLiteral("z"); // no blank at the end
}

} // namespace

class TestTypedTextClient : public QObject, private ClientInChannel
{
    Q_OBJECT

    QString conversationWindow; // X window id, opened by bob's message in the first test

    QString why() const
    {
        // The ends of the logs: the test's message is cut after a few kB.
        return x->error() + QLatin1Char('\n') + client->log().right(1500) + QLatin1Char('\n') +
               bot->transcript().right(2500);
    }
    bool type(const QString& text) { return x->type(text); }
    bool key(const QString& name) { return x->key(name); }
    bool activate(const QString& id) { return x->activate(id); }

    // The texts of the messages (or notices) bob got from the client to
    // target, from line index from on.
    QStringList textsTo(const QString& target, int from, const QString& command = QStringLiteral("PRIVMSG")) const
    {
        return bot->textsFrom(kNick, target, from, command);
    }
    // Every line relayed to bob fits in 512 bytes with its CR LF.
    void verifyLinesFit(int from)
    {
        for (int i = from; i < bot->lineCount(); ++i)
            QVERIFY2(bot->lines().at(i).toUtf8().size() + 2 <= 512, qPrintable(bot->lines().at(i)));
    }
    bool clientStillOnServer()
    {
        const int from = bot->lineCount();
        bot->send(QStringLiteral("ISON ") + kNick);
        return bot->waitForLine(QStringLiteral(" 303 bob :") + kNick, TestSupport::WaitLimitMs, from);
    }
    // Waits until bob's messages from the client to target, from line from on,
    // join to text.
    // The pieces joined with separator: a blank where the cuts fell at blanks.
    bool waitForJoinedText(const QString& target, int from, const QString& text, const QString& separator = {},
                           int ms = TestSupport::WaitLimitMs)
    {
        return QTest::qWaitFor([&] { return textsTo(target, from).join(separator) == text; }, ms);
    }
    // Where what arrived parts from what was typed, for failure messages.
    QString difference(const QString& target, int from, const QString& text, const QString& separator = {}) const
    {
        const QString got = textsTo(target, from).join(separator);
        qsizetype i = 0;
        while (i < got.size() && i < text.size() && got[i] == text[i])
            ++i;
        return QStringLiteral("%1 of %2 characters arrived, the same up to %3: ...%4")
            .arg(got.size())
            .arg(text.size())
            .arg(i)
            .arg(got.mid(qMax<qsizetype>(0, i - 20), 60));
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        QVERIFY2(startStage(QStringLiteral("bob"), kNick, QStringLiteral("Kavo Typist"), kChannel),
                 qPrintable(stageFailure()));
    }

    void cleanupTestCase() { QVERIFY2(stopStage(), qPrintable(stageFailure())); }

    void aBotsMessageLeavesTheKeyboardInTheChannel()
    {
        QVERIFY2(activate(channelWindow), qPrintable(why()));
        // A click in the room's transcript, then typing: the keys move on to
        // the input line below it.
        QVERIFY2(x->click(channelWindow, 400, 200), qPrintable(why()));
        QVERIFY2(type(QStringLiteral("first half ")), qPrintable(why()));

        const int from = bot->lineCount();
        bot->privmsg(kNick, QStringLiteral("psst, a word"));
        conversationWindow = x->waitForWindow(QStringLiteral("^Message: bob on Test Net$"));
        QVERIFY2(!conversationWindow.isEmpty(), qPrintable(why()));
        QTest::qWait(500); // what the window manager does with a new window, it has done
        QCOMPARE(x->activeWindow(), channelWindow);

        QVERIFY2(type(QStringLiteral("second half")), qPrintable(why()));
        QVERIFY2(key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(bot->waitForLine(QStringLiteral(" PRIVMSG ") + kChannel + QStringLiteral(" :first half second half"),
                                  30000, from),
                 qPrintable(why()));
        QVERIFY2(textsTo(QStringLiteral("bob"), from).isEmpty(), qPrintable(why()));
    }

    void unknownCommandsReachNobody()
    {
        QVERIFY2(activate(channelWindow), qPrintable(why()));
        const int from = bot->lineCount();
        QVERIFY2(type(QStringLiteral("/ns identify secret")), qPrintable(why()));
        QVERIFY2(key(QStringLiteral("Return")), qPrintable(why()));
        QTest::qWait(1000);
        // The refused line stays in the field: the user takes it out.
        QVERIFY2(key(QStringLiteral("ctrl+a")) && key(QStringLiteral("Delete")), qPrintable(why()));
        QVERIFY2(type(QStringLiteral("after")) && key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(bot->waitForLine(QStringLiteral(" PRIVMSG ") + kChannel + QStringLiteral(" :after"),
                                  TestSupport::WaitLimitMs, from),
                 qPrintable(why()));
        QCOMPARE(textsTo(kChannel, from), QStringList{QStringLiteral("after")});
        for (int i = from; i < bot->lineCount(); ++i)
            QVERIFY2(!bot->lines().at(i).contains(QStringLiteral("secret")), qPrintable(bot->lines().at(i)));
    }

    void commandWordsIgnoreCase()
    {
        QVERIFY2(activate(channelWindow), qPrintable(why()));
        const int from = bot->lineCount();
        QVERIFY2(type(QStringLiteral("/ME waves")) && key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(bot->waitForLine(QStringLiteral(" PRIVMSG ") + kChannel + QStringLiteral(" :\x01") +
                                      QStringLiteral("ACTION waves\x01"),
                                  30000, from),
                 qPrintable(why()));
    }

    void msgWithALongTextArrivesInPieces()
    {
        QVERIFY2(activate(channelWindow), qPrintable(why()));
        QString letters;
        for (int i = 0; i < 700; ++i)
            letters += QChar(u'a' + i % 26);
        const int from = bot->lineCount();
        QVERIFY2(type(QStringLiteral("/msg bob ") + letters) && key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(waitForJoinedText(QStringLiteral("bob"), from, letters),
                 qPrintable(difference(QStringLiteral("bob"), from, letters)));
        QVERIFY(textsTo(QStringLiteral("bob"), from).size() >= 2);
        verifyLinesFit(from);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(clientStillOnServer(), qPrintable(why()));
    }

    void aLongLineInAConversationArrivesInPieces()
    {
        QVERIFY(!conversationWindow.isEmpty());
        QVERIFY2(activate(conversationWindow), qPrintable(why()));
        const QString text = wordsOfLength(1500);
        const int from = bot->lineCount();
        QVERIFY2(type(text) && key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(waitForJoinedText(QStringLiteral("bob"), from, text, QStringLiteral(" ")),
                 qPrintable(difference(QStringLiteral("bob"), from, text, QStringLiteral(" "))));
        QVERIFY(textsTo(QStringLiteral("bob"), from).size() >= 3);
        for (const QString& piece : textsTo(QStringLiteral("bob"), from))
            QVERIFY2(!piece.startsWith(u' ') && !piece.endsWith(u' '), qPrintable(piece));
        verifyLinesFit(from);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(clientStillOnServer(), qPrintable(why()));
        x->saveScreenIfAsked();
    }

    void aPasteInAConversationIsPaced()
    {
        QVERIFY(!conversationWindow.isEmpty());
        QVERIFY2(activate(conversationWindow), qPrintable(why()));
        // Twenty lines in the input line at once, as a paste puts them there:
        // Tab moves to the transcript, where Return is a line break in the
        // input line and sends nothing.
        QStringList lines;
        for (int i = 1; i <= 20; ++i) {
            lines << QStringLiteral("pasted line %1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY2(type(lines.last()), qPrintable(why()));
            if (i < 20)
                QVERIFY2(key(QStringLiteral("Tab")) && key(QStringLiteral("Return")), qPrintable(why()));
        }
        const int from = bot->lineCount();
        QVERIFY(textsTo(QStringLiteral("bob"), from).isEmpty());
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(key(QStringLiteral("Return")), qPrintable(why()));
        // A few at once, then about one a second: all of them in order in the
        // end, and not before a dozen seconds have passed. (Only a lower
        // bound: a busy machine makes it later, never sooner.)
        QVERIFY2(QTest::qWaitFor([&] { return textsTo(QStringLiteral("bob"), from).size() == 20; },
                                 TestSupport::WaitLimitMs),
                 qPrintable(why()));
        QCOMPARE(textsTo(QStringLiteral("bob"), from), lines);
        QVERIFY2(clock.elapsed() >= 12000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clientStillOnServer(), qPrintable(why()));
    }

    // Text copied in another program, pasted with Ctrl+V right after the
    // chat came up, and sent with Return: irssi receives it. Twice, each in
    // a window of its own.
    void theFirstPasteInANewDirectChatPastes_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("first window") << QStringLiteral("irpaste");
        QTest::newRow("second window") << QStringLiteral("irpaste2");
    }
    void theFirstPasteInANewDirectChatPastes()
    {
        if (!IrssiPeer::available())
            QSKIP("irssi and tmux are needed (scripts/install-deps.sh)");
        QFETCH(QString, peer);
        IrssiPeer irssi(peer);
        QVERIFY2(irssi.start(irc->plainPort()), qPrintable(irssi.output()));
        const QString window = acceptChatFromIrssi(*x, irssi, kNick);
        QVERIFY2(!window.isEmpty(), qPrintable(why() + irssi.output()));
        const QString text = QStringLiteral("pasted into %1's window").arg(peer);
        QVERIFY2(x->setClipboardText(text), qPrintable(x->error()));
        QVERIFY2(activate(window), qPrintable(why()));
        QVERIFY2(key(QStringLiteral("ctrl+v")) && key(QStringLiteral("Return")), qPrintable(why()));
        QVERIFY2(irssi.waitForScreen(text, TestSupport::WaitLimitMs), qPrintable(why() + irssi.output()));
        QVERIFY2(key(QStringLiteral("ctrl+w")), qPrintable(why()));
    }
};

QTEST_GUILESS_MAIN(TestTypedTextClient)
#include "tst_typedtext_client.moc"
