#pragma once

#include "platform/unasked.h"
#include "support/tempdir.h"
#include "support/waitlimits.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IRCNetwork;
class IrssiPeer;
class NgircdFixture;

namespace TestSupport {

// A saved network named "Test Net" that the client connects to at start: the
// test server on loopback, with an identity of its own (nick and real name),
// joining channels (the stored form: one a line).
std::shared_ptr<IRCNetwork> autoConnectNetwork(quint16 port, const QString& nick, const QString& realName,
                                               const QString& channels = QString());

// The real client executable run as a child process with a home folder of its
// own, for the tests that check the program as a user runs it.
//
//   ClientProcess client;
//   client.writeSettings([&] { Preferences::Networks = {...}; });
//   QVERIFY2(client.start(), qPrintable(client.log()));
//   ... talk to it through ngircd and bots ...
//   QVERIFY(client.quit());           // SIGTERM: the orderly quit
//   client.readSettings();             // what it saved, in Preferences
//
// It runs headless (offscreen) with its debug log on stderr, under a fresh
// HOME, XDG folders and a 0700 runtime folder; useDisplay() runs it on an X
// display (Xvfb) instead. Every wait is bounded; the destructor kills a
// client still running.
class ClientProcess
{
public:
    ClientProcess();
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The package's executable, from the build tree.
    static QString executable();

    QString home() const { return homePath; }
    // Runs the client on the home folder of other (set before start()), as
    // two starts of one user do.
    void shareHomeWith(const ClientProcess& other);
    // The client's settings file inside its home.
    QString settingsFile() const;

    // Writes the client's settings file with the real writer: the defaults
    // (with the update check at start off), then whatever configure sets on
    // the Preferences globals. This points the test process's own HOME and
    // XDG folders at the client's home, so Preferences calls in the test see
    // the same file afterwards.
    void writeSettings(const std::function<void()>& configure = {});
    // Loads the client's settings file into the Preferences globals.
    void readSettings();

    // Runs the client on X display (":99") instead of offscreen.
    void useDisplay(const QString& display);
    // Extra environment for the client (set before start()).
    void setEnv(const QString& name, const QString& value);
    // Runs in the child between fork and exec, before the client starts (set
    // before start()): a test run as root gives up root there, or sets up
    // what the client is to see. Only async-signal-safe calls; on a failure
    // it ends the child with _exit.
    void setChildSetup(std::function<void()> setup);

    // Starts the client and waits (bounded) until its start-up has finished.
    // isolated: in a network namespace of its own (no outside network), when
    // the machine allows it.
    bool start(const QStringList& arguments = {}, bool isolated = false, int ms = TestSupport::WaitLimitMs);
    // Starts the client without waiting for its start-up: for a start that
    // stops at a box. False when it could not be run.
    bool launch(const QStringList& arguments = {}, bool isolated = false);
    // Whether start() can give the client a network of its own here.
    static bool networkIsolationPossible();
    bool isRunning() const;

    // Waits (bounded) until the client's log holds text; the log is read as it
    // comes. False when it never came or the client ended first.
    bool waitForLog(const QString& text, int ms = TestSupport::WaitLimitMs);
    // What it wrote on stderr, as read by the waits (and sanitizerReport()).
    QString log() const { return logText; }

    // Sends sig and waits (bounded) for the client to end.
    bool signalAndWait(int sig, int ms = TestSupport::WaitLimitMs);
    // The orderly quit (SIGTERM); true when the client ended with exit code 0.
    bool quit(int ms = TestSupport::WaitLimitMs);
    // Waits (bounded) for the client to end by itself (after File > Quit);
    // true when it ended with exit code 0.
    bool waitForQuit(int ms = TestSupport::WaitLimitMs);
    // How the client ended, for failure messages ("still running", "exit
    // code 0", "crashed"...).
    QString howItEnded() const;
    // The AddressSanitizer report in the client's log (from its first line on),
    // empty when there is none; reads what the client wrote up to now. A
    // client built with -fsanitize=address writes it on stderr where it finds
    // a bad access (and ends).
    QString sanitizerReport();

    QProcess& process() { return proc; }
    qint64 pid() const { return proc.processId(); }

    // The log line the client writes once its start-up has finished.
    static QString readyLine();

private:
    void readLog();
    void setHome(const QString& h);

    TempDir homeDir;
    QString homePath;
    QProcessEnvironment env;
    QProcess proc;
    QString logText;
};

class IrcBot;

// Starts client on the X display with "Test Net" (the server's port) joining
// channel as nick, brought to the front on joining, and waits (bounded) until
// its start-up has finished. False on failure: the reason is in its log.
bool startClientJoining(ClientProcess& client, const QString& display, quint16 port, const QString& nick,
                        const QString& realName, const QString& channel);
// The same, and waits (bounded) until bot, a member of channel on a real
// server, sees it join. False on failure: the reason is in the client's log or
// the bot's transcript.
bool startClientInChannel(ClientProcess& client, const QString& display, quint16 port, const QString& nick,
                          const QString& realName, const QString& channel, IrcBot& bot);

class XvfbDisplay;

// The stage of a test of the real client in a channel: a private X display
// with a window manager, ngircd, a bot that is in the channel first (so its
// operator), and the client joined to it, with the channel's window found.
//
//   class TestX : public QObject, private ClientInChannel { ...
//   void initTestCase() {
//       if (!XvfbDisplay::available()) QSKIP(...);
//       QVERIFY2(startStage(QStringLiteral("bob"), kNick, QStringLiteral("Kavo X"), kChannel),
//                qPrintable(stageFailure()));
//   }
//   void cleanupTestCase() { QVERIFY2(stopStage(), qPrintable(stageFailure())); }
class ClientInChannel
{
public:
    std::unique_ptr<XvfbDisplay> x;
    std::unique_ptr<NgircdFixture> irc;
    std::unique_ptr<IrcBot> bot;
    std::unique_ptr<ClientProcess> client;
    QString channelWindow; // X window id

    ClientInChannel();
    ~ClientInChannel();
    ClientInChannel(const ClientInChannel&) = delete;
    ClientInChannel& operator=(const ClientInChannel&) = delete;

    // Starts each in turn, every step waited for (bounded); false at the first
    // step that failed, with the reason in stageFailure().
    bool startStage(const QString& botNick, const QString& nick, const QString& realName, const QString& channel);
    // The orderly quit of a client still running (false when it did not end
    // well, its log in stageFailure()), then the bot leaves.
    bool stopStage();
    QString stageFailure() const { return failure; }

private:
    QString failure;
};

// Waits (bounded, running the event loop) until ready() holds; false when the
// time ran out or client ended first.
bool waitWhileRunning(const ClientProcess& client, const std::function<bool()>& ready,
                      int ms = TestSupport::WaitLimitMs);
// The newest visible window whose title matches, waited for while client runs;
// empty when none came.
QString newestWindow(XvfbDisplay& x, const ClientProcess& client, const QString& titlePattern,
                     int ms = TestSupport::WaitLimitMs);
// For failure messages: how client ended, the display's errors, and a
// sanitizer's report from its start (where the bad access is), else the end of
// the client's log. Either may be null.
QString clientReport(ClientProcess* client, const XvfbDisplay* x);

// How long a user reads a box the client raised unasked before answering it:
// past the quiet wait such a box keeps after the last key. A key pressed
// sooner starts that wait again.
constexpr int ReadTheBoxMs = int(Unasked::QuietMicroseconds / 1000) + 1000;

// irssi offers the client, running as nick on "Test Net", a direct chat, and
// the user accepts it (Return takes "Accept" on the question in front); waits
// (bounded) until irssi has the connection, and shows the chat in irssi. The
// id of the client's chat window; empty on failure.
QString acceptChatFromIrssi(XvfbDisplay& x, IrssiPeer& irssi, const QString& nick);

// Points this process's HOME and XDG folders at home.
void useHome(const QString& home);

} // namespace TestSupport
