#include "support/testpki.h"

#include "support/peerprocess.h"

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
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        notes += args.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

} // namespace

TestPki::TestPki()
{
    const QString d = dir.path();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ok = openssl(QStringList{"req", "-x509"} + ec +
                     QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=KAVO Test CA",
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
                 d, notes);
    for (const char* name : {"good", "other"}) {
        const QString n = QString::fromLatin1(name);
        const QByteArray san = n == QLatin1String("good") ? "DNS:localhost, IP:127.0.0.1" : "DNS:other.example";
        const QByteArray ext = "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = ";
        dir.writeFile(n + QStringLiteral(".ext"), ext + san + "\n");
        ok = ok &&
             openssl(QStringList{"req"} + ec +
                         QStringList{"-keyout", n + ".key", "-out", n + ".csr", "-subj", "/CN=" + n + ".test"},
                     d, notes) &&
             openssl({"x509", "-req", "-in", n + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                      n + ".pem", "-days", "30", "-extfile", n + ".ext"},
                     d, notes);
    }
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
