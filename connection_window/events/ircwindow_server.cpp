#include "connection_window/view/ircwindow.h"

#include "chat/stripedlistbox.h"
#include "irc/ircsocket.h"
#include "irc/proxyrelay.h"
#include "irc/proxysock.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "platform/unasked.h"
#include "platform/yield.h"
#include "settings/appversion.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/prompter.h"
#include "uisupport/resources.h"

#include <QPalette>
#include <QRegularExpression>
#include <QTimer>

// Registration, the message of the day and server errors, with the proxy
// relay.

namespace {

const QString TwoLineEnds = QStringLiteral("\n\n");

// An alert's parent: the window once it shows; a window still hidden (the
// connection never came up) would hide the alert with it.
QWidget* alertParent(QWidget* window)
{
    return window->isVisible() ? window : nullptr;
}

} // namespace

// --- Proxy relay ---

void IRCWindow::SOCKS_Connected(ProxySock&)
{
    if (!relay)
        relay = std::make_unique<ProxyRelay>(*irc, *socks, *middle);
    if (!relay->SOCKS_Connected())
        reportFailedConnection(middle->LastErrorCode());
}

void IRCWindow::SOCKS_DataAvailable(ProxySock&)
{
    if (relay)
        relay->SOCKS_DataAvailable();
}

void IRCWindow::SOCKS_Error(TCPSocket&, int code)
{
    if (relay)
        relay->SOCKS_Error();
    else
        middle->Disconnect();
    // Once the IRC connection is on its way it reports the end itself. Before
    // that the proxy is what failed, and the user hears of it like of any
    // connection that could not be made, instead of a hidden window staying
    // behind.
    if (!relay || !relay->ircStarted())
        reportFailedConnection(code);
}

void IRCWindow::SOCKS_ProxyConnected(ProxySock&)
{
    // Nothing to do: the tunnel is not up yet.
}

void IRCWindow::SOCKS_ProxyBadPassword(ProxySock&)
{
    reportProxyRefusal(QStringLiteral("socks badpw"));
}

void IRCWindow::SOCKS_ProxyIncompatibleVersion(ProxySock&)
{
    reportProxyRefusal(QStringLiteral("socks incompat"));
}

void IRCWindow::reportProxyRefusal(const QString& text)
{
    // A refused tunnel ends the attempt like any failed connection: no hidden
    // window stays behind, and the connect window can try again.
    const QPointer<IRCWindow> self(this);
    Dialogs::instance().alert(text, alertParent(this));
    if (!self)
        return;
    Disconnect();
    emit connectionFailed();
}

void IRCWindow::MiddleSocket_DataAvailable(TCPSocket&)
{
    if (relay)
        relay->MiddleSocket_DataAvailable();
}

// --- Registration and server events ---

void IRCWindow::IRC_Connected(IRCSocket& socket)
{
    connectionCameUp = true;
    show();
    emit connectionUp();
    if (ConsoleButton)
        ConsoleButton->setEnabled(true);
    setTitle(socket.ircServer);
}

void IRCWindow::reportFailedConnection(int code)
{
    const QPointer<IRCWindow> self(this);
    Dialogs::instance().beep();
    Dialogs::instance().alert(QStringLiteral("Connection to ") + irc->ircServer +
                                  QStringLiteral(" can't occur due to error ") + QString::number(code) +
                                  QStringLiteral(".") + TwoLineEnds +
                                  QStringLiteral("Try checking the address and try again."),
                              alertParent(this));
    if (!self)
        return;
    Disconnect();
    emit connectionFailed();
}

void IRCWindow::IRC_Error(IRCSocket& socket)
{
    const int code = socket.LastErrorCode();
    ++connectionEnds; // an ERROR still waiting for its alert is told here, or was asked for
    if (socket.quitSent) {
        // The end the user asked for (a QUIT, also one typed raw): nothing to report.
    } else if (connectionCameUp) {
        // The server ended a connection that stood: a kill, a ban, a ping
        // timeout or the server going away. One alert says which server, and
        // why when it said so.
        const QPointer<IRCWindow> self(this);
        QString why = lastServerError;
        if (why.isEmpty())
            why = code == SocketError::PeerClosed ? QStringLiteral("The server closed the connection.")
                                                  : QStringLiteral("Error ") + QString::number(code) + u'.';
        Dialogs::instance().beep();
        Dialogs::instance().alert(QStringLiteral("The connection to ") + socket.ircServer +
                                      QStringLiteral(" was lost.") + TwoLineEnds + why,
                                  alertParent(this));
        if (!self)
            return;
    } else if (code != SocketError::PeerClosed) {
        reportFailedConnection(code);
        return;
    }
    Disconnect();
    emit connectionFailed();
}

void IRCWindow::IRC_welcomeMsgReceived(IRCSocket&, const QString&)
{
    if (ChannelsButton)
        ChannelsButton->setEnabled(true);
    if (Preferences::SoundsEnabled)
        LoggedIn().play();
}

void IRCWindow::IRC_motdDataReceived(IRCSocket&, const QString& text)
{
    ExtendedField* console = EditField3();
    const QString line = text.startsWith(QLatin1String("- ")) ? text.mid(2) : text;
    console->SmartAppend(line, console->palette().color(QPalette::Text), true);
}

void IRCWindow::IRC_motdEndReceived(IRCSocket&)
{
    FullyConnected();
}

void IRCWindow::IRC_motdMissing(IRCSocket&)
{
    FullyConnected();
}

void IRCWindow::IRC_nickNameInUseError(IRCSocket& socket)
{
    const QPointer<IRCWindow> self(this);
    const QPointer<IRCSocket> alive(&socket);
    for (;;) {
        // The third to sixth characters of a random fraction's text: "0.1234568" gives "1234".
        const QString suggestion = socket.ircNick + u'_' + QString::number(RandomFraction()).mid(2, 4);
        const QString message = QStringLiteral("The nick name \"") + socket.ircNick +
                                QStringLiteral("\" is in use. Please try an altername nick name, or cancel.");
        QString answer;
        const Unasked::Box unasked;
        const bool confirmed = Methods::Prompt(message, suggestion, QStringLiteral("Nick Name In Use"), 16, answer,
                                               false, this, Dialogs::Answer::Word);
        if (!self || self->isClosed() || !alive)
            return;
        if (!confirmed) {
            // Before registration the connection cannot go on without a nick.
            // After it, the server keeps the nick we have, so nothing is sent.
            if (!socket.weAreGood)
                socket.sndQuit(Preferences::quitmsg);
            return;
        }
        // A nick of blanks only is no nick: ask again.
        if (!answer.trimmed().isEmpty()) {
            socket.sndNick(answer);
            return;
        }
    }
}

void IRCWindow::IRC_bannedFromServer(IRCSocket&)
{
    const QPointer<IRCWindow> self(this);
    Methods::QuickSheet(QStringLiteral("You have been banned from this server!"),
                        QStringLiteral("Contact the server administrator for more details."), this);
    if (self)
        Disconnect();
}

void IRCWindow::IRC_networkInfoReceived(IRCSocket&, qint64 kind, qint64 count, const QString& text)
{
    if (kind == 1)
        ChannelsInfo()->setText(text);
    ExtendedField* console = EditField3();
    const QString line = kind == 2 || kind == 3 ? QString::number(count) + u' ' + text : text;
    console->SmartAppend(line, console->palette().color(QPalette::Text), true);
}

void IRCWindow::IRC_errorReceived(IRCSocket&, const QString& message, const QVariant& code)
{
    const QString codeText = code.toString();
    const auto tell = [this, message, codeText] {
        Dialogs::instance().beep();
        Dialogs::instance().alert(QStringLiteral("An IRC error has occured.") + TwoLineEnds + message +
                                      QStringLiteral(" (") + codeText + u')',
                                  alertParent(this));
    };
    if (codeText != QLatin1String("ERROR")) {
        tell();
        return;
    }
    // The server's ERROR mostly comes right before it closes the connection
    // (a kill, a ban, its shutdown, the answer to our QUIT): then the end
    // tells it, once, in the lost-connection alert. Only if the connection
    // is still there a while later does the ERROR get an alert of its own.
    lastServerError = message;
    const quint64 end = connectionEnds;
    QTimer::singleShot(ServerErrorWaitMs, this, [this, end, tell, message] {
        if (end != connectionEnds || !irc || !irc->IsConnected())
            return;
        // Told now; a later end of the connection is not put down to it.
        if (lastServerError == message)
            lastServerError.clear();
        tell();
    });
}

void IRCWindow::IRC_Console_Write(IRCSocket&, const QString& line)
{
    AddStatusText(line);
}

bool IRCWindow::IRC_versionRequestReceived(IRCSocket&, const QString&, QString& reply)
{
    reply =
        QStringLiteral("KAVO IRC v") + QString::fromLatin1(AppVersion::ShortVersion) + QStringLiteral(" for Mac OS X");
    return true;
}

void IRCWindow::FullyConnected()
{
    // Registration completes once per connection: a later end of a message of
    // the day ("/quote MOTD") neither joins again nor reloads the list.
    if (registrationDone)
        return;
    registrationDone = true;
    if (ChannelsButton)
        ChannelsButton->setEnabled(true);
    if (myNetwork) {
        // One channel a line, whichever system wrote the line breaks.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = myNetwork->joinchannels.split(lineBreak);
        for (const QString& channel : lines) {
            if (!channel.trimmed().isEmpty())
                irc->sndJoin(channel, QString());
            YieldToNextThread();
        }
    }
    if (!channelToJoin.isEmpty()) {
        irc->sndJoin(channelToJoin, QString());
        channelToJoin.clear();
    }
    if (Preferences::loadChannelsOnConnect)
        irc->sndList();
}
