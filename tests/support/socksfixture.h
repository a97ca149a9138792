#pragma once

#include "support/peerprocess.h"
#include "support/tempdir.h"

#include <QString>

// A real SOCKS proxy on 127.0.0.1 for tests, on a port picked free at start.
//
//  - Microsocks: SOCKS 5 only; with a user name set it demands RFC 1929 user
//    name and password and refuses clients without them.
//  - Dante: SOCKS 4 and SOCKS 5 without authentication, allowed to reach
//    loopback destinations only (its config goes into a private folder, and
//    when run as root it drops to nobody for the client-facing work).
//
//   SocksFixture proxy({.kind = SocksFixture::Kind::Dante});
//   QVERIFY2(proxy.start(), qPrintable(proxy.output()));
//   sock.Address = "127.0.0.1"; sock.Port = proxy.port();
//
// The proxy is stopped (by its process id) by stop() or the destructor; every
// wait is bounded.
class SocksFixture
{
public:
    enum class Kind
    {
        Microsocks,
        Dante,
    };
    struct Options
    {
        Kind kind = Kind::Microsocks;
        QString user; // Microsocks: demand these credentials when not empty
        QString password;
    };

    SocksFixture();
    explicit SocksFixture(Options options);
    ~SocksFixture();
    SocksFixture(const SocksFixture&) = delete;
    SocksFixture& operator=(const SocksFixture&) = delete;

    // Starts the proxy and waits (bounded) until its port accepts connections.
    // False on failure: see output().
    bool start();
    void stop();
    bool isRunning() const;

    quint16 port() const { return listenPort; }
    // What the proxy printed, plus the fixture's own failure notes.
    QString output() const;

private:
    bool writeDanteConfig();

    Options opts;
    TestSupport::TempDir dir{true};
    TestSupport::PeerProcess proxy{QStringLiteral("the proxy")};
    quint16 listenPort = 0;
    QString notes;
};
