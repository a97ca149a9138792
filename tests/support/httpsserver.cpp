/*
 * Builds a throwaway certificate authority with openssl and serves a fixed HTTPS reply on loopback
 * under one of its certificates. TestPki runs every openssl step in its own temporary folder while
 * it is being constructed, and records the outcome in ok and any failure text in notes. read and
 * ca load files back from that folder. HttpsServer takes the certificate and key of one named leaf
 * from a TestPki and answers each complete request header with the same 200 reply, then closes.
 * start must succeed before url carries a real port.
 */
#include "support/httpsserver.h"

#include "support/peerprocess.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

namespace TestSupport {

namespace {
// Runs openssl with an argument list in dir; false (with its output in notes)
// when it fails.
bool openssl(const QStringList& args, const QString& dir, QString& notes)
{
    // Merged channels put stderr into readAll too, so notes hold openssl's error text.
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestSupport::findProgram(QStringLiteral("openssl")), args);
    // A run that times out after 60 seconds, crashes or exits non-zero all count as failure.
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
    // Shared by the CA and the leaf requests: a new P-256 key, written without a passphrase
    // (-nodes) so the server can load it as is.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ok = openssl(QStringList{"req", "-x509"} + ec +
                     QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                                 "/CN=KAVO Update Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
                 d, notes);
    // Both leaves are signed by the ca.key and ca.pem made above, so the CA request must run
    // first.
    for (const char* name : {"good", "other"}) {
        const QString n = QString::fromLatin1(name);
        const QByteArray san = n == QLatin1String("good") ? "DNS:localhost, IP:127.0.0.1" : "DNS:other.example";
        const QByteArray ext = "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = ";
        dir.writeFile(n + QStringLiteral(".ext"), ext + san + "\n");
        // ok && short-circuits, so once a step fails no later openssl runs and notes keep the
        // first failure; the .ext files are still written.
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
    // A missing or unreadable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QList<QSslCertificate> TestPki::ca() const
{
    return QSslCertificate::fromData(read(QStringLiteral("ca.pem")));
}

HttpsServer::HttpsServer(const TestPki& pki, const QString& certName, const QByteArray& body)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(pki.read(certName + QStringLiteral(".pem"))));
    // QSsl::Ec matches the EC keys that TestPki generates.
    conf.setPrivateKey(QSslKey(pki.read(certName + QStringLiteral(".key")), QSsl::Ec));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
    server.setSslConfiguration(conf);
    // Drains every pending connection in one go, because one signal may stand for several queued
    // sockets.
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this, body] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            // Each socket is freed after it disconnects, whether the server or the client closed
            // it.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s, body] {
                // silent is read on every read, so a test may switch it after start().
                if (silent)
                    return;
                // peek leaves the bytes buffered, so a header that arrives in pieces collects
                // across readyRead calls until the blank line ends it.
                if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                    return;
                s->readAll();
                // Content-Length comes from body.size(), so a body of "abc" sends "Content-Length:
                // 3"; HTTP/1.0 with Connection: close tells the client not to reuse the
                // connection.
                s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // disconnectFromHost sends the queued reply before it closes.
                s->disconnectFromHost();
            });
        }
    });
}
bool HttpsServer::start()
{
    // Port 0 lets the system choose a free port; url() reads it back.
    return server.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsServer::url() const
{
    // Uses the address rather than a name, so the IP entry in the "good" certificate is what gets
    // checked.
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
}

} // namespace TestSupport
