// Boxes that a peer or the server raises while the user types in a room: a DCC
// file offer, a DCC chat offer, the nick-in-use and channel-key prompts. They
// are the real boxes; the keys go wherever the keyboard is, as the user's
// would, timed by a clock the test moves. While the user goes on typing (at a
// steady pace, after a pause to think, a key held down) a box answers nothing
// and shows its buttons disabled, and the keys go on to the room's field. Once
// the user has stopped and the box is ready, Return or Escape answers it. A
// declined chat's window goes, and the typing goes back to the room.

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

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// 127.0.0.1 as a DCC number: an address that is always asked about.
const QString Loopback = QStringLiteral("2130706433");

// A typist's pace, and a pause to think in the middle of a sentence.
constexpr int KeyMs = 90;
constexpr int PauseMs = 1500;
// What the keyboard's auto-repeat sends while a key is held down.
constexpr int RepeatMs = 33;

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

// Keys at the typist's pace, by the test's clock.
void typeSteadily(FakeClock& clock, const QString& text)
{
    for (QChar c : text) {
        type(c);
        clock.advanceMs(KeyMs);
    }
}

// Space held down for ms: one press, the keyboard's repeats, the release.
void holdSpace(FakeClock& clock, int ms)
{
    const auto send = [](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        if (QWidget* to = keyboard())
            QApplication::sendEvent(to, &e);
    };
    send(QEvent::KeyPress, false);
    for (int held = 0; held < ms; held += RepeatMs) {
        clock.advanceMs(RepeatMs);
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

QList<QAbstractButton*> buttonsOf(QWidget* box)
{
    return box->findChildren<QAbstractButton*>();
}

bool allEnabled(QWidget* box, bool enabled)
{
    const QList<QAbstractButton*> buttons = buttonsOf(box);
    return !buttons.isEmpty() &&
           std::all_of(buttons.cbegin(), buttons.cend(), [&](QAbstractButton* b) { return b->isEnabled() == enabled; });
}

// The user stops typing and reads the box: once the keyboard has been quiet
// long enough, its buttons come back.
bool waitUntilReady(FakeClock& clock, QWidget* box)
{
    // On screen first: the hold counts from the box's first paint.
    if (!QTest::qWaitForWindowExposed(box))
        return false;
    box->repaint();
    clock.advanceMs(Unasked::QuietMicroseconds / 1000 + 1);
    return QTest::qWaitFor([&] { return box && allEnabled(box, true); });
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

// A connection window in #lab, the user typing in its field.
struct Room
{
    TestIRCSocket* irc = new TestIRCSocket(false);
    QPointer<IRCWindow> window = new IRCWindow(irc);
    ExtendedField* input = nullptr;

    Room()
    {
        irc->readyAs(QStringLiteral("me"));
        irc->ircServer = QStringLiteral("Lab");
        irc->line(QStringLiteral(":me!me@127.0.0.1 JOIN :#lab"));
        irc->line(QStringLiteral(":irc.test 353 me = #lab :me bob"));
        irc->line(QStringLiteral(":irc.test 366 me #lab :End of NAMES list"));
        window->show();
        window->activateWindow();
    }
    ~Room() { delete window.data(); }

    bool ready()
    {
        if (!QTest::qWaitForWindowActive(window))
            return false;
        input = window->EditField1();
        // The room's page, shown once the read is over.
        if (!QTest::qWaitFor([&] { return input->isVisible(); }))
            return false;
        input->setFocus();
        return QTest::qWaitFor([&] { return keyboard() == input; });
    }

    // The line that raises a box of the given kind.
    void raise(const QString& kind)
    {
        if (kind == "send")
            irc->line(offerLine(QStringLiteral("DCC SEND a.txt %1 5000 10").arg(Loopback)));
        else if (kind == "chat")
            irc->line(offerLine(QStringLiteral("DCC CHAT chat %1 5001").arg(Loopback)));
        else if (kind == "nick")
            irc->line(QStringLiteral(":irc.test 433 me other :Nickname is already in use"));
        else
            irc->line(QStringLiteral(":irc.test 475 me #locked :Cannot join channel (+k)"));
    }
};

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

    void keysOfASentenceAnswerNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typing"); // how the user goes on after the box came up
        QTest::addColumn<QString>("answer"); // typed once the user has stopped and the box is ready
        const QString kinds[] = {"send", "chat", "nick", "key"};
        for (const QString& kind : kinds) {
            const QString answer = kind == "nick" ? "x\r" : kind == "key" ? "sekrit\r" : "\r";
            for (const char* typing : {"steady", "pause", "held"})
                QTest::addRow("%s, %s typing", qPrintable(kind), typing) << kind << QString(typing) << answer;
        }
        QTest::newRow("chat declined") << "chat"
                                       << "steady"
                                       << "\x1b";
        QTest::newRow("file declined") << "send"
                                       << "pause"
                                       << "\x1b";
    }
    void keysOfASentenceAnswerNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typing);
        QFETCH(QString, answer);
        TestSupport::TempDir dir;
        Preferences::SaveFilesTo = dir.makeFolder(QStringLiteral("in"));
        FakeClock clock(FakeClock::laterStart());
        Room room;
        QVERIFY(room.ready());
        QTest::keyClicks(room.input, QStringLiteral("i am typing"));
        room.irc->takeWire();
        TestIRCSocket* irc = room.irc;

        QString suggested;
        QString heldWire;
        QStringList heldCalls; // of the offer's link
        QStringList heldFiles; // in the folder files are saved to
        bool upWhileTyping = false;
        bool disabledWhileTyping = false;
        bool ready = false;
        bool cameUp = false;
        QPointer<QWidget> seen;
        whenBoxUp([&](QWidget* box) {
            seen = box;
            cameUp = true;
            // On screen: the hold counts from the first paint.
            if (!QTest::qWaitForWindowExposed(box))
                return;
            box->repaint();
            if (auto* prompt = qobject_cast<Prompter*>(box))
                suggested = prompt->fieldText();
            // The rest of the sentence, well over a second of it, and the
            // Return that sends it.
            if (typing == "steady") {
                typeSteadily(clock, QStringLiteral(" about the food for our trip\r"));
            } else if (typing == "pause") {
                typeSteadily(clock, QStringLiteral(" about"));
                clock.advanceMs(PauseMs);
                typeSteadily(clock, QStringLiteral(" the trip\r"));
            } else {
                typeSteadily(clock, QStringLiteral(" then"));
                holdSpace(clock, 2500);
                typeSteadily(clock, QStringLiteral("on\r"));
            }
            upWhileTyping = box->isVisible();
            disabledWhileTyping = allEnabled(box, false);
            heldWire = QString::fromUtf8(irc->takeWire());
            if (!irc->dcc.files.empty())
                heldCalls = irc->dcc.files.back()->calls;
            if (!irc->dcc.chats.empty())
                heldCalls = irc->dcc.chats.back()->calls;
            heldFiles = QDir(Preferences::SaveFilesTo).entryList(QDir::Files);
            if (!upWhileTyping || !waitUntilReady(clock, box))
                return;
            ready = true;
            for (QChar c : answer)
                type(c);
        });
        const TestSupport::GiveUpAfter stuck(60000, [&] {
            if (seen)
                seen->close();
        });

        room.raise(kind);

        QVERIFY(cameUp);
        QVERIFY(!stuck.passed());
        // While the user typed: the box stayed up with its buttons disabled,
        // and nothing of it was answered, opened or sent.
        QVERIFY(upWhileTyping);
        QVERIFY(disabledWhileTyping);
        QCOMPARE(heldCalls, QStringList());
        QCOMPARE(heldFiles, QStringList());
        // The keys went on to the room's field, and its Return sent the line
        // the user wrote there, and nothing else.
        QVERIFY2(heldWire.startsWith("PRIVMSG #lab :i am typing "), qPrintable(heldWire));
        QCOMPARE(heldWire.count("\r\n"), 1);
        if (typing != "held")
            QCOMPARE(heldWire, typing == "steady" ? "PRIVMSG #lab :i am typing about the food for our trip\r\n"
                                                  : "PRIVMSG #lab :i am typing about the trip\r\n");
        QCOMPARE(room.input->Text(), QString());
        // Answered by the keys after the user stopped.
        QVERIFY(ready);
        const QString wire = QString::fromUtf8(irc->takeWire());
        const bool accepted = answer != "\x1b";
        if (kind == "send")
            QCOMPARE(irc->dcc.files.back()->calls,
                     accepted ? QStringList({"open " + Preferences::SaveFilesTo + "/a.txt", "connect"})
                              : QStringList{"close"});
        if (kind == "chat")
            QCOMPARE(irc->dcc.chats.back()->calls, accepted ? QStringList{"connect"} : QStringList{"close"});
        if (kind == "nick")
            QCOMPARE(wire, "NICK " + suggested + "x\r\n");
        if (kind == "key")
            QCOMPARE(wire, QStringLiteral("JOIN #locked sekrit\r\n"));

        PrivateMessageWindow* chat = room.window->FindDCCchat("bob");
        if (kind == "chat" && accepted) {
            // The chat's window takes the keyboard once accepted.
            QVERIFY(chat);
            QTRY_VERIFY(chat->isActiveWindow());
        } else if (kind == "chat") {
            // Declined: the window the offer opened goes, and the keyboard is
            // back in the room's field.
            QTRY_VERIFY(!room.window->FindDCCchat("bob") || !room.window->FindDCCchat("bob")->isVisible());
            QTRY_COMPARE(keyboard(), static_cast<QWidget*>(room.input));
        }
    }

    void chatOfferOpensOverItsWindow()
    {
        FakeClock clock(FakeClock::laterStart());
        Room room;
        QVERIFY(room.ready());
        QRect chatFrame;
        bool over = false;
        whenBoxUp([&](QWidget* box) {
            // The window manager puts the chat's window where it wants, after
            // the box came up.
            PrivateMessageWindow* chat = room.window->FindDCCchat("bob");
            if (!chat)
                return;
            chat->move(chat->pos() + QPoint(400, 300));
            chatFrame = chat->frameGeometry();
            over = QTest::qWaitFor([&] { return chatFrame.contains(box->frameGeometry().center()); });
            if (waitUntilReady(clock, box))
                type(u'\x1b');
        });
        const TestSupport::GiveUpAfter stuck(60000, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        room.raise("chat");
        QVERIFY(!stuck.passed());
        QVERIFY(!chatFrame.isEmpty());
        QVERIFY(over);
    }

    // A nick and a channel key are one word on the wire: a blank typed or
    // pasted into their prompts never goes out inside one.
    void wordPromptsSendNoBlank_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("sent");
        QTest::newRow("nick, blank typed") << "nick"
                                           << "a b" << QString() << "NICK ab\r\n";
        QTest::newRow("nick, blanks pasted") << "nick"
                                             << "n" << QString("ew  one\u00a0x\u3000y") << "NICK newonexy\r\n";
        QTest::newRow("key, blanks typed") << "key"
                                           << "a b c" << QString() << "JOIN #locked abc\r\n";
        QTest::newRow("key, line pasted") << "key"
                                          << "k" << QString(" x\ty\n") << "JOIN #locked kxy\r\n";
    }
    void wordPromptsSendNoBlank()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, sent);
        FakeClock clock(FakeClock::laterStart());
        Room room;
        QVERIFY(room.ready());
        room.irc->takeWire();
        bool answered = false;
        whenBoxUp([&](QWidget* box) {
            if (!waitUntilReady(clock, box))
                return;
            QWidget* field = keyboard();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, typed);
            if (!pasted.isEmpty()) {
                QApplication::clipboard()->setText(pasted);
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            }
            type(u'\r');
            answered = true;
        });
        const TestSupport::GiveUpAfter stuck(60000, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        room.raise(kind);
        QVERIFY(!stuck.passed());
        QVERIFY(answered);
        QCOMPARE(QString::fromUtf8(room.irc->takeWire()), sent);
    }
};

QTEST_MAIN(TestUnaskedBoxes)
#include "tst_unaskedboxes.moc"
