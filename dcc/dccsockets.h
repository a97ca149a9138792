#pragma once

#include "irc/dcclinks.h"

#include <QString>
#include <functional>

class TCPSocket;

// The DCC sockets' maker and the rules they share.
namespace DCCSockets {

// The maker every server connection uses (IRCSocket::defaultDCCMaker).
DCCSocketMaker& maker();
// Installs maker() as the default of every connection made from now on.
void install();

// The address a DCC listener binds for an offer naming localAddress: loopback
// for a loopback offer (only this machine can take it), every IPv4 address
// otherwise (the offered address may be a router's, forwarded to us).
QString listenAddressFor(const QString& localAddress);

// A listener nobody connects to stops after ListenTimeoutMs: onTimeout runs
// then (the socket reports the end as a time-out, code 60).
void limitListening(TCPSocket* socket, std::function<void()> onTimeout);
constexpr int ListenTimeoutMs = 300 * 1000;
void setListenTimeoutForTesting(int ms); // 0 restores ListenTimeoutMs

// A file name offered by a peer, as one safe name inside the save folder: the
// last path component only, no control characters, no leading dot, never "."
// or "..", at most 255 bytes of UTF-8 (cut at a character boundary, keeping
// the extension where it fits); "file" when nothing is left.
QString safeFileName(const QString& offered);

// Whether an offer may be taken without asking the user ("Accept all"): its
// address must be a globally routable unicast IPv4 address and its port at
// least 1024. Loopback, private, carrier-grade NAT, link-local, documentation,
// benchmarking, reserved, multicast and broadcast addresses are asked about.
bool mayAutoAccept(const QString& address, int port);

} // namespace DCCSockets
