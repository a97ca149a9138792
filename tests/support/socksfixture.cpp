#include "support/socksfixture.h"

#include "support/freeport.h"

#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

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
    return notes + proxy.output();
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
        exe = TestSupport::findProgram(QStringLiteral("microsocks"));
        args << "-i"
             << "127.0.0.1"
             << "-p" << QString::number(listenPort);
        if (!opts.user.isEmpty())
            args << "-u" << opts.user << "-P" << opts.password;
    } else {
        exe = TestSupport::findProgram(QStringLiteral("danted"));
        if (!writeDanteConfig())
            return false;
        args << "-f" << dir.filePath(QStringLiteral("danted.conf")) << "-N"
             << "1";
    }
    if (exe.isEmpty()) {
        notes += QStringLiteral("proxy program not found\n");
        return false;
    }
    return proxy.start(exe, args, dir.path(), {listenPort});
}

void SocksFixture::stop()
{
    proxy.stop();
}

bool SocksFixture::isRunning() const
{
    return proxy.isRunning();
}
