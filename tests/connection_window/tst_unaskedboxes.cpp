// Boxes that a peer or the server raises while the user types in a room: a DCC
// file offer, a DCC chat offer, the nick-in-use prompt. They are the real
// boxes; the keys go wherever the keyboard is, as the user's would. What the
// user typed before a box had been up for a second answers nothing in it; a key
// pressed after that answers it. A declined chat's window goes, and the typing
// goes back to the room.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "dcc/dcctransfers.h"
#include "irc/irctestsocket.h"
#include "platform/dialogs.h"
#include "platform/unasked.h"
#include "settings/preferences.h"
#include "support/fakeclock.h"
#include "support/tempdir.h"
#include "support/testsupport.h"
#include "uisupport/prompter.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// 127.0.0.1 as a DCC number: an address that is always asked about.
const QString Loopback = QStringLiteral("2130706433");

QString offerLine(const QString& body)
{
    return QStringLiteral(":bob!u@h PRIVMSG me :\x01%1\x01").arg(body);
}

// Where the user's keys land now.
QWidget* keyboard()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : QApplication::activeWindow();
}

// A key typed where the keyboard is now: Return, Escape or a character. It
// goes nowhere when no window has the keyboard.
void type(QChar c)
{
    QWidget* to = keyboard();
    if (!to)
        return;
    if (c == u'\r')
        QTest::keyClick(to, Qt::Key_Return);
    else if (c == u'\x1b')
        QTest::keyClick(to, Qt::Key_Escape);
    else
        QTest::keyClick(to, c.toLatin1());
}

// Runs act once a modal box is up (from inside its wait).
void whenBoxUp(const std::function<void(QWidget*)>& act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start();
}

} // namespace

class TestUnaskedBoxes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Dialogs::setInstance(nullptr);
        Prompter::install();
        Preferences::SoundsEnabled = false;
        Preferences::switchToChans = true;
        Preferences::fileTransferPermission = 0;
        Preferences::passivedcc = false;
        DCCTransfers::instance().clear();
    }
    void cleanup() { DCCTransfers::instance().clear(); }

    void keysTypedBeforeTheBoxWasSeen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer"); // typed once the box has been up a second
        QTest::newRow("file offered, then accepted") << "send"
                                                     << "\r";
        QTest::newRow("chat offered, then accepted") << "chat"
                                                     << "\r";
        QTest::newRow("chat offered, then declined") << "chat"
                                                     << "\x1b";
        QTest::newRow("nick in use, then answered") << "nick"
                                                    << "x\r";
    }
    void keysTypedBeforeTheBoxWasSeen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        TestSupport::TempDir dir;
        Preferences::SaveFilesTo = dir.makeFolder(QStringLiteral("in"));
        FakeClock clock;
        auto* irc = new TestIRCSocket(false);
        QPointer<IRCWindow> window = new IRCWindow(irc);
        irc->readyAs(QStringLiteral("me"));
        irc->ircServer = QStringLiteral("Lab");
        irc->line(QStringLiteral(":me!me@127.0.0.1 JOIN :#lab"));
        irc->line(QStringLiteral(":irc.test 353 me = #lab :me bob"));
        irc->line(QStringLiteral(":irc.test 366 me #lab :End of NAMES list"));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        ExtendedField* input = window->EditField1();
        QTRY_VERIFY(input->isVisible()); // the room's page, shown once the read is over
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("i am typing"));
        QCOMPARE(keyboard(), static_cast<QWidget*>(input));
        irc->takeWire();

        QString suggested;
        QString heldWire;
        QStringList heldCalls; // of the offer's link
        QStringList heldFiles; // in the folder files are saved to
        bool cameUp = false;
        bool upAfterTyping = false;
        QPointer<QWidget> seen;
        whenBoxUp([&](QWidget* box) {
            seen = box;
            cameUp = true;
            // On screen: the hold counts from the first paint.
            QVERIFY(QTest::qWaitForWindowExposed(box));
            box->repaint();
            if (auto* prompt = qobject_cast<Prompter*>(box))
                suggested = prompt->fieldText();
            // The rest of the sentence, and the Return that would end it.
            for (QChar c : QStringLiteral(" a sentence\r "))
                type(c);
            upAfterTyping = box->isVisible();
            heldWire = QString::fromUtf8(irc->wire);
            if (!irc->dcc.files.empty())
                heldCalls = irc->dcc.files.back()->calls;
            if (!irc->dcc.chats.empty())
                heldCalls = irc->dcc.chats.back()->calls;
            heldFiles = QDir(Preferences::SaveFilesTo).entryList(QDir::Files);
            clock.advanceMs(Unasked::HoldMicroseconds / 1000 + 1);
            if (!upAfterTyping)
                return;
            for (QChar c : answer)
                type(c);
        });
        const TestSupport::GiveUpAfter stuck(20000, [&] {
            if (seen)
                seen->close();
        });

        FakeDCCFile* file = nullptr;
        FakeDCCChat* chat = nullptr;
        if (kind == "send") {
            irc->line(offerLine(QStringLiteral("DCC SEND a.txt %1 5000 10").arg(Loopback)));
            file = irc->dcc.files.back().get();
        } else if (kind == "chat") {
            irc->line(offerLine(QStringLiteral("DCC CHAT chat %1 5001").arg(Loopback)));
            chat = irc->dcc.chats.back().get();
        } else {
            irc->line(QStringLiteral(":irc.test 433 me other :Nickname is already in use"));
        }

        QVERIFY(cameUp);
        QVERIFY(!stuck.passed());
        // While held: the box stayed up, nothing went out, nothing was opened.
        QVERIFY(upAfterTyping);
        QCOMPARE(heldWire, QString());
        QCOMPARE(heldCalls, QStringList());
        QCOMPARE(heldFiles, QStringList());
        // Answered by the keys after it.
        if (file)
            QCOMPARE(file->calls, QStringList({"open " + Preferences::SaveFilesTo + "/a.txt", "connect"}));
        if (chat)
            QCOMPARE(chat->calls, answer == "\r" ? QStringList{"connect"} : QStringList{"close"});
        if (kind == "nick")
            QCOMPARE(QString::fromUtf8(irc->takeWire()), "NICK " + suggested + "x\r\n");
        // Nothing typed while the box was up reached the room.
        QCOMPARE(input->Text(), QString("i am typing"));
        QVERIFY(!QString::fromUtf8(irc->wire).contains("PRIVMSG"));

        if (chat && answer == "\x1b") {
            // Declined: the window the offer opened goes, and the keyboard is
            // back in the room's field.
            QTRY_VERIFY(!window->FindDCCchat("bob") || !window->FindDCCchat("bob")->isVisible());
            QTRY_COMPARE(keyboard(), static_cast<QWidget*>(input));
        }
        delete window.data();
    }
};

QTEST_MAIN(TestUnaskedBoxes)
#include "tst_unaskedboxes.moc"
