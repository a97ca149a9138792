// The conversation and user information windows against a recording owner, with
// no connection window linked: what they hand to their owner, what they send
// through its connection, and that an owner that goes leaves them working.

#include "conversations/conversationowner.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/irctestsocket.h"
#include "irc/typedtextsender.h"
#include "platform/toolbar.h"
#include "support/fakedialogs.h"

#include <QPointer>
#include <QTest>
#include <memory>

namespace {

// Records every call as "call|argument...", the windows by their nick.
class RecordingOwner : public QObject, public ConversationOwner
{
public:
    // The server name set here is the one the window titles end with, as in "Message: bob on
    // Net1".
    RecordingOwner()
    {
        irc.readyAs(QStringLiteral("me"));
        irc.ircServer = QStringLiteral("Net1");
    }

    // Each override appends one entry, and the tests compare the whole list in order, so an extra,
    // missing or reordered call fails them.
    QStringList calls;
    // Declared before typed because members are built in declaration order and typed is
    // constructed from irc; swapping the two lines would hand TypedTextSender a socket not yet
    // built.
    TestIRCSocket irc{false};
    TypedTextSender typed{irc};

    // The interface returns a non-const socket from a const method, so the member's constness is
    // cast away here.
    IRCSocket* IRC() const override { return const_cast<TestIRCSocket*>(&irc); }
    TypedTextSender* typedText() override { return &typed; }
    bool HandleGlobalCommand(const QString& line) override
    {
        calls << "HandleGlobalCommand|" + line;
        return true;
    }
    void RemovePMsg(PrivateMessageWindow* w) override { calls << "RemovePMsg|" + w->PrivNick; }
    void RemoveDCCchat(PrivateMessageWindow* w) override { calls << "RemoveDCCchat|" + w->PrivNick; }
    void RemoveUserInfo(UserinfoWindow* w) override { calls << "RemoveUserInfo|" + w->nick; }
    void PMsgUser(const QString& nick) override { calls << "PMsgUser|" + nick; }
    // Only whether a window was passed is recorded ("window" or "none"), not which one.
    void DCCMsgUser(const QString& nick, QWidget* window) override
    {
        calls << "DCCMsgUser|" + nick + (window ? "|window" : "|none");
    }
    void SendDCCFileToNick(const QString& nick, QWidget* window) override
    {
        calls << "SendDCCFileToNick|" + nick + (window ? "|window" : "|none");
    }
    void SendDCCFileToNick(const QString& nick, QWidget* window, const QString& file) override
    {
        calls << "SendDCCFileToNick|" + nick + (window ? "|window|" : "|none|") + file;
    }
    // ownerGoneFirst expects each window's owner pointer to be null once the object returned here
    // is destroyed.
    QObject* ownerObject() override { return this; }

    // The tests call this after each action and expect only that action's line, e.g. "WHOIS
    // bob\r\n" after "PRIVMSG bob :hello\r\n" was already read, so each call yields only what was
    // written since the previous one.
    QString wire() { return QString::fromUtf8(irc.takeWire()); }
};

} // namespace

class TestConversationOwner : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    // Held by pointer so a test can destroy the owner while its windows are still open, and so
    // init gives every test function a fresh one with an empty call list.
    std::unique_ptr<RecordingOwner> owner;

    // Owner, nick and kind are set before SetTitle because the title is built from the nick and
    // the owner's server name; the tests delete the window themselves.
    PrivateMessageWindow* conversation(const QString& nick, bool dcc)
    {
        auto* w = new PrivateMessageWindow;
        w->Mom = owner.get();
        w->PrivNick = nick;
        w->isDCC = dcc;
        w->SetTitle();
        w->show();
        return w;
    }
    UserinfoWindow* userInfo(const QString& nick)
    {
        auto* w = new UserinfoWindow;
        w->mom = owner.get();
        w->nick = nick;
        w->SetTitle();
        w->show();
        return w;
    }

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        owner = std::make_unique<RecordingOwner>();
    }
    // The owner goes before the dialogs, the reverse of init, and deferred deletions are then run
    // so no window queued for deletion outlives the test function.
    void cleanup()
    {
        owner.reset();
        dialogs.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A conversation names its owner's server, sends through its connection and
    // hands the file command and a dropped file to the owner.
    void conversationWorksThroughItsOwner()
    {
        QPointer<PrivateMessageWindow> w = conversation(QStringLiteral("bob"), false);
        QCOMPARE(w->Title(), QStringLiteral("Message: bob on Net1"));
        w->SendMessage(QStringLiteral("hello"));
        QCOMPARE(owner->wire(), QStringLiteral("PRIVMSG bob :hello\r\n"));
        QVERIFY(w->Toolbar1()->click(QStringLiteral("Whois")));
        QCOMPARE(owner->wire(), QStringLiteral("WHOIS bob\r\n"));
        // The button is recorded through the two-argument overload, with no file; of the two
        // dropped files only the first reaches the owner.
        QVERIFY(w->Toolbar1()->click(QStringLiteral("Send File")));
        w->Event_DropObject({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")});
        QCOMPARE(owner->calls,
                 (QStringList{"SendDCCFileToNick|bob|window", "SendDCCFileToNick|bob|window|/tmp/a.txt"}));
    }

    // Closing a window takes it out of the owner's list it belongs to, once.
    void closingLeavesTheOwner_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("call");
        // kind 0 is a conversation, 1 the same window with isDCC set, 2 a user information window.
        QTest::newRow("conversation") << 0 << "RemovePMsg|bob";
        QTest::newRow("direct chat") << 1 << "RemoveDCCchat|bob";
        QTest::newRow("user information") << 2 << "RemoveUserInfo|bob";
    }
    void closingLeavesTheOwner()
    {
        QFETCH(int, kind);
        QFETCH(QString, call);
        // The cast gives both branches of the conditional the common type KWindow.
        KWindow* w = kind == 2 ? static_cast<KWindow*>(userInfo(QStringLiteral("bob")))
                               : conversation(QStringLiteral("bob"), kind == 1);
        // Both close and delete run, so a window that reported its removal on each would leave two
        // "Remove" entries and fail the comparison.
        w->close();
        delete w;
        QCOMPARE(owner->calls.filter(QStringLiteral("Remove")), QStringList{call});
    }

    // The user information window's toolbar and drops go to the owner.
    void userInfoToolbarGoesToTheOwner()
    {
        QPointer<UserinfoWindow> w = userInfo(QStringLiteral("carol"));
        QCOMPARE(w->Title(), QStringLiteral("Whois: carol on Net1"));
        // Each button adds one entry, in this order, before the drop adds the fourth.
        for (const char* button : {"Message", "DCC Chat", "Send File"})
            QVERIFY(w->Toolbar1()->click(QString::fromLatin1(button)));
        w->Event_DropObject({QStringLiteral("/tmp/c.txt")});
        QCOMPARE(owner->calls,
                 (QStringList{"PMsgUser|carol", "DCCMsgUser|carol|window", "SendDCCFileToNick|carol|window",
                              "SendDCCFileToNick|carol|window|/tmp/c.txt"}));
        QVERIFY(w->Toolbar1()->click(QStringLiteral("Refresh")));
        QCOMPARE(owner->wire(), QStringLiteral("WHOIS carol\r\n"));
        delete w.data();
    }

    // An owner that goes first leaves windows that send nothing and close
    // without reaching it.
    void ownerGoneFirst()
    {
        QPointer<PrivateMessageWindow> pm = conversation(QStringLiteral("bob"), false);
        QPointer<UserinfoWindow> info = userInfo(QStringLiteral("bob"));
        // The owner is destroyed while both windows are still shown.
        owner.reset();
        QVERIFY(!pm->Mom);
        QVERIFY(!info->mom);
        // With no owner there is no socket to read, so this and the click below pass as long as
        // they return.
        pm->SendMessage(QStringLiteral("anyone?"));
        QVERIFY(info->Toolbar1()->click(QStringLiteral("Message")));
        pm->close();
        info->close();
        delete pm.data();
        delete info.data();
    }
};

// Builds a widget application, which the shown windows need.
QTEST_MAIN(TestConversationOwner)
#include "tst_conversationowner.moc"
