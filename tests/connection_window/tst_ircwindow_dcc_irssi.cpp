// The connection window's DCC side against a real irssi through a real ngircd:
// a file offered by irssi taken through the question (into a free name when
// the offered one exists), a denied offer, and direct chats both ways with
// lines and actions in both directions and the window's close ending the chat;
// our chat and file offers while every port of their range is taken. A
// scripted peer sends what irssi does not: lines ending in CR LF.

#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "dcc/dccsockets.h"
#include "dcc/dcctransfers.h"
#include "irc/irctestsocket.h"
#include "platform/timer.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"
#include "support/freeport.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/scriptedserver.h"
#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

using TestSupport::fileSha256;

class TestIRCWindowDCCIrssi : public QObject
{
    Q_OBJECT

    std::unique_ptr<NgircdFixture> server;
    std::unique_ptr<IrssiPeer> irssi;
    std::unique_ptr<FakeDialogs> dialogs;
    TestIRCSocket* kavo = nullptr;
    QPointer<IRCWindow> owner;
    TestSupport::TempDir files;
    TestSupport::TempDir saved;

    bool explain(bool ok)
    {
        if (!ok)
            qWarning().noquote() << kavo->consoleLines.join(u'\n') << '\n' << irssi->output();
        return ok;
    }
    // Waits until irssi's offer of name is asked about (it is answered from
    // the script) and the transfer is over.
    bool offerFromIrssi(const QString& path)
    {
        const int before = dialogs->count(FakeDialogs::AcceptDeny);
        irssi->type(QStringLiteral("/dcc send kavo \"%1\"").arg(path));
        return QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::AcceptDeny) > before; },
                               TestSupport::WaitLimitMs) &&
               QTest::qWaitFor([&] { return kavo->DCCFileSockets.isEmpty(); }, TestSupport::WaitLimitMs);
    }

private slots:
    void initTestCase()
    {
        if (!IrssiPeer::available())
            QSKIP("irssi or tmux is not installed");
        dialogs = std::make_unique<FakeDialogs>();
        server = std::make_unique<NgircdFixture>();
        QVERIFY2(server->start(), qPrintable(server->output()));
        irssi = std::make_unique<IrssiPeer>("irpeer");
        QVERIFY2(irssi->start(server->plainPort()), qPrintable(irssi->output()));

        kavo = new TestIRCSocket(false);
        kavo->live = true;
        kavo->dccMaker = &DCCSockets::maker();
        owner = new IRCWindow(kavo);
        kavo->ircNick = "kavo";
        kavo->ircUser = "kavo";
        kavo->ircName = "KAVO test";
        kavo->ircServer = "Local";
        kavo->Address = "127.0.0.1";
        kavo->Port = server->plainPort();
        // irssi and we meet on loopback, which no real offer would name.
        kavo->on.getExternalIP = [](IRCSocket&) { return QStringLiteral("127.0.0.1"); };
        kavo->Connect();
        QVERIFY(QTest::qWaitFor([&] { return kavo->weAreGood; }, TestSupport::WaitLimitMs));
        Preferences::SaveFilesTo = saved.path();
        kavo->options.stripDCCMsgs = true;
    }
    void cleanupTestCase()
    {
        delete owner.data();
        irssi.reset();
        server.reset();
        dialogs.reset();
    }

    void fileFromIrssi()
    {
        // Under "Accept all" a loopback offer is still asked about.
        Preferences::fileTransferPermission = 1;
        QByteArray data(300000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 251);
        const QString path = files.writeFile("from irssi.bin", data);
        dialogs->answerAcceptDeny(true);
        QVERIFY(explain(offerFromIrssi(path)));
        QCOMPARE(dialogs->callsOf(FakeDialogs::AcceptDeny).last().message,
                 QString("irpeer on Local wishes to send you the file \"from irssi.bin\""));
        QCOMPARE(fileSha256(saved.filePath("from irssi.bin")), fileSha256(path));
        QCOMPARE(dialogs->count(FakeDialogs::Alert), 0);
        QCOMPARE(DCCTransfers::instance().count(), 0);

        // Offered again: the name exists, a free one is asked for and the
        // first file stays as it was.
        QVERIFY(!saved.writeFile("taken.bin", "x").isEmpty());
        dialogs->answerAcceptDeny(true);
        dialogs->answerSaveFile(saved.filePath("taken.bin"));
        dialogs->answerSaveFile(saved.filePath("second.bin"));
        QVERIFY(explain(offerFromIrssi(path)));
        QCOMPARE(dialogs->count(FakeDialogs::SaveFile), 2);
        QCOMPARE(fileSha256(saved.filePath("second.bin")), fileSha256(path));
        QCOMPARE(QFile(saved.filePath("taken.bin")).size(), 1);

        // Denied: nothing saved.
        Preferences::fileTransferPermission = 0;
        const QString other = files.writeFile("denied.bin", "nope");
        dialogs->answerAcceptDeny(false);
        QVERIFY(explain(offerFromIrssi(other)));
        QVERIFY(!QFile::exists(saved.filePath("denied.bin")));
    }

    void chatWeOffer()
    {
        owner->DCCMsgUser("irpeer", nullptr);
        PrivateMessageWindow* w = owner->FindDCCchat("irpeer");
        QVERIFY(w);
        QVERIFY(w->chat()->Text().startsWith("Waiting for acceptance..."));
        // irssi takes chats without asking.
        QVERIFY(explain(
            QTest::qWaitFor([&] { return w->chat()->Text().contains("Connected."); }, TestSupport::WaitLimitMs)));
        QVERIFY(!w->DenyTimer()->isRunning());
        w->EditField1()->setFocus();
        w->EditField1()->insertText("hello irssi");
        QVERIFY(w->EditField1_KeyDown("\r"));
        irssi->type("/window goto =kavo");
        QVERIFY(explain(irssi->waitForScreen("hello irssi")));
        // Letters beyond ISO Latin 1 reach irssi as typed.
        const QString wide = QStringLiteral("caf\u00e9 \u20ac \U0001F600");
        w->EditField1()->insertText(wide);
        QVERIFY(w->EditField1_KeyDown("\r"));
        QVERIFY(w->chat()->Text().endsWith("kavo: " + wide));
        QVERIFY2(irssi->waitForLog("=kavo", "<kavo> " + wide.toUtf8()), irssi->log("=kavo").constData());
        irssi->type("/msg =kavo hello kavo");
        QVERIFY(explain(QTest::qWaitFor([&] { return w->chat()->Text().contains("irpeer: hello kavo"); },
                                        TestSupport::WaitLimitMs)));

        // Actions both ways: irssi's "/me" is shown as ours are, and ours is
        // shown by irssi as an action, not as text with its control bytes.
        irssi->type("/me waves at kavo");
        QVERIFY(explain(QTest::qWaitFor([&] { return w->chat()->Text().endsWith("\nirpeer waves at kavo"); },
                                        TestSupport::WaitLimitMs)));
        w->EditField1()->insertText("/me nods");
        QVERIFY(w->EditField1_KeyDown("\r"));
        QVERIFY(w->chat()->Text().endsWith("\nkavo nods"));
        // irssi marks a direct chat's action "(*dcc*)"; a line it took for
        // text would show as "<kavo> ...".
        QVERIFY(explain(irssi->waitForScreen("(*dcc*) kavo nods")));
        QVERIFY(!irssi->screen().contains("ACTION"));

        // Closing the connected window ends the chat first.
        w->close();
        QVERIFY(!kavo->DCC_GetDCCchat("irpeer"));
        QVERIFY(!owner->FindDCCchat("irpeer"));
    }

    // Many clients end their lines with CR LF (irssi does not, so a scripted
    // peer stands in): each line shows once, with no empty line after it.
    void chatLinesEndingInCRLF()
    {
        ScriptedServer peer;
        dialogs->answerAcceptDeny(true);
        kavo->line(QStringLiteral(":crlf!u@127.0.0.1 PRIVMSG kavo :\x01"
                                  "DCC CHAT chat 2130706433 %1\x01")
                       .arg(peer.port()));
        PrivateMessageWindow* w = owner->FindDCCchat("crlf");
        QVERIFY(w);
        QVERIFY(QTest::qWaitFor([&] { return w->chat()->Text().contains("Connected."); }, TestSupport::WaitLimitMs));
        const QString before = w->chat()->Text();
        peer.send("hello\r\nthere\r\n");
        QVERIFY(QTest::qWaitFor([&] { return w->chat()->Text().contains("crlf: there"); }, TestSupport::WaitLimitMs));
        QCOMPARE(w->chat()->Text().mid(before.size()), QString("\ncrlf: hello\ncrlf: there"));
        w->close();
    }

    void chatIrssiOffers()
    {
        dialogs->answerAcceptDeny(true);
        const int before = dialogs->count(FakeDialogs::AcceptDeny);
        irssi->type("/dcc chat kavo");
        QVERIFY(explain(QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::AcceptDeny) > before; },
                                        TestSupport::WaitLimitMs)));
        const FakeDialogs::Call q = dialogs->callsOf(FakeDialogs::AcceptDeny).last();
        QCOMPARE(q.message, QString("irpeer wishes to message you directly, bypassing the IRC server."));
        QVERIFY2(q.explanation.startsWith("Do you accept this connection? 127.0.0.1:"), qPrintable(q.explanation));
        PrivateMessageWindow* w = owner->FindDCCchat("irpeer");
        QVERIFY(w);
        QVERIFY(explain(
            QTest::qWaitFor([&] { return w->chat()->Text().contains("Connected."); }, TestSupport::WaitLimitMs)));
        // Our side may be connected before irssi has taken the connection
        // in; a line typed before that goes nowhere, so it is typed again.
        QVERIFY(explain(QTest::qWaitFor(
            [&] {
                irssi->type("/msg =kavo from irssi");
                return QTest::qWaitFor([&] { return w->chat()->Text().contains("irpeer: from irssi"); }, 3000);
            },
            60000)));
        w->Toolbar1()->click("Disconnect");
        QVERIFY(w->chat()->Text().endsWith("Disconnected."));
        QVERIFY(!w->EditField1()->isEnabled());
    }

    // Every port of the offers' range is taken (the IRC server may hold one):
    // each offer names a port we do listen on, and irssi reaches us there.
    void offersWhenTheirPortsAreTaken()
    {
        if (PrivateMessageWindow* old = owner->FindDCCchat("irpeer"))
            old->close();
        const int first = TestSupport::freeLoopbackPort();
        std::vector<std::unique_ptr<QTcpServer>> held;
        for (int port = first; port < first + 3; ++port) {
            held.push_back(std::make_unique<QTcpServer>());
            // Taken by us, or by another who listens there already.
            QTcpServer& holder = *held.back();
            QVERIFY2(holder.listen(QHostAddress::LocalHost, quint16(port)) ||
                         holder.serverError() == QAbstractSocket::AddressInUseError,
                     qPrintable(QStringLiteral("port %1: %2").arg(port).arg(holder.errorString())));
        }
        DCCSockets::setOfferPortsForTesting(first, first + 2);
        const auto restore = qScopeGuard([] { DCCSockets::setOfferPortsForTesting(0, 0); });
        const auto offeredPort = [&](const QString& pattern) {
            const QRegularExpressionMatch m =
                QRegularExpression("\x01" + pattern + " \\d+ (\\d+)").match(QString::fromUtf8(kavo->takeWire()));
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };

        kavo->takeWire();
        owner->DCCMsgUser("irpeer", nullptr);
        const int chatPort = offeredPort("DCC CHAT \\S+");
        QVERIFY2(chatPort > 0 && (chatPort < first || chatPort > first + 2), qPrintable(QString::number(chatPort)));
        PrivateMessageWindow* w = owner->FindDCCchat("irpeer");
        QVERIFY(w);
        QVERIFY(explain(
            QTest::qWaitFor([&] { return w->chat()->Text().contains("Connected."); }, TestSupport::WaitLimitMs)));
        w->close();

        Preferences::passivedcc = false;
        const QString path = files.writeFile("to irssi.bin", QByteArray(200000, 'k'));
        owner->SendDCCFileToNick("irpeer", nullptr, path);
        const int filePort = offeredPort("DCC SEND \"to irssi.bin\"");
        QVERIFY2(filePort > 0 && (filePort < first || filePort > first + 2), qPrintable(QString::number(filePort)));
        const QString got = QDir(irssi->downloadFolder()).filePath("to irssi.bin");
        QVERIFY(
            explain(QTest::qWaitFor([&] { return fileSha256(got) == fileSha256(path); }, TestSupport::WaitLimitMs)));
        QVERIFY(explain(QTest::qWaitFor([&] { return kavo->DCCFileSockets.isEmpty(); }, TestSupport::WaitLimitMs)));
        QCOMPARE(dialogs->count(FakeDialogs::Alert), 0);
    }

    // A connection window closed while a transfer runs (a scripted peer that
    // sends part of the file, or takes our file and never acknowledges it):
    // the transfer ends as failed with its alert, its row goes, the peer's
    // connection is closed, and what was received stays on disk.
    void closingTheWindowEndsItsTransfers_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::newRow("receiving") << false;
        QTest::newRow("sending") << true;
    }
    void closingTheWindowEndsItsTransfers()
    {
        QFETCH(bool, sending);
        auto* irc = new TestIRCSocket(false);
        irc->dccMaker = &DCCSockets::maker();
        irc->readyAs("kavo");
        irc->ircServer = "Local";
        QPointer<IRCWindow> window = new IRCWindow(irc);
        irc->on.getExternalIP = [](IRCSocket&) { return QStringLiteral("127.0.0.1"); };
        const auto cleanup = qScopeGuard([&] { delete window.data(); });
        const QByteArray part(100000, 'p');
        const QString name = sending ? QStringLiteral("outgoing.bin") : QStringLiteral("incoming.bin");
        const QString received = saved.filePath(name);

        ScriptedServer sender;
        QTcpSocket receiver;
        if (sending) {
            Preferences::passivedcc = false;
            window->SendDCCFileToNick("bob", nullptr, files.writeFile(name, QByteArray(1 << 20, 'o')));
            const QRegularExpressionMatch m = QRegularExpression("DCC SEND outgoing.bin 2130706433 (\\d+) ")
                                                  .match(QString::fromUtf8(irc->takeWire()));
            QVERIFY(m.hasMatch());
            receiver.connectToHost(QHostAddress::LocalHost, quint16(m.captured(1).toInt()));
            QVERIFY(receiver.waitForConnected(TestSupport::WaitLimitMs));
            QVERIFY(
                QTest::qWaitFor([&] { return receiver.bytesAvailable() >= part.size(); }, TestSupport::WaitLimitMs));
        } else {
            Preferences::fileTransferPermission = 0;
            dialogs->answerAcceptDeny(true);
            irc->line(QStringLiteral(":bob!u@127.0.0.1 PRIVMSG kavo :\x01"
                                     "DCC SEND incoming.bin 2130706433 %1 1000000\x01")
                          .arg(sender.port()));
            QVERIFY(sender.waitForConnection());
            sender.send(part);
            QVERIFY(
                QTest::qWaitFor([&] { return QFileInfo(received).size() == part.size(); }, TestSupport::WaitLimitMs));
        }
        QCOMPARE(irc->DCCFileSockets.size(), 1);
        const qint64 uid = irc->DCCFileSockets.first()->transferUID();
        QVERIFY(DCCTransfers::instance().ListingIndex(irc, uid) >= 0);
        const int alerts = dialogs->count(FakeDialogs::Alert);

        window->close();
        QVERIFY(QTest::qWaitFor([&] { return dialogs->count(FakeDialogs::Alert) > alerts; }, TestSupport::WaitLimitMs));
        QCOMPARE(dialogs->callsOf(FakeDialogs::Alert).last().message,
                 QString("The file transfer of \"%1\" %2 bob has failed.\n\nIts connection window was closed.")
                     .arg(name, sending ? "to" : "from"));
        QCOMPARE(DCCTransfers::instance().count(), 0);
        if (sending) {
            QVERIFY(receiver.state() == QAbstractSocket::UnconnectedState || receiver.waitForDisconnected(10000));
        } else {
            QVERIFY(sender.waitForDisconnected());
            QCOMPARE(QFileInfo(received).size(), part.size());
        }
    }
};

QTEST_MAIN(TestIRCWindowDCCIrssi)
#include "tst_ircwindow_dcc_irssi.moc"
