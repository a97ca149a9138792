/*
 * Runs the real client as a child process for end-to-end tests and builds the stages around it.
 * ClientProcess keeps a private home folder and an environment that launch() hands to QProcess.
 * writeSettings(), readSettings() and settingsFile() repoint this test process's own HOME and XDG
 * variables at that home before calling Preferences, so the test and the client touch one settings
 * file. The client's stderr reaches logText only through readLog(), which the waits and
 * sanitizerReport() call. startClientJoining writes an auto-connecting network and starts the
 * client, startClientInChannel also waits for the bot to see the JOIN, and
 * ClientInChannel::startStage builds display, server, bot and client in that order.
 */
#include "support/clientprocess.h"

#include "settings/ircnetwork.h"
#include "settings/preferences.h"
#include "support/ircbot.h"
#include "support/irssipeer.h"
#include "support/ngircdfixture.h"
#include "support/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>

namespace TestSupport {

std::shared_ptr<IRCNetwork> autoConnectNetwork(quint16 port, const QString& nick, const QString& realName,
                                               const QString& channels)
{
    auto net = std::make_shared<IRCNetwork>(QStringLiteral("Test Net"), QStringLiteral("127.0.0.1"), port, false);
    net->autoConnect = true;
    net->joinchannels = channels;
    // The network carries its own nick and real name, so each test chooses the identity the bot
    // will see.
    net->useDiffIdent = true;
    net->diffIRCNick = nick;
    net->diffIRCName = realName;
    return net;
}

bool startClientJoining(ClientProcess& client, const QString& display, quint16 port, const QString& nick,
                        const QString& realName, const QString& channel)
{
    // writeSettings runs this after the defaults are set, so these values override them in the
    // saved file.
    client.writeSettings([&] {
        Preferences::Networks = {autoConnectNetwork(port, nick, realName, channel)};
        Preferences::switchToChans = true;
        Preferences::loadChannelsOnConnect = false;
    });
    client.useDisplay(display);
    return client.start();
}

bool startClientInChannel(ClientProcess& client, const QString& display, quint16 port, const QString& nick,
                          const QString& realName, const QString& channel, IrcBot& bot)
{
    return startClientJoining(client, display, port, nick, realName, channel) &&
           bot.waitForLine(nick + QStringLiteral("!~") + nick + QStringLiteral("@127.0.0.1 JOIN :") + channel,
                           TestSupport::WaitLimitMs);
}

ClientInChannel::ClientInChannel() = default;
ClientInChannel::~ClientInChannel() = default;

bool ClientInChannel::startStage(const QString& botNick, const QString& nick, const QString& realName,
                                 const QString& channel)
{
    // Each step needs the one before: the client gets the display and the server's port, and the
    // bot joins first.
    x = std::make_unique<XvfbDisplay>();
    if (!x->start()) {
        failure = x->error();
        return false;
    }
    irc = std::make_unique<NgircdFixture>();
    if (!irc->start()) {
        failure = irc->output();
        return false;
    }
    bot = std::make_unique<IrcBot>(botNick, irc->plainPort());
    if (!bot->connectAndRegister() || !bot->join(channel)) {
        failure = bot->transcript();
        return false;
    }
    client = std::make_unique<ClientProcess>();
    // channelWindow stays empty when the start fails, so the check below covers both a failed
    // start and a window that never came.
    if (startClientInChannel(*client, x->display(), irc->plainPort(), nick, realName, channel, *bot))
        channelWindow = x->waitForWindow(QStringLiteral("^Test Net - ") + channel + QLatin1Char('$'));
    if (channelWindow.isEmpty()) {
        // Only the last 1500 characters of the log and the transcript are kept, to bound the
        // failure message.
        failure = x->error() + QLatin1Char('\n') + client->log().right(1500) + QLatin1Char('\n') +
                  bot->transcript().right(1500);
        return false;
    }
    return true;
}

bool ClientInChannel::stopStage()
{
    // No client, or one already ended, counts as ended without a signal; only a running client
    // gets the orderly quit.
    const bool ended = !client || !client->isRunning() || client->quit();
    if (!ended)
        failure = client->log();
    // The bot quits whatever the client's outcome.
    if (bot)
        bot->quit();
    return ended;
}

bool waitWhileRunning(const ClientProcess& client, const std::function<bool()>& ready, int ms)
{
    // qWaitFor also stops when the client ends, so the result below needs the client still
    // running: a client that exited makes this false even if ready() held.
    const bool done = QTest::qWaitFor([&] { return !client.isRunning() || ready(); }, ms);
    return done && client.isRunning();
}

QString newestWindow(XvfbDisplay& x, const ClientProcess& client, const QString& titlePattern, int ms)
{
    QString id;
    waitWhileRunning(
        client,
        [&] {
            const QStringList ids = x.visibleWindows(titlePattern);
            // The last id in the list is taken as the newest window.
            id = ids.isEmpty() ? QString() : ids.last();
            return !id.isEmpty();
        },
        ms);
    return id;
}

QString clientReport(ClientProcess* client, const XvfbDisplay* x)
{
    QString text = QStringLiteral("[client: %1]\n").arg(client ? client->howItEnded() : QStringLiteral("none"));
    if (x)
        text += x->error() + QLatin1Char('\n');
    if (client)
        text +=
            (client->sanitizerReport().isEmpty() ? client->log().right(2500) : client->sanitizerReport().left(4000)) +
            QLatin1Char('\n');
    return text;
}

QString acceptChatFromIrssi(XvfbDisplay& x, IrssiPeer& irssi, const QString& nick)
{
    irssi.type(QStringLiteral("/dcc chat ") + nick);
    const QString window = x.waitForWindow(QStringLiteral("^DCC: ") + irssi.nick() + QStringLiteral(" on Test Net$"),
                                           TestSupport::WaitLimitMs);
    if (window.isEmpty())
        return QString();
    const bool connected = QTest::qWaitFor(
        [&] {
            if (irssi.screen().contains(QStringLiteral("DCC CHAT connection with ") + nick))
                return true;
            // Return goes to the focused question each round until irssi reports the connection;
            // the pause after it lets the box's quiet wait pass, so a press that comes too early
            // is simply repeated.
            x.key(QStringLiteral("Return"));
            QTest::qWait(ReadTheBoxMs);
            return false;
        },
        20000 + 4 * ReadTheBoxMs);
    if (!connected)
        return QString();
    irssi.type(QStringLiteral("/window goto =") + nick);
    return window;
}

void useHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
}

ClientProcess::ClientProcess() : env(QProcessEnvironment::systemEnvironment())
{
    // HOME is overridden after the copy of the system environment, so the client never sees the
    // user's real folders.
    setHome(homeDir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The client's debug output goes to stderr, where readLog collects it.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavo.debug=true"));
    // In a build with AddressSanitizer, its leak check at exit (of what Qt and
    // the system libraries keep till the end) would turn every clean quit
    // into exit code 23; bad accesses are still reported. A test run may set
    // its own options.
    if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Separate channels keep stdout out of logText, which holds only stderr.
    proc.setProcessChannelMode(QProcess::SeparateChannels);
}

void ClientProcess::shareHomeWith(const ClientProcess& other)
{
    setHome(other.home());
}

void ClientProcess::setHome(const QString& h)
{
    homePath = h;
    env.insert(QStringLiteral("HOME"), h);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(h).filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(h).filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(h).filePath(QStringLiteral(".cache")));
    const QString runtime = QDir(h).filePath(QStringLiteral("runtime"));
    // The XDG base directory spec requires the runtime folder to be private to its owner (0700).
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
}

ClientProcess::~ClientProcess()
{
    if (proc.state() != QProcess::NotRunning) {
        // A client still running is killed, not asked to quit, so a failed test never leaves it
        // behind.
        proc.kill();
        proc.waitForFinished(5000);
    }
}

QString ClientProcess::executable()
{
    return QDir(qEnvironmentVariable("KAVO_BUNDLE_DIR")).filePath(QStringLiteral("Contents/MacOS/KAVO IRC"));
}

QString ClientProcess::readyLine()
{
    return QStringLiteral("Start-up finished");
}

QString ClientProcess::settingsFile() const
{
    // Despite being const, this changes this process's environment, because SettingsFile()
    // resolves the path from it.
    useHome(home());
    return Preferences::SettingsFile();
}

void ClientProcess::writeSettings(const std::function<void()>& configure)
{
    useHome(home());
    // Defaults come first so values left in the Preferences globals by an earlier write or read in
    // this test process do not reach this file.
    Preferences::SetDefaults();
    Preferences::checkForUpdates = false;
    if (configure)
        configure();
    Preferences::SavePreferences();
}

void ClientProcess::readSettings()
{
    useHome(home());
    Preferences::LoadPreferences();
}

void ClientProcess::useDisplay(const QString& display)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
}

void ClientProcess::setEnv(const QString& name, const QString& value)
{
    env.insert(name, value);
}

void ClientProcess::setChildSetup(std::function<void()> setup)
{
    proc.setChildProcessModifier(std::move(setup));
}

bool ClientProcess::networkIsolationPossible()
{
    // unshare -rn succeeds only where unprivileged user and network namespaces are allowed; this
    // probe runs on every isolated launch.
    return QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) == 0;
}

bool ClientProcess::start(const QStringList& arguments, bool isolated, int ms)
{
    return launch(arguments, isolated) && waitForLog(readyLine(), ms);
}

bool ClientProcess::launch(const QStringList& arguments, bool isolated)
{
    proc.setProcessEnvironment(env);
    // Without namespace support the client runs with the normal network and no message.
    if (isolated && networkIsolationPossible())
        proc.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-rn"), executable()} + arguments);
    else
        proc.start(executable(), arguments);
    if (!proc.waitForStarted(TestSupport::WaitLimitMs)) {
        // The reason is written to the log, so callers that print log() on failure see it.
        logText += QStringLiteral("[could not start %1: %2]\n").arg(executable(), proc.errorString());
        return false;
    }
    return true;
}

bool ClientProcess::isRunning() const
{
    return proc.state() != QProcess::NotRunning;
}

void ClientProcess::readLog()
{
    logText += QString::fromUtf8(proc.readAllStandardError());
    // Draining stdout keeps the child from blocking on a full pipe.
    proc.readAllStandardOutput(); // not used, but never let it fill up
}

bool ClientProcess::waitForLog(const QString& text, int ms)
{
    QDeadlineTimer deadline(ms);
    // Reading once before the loop returns at once when the text came earlier.
    readLog();
    while (!logText.contains(text) && !deadline.hasExpired()) {
        // An ended client writes nothing more, so waiting on would only burn the deadline.
        if (proc.state() == QProcess::NotRunning)
            break;
        proc.waitForReadyRead(50);
        readLog();
    }
    return logText.contains(text);
}

bool ClientProcess::signalAndWait(int sig, int ms)
{
    // A client that has already ended counts as ended, and no signal is sent to a stale pid.
    if (proc.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(proc.processId()), sig);
    const bool finished = proc.waitForFinished(ms);
    // Whatever the client wrote while quitting is read into the log.
    readLog();
    return finished;
}

bool ClientProcess::quit(int ms)
{
    // A crash, a death by the signal itself or a nonzero exit code all make this false.
    return signalAndWait(SIGTERM, ms) && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

bool ClientProcess::waitForQuit(int ms)
{
    // A client that has already ended is not waited for; its exit status is still checked.
    const bool finished = proc.state() == QProcess::NotRunning || proc.waitForFinished(ms);
    readLog();
    return finished && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

QString ClientProcess::howItEnded() const
{
    if (proc.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    if (proc.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exit code %1").arg(proc.exitCode());
}

QString ClientProcess::sanitizerReport()
{
    readLog();
    const qsizetype at = logText.indexOf(QLatin1String("ERROR: AddressSanitizer"));
    if (at < 0)
        return QString();
    // From the start of the report's line ("==1234==ERROR: ...").
    const qsizetype line = logText.lastIndexOf(QLatin1Char('\n'), at);
    return logText.mid(line + 1);
}

} // namespace TestSupport
