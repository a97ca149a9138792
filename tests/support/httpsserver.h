#pragma once

#include "support/tempdir.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QUrl>

namespace TestSupport {

// A test CA and two server certificates signed by it, made with openssl:
// "good" names 127.0.0.1 and localhost, "other" names only a host that is not
// this one. Clients trust ca() through TCPSocket::setExtraCaCertificates.
struct TestPki
{
    TestSupport::TempDir dir;
    QString notes;
    bool ok = false;

    TestPki();
    QByteArray read(const QString& name) const;
    QList<QSslCertificate> ca() const;
};

// An HTTPS server on 127.0.0.1 that answers every request with one document
// (status 200), or, when silent, accepts and never answers.
class HttpsServer : public QObject
{
public:
    HttpsServer(const TestPki& pki, const QString& certName, const QByteArray& body);
    bool start();
    QUrl url() const;
    bool silent = false;

private:
    QSslServer server;
};

} // namespace TestSupport
