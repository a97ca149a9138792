#pragma once

#include "settings/ircnetwork.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class AutoConnectTimer;
class IRCWindow;
class InstanceLink;
class KWindow;

// The application object: the handlers of the application's open, close and
// unhandled-exception events, its menu commands and the update-check driver.
// Exactly one exists, made by the start-up and reached through App().
class app : public QObject
{
    Q_OBJECT
public:
    app(); // does no work of its own
    ~app() override;

    // --- Version data ---
    int MajorVersion() const;
    int MinorVersion() const;
    int BugVersion() const;
    int NonReleaseVersion() const;
    int StageCode() const;
    QString ShortVersion() const;
    QString LongVersion() const;
    QString PackageInfo() const { return {}; }

    // --- State ---
    // Set by the updates window just before it quits after installing.
    bool surpressCloseMsg = false;
    // The automatic-connection timer, made by Event_Open.
    AutoConnectTimer* myACTimer = nullptr;

    // --- Events ---
    // Builds the colour table, loads the settings, runs the weekly update check
    // and arms the automatic connection.
    void Event_Open();
    // Saves the settings. Runs once, when the application quits.
    void Event_Close();
    // The application's menu-enabling rule.
    void Event_EnableMenuItems();
    // Tells the user that something failed and lets the program go on. Always
    // returns true (handled).
    bool Event_UnhandledException(const QString& what);

    // --- Menu commands; each answers whether it handled the command ---
    bool AppleAboutIRC_Action();
    bool HelpIRCHelp_Action();
    bool fileNew_Action();
    bool EditPreferences_Action();
    bool FileBookmarks_Action();
    bool AppleCheckforUpdates_Action();
    bool FileQuit_Action();
    bool WindowFileTransfers_Action();

    // --- Connecting ---
    // Every connection starts here. Each form makes a new connection window,
    // hidden, fills in its connection and starts connecting; the window shows
    // itself once its connection is up. The factory keeps no reference.
    // From a saved network, on the given port (its own port is not read).
    IRCWindow* ConnectTo(const IRCNetworkRef& network, qint64 port);
    // To a typed server; through the SOCKS proxy when the settings say so.
    IRCWindow* ConnectTo(const QString& server, qint64 port, bool tls);
    // An event handed to the application by the system. A "GURL" event (an
    // irc URL, directObject its text) opens a connection to the URL's server
    // and joins its channel after registration; answers whether it was handled.
    bool Event_HandleAppleEvent(const QString& eventClass, const QString& eventID, const QString& directObject);
    // Brings the application forward when a second start asked for nothing
    // else: the front window, or the connect window when none is open.
    void Event_Reopen();

    // --- Update check ---
    // One check; silent shows nothing unless a newer version exists.
    void CheckForUpdates(bool silent);

    // --- Quitting ---
    // Quits the way File > Quit does (the signal handlers use it).
    void Quit();
    // Whether a quit has been carried out (every window closed).
    bool quitRequested() const { return quitDone; }
    void setQuitRequested() { quitDone = true; }

    // --- Texts shown ---
    static QString UnhandledExceptionText();
    static QString NoUpdatesText();
    static QString UpdateCheckFailedText();
    static QString HelpText();

    // How the updates window is shown modally; tests replace it so that the
    // check does not wait for a user. Empty restores the real modal show.
    using ModalShow = std::function<void(KWindow&)>;
    static void setModalShowForTesting(ModalShow show);

private:
    bool closed = false;
    bool quitDone = false;
    bool showingFailure = false;
};

// The registered application object; null before the start-up made it.
app* App();

// The start-up, stage by stage, in the order Main runs them. A Qt application
// object (KavoApplication in the program) must exist first.
namespace Startup {
// Hands exceptions that no handler caught to app::Event_UnhandledException.
void InstallFailureHook();
// The prompt window, file types, the application object and the menu bar
// with its handlers.
void EarlyStartup();
void NewAppInstance();
void ApplicationAddMenuHandlers();
// Opens the default window.
void LateStartup();
void MakeDefaultView();
// The irc URLs among the program's arguments (every argument that is not an
// option); a desktop entry hands the URL it opens as one.
QStringList LaunchURLs(const QStringList& arguments);
// The whole run: taking URLs from later starts (from its first moment, kept
// until start-up is done), start-up, the open handler, the URLs the program
// was started with and those handed over meanwhile, the event loop, the close
// handler. Returns the exit code.
int Main(const QStringList& urls = {});
} // namespace Startup
