// The real client on an X display with a window manager, in a room on a real
// ngircd, read back by copying the transcript as a user does (a click into it,
// Ctrl+A, Ctrl+C): a line a server cut inside its last letter still shows its
// Thai and Devanagari letters, with one mark for the torn one, and a line in
// ISO Latin 1 reads right beside it.

#include "support/clientprocess.h"
#include "support/ircbot.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QTest>
#include <memory>

using namespace TestSupport;

namespace {

const QString kNick = QStringLiteral("kavotext");
const QString kChannel = QStringLiteral("#letters");

} // namespace

class TestRoomTextClient : public QObject, private ClientInChannel
{
    Q_OBJECT

    QString why() const
    {
        return x->error() + QLatin1Char('\n') + client->log().right(1500) + QLatin1Char('\n') +
               bot->transcript().right(1500);
    }

    // The room's last line that holds marker, as copied from its transcript;
    // waited for (bounded).
    QString shownLine(const QString& marker)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& line : x->copyAll(channelWindow, 400, 200).split(QLatin1Char('\n')))
                    if (line.contains(marker))
                        found = line;
                return !found.isEmpty();
            },
            30000);
        return found;
    }

private slots:
    void initTestCase()
    {
        if (!XvfbDisplay::available())
            QSKIP("Xvfb, openbox and xdotool are needed (scripts/install-deps.sh)");
        QVERIFY2(startStage(QStringLiteral("bob"), kNick, QStringLiteral("Kavo Text"), kChannel),
                 qPrintable(stageFailure()));
    }

    void cleanupTestCase() { QVERIFY2(stopStage(), qPrintable(stageFailure())); }

    // As a server relays a line it cut at 512 bytes: the last letter of "ครับ"
    // lacks its last byte.
    void aLineTornAtItsEndKeepsItsLetters()
    {
        const QString text = QStringLiteral("TRUNC नमस्ते ภาษาไทย สวัสดีครับ");
        QByteArray bytes = text.toUtf8();
        bytes.chop(1);
        bot->sendBytes("PRIVMSG " + kChannel.toUtf8() + " :" + bytes);
        const QString shown = shownLine(QStringLiteral("TRUNC"));
        QVERIFY2(shown.endsWith(QStringLiteral("TRUNC नमस्ते ภาษาไทย สวัสดีครั\ufffd")),
                 qPrintable(shown + QLatin1Char('\n') + why()));
        x->saveScreenIfAsked();
    }

    void aLatin1LineReadsAsWritten()
    {
        bot->sendBytes("PRIVMSG " + kChannel.toUtf8() + " :LATIN caf\xe9 na\xefve caf\xe9");
        const QString shown = shownLine(QStringLiteral("LATIN"));
        QVERIFY2(shown.endsWith(QStringLiteral("LATIN café naïve café")),
                 qPrintable(shown + QLatin1Char('\n') + why()));
    }
};

QTEST_GUILESS_MAIN(TestRoomTextClient)
#include "tst_roomtext_client.moc"
