/*
 * Runs an ngircd IRC server on free loopback ports, using a configuration built from Options. The
 * TLS files (a CA, one server key, two server certificates that differ only in subjectAltName, and
 * DH parameters) are made once per process on first use and shared by all fixtures. start writes
 * the configuration through makeConfig and launches ngircd through the server member. When ngircd
 * reports that it could not bind a socket, start retries on freshly picked ports. notes gather the
 * fixture's own failures, and output puts them before the server's output.
 */
#include "support/ngircdfixture.h"

#include "support/freeport.h"
#include "support/waitlimits.h"

#include <QFile>
#include <QProcess>

namespace {

constexpr int ToolLimitMs = TestSupport::WaitLimitMs;

// Runs openssl with an argument list; appends its output to notes on failure.
bool openssl(const QStringList& args, const QString& workDir, QString& notes)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestSupport::findProgram(QStringLiteral("openssl")), args);
    // A run that times out, crashes or exits non-zero is a failure, and its merged output goes
    // into notes.
    if (!p.waitForFinished(ToolLimitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        notes += QStringLiteral("openssl %1 failed: %2\n")
                     .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// The test CA and the server's certificate, made once per test process.
struct TlsMaterial
{
    TestSupport::TempDir dir{true};
    bool ok = false;
    QString notes;

    TlsMaterial()
    {
        const QString d = dir.path();
        // writeFile's result is checked below for emptiness as the sign that the write failed.
        const QString ext =
            dir.writeFile(QStringLiteral("server.ext"), "basicConstraints = CA:FALSE\n"
                                                        "keyUsage = digitalSignature, keyEncipherment\n"
                                                        "extendedKeyUsage = serverAuth\n"
                                                        "subjectAltName = DNS:localhost, IP:127.0.0.1\n");
        // The same key under a certificate that names only "localhost", for
        // tests that must tell the name checked from the address connected to.
        const QString nameOnlyExt =
            dir.writeFile(QStringLiteral("server-name.ext"), "basicConstraints = CA:FALSE\n"
                                                             "keyUsage = digitalSignature, keyEncipherment\n"
                                                             "extendedKeyUsage = serverAuth\n"
                                                             "subjectAltName = DNS:localhost\n");
        // The && chain stops at the first failure. The order is required: the CA comes before any
        // signing, and the CSR before either certificate. Both certificates sign the same
        // server.csr, so they share server.key. -CAcreateserial creates the serial file that the
        // second signing reuses.
        ok = !ext.isEmpty() &&
             openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                      "3650", "-subj", "/CN=KAVO IRC Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                     d, notes) &&
             openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                      "/CN=localhost"},
                     d, notes) &&
             openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server.pem", "-days", "3650", "-extfile", "server.ext"},
                     d, notes) &&
             !nameOnlyExt.isEmpty() &&
             openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server-name.pem", "-days", "3650", "-extfile", "server-name.ext"},
                     d, notes) &&
             openssl({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out", "dh.pem"}, d,
                     notes);
        // ngircd started as root reads its key files as nobody.
        for (const char* f : {"server.key", "server.pem", "server-name.pem", "dh.pem", "ca.pem"})
            QFile::setPermissions(dir.filePath(QLatin1String(f)), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
};

// The function-local static is built on the first call only, so openssl runs once per process and
// only when a TLS fixture needs it; its folder lives until the process exits.
TlsMaterial& tlsMaterial()
{
    static TlsMaterial m;
    return m;
}

} // namespace

NgircdFixture::NgircdFixture() : NgircdFixture(Options{}) {}

NgircdFixture::NgircdFixture(Options options) : opts(std::move(options)) {}

NgircdFixture::~NgircdFixture()
{
    stop();
}

QList<QSslCertificate> NgircdFixture::caCertificates() const
{
    // A fixture without TLS gives no certificates and, below, an empty path.
    if (!opts.tls)
        return {};
    return QSslCertificate::fromPath(caCertificateFile());
}

QString NgircdFixture::caCertificateFile() const
{
    return opts.tls ? tlsMaterial().dir.filePath(QStringLiteral("ca.pem")) : QString();
}

QString NgircdFixture::output() const
{
    return notes + server.output();
}

bool NgircdFixture::makeConfig()
{
    // Ports are picked again on every call, so each retry in start() gets new ones; TLS needs a
    // second port.
    const QList<quint16> ports = TestSupport::freeLoopbackPorts(opts.tls ? 2 : 1);
    if (ports.isEmpty()) {
        notes += QStringLiteral("no free loopback port\n");
        return false;
    }
    plain = ports[0];
    tls = opts.tls ? ports[1] : 0;
    // conf.d is named by IncludeDir below, so ngircd reads any files placed in it.
    const QString includes = dir.makeFolder(QStringLiteral("conf.d"));

    QStringList c;
    c << "[Global]"
      << "Name = " + opts.serverName << "Info = KAVO IRC test server"
      << "Network = " + opts.network << "AdminInfo1 = KAVO IRC tests"
      << "AdminInfo2 = loopback"
      << "AdminEMail = tests@kavo.invalid"
      << (TestSupport::ipv6LoopbackUsable() ? "Listen = 127.0.0.1,::1" : "Listen = 127.0.0.1")
      << QStringLiteral("Ports = %1").arg(plain);
    if (opts.motd)
        c << "MotdPhrase = " + opts.motdPhrase;
    else
        c << "MotdFile = " + dir.filePath(QStringLiteral("no-motd")); // absent on purpose: 422
    // Caller-supplied lines end their section, after the defaults.
    c << opts.extraGlobal;
    c << ""
      << "[Limits]"
      << "MaxListSize = 0"
      << "MaxJoins = 0"
      << "MaxConnectionsIP = 0"
      << "MaxPenaltyTime = 0"
      << "MaxNickLength = 30" << opts.extraLimits;
    c << ""
      << "[Options]"
      << "DNS = no"
      << "Ident = no"
      << "PAM = no"
      << "IncludeDir = " + includes << opts.extraOptions;
    if (opts.tls) {
        TlsMaterial& m = tlsMaterial();
        // When the TLS files could not be made, their notes are copied into this fixture's notes
        // each time.
        if (!m.ok) {
            notes += m.notes;
            return false;
        }
        c << ""
          << "[SSL]"
          << "CertFile = " +
                 m.dir.filePath(opts.tlsNameOnly ? QStringLiteral("server-name.pem") : QStringLiteral("server.pem"))
          << "KeyFile = " + m.dir.filePath(QStringLiteral("server.key"))
          << "DHFile = " + m.dir.filePath(QStringLiteral("dh.pem")) << QStringLiteral("Ports = %1").arg(tls);
    }
    // Each channel becomes its own [Channel] section; empty topic, modes or key lines are left
    // out.
    for (const Channel& ch : opts.channels) {
        c << ""
          << "[Channel]"
          << "Name = " + ch.name;
        if (!ch.topic.isEmpty())
            c << "Topic = " + ch.topic;
        if (!ch.modes.isEmpty())
            c << "Modes = " + ch.modes;
        if (!ch.key.isEmpty())
            c << "Key = " + ch.key;
    }
    for (const auto& [name, password] : opts.operators) {
        c << ""
          << "[Operator]"
          << "Name = " + name << "Password = " + password;
    }
    // Kept in config so a test can inspect what ngircd was given.
    config = c.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (dir.writeFile(QStringLiteral("ngircd.conf"), config.toUtf8()).isEmpty()) {
        notes += QStringLiteral("cannot write the config\n");
        return false;
    }
    return true;
}

bool NgircdFixture::start()
{
    // Stopping first makes start() restart a running server.
    stop();
    const QString exe = TestSupport::findProgram(QStringLiteral("ngircd"));
    if (exe.isEmpty()) {
        notes += QStringLiteral("ngircd not found\n");
        return false;
    }
    // The ports are free when picked, but another test may take one of them on
    // one of the loopbacks before ngircd binds it. ngircd then listens on the
    // addresses it could bind and says so; the probe that it is up may even
    // reach the other program. Such a start is tried again on other ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Every attempt rewrites ngircd.conf with new ports before launching.
        if (!dir.isValid() || !makeConfig())
            return false;
        // -n keeps ngircd in the foreground so the process can be tracked; -f names the
        // configuration file.
        const QStringList args{QStringLiteral("-n"), QStringLiteral("-f"), dir.filePath(QStringLiteral("ngircd.conf"))};
        QList<quint16> ports{plain};
        if (tls)
            ports << tls;
        if (!server.start(exe, args, dir.path(), ports))
            return false;
        // A launch succeeds unless ngircd's output reports a bind failure.
        if (!server.output().contains(QLatin1String("Can't bind socket")))
            return true;
        notes += QStringLiteral("ngircd could not bind every port; trying others\n");
        // The partly bound server is stopped before the next attempt.
        server.stop();
    }
    // Reached only after five launches that each reported a bind failure.
    return false;
}

void NgircdFixture::stop()
{
    server.stop();
}

bool NgircdFixture::isRunning() const
{
    return server.isRunning();
}
