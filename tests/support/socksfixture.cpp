#include "support/socksfixture.h"

#include "support/freeport.h"

#include <QHostAddress>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int StartLimitMs = 15000;
// No test process lives this long (CTest stops them at 300 s); a proxy left by
// a crashed test ends by itself then.
constexpr int ProxyLifeSeconds = 900;

QString findTool(const QString& name)
{
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    return p;
}

bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = probe.waitForConnected(250);
    probe.abort();
    return ok;
}

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

SocksFixture::SocksFixture() : SocksFixture(Options{}) {}

SocksFixture::SocksFixture(Options options) : opts(std::move(options)) {}

SocksFixture::~SocksFixture()
{
    stop();
}

QString SocksFixture::output() const
{
    if (proc)
        log += proc->readAll();
    return notes + QString::fromLocal8Bit(log);
}

bool SocksFixture::writeDanteConfig()
{
    QStringList c;
    c << "logoutput: stderr" << QStringLiteral("internal: 127.0.0.1 port = %1").arg(listenPort) << "external: 127.0.0.1"
      << "socksmethod: none"
      << "clientmethod: none";
    // Only root may name the users to switch between.
    if (runningAsRoot())
        c << "user.privileged: root"
          << "user.unprivileged: nobody";
    // The packaged example blocks loopback destinations; these tests need nothing else.
    c << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }"
      << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 protocol: tcp }";
    if (dir.writeFile(QStringLiteral("danted.conf"), (c.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8())
            .isEmpty()) {
        notes += QStringLiteral("cannot write the dante config\n");
        return false;
    }
    return true;
}

bool SocksFixture::start()
{
    stop();
    listenPort = TestSupport::freeLoopbackPort();
    if (!dir.isValid() || listenPort == 0) {
        notes += QStringLiteral("no folder or no free loopback port\n");
        return false;
    }
    QString exe;
    QStringList args;
    if (opts.kind == Kind::Microsocks) {
        exe = findTool(QStringLiteral("microsocks"));
        args << "-i"
             << "127.0.0.1"
             << "-p" << QString::number(listenPort);
        if (!opts.user.isEmpty())
            args << "-u" << opts.user << "-P" << opts.password;
    } else {
        exe = findTool(QStringLiteral("danted"));
        if (!writeDanteConfig())
            return false;
        args << "-f" << dir.filePath(QStringLiteral("danted.conf")) << "-N"
             << "1";
    }
    if (exe.isEmpty()) {
        notes += QStringLiteral("proxy program not found\n");
        return false;
    }

    proc = std::make_unique<QProcess>();
    proc->setProcessChannelMode(QProcess::MergedChannels);
    proc->setWorkingDirectory(dir.path());
    // A test that crashes must not leave its proxy running. Dante changes its
    // user, which clears a parent-death signal, so the signal goes to coreutils'
    // timeout (which stays ours and relays it), and timeout bounds the proxy's
    // life as well.
    const QString timeoutTool = findTool(QStringLiteral("timeout"));
    if (!timeoutTool.isEmpty()) {
        args = QStringList{QStringLiteral("-k"), QStringLiteral("5"), QString::number(ProxyLifeSeconds), exe} + args;
#ifdef Q_OS_LINUX
        proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    proc->start(timeoutTool.isEmpty() ? exe : timeoutTool, args);
    if (!proc->waitForStarted(5000)) {
        notes += QStringLiteral("the proxy did not start: %1\n").arg(proc->errorString());
        proc.reset();
        return false;
    }
    const bool up = QTest::qWaitFor(
        [&] {
            if (proc->state() != QProcess::Running)
                return true;
            return accepts(listenPort);
        },
        StartLimitMs);
    if (!up || proc->state() != QProcess::Running) {
        notes += QStringLiteral("the proxy did not come up on port %1\n").arg(listenPort);
        output();
        stop();
        return false;
    }
    return true;
}

void SocksFixture::stop()
{
    if (!proc)
        return;
    if (proc->state() != QProcess::NotRunning) {
        // Dante's main process ends its children itself on SIGTERM.
        proc->terminate();
        if (!proc->waitForFinished(5000)) {
            proc->kill();
            proc->waitForFinished(2000);
        }
    }
    log += proc->readAll();
    proc.reset();
}

bool SocksFixture::isRunning() const
{
    return proc && proc->state() == QProcess::Running;
}
