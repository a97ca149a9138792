#pragma once

#include "support/tempdir.h"
#include "support/waitlimits.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A real irssi on loopback for DCC tests, run in a tmux server of its own.
//
// irssi gets a private home folder whose startup file turns on what the tests
// need: files and chats accepted without asking, files saved in
// downloadFolder(), every window logged, its own DCC address 127.0.0.1 and
// DCC ports from a range picked free at start. Commands are typed into it as a
// user would; what it shows is read back from the terminal, what it received
// from its logs. Every wait is bounded, irssi's life
// is bounded by coreutils' timeout, and the tmux server is stopped by its
// process id.
//
//   IrssiPeer irssi("irpeer");
//   QVERIFY2(irssi.start(server.plainPort()), qPrintable(irssi.output()));
//   irssi.type("/dcc send kavo /path/file");
class IrssiPeer
{
public:
    explicit IrssiPeer(QString nick);
    ~IrssiPeer();
    IrssiPeer(const IrssiPeer&) = delete;
    IrssiPeer& operator=(const IrssiPeer&) = delete;

    static bool available(); // irssi and tmux are installed

    // Starts irssi connecting to the IRC server at 127.0.0.1:ircPort.
    bool start(quint16 ircPort);
    void stop();

    QString nick() const { return who; }
    QString downloadFolder() const;
    // irssi's log of the window for target (a nick, a channel, "=nick" for a
    // direct chat) as it wrote it: what irssi made of the lines it received.
    // Empty while it has none.
    QByteArray log(const QString& target) const;
    // Waits (running the event loop) until that log holds bytes.
    bool waitForLog(const QString& target, const QByteArray& bytes, int timeoutMs = TestSupport::WaitLimitMs) const;
    // Types a line and Enter.
    void type(const QString& line);
    // The text on irssi's screen now.
    QString screen() const;
    // Waits (running the event loop) until the screen shows text.
    bool waitForScreen(const QString& text, int timeoutMs = TestSupport::WaitLimitMs) const;
    QString output() const; // failure notes and the last screen

private:
    bool tmux(const QStringList& args, QByteArray* out = nullptr) const;
    QString logFolder() const;

    QString who;
    QString socketName;
    qint64 serverPid = 0;
    TestSupport::TempDir home;
    QString notes;
};
