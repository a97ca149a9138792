#include "app/app.h"

#include "app/autoconnecttimer.h"
#include "app/connectwin.h"
#include "app/filetypes.h"
#include "app/instancelink.h"
#include "app/settingsowner.h"
#include "chat/mirccolormodule.h"
#include "dcc/dccsockets.h"
#include "dcc/window/dccfiletransferswin.h"
#include "platform/clock.h"
#include "platform/debuglog.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/window.h"
#include "settings/appversion.h"
#include "settings/preferences.h"
#include "settings_windows/bookmarkswin.h"
#include "settings_windows/preferenceswin.h"
#include "uisupport/menu.h"
#include "uisupport/prompter.h"
#include "update/aboutwin.h"
#include "update/checkingwin.h"
#include "update/softwareupdate.h"
#include "update/softwareupdatewin.h"
#include "update/updateinstaller.h"

#include <QApplication>
#include <QPointer>
#include <cmath>

namespace {
// The start-up check runs when more than a week has passed since the last one.
constexpr double SecondsPerWeek = 604800;
// Before each check the last-check time is moved this far back, so that a
// check that does not complete is tried again at the next start.
constexpr double CheckSetBack = 3000000000.0;

app* registered = nullptr;

app::ModalShow& modalShow()
{
    static app::ModalShow show;
    return show;
}

void showInFront(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

app* App()
{
    return registered;
}

app::app() = default;

app::~app()
{
    if (registered == this)
        registered = nullptr;
}

// ---------------------------------------------------------------- version data

int app::MajorVersion() const
{
    return AppVersion::MajorVersion;
}

int app::MinorVersion() const
{
    return AppVersion::MinorVersion;
}

int app::BugVersion() const
{
    return AppVersion::BugVersion;
}

int app::NonReleaseVersion() const
{
    return AppVersion::NonReleaseVersion;
}

int app::StageCode() const
{
    return 2; // a release
}

QString app::ShortVersion() const
{
    return QString::fromLatin1(AppVersion::ShortVersion);
}

QString app::LongVersion() const
{
    return ShortVersion() + QStringLiteral(" for Linux");
}

// ---------------------------------------------------------------- texts

QString app::UnhandledExceptionText()
{
    return QStringLiteral("An error occurred. Stability may decrease.");
}

QString app::NoUpdatesText()
{
    return QStringLiteral("No updates are available.");
}

QString app::UpdateCheckFailedText()
{
    return QStringLiteral("The update check failed. Please try again later.");
}

QString app::HelpText()
{
    return QStringLiteral("Help\n\nHelp isn't available for KAVO IRC.");
}

// ---------------------------------------------------------------- events

void app::Event_Open()
{
    const double now = Clock::SecondsNow();
    mIRCColorModule::mIRCColorCreateTable();
    // Every connection made from now on carries out its DCC offers with the
    // DCC sockets.
    DCCSockets::install();
    // The settings file keeps whether the file-transfers window is shown.
    DCCFileTransfersWIN::linkSettings();
    Preferences::LoadPreferences();
    // What an update attempt of a client that was killed left in the temporary
    // folder goes now; a running client's attempt holds its folder.
    UpdateInstaller::removeStaleFolders();
    // A last-check time that is no number (a damaged settings file) would
    // otherwise stop the weekly check for good: it counts as long ago.
    const double last = Preferences::secsAtLastCheck;
    if (Preferences::checkForUpdates && (!std::isfinite(last) || now > last + SecondsPerWeek))
        CheckForUpdates(true);
    // Connections start only once the open handler (and any updates window it
    // showed) is done.
    delete myACTimer;
    myACTimer = new AutoConnectTimer(this);
    myACTimer->setMode(Timer::ModeSingle);
}

void app::Event_Close()
{
    if (closed)
        return;
    closed = true;
    // Once the new version an update started owns the settings, they stay as
    // this copy saved them before it started that version.
    if (!SettingsOwner::mayWrite()) {
        DebugLog(QStringLiteral("Not saving the settings at quit: another copy owns them"));
        return;
    }
    DebugLog(QStringLiteral("Saving the settings at quit"));
    Preferences::SavePreferences();
}

void app::Event_EnableMenuItems()
{
    fileNew()->setEnabled(true);
    AppleAboutIRC()->setEnabled(true);
    HelpIRCHelp()->setEnabled(true);
}

bool app::Event_UnhandledException(const QString& what)
{
    Q_UNUSED(what); // the failure hook has logged it
    // A failure that repeats while the alert is up (a timer, a socket) is not
    // stacked into a pile of alerts: one at a time is enough to warn.
    if (showingFailure)
        return true;
    showingFailure = true;
    Dialogs::instance().alert(UnhandledExceptionText());
    showingFailure = false;
    return true;
}

// ---------------------------------------------------------------- menu commands

bool app::AppleAboutIRC_Action()
{
    showInFront(AboutWIN::instance());
    return false;
}

bool app::HelpIRCHelp_Action()
{
    Dialogs::instance().message(HelpText());
    return false;
}

bool app::fileNew_Action()
{
    showInFront(ConnectWIN::instance());
    return false;
}

bool app::EditPreferences_Action()
{
    showInFront(PreferencesWIN::instance());
    return false;
}

bool app::FileBookmarks_Action()
{
    const bool made = !BookmarksWIN::exists();
    BookmarksWIN* networks = BookmarksWIN::instance();
    if (made)
        connect(networks, &BookmarksWIN::networkDeleted, networks, &ConnectWIN::rebuildServerBoxIfOpen);
    showInFront(networks);
    return false;
}

bool app::AppleCheckforUpdates_Action()
{
    CheckForUpdates(false);
    return false;
}

bool app::FileQuit_Action()
{
    // Not handled: the default quit follows (see the quit hooks bound at start-up).
    return false;
}

bool app::WindowFileTransfers_Action()
{
    DCCFileTransfersWIN* w = DCCFileTransfersWIN::instance();
    w->setVisible(!w->Visible());
    return false;
}

// ---------------------------------------------------------------- update check

void app::setModalShowForTesting(ModalShow show)
{
    modalShow() = std::move(show);
}

void app::CheckForUpdates(bool silent)
{
    Preferences::secsAtLastCheck = Clock::SecondsNow() - CheckSetBack;
    // The fetch waits inside the waiting rule, and the checking window draws
    // while it does.
    CheckingWIN::instance();
    const bool fetched = SoftwareUpdate::GetUpdateInfo();
    if (quitDone) {
        // The program was told to quit while the check ran.
        CheckingWIN::closeIfOpen();
        return;
    }
    if (fetched && !SoftwareUpdate::isUpToDate) {
        CheckingWIN::closeIfOpen();
        SoftwareUpdateWIN* w = SoftwareUpdateWIN::instance();
        // After installing, the updates window quits the way File > Quit
        // does, without the close message.
        SoftwareUpdateWIN::setQuit([] {
            if (app* a = App()) {
                a->surpressCloseMsg = true;
                a->Quit();
            }
        });
        if (modalShow())
            modalShow()(*w);
        else
            w->showModal();
    } else if (!silent) {
        CheckingWIN::closeIfOpen();
        // A check that did not get an answer says so: "no updates" would be a
        // claim the program cannot make.
        if (fetched)
            Dialogs::instance().message(NoUpdatesText());
        else
            Dialogs::instance().alert(UpdateCheckFailedText());
    }
    CheckingWIN::closeIfOpen();
}

// ---------------------------------------------------------------- quitting

void app::Quit()
{
    Menus::instance().dispatch(QStringLiteral("FileQuit"));
}

// ---------------------------------------------------------------- start-up

namespace Startup {

void InstallFailureHook()
{
    Guard::setUnhandledExceptionHandler([](const QString& what) {
        if (app* a = App())
            a->Event_UnhandledException(what);
        else
            Dialogs::instance().alert(app::UnhandledExceptionText());
    });
}

void EarlyStartup()
{
    // The program's own prompt window answers every text prompt, also those
    // that go to the dialogs service directly.
    Prompter::install();
    FileTypes::InitFileTypes();
    NewAppInstance();
    ApplicationAddMenuHandlers();
}

void NewAppInstance()
{
    auto* a = new app;
    a->setParent(QCoreApplication::instance());
    QCoreApplication::setApplicationName(QStringLiteral("KAVO IRC"));
    QCoreApplication::setApplicationVersion(a->ShortVersion());
    Menu::instance();
    delete registered;
    registered = a;
}

void ApplicationAddMenuHandlers()
{
    Menus& menus = Menu::instance().registry();
    const struct
    {
        const char* name;
        bool (app::*handler)();
    } handlers[] = {
        {"AppleAboutIRC", &app::AppleAboutIRC_Action},
        {"HelpIRCHelp", &app::HelpIRCHelp_Action},
        {"fileNew", &app::fileNew_Action},
        {"EditPreferences", &app::EditPreferences_Action},
        {"FileBookmarks", &app::FileBookmarks_Action},
        {"AppleCheckforUpdates", &app::AppleCheckforUpdates_Action},
        {"FileQuit", &app::FileQuit_Action},
        {"WindowFileTransfers", &app::WindowFileTransfers_Action},
    };
    for (const auto& h : handlers) {
        const auto method = h.handler;
        menus.bind(nullptr, QString::fromLatin1(h.name), [method] {
            app* a = App();
            return a ? (a->*method)() : false;
        });
    }
    // The Window menu acts on the front window, as the desktop's own does.
    Menus* registry = &menus;
    menus.bind(nullptr, QStringLiteral("WindowMinimize"), [registry] {
        Windows::Minimize(registry->frontWindow());
        return true;
    });
    menus.bind(nullptr, QStringLiteral("WindowZoom"), [registry] {
        Windows::Zoom(registry->frontWindow());
        return true;
    });
    menus.bind(nullptr, QStringLiteral("WindowBringAlltoFront"), [registry] {
        Windows::BringAllToFront(registry->frontWindow());
        return true;
    });
    menus.setEnableRule(nullptr, [] {
        if (app* a = App())
            a->Event_EnableMenuItems();
    });
    // Closing hides the file-transfers window, so its visibility is taken before
    // any window closes, and the window is told that this close is the quit. A
    // window that refuses to close keeps the program running; the file-transfers
    // window then goes back to hiding on close.
    menus.setBeforeQuit([] {
        Preferences::RecordTransfersWindowVisibility();
        DCCFileTransfersWIN::setAppQuitting(true);
    });
    menus.setQuitCancelled([] { DCCFileTransfersWIN::setAppQuitting(false); });
    menus.setQuitFunction([] {
        if (app* a = App())
            a->setQuitRequested();
        QCoreApplication::quit();
    });
}

void LateStartup()
{
    MakeDefaultView();
}

void MakeDefaultView()
{
    ConnectWIN::instance();
}

QStringList LaunchURLs(const QStringList& arguments)
{
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(u'-') && !arguments[i].isEmpty())
            urls << arguments[i];
    }
    return urls;
}

namespace {
void openURL(const QString& url)
{
    Guard::runGuarded([&] {
        if (app* a = App())
            a->Event_HandleAppleEvent(QStringLiteral("GURL"), QStringLiteral("GURL"), url);
    });
}
} // namespace

int Main(const QStringList& urls)
{
    InstallFailureHook();
    // Later starts hand their URLs to this one instead of running beside it.
    // They are taken from the first moment on, also while a start-up alert
    // waits, and kept until start-up is done: the settings and the windows a
    // URL needs are not there before.
    QStringList pending = urls;
    bool starting = true;
    bool reopen = false;
    InstanceLink link;
    link.urlReceived = [&](const QString& url) {
        DebugLog(QStringLiteral("A later start handed over %1").arg(url));
        if (starting)
            pending << url;
        else
            openURL(url);
    };
    link.activated = [&] {
        if (starting)
            reopen = true;
        else
            Guard::runGuarded([] { App()->Event_Reopen(); });
    };
    if (!link.listen())
        DebugLog(QStringLiteral("Not taking URLs from later starts: no private socket"));
    EarlyStartup();
    if (const QString unlocked = SettingsOwner::unlockedText(); !unlocked.isEmpty())
        Dialogs::instance().alert(unlocked);
    // The open handler runs before the default window: the colour table and
    // the settings must be in place before any window reads them.
    Guard::runGuarded([] { App()->Event_Open(); });
    int code = 0;
    if (!App()->quitRequested()) {
        LateStartup();
        // The new version an update starts must run, not hand its start to this
        // one, and owns the settings from then on: hand-overs and the settings
        // go while it starts, and come back if it could not.
        SoftwareUpdateWIN::setLaunchHooks(
            [&link] {
                DebugLog(QStringLiteral("Not taking hand-overs while the new version starts"));
                link.stopListening();
                SettingsOwner::release();
            },
            [&link] {
                SettingsOwner::retake();
                if (!link.listen())
                    DebugLog(QStringLiteral("Not taking URLs from later starts: no private socket"));
            });
        // In the order they came; one that comes while these open goes last.
        while (!pending.isEmpty())
            openURL(pending.takeFirst());
        if (reopen)
            Guard::runGuarded([] { App()->Event_Reopen(); });
        starting = false;
        DebugLog(QStringLiteral("Start-up finished"));
        code = QCoreApplication::exec();
        SoftwareUpdateWIN::setLaunchHooks({}, {});
    }
    // A start from now on waits for the lock that this copy holds until it
    // has saved and ended.
    link.stopListening();
    Guard::runGuarded([] { App()->Event_Close(); });
    return code;
}

} // namespace Startup
