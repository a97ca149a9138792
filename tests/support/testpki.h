#pragma once

#include "support/tempdir.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace TestSupport {

// A test CA made with openssl (ca.pem) and two server certificates signed by it:
// "good" names 127.0.0.1 and localhost, "other" names only a host that is not
// this one. Clients trust the CA through TCPSocket::setExtraCaCertificates(ca()).
struct TestPki
{
    TempDir dir;
    QString notes; // openssl's output when making the files failed
    bool ok = false;

    TestPki();
    // One more server certificate signed by the CA, for the names of
    // subjectAltName ("DNS:host, IP:address"): an update server's, say, met in
    // a network of the test's own.
    bool addServer(const QString& certName, const QByteArray& subjectAltName);
    QByteArray read(const QString& name) const;
    QString path(const QString& name) const { return dir.filePath(name); }
    QList<QSslCertificate> ca() const;
    // What a TLS server presenting the named certificate needs.
    QSslConfiguration serverConfig(const QString& certName) const;
};

} // namespace TestSupport
