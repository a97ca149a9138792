#include "support/peerprocess.h"

#include "support/waitlimits.h"

#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace TestSupport {

namespace {

// Generous: a machine whose cores are all busy can take many seconds to start
// a program.
constexpr int StartLimitMs = TestSupport::WaitLimitMs;
constexpr int LaunchLimitMs = TestSupport::WaitLimitMs;
constexpr int TerminateLimitMs = 5000;
constexpr int KillLimitMs = 2000;
// No test process lives this long (the longest limit CTest gives a test is
// 1800 s, tests/CMakeLists.txt); a peer left by a crashed test ends by itself then.
constexpr int PeerLifeSeconds = 1900;

bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = probe.waitForConnected(250);
    probe.abort();
    return ok;
}

} // namespace

QString findProgram(const QString& name)
{
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    return p;
}

PeerProcess::PeerProcess(QString label) : label(std::move(label)) {}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString& program, const QStringList& args, const QString& folder,
                        const QList<quint16>& ports)
{
    stop();
    proc = std::make_unique<QProcess>();
    proc->setProcessChannelMode(QProcess::MergedChannels);
    proc->setWorkingDirectory(folder);
    // A test that crashes must not leave its peer running. ngircd and Dante
    // started as root change to nobody, which clears a parent-death signal, so
    // the signal goes to coreutils' timeout (which stays ours and relays it),
    // and timeout bounds the peer's life as well.
    QStringList fullArgs = args;
    const QString timeoutTool = findProgram(QStringLiteral("timeout"));
    if (!timeoutTool.isEmpty()) {
        fullArgs =
            QStringList{QStringLiteral("-k"), QStringLiteral("5"), QString::number(PeerLifeSeconds), program} + args;
#ifdef Q_OS_LINUX
        proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    proc->start(timeoutTool.isEmpty() ? program : timeoutTool, fullArgs);
    if (!proc->waitForStarted(LaunchLimitMs)) {
        notes += QStringLiteral("%1 did not start: %2\n").arg(label, proc->errorString());
        proc.reset();
        return false;
    }
    const bool up = QTest::qWaitFor(
        [&] {
            if (proc->state() != QProcess::Running)
                return true;
            for (quint16 port : ports)
                if (!accepts(port))
                    return false;
            return true;
        },
        StartLimitMs);
    if (!up || proc->state() != QProcess::Running) {
        QStringList shown;
        for (quint16 port : ports)
            shown << QString::number(port);
        notes += QStringLiteral("%1 did not come up on %2 %3\n")
                     .arg(label, ports.size() == 1 ? QStringLiteral("port") : QStringLiteral("ports"),
                          shown.join(QLatin1Char('/')));
        stop();
        return false;
    }
    return true;
}

void PeerProcess::stop()
{
    if (!proc)
        return;
    if (proc->state() != QProcess::NotRunning) {
        // SIGTERM through timeout; the peers end their own children on it
        // (Dante's main process does).
        proc->terminate();
        if (!proc->waitForFinished(TerminateLimitMs)) {
            proc->kill();
            proc->waitForFinished(KillLimitMs);
        }
    }
    log += proc->readAll();
    proc.reset();
}

bool PeerProcess::isRunning() const
{
    return proc && proc->state() == QProcess::Running;
}

QString PeerProcess::output() const
{
    if (proc)
        log += proc->readAll();
    return notes + QString::fromLocal8Bit(log);
}

void PeerProcess::dropOutput()
{
    if (proc)
        proc->readAll();
    log = QByteArray();
}

} // namespace TestSupport
