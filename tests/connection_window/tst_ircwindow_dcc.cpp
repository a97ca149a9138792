// The connection window's DCC side with the conversation window's direct-chat
// half: offered files (permission, questions, save loop, failures), direct
// chats in both directions (lines, actions and typed commands), file-server
// browsing. The connection gets its lines from the test and makes link
// stand-ins instead of sockets, so every question, status line and command is
// read back exactly.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "dcc/dccchatsocket.h"
#include "dcc/dccoffers.h"
#include "dcc/dccsockets.h"
#include "dcc/dcctransfers.h"
#include "irc/irctestsocket.h"
#include "platform/socketerrors.h"
#include "platform/timer.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/floodpeer.h"
#include "support/scriptedserver.h"
#include "support/tempdir.h"
#include "support/testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

QString offerLine(const QString& nick, const QString& body)
{
    return QStringLiteral(":%1!u@h PRIVMSG me :\x01%2\x01").arg(nick, body);
}

// 5.5.5.5 (globally routable) and 127.0.0.1 as DCC numbers.
const QString Routable = QStringLiteral("84215045");
const QString Loopback = QStringLiteral("2130706433");

} // namespace

class TestIRCWindowDCC : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;
    std::unique_ptr<TestSupport::TempDir> dir;
    QPointer<IRCWindow> owner;
    TestIRCSocket* irc = nullptr;

    QString wire() { return QString::fromUtf8(irc->takeWire()); }
    FakeDCCFile* lastFile() { return irc->dcc.files.empty() ? nullptr : irc->dcc.files.back().get(); }
    FakeDCCChat* lastChat() { return irc->dcc.chats.empty() ? nullptr : irc->dcc.chats.back().get(); }
    static QString transcript(PrivateMessageWindow* w) { return w->chat()->Text(); }

    // The window-content point over the character at index (from 0) of the transcript.
    static QPoint pointAt(PrivateMessageWindow* w, int index)
    {
        ExtendedField* t = w->chat();
        t->flushAppends();
        QTextCursor c(t->document());
        c.setPosition(index);
        const QRect r = t->cursorRect(c);
        const QPoint inField = t->viewport()->mapTo(t, QPoint(r.left() + 2, r.center().y()));
        return inField + t->pos();
    }

    // A connected chat with bob, offered by him and accepted; its calls so
    // far and the server's wire are cleared.
    std::pair<PrivateMessageWindow*, FakeDCCChat*> connectedChat()
    {
        dialogs->answerAcceptDeny(true);
        irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " 5001"));
        FakeDCCChat* chat = lastChat();
        irc->DCC_DCCchatConnected(chat);
        chat->calls.clear();
        wire();
        return {owner->FindDCCchat("bob"), chat};
    }

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        dir = std::make_unique<TestSupport::TempDir>();
        irc = new TestIRCSocket(false);
        owner = new IRCWindow(irc);
        irc->readyAs(QStringLiteral("me"));
        irc->ircServer = QStringLiteral("Net1");
        irc->on.getExternalIP = [](IRCSocket&) { return QStringLiteral("203.0.113.1"); };
        Preferences::SaveFilesTo = dir->makeFolder(QStringLiteral("in"));
        Preferences::fileTransferPermission = 0;
        Preferences::passivedcc = false;
        DCCTransfers::instance().clear();
    }
    void cleanup()
    {
        delete owner.data();
        DCCTransfers::instance().clear();
        dialogs.reset();
        dir.reset();
    }

    void fileOffers_data()
    {
        QTest::addColumn<qint64>("permission");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QList<bool>>("answers"); // question answers
        QTest::addColumn<QStringList>("saveAs");  // save dialog answers, names in the folder
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("saveDialogs");
        QTest::addColumn<QString>("savedTo"); // empty: declined
        QTest::newRow("ask, accept") << qint64(0) << Routable << 5000 << false << QList<bool>{true} << QStringList{}
                                     << 1 << 0 << "a.txt";
        QTest::newRow("ask, deny") << qint64(0) << Routable << 5000 << false << QList<bool>{false} << QStringList{} << 1
                                   << 0 << "";
        QTest::newRow("accept all") << qint64(1) << Routable << 5000 << false << QList<bool>{} << QStringList{} << 0
                                    << 0 << "a.txt";
        QTest::newRow("accept all asks for loopback")
            << qint64(1) << Loopback << 5000 << false << QList<bool>{true} << QStringList{} << 1 << 0 << "a.txt";
        QTest::newRow("accept all asks for a low port")
            << qint64(1) << Routable << 80 << false << QList<bool>{false} << QStringList{} << 1 << 0 << "";
        QTest::newRow("deny all declines")
            << qint64(2) << Routable << 5000 << false << QList<bool>{} << QStringList{} << 0 << 0 << "";
        QTest::newRow("damaged permission asks")
            << qint64(9) << Routable << 5000 << false << QList<bool>{false} << QStringList{} << 1 << 0 << "";
        QTest::newRow("exists: asked until a free name") << qint64(0) << Routable << 5000 << true << QList<bool>{true}
                                                         << QStringList{"a.txt", "b.txt"} << 1 << 2 << "b.txt";
        QTest::newRow("exists: cancel declines")
            << qint64(1) << Routable << 5000 << true << QList<bool>{} << QStringList{""} << 0 << 1 << "";
    }
    void fileOffers()
    {
        QFETCH(qint64, permission);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, exists);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, saveAs);
        QFETCH(int, questions);
        QFETCH(int, saveDialogs);
        QFETCH(QString, savedTo);

        Preferences::fileTransferPermission = permission;
        const QString folder = Preferences::SaveFilesTo;
        if (exists)
            QVERIFY(!dir->writeFile(QStringLiteral("in/a.txt"), "old").isEmpty());
        for (bool a : answers)
            dialogs->answerAcceptDeny(a);
        for (const QString& name : saveAs)
            dialogs->answerSaveFile(name.isEmpty() ? QString() : folder + u'/' + name);

        irc->line(offerLine("bob", QStringLiteral("DCC SEND a.txt %1 %2 10").arg(address).arg(port)));
        FakeDCCFile* f = lastFile();
        QVERIFY(f);
        QCOMPARE(dialogs->count(FakeDialogs::AcceptDeny), questions);
        if (questions) {
            const FakeDialogs::Call q = dialogs->callsOf(FakeDialogs::AcceptDeny).first();
            QCOMPARE(q.message, QString("bob on Net1 wishes to send you the file \"a.txt\""));
            QCOMPARE(q.explanation, QString("Do you accept this connection?"));
        }
        const QList<FakeDialogs::Call> saves = dialogs->callsOf(FakeDialogs::SaveFile);
        QCOMPARE(saves.size(), saveDialogs);
        for (const FakeDialogs::Call& s : saves) {
            QCOMPARE(s.title, DCCOffers::ExistsPrompt);
            QVERIFY2(s.extra.endsWith("a.txt"), qPrintable(s.extra));
        }
        const int row = DCCTransfers::instance().ListingIndex(irc, f->uid);
        if (savedTo.isEmpty()) {
            // Declined and dropped: nothing opened, no row, nothing on the wire.
            QVERIFY(f->closed);
            QVERIFY(!irc->DCC_GetDCCFile(f->uid));
            QCOMPARE(row, -1);
        } else {
            QCOMPARE(f->calls.first(), "open " + folder + u'/' + savedTo);
            QCOMPARE(f->calls.at(1), QString("connect"));
            QVERIFY(row >= 0);
            // Listed by the name it is saved as, also one the user chose.
            QCOMPARE(DCCTransfers::instance().at(row).fileName, savedTo);
        }
        QCOMPARE(wire(), QString());
        if (exists)
            QCOMPARE(QFile(folder + "/a.txt").size(), 3);
    }

    // The connection window closes while its question waits (its connection
    // lost, or the user closed it from elsewhere): a yes given afterwards
    // starts nothing.
    void answersAfterTheWindowClosed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file offered to us") << "file";
        QTest::newRow("chat offered to us") << "chat";
        QTest::newRow("file we choose to send") << "send";
    }
    void answersAfterTheWindowClosed()
    {
        QFETCH(QString, kind);
        dialogs->answerAcceptDeny(true);
        dialogs->answerOpenFile(dir->writeFile("out.bin", "1234"));
        dialogs->answerSaveFile(Preferences::SaveFilesTo + "/a.txt");
        dialogs->onCall = [&](const FakeDialogs::Call& call) {
            if (call.kind == FakeDialogs::AcceptDeny || call.kind == FakeDialogs::OpenFile)
                owner->close();
        };
        if (kind == "file")
            irc->line(offerLine("bob", "DCC SEND a.txt " + Routable + " 5000 10"));
        else if (kind == "chat")
            irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " 5001"));
        else
            owner->SendDCCFileToNick("bob", nullptr);
        dialogs->onCall = nullptr;
        QVERIFY(owner->isClosed());
        if (kind == "file") {
            QVERIFY(lastFile());
            QVERIFY2(!lastFile()->calls.contains("connect"), qPrintable(lastFile()->calls.join(", ")));
            QCOMPARE(DCCTransfers::instance().ListingIndex(irc, lastFile()->uid), -1);
            QVERIFY(!QFile::exists(Preferences::SaveFilesTo + "/a.txt"));
        } else if (kind == "chat") {
            QVERIFY(lastChat());
            QVERIFY2(!lastChat()->calls.contains("connect"), qPrintable(lastChat()->calls.join(", ")));
        } else {
            QVERIFY(!lastFile());
        }
        QVERIFY(!wire().contains("DCC"));
    }

    // The question, the transfers row and the file go by one name: the safe
    // one, with the joiners, selectors and tags the name is written with,
    // without the controls that could disguise it.
    void offeredNameIsShownAsSaved_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("saved");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QTest::newRow("ZWJ family") << "\u5BB6\u65CF" + family + ".txt"
                                    << "\u5BB6\u65CF" + family + ".txt";
        QTest::newRow("ZWNJ in Persian") << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"
                                         << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt";
        const QString scotland = QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074"
                                                "\U000E007F");
        QTest::newRow("flag of tag characters") << scotland + ".png" << scotland + ".png";
        QTest::newRow("right-to-left override") << "photo\u202Egpj.exe"
                                                << "photogpj.exe";
        QTest::newRow("path and invisible space") << "../re\u200Bport.pdf"
                                                  << "report.pdf";
    }
    void offeredNameIsShownAsSaved()
    {
        QFETCH(QString, offered);
        QFETCH(QString, saved);
        dialogs->answerAcceptDeny(true);
        irc->line(offerLine("bob", QStringLiteral("DCC SEND %1 %2 5000 10").arg(offered, Routable)));
        FakeDCCFile* f = lastFile();
        QVERIFY(f);
        QCOMPARE(dialogs->callsOf(FakeDialogs::AcceptDeny).value(0).message,
                 "bob on Net1 wishes to send you the file \"" + saved + '"');
        const int row = DCCTransfers::instance().ListingIndex(irc, f->uid);
        QVERIFY(row >= 0);
        QCOMPARE(DCCTransfers::instance().at(row).fileName, saved);
        const QString path = Preferences::SaveFilesTo + u'/' + saved;
        QCOMPARE(f->calls.value(0), "open " + path);
        // The folder lists the file by the same characters.
        QFile file(path);
        QVERIFY(file.open(QIODevice::NewOnly));
        QCOMPARE(QDir(Preferences::SaveFilesTo).entryList(QDir::Files), QStringList{saved});
        // A failure is told by that name as well.
        irc->DCC_DCCFileSocketError(f->uid, 61);
        QTRY_COMPARE(dialogs->callsOf(FakeDialogs::Alert).size(), 1);
        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).first().message,
                 "The file transfer of \"" + saved + "\" from bob has failed.\n\nError 61");
    }

    void fileFailureAndEnd()
    {
        Preferences::fileTransferPermission = 0;
        for (const bool sending : {false, true}) {
            dialogs->clear();
            qint64 uid = 0;
            if (sending) {
                owner->SendDCCFileToNick("bob", nullptr, dir->writeFile("out.bin", "1234"));
                QVERIFY(lastFile() && lastFile()->sending);
                uid = lastFile()->uid;
                QVERIFY(wire().startsWith("PRIVMSG bob :\x01"
                                          "DCC SEND out.bin 3405803777 "));
            } else {
                dialogs->answerAcceptDeny(true);
                irc->line(offerLine("bob", "DCC SEND in.bin " + Routable + " 5000 10"));
                uid = lastFile()->uid;
            }
            QVERIFY(DCCTransfers::instance().ListingIndex(irc, uid) >= 0);
            irc->DCC_DCCFileSocketError(uid, 61);
            QTRY_COMPARE(dialogs->callsOf(FakeDialogs::Alert).size(), 1);
            QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).first().message,
                     sending ? QString("The file transfer of \"out.bin\" to bob has failed.\n\nError 61")
                             : QString("The file transfer of \"in.bin\" from bob has failed.\n\nError 61"));
            QCOMPARE(DCCTransfers::instance().ListingIndex(irc, uid), -1);
        }
        // A completed transfer only leaves the list.
        dialogs->clear();
        dialogs->answerAcceptDeny(true);
        irc->line(offerLine("bob", "DCC SEND done.bin " + Routable + " 5000 10"));
        const qint64 uid = lastFile()->uid;
        irc->DCC_DCCFileComplete(uid);
        QCOMPARE(DCCTransfers::instance().ListingIndex(irc, uid), -1);
        QTest::qWait(20);
        QCOMPARE(dialogs->count(FakeDialogs::Alert), 0);
    }

    // An offer names only a port we listen on: when no port can be had, no
    // offer goes out and the DCC failure alert tells why. A passive offer
    // listens on nothing and goes out as before.
    void offersWithoutAPort_data()
    {
        QTest::addColumn<QString>("kind"); // "chat", "file", "passive file"
        QTest::addColumn<QString>("alert");
        QTest::newRow("chat") << "chat"
                              << "The DCC chat with bob has failed.\n\nError 105";
        QTest::newRow("file") << "file"
                              << "The file transfer of \"out.bin\" to bob has failed.\n\nError 105";
        QTest::newRow("passive file: offered") << "passive file"
                                               << "";
    }
    void offersWithoutAPort()
    {
        QFETCH(QString, kind);
        QFETCH(QString, alert);
        irc->dcc.listenError = SocketError::AddressInUse;
        Preferences::passivedcc = kind == "passive file";
        if (kind == "chat")
            owner->DCCMsgUser("bob", nullptr);
        else
            owner->SendDCCFileToNick("bob", nullptr, dir->writeFile("out.bin", "1234"));
        if (alert.isEmpty()) {
            QCOMPARE(wire(), QString("PRIVMSG bob :\x01"
                                     "DCC SEND out.bin 3405803777 0 4 1\x01\r\n"));
            QTest::qWait(20);
            QCOMPARE(dialogs->count(FakeDialogs::Alert), 0);
            return;
        }
        QCOMPARE(wire(), QString());
        if (kind == "file") {
            // The socket reports the failure it was given from the event loop.
            QCOMPARE(lastFile()->calls.last(), QString("fail 105"));
            irc->DCC_DCCFileSocketError(lastFile()->uid, SocketError::AddressInUse);
        }
        QTRY_COMPARE(dialogs->callsOf(FakeDialogs::Alert).size(), 1);
        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).first().message, alert);
        // Nothing waits for an answer: no chat window, no row, no link.
        QVERIFY(!owner->FindDCCchat("bob"));
        QCOMPARE(DCCTransfers::instance().count(), 0);
        QVERIFY(irc->DCCchatSockets.isEmpty() && irc->DCCFileSockets.isEmpty());
    }

    // Failures are told from the event loop, never inside the failing
    // socket's event, one alert at a time: those that come while an alert is
    // up are told together in the next one, a line per transfer.
    void failureAlertsOneAtATime_data()
    {
        QTest::addColumn<int>("first");        // failures before the first alert
        QTest::addColumn<int>("during");       // failures while it is up
        QTest::addColumn<QList<int>>("lines"); // lines of each alert
        QTest::newRow("one") << 1 << 0 << QList<int>{1};
        QTest::newRow("a burst: one alert") << 3 << 0 << QList<int>{3};
        QTest::newRow("more while it is up: one more alert") << 1 << 4 << QList<int>{1, 4};
        QTest::newRow("a flood: the lines are capped, the rest counted") << 50 << 0 << QList<int>{31};
    }
    void failureAlertsOneAtATime()
    {
        QFETCH(int, first);
        QFETCH(int, during);
        QFETCH(QList<int>, lines);
        Preferences::fileTransferPermission = 1;
        QList<qint64> uids;
        for (int i = 0; i < first + during; ++i) {
            irc->line(offerLine("bob", QStringLiteral("DCC SEND f%1.bin %2 5000 10").arg(i).arg(Routable)));
            uids << lastFile()->uid;
        }
        int up = 0, mostUp = 0;
        dialogs->onCall = [&](const FakeDialogs::Call& call) {
            if (call.kind != FakeDialogs::Alert)
                return;
            mostUp = qMax(mostUp, ++up);
            // Not inside a socket's event: the connection has already let go of the transfers told.
            for (qint64 uid : uids.mid(0, first))
                QVERIFY(!irc->DCC_GetDCCFile(uid));
            if (dialogs->count(FakeDialogs::Alert) == 1) {
                for (qint64 uid : uids.mid(first))
                    irc->DCC_DCCFileSocketError(uid, 61);
            }
            --up;
        };
        for (qint64 uid : uids.mid(0, first))
            irc->DCC_DCCFileSocketError(uid, 110);
        QCOMPARE(dialogs->count(FakeDialogs::Alert), 0);
        QTRY_COMPARE(dialogs->count(FakeDialogs::Alert), lines.size());
        QTest::qWait(20);
        QCOMPARE(dialogs->count(FakeDialogs::Alert), lines.size());
        QCOMPARE(mostUp, 1);
        const QList<FakeDialogs::Call> alerts = dialogs->callsOf(FakeDialogs::Alert);
        for (int a = 0; a < alerts.size(); ++a) {
            const QStringList got = alerts[a].message.split(u'\n');
            if (lines[a] == 1) {
                QCOMPARE(alerts[a].message,
                         QString("The file transfer of \"f0.bin\" from bob has failed.\n\nError 110"));
                continue;
            }
            QCOMPARE(got.size(), lines[a]);
            const int from = a == 0 ? 0 : first;
            const QString code = a == 0 ? "110" : "61";
            for (int i = 0; i < qMin<int>(got.size(), 30); ++i)
                QCOMPARE(
                    got[i],
                    QString("The file transfer of \"f%1.bin\" from bob has failed. Error %2").arg(from + i).arg(code));
            if (got.size() == 31)
                QCOMPARE(got.last(), QString("%1 more file transfers have failed.").arg(first - 30));
        }
        // Every row went at once, with no alert waiting for it.
        for (qint64 uid : uids)
            QCOMPARE(DCCTransfers::instance().ListingIndex(irc, uid), -1);
        dialogs->onCall = nullptr;
    }

    void droppedFilesOfferedToTheNick()
    {
        PrivateMessageWindow* w = owner->GetPMsg("bob");
        const QString first = dir->writeFile("one.txt", "1");
        w->Event_DropObject({first, dir->writeFile("two.txt", "2")});
        const QString sent = wire();
        QVERIFY2(sent.startsWith("PRIVMSG bob :\x01"
                                 "DCC SEND one.txt "),
                 qPrintable(sent));
        QCOMPARE(sent.count("DCC SEND"), 1);
        QCOMPARE(irc->dcc.files.size(), size_t(1));
    }

    void chatOfferedToUs_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accept") << true;
        QTest::newRow("deny") << false;
    }
    void chatOfferedToUs()
    {
        QFETCH(bool, accept);
        // Deny all plays no part for chats.
        Preferences::fileTransferPermission = 2;
        dialogs->answerAcceptDeny(accept);
        // The window the question is asked over, as it stands while asked.
        QPointer<PrivateMessageWindow> w;
        bool shownWhileAsked = false;
        dialogs->onCall = [&](const FakeDialogs::Call&) {
            w = owner->FindDCCchat("bob");
            shownWhileAsked = w && w->isDCC && w->isVisible() && !w->EditField1()->isEnabled() &&
                              w->Title() == QString("DCC: bob on Net1");
        };
        irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " 5001"));
        dialogs->onCall = nullptr;
        QVERIFY(shownWhileAsked);
        const FakeDialogs::Call q = dialogs->last();
        QCOMPARE(q.kind, FakeDialogs::AcceptDeny);
        QCOMPARE(q.parent, static_cast<QWidget*>(w));
        QCOMPARE(q.message, QString("bob wishes to message you directly, bypassing the IRC server."));
        QCOMPARE(q.explanation, QString("Do you accept this connection? 127.0.0.1:5001"));
        FakeDCCChat* chat = lastChat();
        QCOMPARE(chat->calls, accept ? QStringList{"connect"} : QStringList{"close"});
        QCOMPARE(wire(), QString());
        if (!accept) {
            // Declined: the window the offer opened goes with it.
            QVERIFY(!w || w->isClosed());
            QVERIFY(!owner->FindDCCchat("bob"));
            return;
        }
        QCOMPARE(owner->FindDCCchat("bob"), w.data());

        irc->DCC_DCCchatConnected(chat);
        QVERIFY(transcript(w).endsWith("Connected."));
        QVERIFY(w->EditField1()->isEnabled() && w->dcb->Enabled());

        // Lines both ways; a greeting turns file-server browsing on.
        irc->DCC_DCCchatReceived(chat, "hello");
        QVERIFY(transcript(w).endsWith("bob: hello"));
        QVERIFY(!w->fserve);
        irc->DCC_DCCchatReceived(chat, "mIRC32 v5.91 File Server");
        QVERIFY(w->fserve);
        w->EditField1()->setFocus();
        w->EditField1()->insertText("hi there");
        QVERIFY(w->EditField1_KeyDown("\r"));
        QCOMPARE(chat->calls.last(), QString("send hi there"));
        QVERIFY(transcript(w).endsWith("me: hi there"));

        // A socket error: its line, typing off, browsing left as it was.
        irc->DCC_DCCchatSocketError(chat, 61);
        QVERIFY(transcript(w).endsWith("Connection Failure: Error code 61 has occured."));
        QVERIFY(!w->EditField1()->isEnabled() && !w->dcb->Enabled());
        QVERIFY(w->fserve);
        // A second offer from the nick reuses the window and its transcript.
        dialogs->answerAcceptDeny(false);
        irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " 5002"));
        QCOMPARE(owner->FindDCCchat("bob"), w.data());
        QVERIFY(transcript(w).contains("bob: hello"));
    }

    // The input line is off while the chat is not up, which moves the
    // keyboard focus to the transcript, where a paste does nothing; once the
    // chat connects, typing and pasting go to the input line again.
    void inputLineHasTheFocusOnceConnected_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("offered to us") << false;
        QTest::newRow("offered by us") << true;
    }
    void inputLineHasTheFocusOnceConnected()
    {
        QFETCH(bool, ours);
        if (ours) {
            owner->DCCMsgUser("bob", nullptr);
        } else {
            dialogs->answerAcceptDeny(true);
            irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " 5001"));
        }
        PrivateMessageWindow* w = owner->FindDCCchat("bob");
        QVERIFY(w);
        QVERIFY(w->focusWidget() != w->EditField1());
        irc->DCC_DCCchatConnected(lastChat());
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->EditField1()));
    }

    void ourChatRequest()
    {
        owner->DCCMsgUser("bob", nullptr);
        QVERIFY(wire().startsWith("PRIVMSG bob :\x01"
                                  "DCC CHAT DEDIDEZ-0-0 3405803777 4"));
        PrivateMessageWindow* w = owner->FindDCCchat("bob");
        QVERIFY(w);
        QCOMPARE(transcript(w), QString("Waiting for acceptance..."));
        const auto runs = w->chat()->StyleRuns();
        QCOMPARE(runs.first().color, QColor(0x00FF00));
        QVERIFY(runs.first().bold);
        QVERIFY(w->DenyTimer()->isRunning());
        QCOMPARE(w->DenyTimer()->Period, 30000);
        QCOMPARE(w->DenyTimer()->mode(), Timer::ModeSingle);

        // Nobody answers: the timer's turn, run now instead of in 30 s.
        FakeDCCChat* chat = lastChat();
        w->DenyTimer_Action();
        QVERIFY(chat->closed);
        QCOMPARE(transcript(w), QString("Waiting for acceptance...\nDisconnected.\nConnection Failure: Your request to "
                                        "chat was ignored or denied by the other party."));
        QVERIFY(!w->EditField1()->isEnabled() && !w->dcb->Enabled());
        QVERIFY(!w->DenyTimer()->isRunning());

        // Asked again and connected: a third request shows the window and
        // sends nothing.
        owner->DCCMsgUser("bob", nullptr);
        chat = lastChat();
        wire();
        irc->DCC_DCCchatConnected(chat);
        QVERIFY(!w->DenyTimer()->isRunning());
        w->hide();
        owner->DCCMsgUser("BOB", nullptr);
        QCOMPARE(wire(), QString());
        QCOMPARE(irc->dcc.chats.size(), size_t(2));
        QVERIFY(w->isVisible());

        // The peer changes nick: the chat follows on the connection, the
        // window through the nick-change handler's renaming.
        irc->line(":bob!u@h NICK bobby");
        QCOMPARE(chat->nick, QString("bobby"));
        owner->RenameNickWindows("bob", "bobby");
        QCOMPARE(w->PrivNick, QString("bobby"));
        QCOMPARE(w->Title(), QString("DCC: bobby on Net1"));
        w->EditField1()->insertText("still there?");
        QVERIFY(w->EditField1_KeyDown("\r"));
        QCOMPARE(chat->calls.last(), QString("send still there?"));

        // Disconnect button: the chat ends, the window stays.
        w->Toolbar1()->click("Disconnect");
        QVERIFY(chat->closed);
        QVERIFY(transcript(w).endsWith("Disconnected."));
        QVERIFY(owner->FindDCCchat("bobby"));
    }

    // Lines typed into a direct chat: "/me" goes over the chat as an action
    // and is echoed as one, the typed commands go to the server as in a room,
    // and no "/" line reaches the peer as chat.
    void typedLinesInADirectChat_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("overChat");
        QTest::addColumn<QString>("toServer");
        QTest::addColumn<QString>("shown"); // what the transcript gains
        QTest::addColumn<bool>("refused");  // the text stays, with a beep
        QTest::newRow("chat") << "hi there" << QStringList{"send hi there"} << ""
                              << "me: hi there" << false;
        QTest::newRow("/me") << "/me waves"
                             << QStringList{"send \x01"
                                            "ACTION waves\x01"}
                             << ""
                             << "me waves" << false;
        QTest::newRow("/msg") << "/msg NickServ identify x" << QStringList{} << "PRIVMSG NickServ :identify x\r\n"
                              << "" << false;
        QTest::newRow("/quote") << "/quote PING x" << QStringList{} << "PING x\r\n"
                                << "" << false;
        QTest::newRow("unknown") << "/ns identify x" << QStringList{} << ""
                                 << "Unknown command: /ns" << true;
        QTest::newRow("unknown in a paste") << "hi\n/ns identify x" << QStringList{} << ""
                                            << "Unknown command: /ns" << true;
    }
    void typedLinesInADirectChat()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, overChat);
        QFETCH(QString, toServer);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        auto [w, chat] = connectedChat();
        const QString before = transcript(w);
        w->EditField1()->setFocus();
        w->EditField1()->insertText(typed);
        QVERIFY(w->EditField1_KeyDown("\r"));
        QCOMPARE(chat->calls, overChat);
        QCOMPARE(wire(), toServer);
        QCOMPARE(transcript(w).mid(before.size()).trimmed(), shown);
        QCOMPARE(w->EditField1()->Text(), refused ? typed : QString());
        QCOMPARE(dialogs->beeps(), refused ? 1 : 0);
    }

    // A peer's action, bare or in the form some clients put after
    // "CTCP_MESSAGE ", is shown as an action, without its control bytes.
    void actionsReceivedInADirectChat()
    {
        auto [w, chat] = connectedChat();
        const QString before = transcript(w);
        irc->DCC_DCCchatReceived(chat, "\x01"
                                       "ACTION waves\x01");
        irc->DCC_DCCchatReceived(chat, "CTCP_MESSAGE \x01"
                                       "ACTION waves again\x01");
        QCOMPARE(transcript(w).mid(before.size()), QString("\nbob waves\nbob waves again"));
        const auto runs = w->chat()->StyleRuns();
        QVERIFY(runs.last().text.endsWith("bob waves again"));
        QCOMPARE(runs.last().color, QColor(0x0000FF));
        QVERIFY(runs.last().bold);
    }

    void closingEndsTheChat_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("connected") << "connected";
        QTest::newRow("our request unanswered") << "waiting";
        QTest::newRow("ended") << "ended";
    }
    void closingEndsTheChat()
    {
        QFETCH(QString, state);
        owner->DCCMsgUser("bob", nullptr);
        FakeDCCChat* chat = lastChat();
        PrivateMessageWindow* w = owner->FindDCCchat("bob");
        if (state == "connected")
            irc->DCC_DCCchatConnected(chat);
        if (state == "ended")
            w->DenyTimer_Action();
        QVERIFY(state == "ended" ? chat->closed : !chat->closed);
        wire();
        w->close();
        QVERIFY(chat->closed);
        QVERIFY(!irc->DCC_GetDCCchat("bob"));
        QVERIFY(!owner->FindDCCchat("bob"));
        QCOMPARE(wire(), QString());
    }

    // A real chat socket with a peer that sends as fast as it can, into the
    // shown chat window, while the connection stays on a scripted server: the
    // socket's unread bytes stay within its read limit however fast the peer,
    // the server's PING is answered while the peer sends, and once it stops
    // the window shows its last lines.
    void chatFloodIntoTheWindow_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<qint64>("floodBytes"); // sent before the PING, at the least
        QTest::newRow("no line end") << QByteArray("x") << qint64(64) * 1024 * 1024;
        QTest::newRow("one-character lines") << QByteArray("x\n") << qint64(1) * 1024 * 1024;
    }
    void chatFloodIntoTheWindow()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(qint64, floodBytes);
        ScriptedServer server;
        FloodPeer peer(pattern, "\nend\n");
        irc->dccMaker = &DCCSockets::maker();
        irc->live = true;
        irc->Address = "127.0.0.1";
        irc->Port = server.port();
        irc->Connect();
        QVERIFY(server.waitForConnection());
        qint64 lines = 0;
        bool ended = false;
        // Counted from the first line on: the peer starts as soon as it is
        // connected.
        const auto shown = irc->on.DCCchatMsgReceived;
        irc->on.DCCchatMsgReceived = [&](IRCSocket& s, const QString& nick, const QString& text) {
            ++lines;
            ended = ended || text == "end";
            shown(s, nick, text);
        };
        dialogs->answerAcceptDeny(true);
        irc->line(offerLine("bob", "DCC CHAT chat " + Loopback + " " + QString::number(peer.port())));
        PrivateMessageWindow* w = owner->FindDCCchat("bob");
        QVERIFY(w && w->isVisible());
        auto* chat = dynamic_cast<DCCChatSocket*>(irc->DCCchatSockets.value(0));
        QVERIFY(chat);
        qint64 mostUnread = 0;
        const QPointer<DCCChatSocket> alive(chat);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (alive)
                mostUnread = qMax(mostUnread, alive->BytesAvailable());
        });
        sampler.start(1);
        QVERIFY(TestSupport::spinUntil([&] { return alive && alive->IsConnected(); }, TestSupport::WaitLimitMs));
        bool ponged = false;
        server.onReceived = [&](int, const QByteArray& chunk) { ponged = ponged || chunk.contains("PONG :flood"); };

        QVERIFY2(TestSupport::spinUntil([&] { return peer.written() >= floodBytes || peer.finished(); },
                                        TestSupport::WorkLimitMs),
                 qPrintable(QString::number(peer.written())));
        QVERIFY(!peer.finished());
        server.send("PING :flood\r\n");
        QVERIFY(TestSupport::spinUntil([&] { return ponged; }, TestSupport::WaitLimitMs));
        QVERIFY(!peer.finished()); // answered while the peer was still sending
        peer.stop();
        QVERIFY(TestSupport::spinUntil([&] { return ended; }, TestSupport::WorkLimitMs));
        QVERIFY(!peer.failed());
        const QString shownText = transcript(w);
        QVERIFY2(mostUnread <= DCCChatSocket::ReadBatchBytes, qPrintable(QString::number(mostUnread)));
        // The peer's lines, in the window up to the last: its x lines (the
        // overlong one is dropped), the empty line and "end".
        const bool lined = pattern.endsWith('\n');
        QCOMPARE(lines, lined ? peer.written() / pattern.size() + 2 : 1);
        QVERIFY2(shownText.contains(lined ? "bob: x\nbob: \nbob: end" : "Connected.\nbob: end"),
                 qPrintable(shownText.right(80)));
    }

    void fileServerBrowsing()
    {
        dialogs->answerAcceptDeny(true);
        irc->line(offerLine("srv", "DCC CHAT chat " + Loopback + " 5001"));
        FakeDCCChat* chat = lastChat();
        irc->DCC_DCCchatConnected(chat);
        PrivateMessageWindow* w = owner->FindDCCchat("srv");
        w->resize(600, 400);
        QMenu plain;
        QVERIFY(!w->Event_ConstructContextualMenu(plain, 10, 10) || plain.isEmpty());

        // A scripted file server: its greeting and a listing. The underlined
        // greeting is seen only when the codes are kept.
        irc->options.stripDCCMsgs = true;
        irc->DCC_DCCchatReceived(chat, "\x1FWelcome to nice-server 2.0");
        QVERIFY(!w->fserve);
        irc->options.stripDCCMsgs = false;
        for (const char* line : {"\x1FWelcome to nice-server 2.0", "song.mp3  4096", "MUSIC  <DIR>"})
            irc->DCC_DCCchatReceived(chat, QString::fromLatin1(line));
        QVERIFY(w->fserve);
        const QString text = transcript(w);
        const auto itemsAt = [&](int index) {
            QMenu menu;
            const QPoint p = pointAt(w, index);
            const bool shows = w->Event_ConstructContextualMenu(menu, p.x(), p.y());
            QStringList items;
            for (QAction* a : menu.actions())
                items << (a->isSeparator() ? QString("-") : a->data().toString());
            return std::make_pair(shows, items);
        };
        const QStringList fixed{"List current directory", "-", "Go back one directory",
                                "Go back one directory and list files"};
        auto [shows, items] = itemsAt(int(text.indexOf("song.mp3")) + 2);
        QVERIFY(shows);
        QCOMPARE(items, QStringList({"Download \"song.mp3\"", "-"}) + fixed);
        std::tie(shows, items) = itemsAt(int(text.indexOf("MUSIC")) + 1);
        QCOMPARE(items,
                 QStringList({"Enter directory \"MUSIC\"", "Enter directory \"MUSIC\" and list files", "-"}) + fixed);

        // Each choice goes out over the chat and is echoed as ours.
        // A name from the listing goes with the command that ends in it, to be
        // sent back in the bytes it came in.
        const struct
        {
            QString item;
            QStringList sent;
            QStringList named;
        } choices[] = {{"Download \"song.mp3\"", {"get song.mp3"}, {"song.mp3"}},
                       {"Enter directory \"MUSIC\" and list files", {"cd MUSIC", "ls"}, {"MUSIC"}},
                       {"Go back one directory", {"cd .."}, {}},
                       {"List current directory", {"ls"}, {}}};
        for (const auto& c : choices) {
            chat->calls.clear();
            chat->named.clear();
            QAction action(c.item);
            action.setData(c.item);
            QVERIFY(!w->Event_ContextualMenuAction(action));
            QStringList expected;
            for (const QString& s : c.sent)
                expected << "send " + s;
            QCOMPARE(chat->calls, expected);
            QCOMPARE(chat->named, c.named);
            QVERIFY(transcript(w).endsWith("me: " + c.sent.last()));
        }

        // Disconnected: browsing ends.
        irc->DCC_DCCchatSocketError(chat, 102); // the peer closed
        QVERIFY(!w->fserve);
        chat->calls.clear();
        QAction late("List current directory");
        w->Event_ContextualMenuAction(late);
        QVERIFY(chat->calls.isEmpty());
    }
};

QTEST_MAIN(TestIRCWindowDCC)
#include "tst_ircwindow_dcc.moc"
