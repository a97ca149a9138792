#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace TestSupport {

// The full path of a program on PATH or in the sbin folders (daemons such as
// ngircd and danted live there); empty when it is not installed.
QString findProgram(const QString& name);

// One peer program (a server or proxy) that a test fixture runs on loopback.
//
// The program runs under coreutils' timeout, which gets a parent-death signal,
// so a test that crashes leaves nothing running and every peer's life is
// bounded. Every wait is bounded; the program is stopped by its process id.
class PeerProcess
{
public:
    // label names the program in failure notes ("ngircd", "the proxy").
    explicit PeerProcess(QString label);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Stops any earlier run, starts program with args in folder and waits until
    // every one of ports accepts connections on 127.0.0.1. False on failure
    // (the program is stopped then): see output().
    bool start(const QString& program, const QStringList& args, const QString& folder, const QList<quint16>& ports);
    // Terminates the program, and kills it when it does not end in time.
    void stop();
    bool isRunning() const;

    // Failure notes, then everything the program printed (stdout and stderr)
    // over all its runs.
    QString output() const;
    // Forgets what the program printed so far (a test that weighs its own
    // process's memory keeps no growing log).
    void dropOutput();

private:
    QString label;
    std::unique_ptr<QProcess> proc;
    QString notes;
    mutable QByteArray log;
};

} // namespace TestSupport
