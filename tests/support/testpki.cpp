#include "support/testpki.h"

#include "support/peerprocess.h"
#include "support/waitlimits.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>

namespace TestSupport {
namespace {

// Runs openssl with an argument list in dir; false (with its output in notes)
// when it fails.
bool openssl(const QStringList& args, const QString& dir, QString& notes)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(findProgram(QStringLiteral("openssl")), args);
    if (!p.waitForFinished(TestSupport::WaitLimitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        notes += args.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// openssl req's options for a fresh key on the P-256 curve, kept unencrypted.
QStringList newEcKey()
{
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
}

} // namespace

TestPki::TestPki()
{
    const QString d = dir.path();
    ok = openssl(QStringList{"req", "-x509"} + newEcKey() +
                     QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=KAVO Test CA",
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
                 d, notes);
    ok = ok && addServer(QStringLiteral("good"), "DNS:localhost, IP:127.0.0.1") &&
         addServer(QStringLiteral("other"), "DNS:other.example");
}

bool TestPki::addServer(const QString& certName, const QByteArray& subjectAltName)
{
    const QString d = dir.path();
    const QString& n = certName;
    const QByteArray ext = "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = ";
    dir.writeFile(n + QStringLiteral(".ext"), ext + subjectAltName + "\n");
    return openssl(QStringList{"req"} + newEcKey() +
                       QStringList{"-keyout", n + ".key", "-out", n + ".csr", "-subj", "/CN=" + n + ".test"},
                   d, notes) &&
           openssl({"x509", "-req", "-in", n + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    n + ".pem", "-days", "30", "-extfile", n + ".ext"},
                   d, notes);
}

QByteArray TestPki::read(const QString& name) const
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QSslCertificate> TestPki::ca() const
{
    return QSslCertificate::fromData(read(QStringLiteral("ca.pem")));
}

QSslConfiguration TestPki::serverConfig(const QString& certName) const
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(read(certName + QStringLiteral(".pem"))));
    conf.setPrivateKey(QSslKey(read(certName + QStringLiteral(".key")), QSsl::Ec));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
    return conf;
}

} // namespace TestSupport
