#include "connection_window/view/ircwindow.h"

#include "chat/extendedfield.h"
#include "connection_window/view/heldperson.h"
#include "conversations/fileserverbrowser.h"
#include "conversations/privatemessagewindow.h"
#include "dcc/dccoffers.h"
#include "dcc/dccsockets.h"
#include "dcc/dcctransfers.h"
#include "dcc/httpqueries.h"
#include "irc/ircsocket.h"
#include "platform/dialogs.h"
#include "platform/timer.h"
#include "platform/toolbar.h"
#include "platform/unasked.h"
#include "settings/appversion.h"
#include "settings/preferences.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <vector>

// The DCC chat and file events of the connection, and the offers the user
// makes. Offered files are asked about, saved and listed here; the state of a
// direct chat is written into the nick's conversation window.

namespace {

constexpr QRgb StatusColor = 0x00FF00;

// A bright green bold status line of a direct chat.
void statusLine(PrivateMessageWindow* w, const QString& text)
{
    w->chat()->SmartAppendStyled(text, QColor::fromRgb(StatusColor), true, true, false, false, false, false);
}

void setChatUp(PrivateMessageWindow* w, bool up)
{
    ExtendedField* input = w->EditField1();
    input->setEnabled(up);
    // Turning the input line off moved the keyboard focus to the transcript,
    // where a paste does nothing: it comes back with the chat.
    if (up && w->focusWidget() != input)
        input->setFocus();
    if (w->dcb)
        w->dcb->setEnabled(up);
}

// The failure alerts of file transfers (and of chat offers that could not be
// made), one at a time for the whole program.
// A failure is told from the event loop, never inside the failing socket's own
// event, and failures that come while an alert is up wait for the next one,
// which tells them together, a line per transfer (a flood of failing offers
// would otherwise stack an alert per transfer on the screen).
class FailureAlerts
{
public:
    static FailureAlerts& instance()
    {
        static FailureAlerts alerts;
        return alerts;
    }

    // failed: "The file transfer of ... has failed." or "The DCC chat with ... has failed."
    void add(const QString& failed, qint64 code) { add(failed, QStringLiteral("Error ") + QString::number(code)); }
    // why: "Error 102", or a sentence saying why.
    void add(const QString& failed, const QString& why)
    {
        waiting.push_back({failed, why});
        schedule();
    }

    // Lines one alert tells at most; the rest are counted in a last line.
    static constexpr int MaxLines = 30;

private:
    struct Failure
    {
        QString failed;
        QString why;
    };

    void schedule()
    {
        if (up || scheduled)
            return;
        scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [this] {
            scheduled = false;
            showNext();
        });
    }

    void showNext()
    {
        if (up || waiting.empty())
            return;
        QString text;
        if (waiting.size() == 1) {
            text = waiting.front().failed + QStringLiteral("\n\n") + waiting.front().why;
        } else {
            QStringList lines;
            const int told = int(qMin<size_t>(waiting.size(), MaxLines));
            for (int i = 0; i < told; ++i)
                lines << waiting[size_t(i)].failed + u' ' + waiting[size_t(i)].why;
            if (waiting.size() > size_t(told))
                lines << QStringLiteral("%1 more file transfers have failed.").arg(waiting.size() - size_t(told));
            text = lines.join(u'\n');
        }
        waiting.clear();
        up = true;
        Dialogs::instance().alert(text);
        up = false;
        if (!waiting.empty())
            schedule();
    }

    std::vector<Failure> waiting;
    bool up = false;
    bool scheduled = false;
};

} // namespace

QString IRCWindow::IRC_getExternalIP(IRCSocket& socket)
{
    return HTTPQueries::GetExternalIP(socket.LocalAddress());
}

// --- Offers we make ---

void IRCWindow::offerDCCChat(const HeldPerson& person)
{
    const QString before = person.nick();
    if (before.isEmpty())
        return;
    // A chat already connected to the nick is shown, not offered again.
    if (PrivateMessageWindow* open = FindDCCchat(before); open && open->dcb && open->dcb->Enabled()) {
        GetDCCchat(before, nullptr);
        return;
    }
    const QString address = irc->on.getExternalIP ? irc->on.getExternalIP(*irc) : QString();
    // The look-up waits for the network: the window may close meanwhile, and
    // the person change their nick or leave.
    if (isClosed())
        return;
    const QString nick = person.nick();
    if (nick.isEmpty())
        return;
    const QString chatName = QStringLiteral("DEDIDEZ-") + QString::number(AppVersion::MajorVersion) + u'-' +
                             QString::number(AppVersion::NonReleaseVersion);
    int listenError = 0;
    DCCChatLink* chat = irc->sndDCCChatInvite(nick, address, DCCSockets::offerPort(), chatName, &listenError);
    if (!chat) {
        if (listenError)
            FailureAlerts::instance().add(QStringLiteral("The DCC chat with ") + nick + QStringLiteral(" has failed."),
                                          listenError);
        return;
    }
    QPointer<PrivateMessageWindow> w = GetDCCchat(nick, chat);
    if (!w)
        return;
    statusLine(w, QStringLiteral("Waiting for acceptance..."));
    w->DenyTimer()->Period = 30000;
    w->DenyTimer()->setMode(Timer::ModeSingle);
}

void IRCWindow::offerDCCFile(const HeldPerson& person, const QString& path)
{
    if (person.nick().isEmpty())
        return;
    const QString address = irc->on.getExternalIP ? irc->on.getExternalIP(*irc) : QString();
    if (isClosed())
        return;
    // As for a chat: the offer goes to the nick the person has now.
    const QString nick = person.nick();
    if (nick.isEmpty())
        return;
    const qint64 port = Preferences::passivedcc ? 0 : DCCSockets::offerPort();
    DCCFileLink* transfer = irc->sndDCCFileInvite(nick, address, port, path);
    if (transfer)
        DCCTransfers::instance().AddNewListing(irc, transfer->transferUID(), transfer);
}

// --- Files offered to us ---

void IRCWindow::IRC_DCCfileInviteReceived(IRCSocket& socket, const QString&, const QString&, const QString&, qint64 uid,
                                          DCCFileLink* transfer)
{
    if (!transfer)
        return;
    QPointer<IRCSocket> guard(&socket);
    const QString nick = socket.getDCCFileNick(uid);
    const QString name = DCCTransfers::fileNameOf(socket, uid);
    const DCCOffers::Decision decision =
        DCCOffers::decide(Preferences::fileTransferPermission, transfer->peerAddress(), transfer->peerPort());
    if (decision == DCCOffers::Decision::Decline) {
        // Declined without a word, and dropped so it does not linger.
        socket.sndDCCFileAccept(uid, QString(), false);
        return;
    }
    if (decision == DCCOffers::Decision::Ask) {
        const Unasked::Box unasked;
        const bool accepted =
            Dialogs::instance().acceptDeny(this,
                                           nick + QStringLiteral(" on ") + socket.ircServer +
                                               QStringLiteral(" wishes to send you the file \"") + name + u'"',
                                           QStringLiteral("Do you accept this connection?"));
        // The offer or its connection may have gone while the question was up.
        if (!guard || isClosed() || !socket.DCC_GetDCCFile(uid))
            return;
        if (!accepted) {
            socket.sndDCCFileAccept(uid, QString(), false);
            return;
        }
    }
    const QString target =
        DCCOffers::saveTarget(Preferences::SaveFilesTo, name, [](const QString& prompt, const QString& suggested) {
            return Dialogs::instance().chooseSaveFile(nullptr, prompt, suggested);
        });
    if (!guard || isClosed())
        return;
    DCCFileLink* stillThere = socket.DCC_GetDCCFile(uid);
    if (!stillThere)
        return;
    if (target.isEmpty()) {
        socket.sndDCCFileAccept(uid, QString(), false);
        return;
    }
    DCCTransfers::instance().AddNewListing(&socket, uid, stillThere);
    socket.sndDCCFileAccept(uid, target, true);
    // The row goes by the name the file was saved as.
    if (DCCFileLink* opened = socket.DCC_GetDCCFile(uid))
        DCCTransfers::instance().UpdateListing(&socket, uid, opened);
}

void IRCWindow::IRC_DCCFileConnected(IRCSocket&, qint64)
{
    // The row shows the progress from the first update on.
}

void IRCWindow::IRC_DCCFileSentRcvdUpdate(IRCSocket& socket, qint64 uid, DCCFileLink* transfer)
{
    DCCTransfers::instance().UpdateListing(&socket, uid, transfer);
}

void IRCWindow::IRC_DCCFileComplete(IRCSocket& socket, qint64 uid)
{
    DCCTransfers::instance().RemoveListing(&socket, uid);
}

namespace {
QString transferFailed(const IRCSocket& socket, qint64 uid)
{
    return QStringLiteral("The file transfer of \"") + DCCTransfers::fileNameOf(socket, uid) + u'"' +
           (socket.getDCCFileIsSending(uid) ? QStringLiteral(" to ") : QStringLiteral(" from ")) +
           socket.getDCCFileNick(uid) + QStringLiteral(" has failed.");
}
} // namespace

void IRCWindow::IRC_DCCFileSocketError(IRCSocket& socket, qint64 uid, qint64 code)
{
    FailureAlerts::instance().add(transferFailed(socket, uid), code);
    DCCTransfers::instance().RemoveListing(&socket, uid);
}

void IRCWindow::endTransfersOnClose()
{
    // A transfer cannot outlive the window: it is a child of the connection,
    // which the window owns, and it reports only through the connection's
    // events. So the user hears of every listed one that is cut short, and
    // its row goes as a failed transfer's row does. Ending it closes its file:
    // a received part stays (an empty one is removed).
    const QList<DCCFileLink*> transfers = irc->DCCFileSockets;
    for (DCCFileLink* transfer : transfers) {
        const qint64 uid = transfer->transferUID();
        if (DCCTransfers::instance().ListingIndex(irc, uid) >= 0) {
            FailureAlerts::instance().add(transferFailed(*irc, uid),
                                          QStringLiteral("Its connection window was closed."));
            DCCTransfers::instance().RemoveListing(irc, uid);
        }
        irc->sndDCCFileDisconnect(uid);
    }
}

// --- Direct chats ---

void IRCWindow::IRC_DCCchatInviteReceived(IRCSocket& socket, const QString& nick, const QString&, const QString&,
                                          DCCChatLink* chat)
{
    if (!chat)
        return;
    QPointer<IRCSocket> guard(&socket);
    const QString where = chat->peerAddress() + u':' + QString::number(chat->peerPort());
    // Where the keyboard was, and whether the window is new with this offer:
    // declining closes what the offer opened and gives the keyboard back.
    const QPointer<QWidget> typingIn = QApplication::activeWindow();
    const bool opened = !FindDCCchat(nick);
    QPointer<PrivateMessageWindow> w = GetDCCchat(nick, chat, OpenedBy::IncomingLine);
    const Unasked::Box unasked;
    bool accepted = Dialogs::instance().acceptDeny(
        w, nick + QStringLiteral(" wishes to message you directly, bypassing the IRC server."),
        QStringLiteral("Do you accept this connection? ") + where);
    // The offer is answered only if it is still the one registered, and its
    // window still open (closing it while asked declines).
    if (!guard || isClosed() || !socket.DCCchatSockets.contains(chat))
        return;
    if (!w || w->isClosed())
        accepted = false;
    socket.sndDCCChatAccept(chat, accepted);
    if (accepted) {
        // The user turned to the chat by accepting it: its window takes the
        // keyboard now, and not before.
        if (w && !w->isClosed()) {
            w->raise();
            w->activateWindow();
        }
        return;
    }
    if (opened && w && !w->isClosed())
        w->close();
    if (typingIn && typingIn != w && typingIn->isVisible())
        typingIn->activateWindow();
}

void IRCWindow::IRC_DCCchatConnected(IRCSocket&, const QString& nick)
{
    PrivateMessageWindow* w = FindDCCchat(nick);
    if (!w)
        return;
    w->DenyTimer()->setMode(Timer::ModeOff);
    statusLine(w, QStringLiteral("Connected."));
    setChatUp(w, true);
}

void IRCWindow::IRC_DCCchatDisconnected(IRCSocket&, const QString& nick)
{
    PrivateMessageWindow* w = FindDCCchat(nick);
    if (!w)
        return;
    statusLine(w, QStringLiteral("Disconnected."));
    setChatUp(w, false);
    w->fserve = false;
    w->DenyTimer()->setMode(Timer::ModeOff);
}

void IRCWindow::IRC_DCCchatSocketError(IRCSocket&, const QString& nick, qint64 code)
{
    PrivateMessageWindow* w = FindDCCchat(nick);
    if (!w)
        return;
    statusLine(w, QStringLiteral("Connection Failure: Error code ") + QString::number(code) +
                      QStringLiteral(" has occured."));
    setChatUp(w, false);
}

void IRCWindow::IRC_DCCchatMsgReceived(IRCSocket&, const QString& nick, const QString& text)
{
    PrivateMessageWindow* w = FindDCCchat(nick);
    if (!w)
        return;
    if (FileServerBrowser::isGreeting(text))
        w->fserve = true;
    w->AddChat(nick, text, false);
}

void IRCWindow::IRC_DCCchatActionReceived(IRCSocket&, const QString& nick, const QString& text)
{
    if (PrivateMessageWindow* w = FindDCCchat(nick))
        w->AddEmote(nick, text, false);
}
