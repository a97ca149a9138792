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

// Our active offers listen on a port picked at random from OfferFirstPort to
// OfferLastPort. When it is taken, OfferPortRetries more ports of the range
// are tried, and then one the system picks, so an offer always names a port
// we listen on.
constexpr int OfferFirstPort = 40000;
constexpr int OfferLastPort = 49999;
constexpr int OfferPortRetries = 5;
int offerPort();
// Narrows the range (a test can then take every port of it); 0, 0 restores it.
void setOfferPortsForTesting(int first, int last);

// Makes socket listen for the peer of an offer naming localAddress, as
// DCCChatLink::listenFor describes. It binds loopback for a loopback offer
// (only this machine can take it), every IPv4 address otherwise (the offered
// address may be a router's, forwarded to us). A listener nobody connects to
// stops after ListenTimeoutMs: onTimeout runs then (the socket reports the end
// as a time-out, code 60). Answers 0, or the code of the failure.
int listenForPeer(TCPSocket& socket, const QString& localAddress, int port, std::function<void()> onTimeout);
constexpr int ListenTimeoutMs = 300 * 1000;
void setListenTimeoutForTesting(int ms); // 0 restores ListenTimeoutMs

// A file name offered by a peer, as one safe name inside the save folder: the
// last path component only, no control characters, no line breaks, no
// bidirectional controls or other invisible format characters (the joiners
// U+200C and U+200D, variation selectors and emoji tag sequences stay, as part
// of how the name is written), no leading dot, never "." or "..", at most 255
// bytes of UTF-8 (cut between whole characters as the reader sees them,
// keeping the extension where it fits); "file" when nothing is left. Each
// character is judged whole, inside the Basic Multilingual Plane or not.
// This is the name the offer is asked about and listed by, and saved as.
QString safeFileName(const QString& offered);

// Whether an offer may be taken without asking the user ("Accept all"): its
// address must be a globally routable unicast IPv4 address and its port at
// least 1024. Loopback, private, carrier-grade NAT, link-local, documentation,
// benchmarking, reserved, multicast and broadcast addresses are asked about.
bool mayAutoAccept(const QString& address, int port);

} // namespace DCCSockets
