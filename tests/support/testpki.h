#pragma once

#include "support/tempdir.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace TestSupport {

// A test CA made with openssl and two server certificates signed by it:
// "good" names 127.0.0.1 and localhost, "other" names only a host that is not
// this one. Clients trust the CA through TCPSocket::setExtraCaCertificates(ca()).
struct TestPki
{
    TempDir dir;
    QString notes; // openssl's output when making the files failed
    bool ok = false;

    TestPki();
    QByteArray read(const QString& name) const;
    QList<QSslCertificate> ca() const;
    // What a TLS server presenting the named certificate needs.
    QSslConfiguration serverConfig(const QString& certName) const;
};

} // namespace TestSupport
