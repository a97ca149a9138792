// The connection factory, irc URLs and bringing the application forward.
#include "app/app.h"

#include "app/connectwin.h"
#include "app/ircurl.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "irc/proxysock.h"
#include "platform/window.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"

namespace {

// A port the sockets can take, or 0 for one outside 1-65535, which the socket
// refuses with error 107 when connecting: a port is never wrapped into range.
int usablePort(qint64 port)
{
    return port >= 1 && port <= 65535 ? int(port) : 0;
}

// A new connection window, hidden until its connection comes up, with what the
// protocol needs from the settings, followed by the connect window.
IRCWindow* newConnectionWindow()
{
    auto* window = new IRCWindow;
    window->hide();
    window->IRC()->options = Preferences::ircSocketOptions();
    ConnectWIN::follow(window);
    return window;
}

} // namespace

IRCWindow* app::ConnectTo(const IRCNetworkRef& network, qint64 port)
{
    IRCWindow* window = newConnectionWindow();
    IRCSocket* irc = window->IRC();
    irc->Address = network->address;
    irc->Port = usablePort(port);
    window->myNetwork = network;
    irc->ircServer = network->name;
    // A network's own identity counts only where it is filled in: an empty
    // nickname would register as nobody.
    const bool ownNick = network->useDiffIdent && !network->diffIRCNick.trimmed().isEmpty();
    const bool ownName = network->useDiffIdent && !network->diffIRCName.trimmed().isEmpty();
    irc->ircNick = ownNick ? network->diffIRCNick : Preferences::IRCNick;
    irc->ircUser = irc->ircNick;
    irc->ircName = ownName ? network->diffIRCName : Preferences::ircuser;
    irc->SSLEnabled = network->ssl;
    network->RestoreToWindow(window);
    irc->Connect();
    return window;
}

IRCWindow* app::ConnectTo(const QString& server, qint64 port, bool tls)
{
    IRCWindow* window = newConnectionWindow();
    IRCSocket* irc = window->IRC();
    irc->ircServer = server;
    irc->ircNick = Preferences::IRCNick;
    irc->ircName = Preferences::ircuser;
    irc->ircUser = Preferences::IRCNick;
    irc->SSLEnabled = tls;
    if (Preferences::UseSocks && usablePort(port) != 0) {
        ProxySock* socks = window->SOCKS();
        socks->Address = Preferences::SocksProxy;
        socks->Port = Preferences::SocksPort;
        socks->useProxy = true;
        socks->socksVersion = 5;
        socks->targetAddress = server;
        socks->targetPort = port;
        socks->Connect();
    } else {
        // Also a proxied connection with an unusable port: the IRC socket
        // refuses it and the window reports that like any failed connection.
        irc->Address = server;
        irc->Port = usablePort(port);
        irc->Connect();
    }
    Methods::Center(window);
    return window;
}

bool app::Event_HandleAppleEvent(const QString& eventClass, const QString& eventID, const QString& directObject)
{
    Q_UNUSED(eventID);
    if (eventClass != QLatin1String("GURL"))
        return false;
    const IRCURL url = IRCURL::fromText(directObject);
    IRCWindow* window = ConnectTo(url.host, url.port, false);
    window->channelToJoin = url.channel;
    return true;
}

void app::Event_Reopen()
{
    if (KWindow* front = Windows::Window(0); front && front->isVisible()) {
        front->raise();
        front->activateWindow();
        return;
    }
    ConnectWIN* connect = ConnectWIN::instance();
    connect->show();
    connect->raise();
    connect->activateWindow();
}
