#pragma once

#include "support/peerprocess.h"
#include "support/tempdir.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <utility>

// A real ngircd on 127.0.0.1 (and ::1 where the machine has it, so that the name
// "localhost" reaches it however a proxy resolves it) for tests, on ports picked
// free at start.
//
// The config goes into a private temporary folder: loopback only, no DNS, ident
// or PAM, an empty include folder (nothing from /etc/ngircd), and the limits
// that would otherwise slow or cut off tests lifted (LIST size, joins,
// connections per address, flood penalties, 30-character nicks). With tls on,
// a test CA and a server certificate for "localhost" and 127.0.0.1 signed by it
// are made with openssl (once per test process) and a TLS port is opened too;
// clients trust the CA through caCertificates(), never by switching
// verification off.
//
//   NgircdFixture irc({.tls = true});
//   QVERIFY2(irc.start(), qPrintable(irc.output()));
//   TCPSocket::setExtraCaCertificates(irc.caCertificates());
//
// The server is stopped (by its process id) by stop() or the destructor.
class NgircdFixture
{
public:
    struct Channel
    {
        QString name;  // "#room"
        QString topic; // empty: none
        QString modes; // e.g. "tn"; empty: ngircd's default
        QString key;   // empty: none
    };
    struct Options
    {
        bool tls = false;
        // The server certificate names "localhost" only (not 127.0.0.1), so a
        // client must verify against the name, whatever address it reached.
        bool tlsNameOnly = false;
        bool motd = true; // false: no MOTD at all, so the server answers 422
        QString motdPhrase = QStringLiteral("Welcome to the KAVO test server");
        QString serverName = QStringLiteral("irc.kavo.test");
        QString network = QStringLiteral("KavoTest");
        QList<Channel> channels; // predefined (persistent) channels
        // IRC operators ([Operator] blocks): a user who sends "OPER name
        // password" may then KILL others.
        QList<std::pair<QString, QString>> operators; // name, password
        // Raw "Key = value" lines added to the section of the same name.
        QStringList extraGlobal;
        QStringList extraOptions;
        QStringList extraLimits;
    };

    NgircdFixture();
    explicit NgircdFixture(Options options);
    ~NgircdFixture();
    NgircdFixture(const NgircdFixture&) = delete;
    NgircdFixture& operator=(const NgircdFixture&) = delete;

    // Writes the config, starts ngircd and waits (bounded) until every port
    // accepts connections. False on failure: see output().
    bool start();
    void stop();
    bool isRunning() const;

    quint16 plainPort() const { return plain; }
    quint16 tlsPort() const { return tls; } // 0 without tls
    QString serverName() const { return opts.serverName; }

    // The test CA (empty without tls), and its PEM file.
    QList<QSslCertificate> caCertificates() const;
    QString caCertificateFile() const;

    QString folder() const { return dir.path(); }
    QString configText() const { return config; }
    // What ngircd printed, plus the fixture's own failure notes.
    QString output() const;
    // Forgets what ngircd printed so far, keeping the failure notes.
    void dropOutput() { server.dropOutput(); }

private:
    bool makeConfig();

    Options opts;
    TestSupport::TempDir dir{true};
    TestSupport::PeerProcess server{QStringLiteral("ngircd")};
    quint16 plain = 0;
    quint16 tls = 0;
    QString config;
    QString notes;
};
