#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The address this machine is reached at from outside, for the DCC offers.
//
// A web page that reports the caller's address is fetched in process over
// HTTPS, with the certificate chain and host name checked, and at most
// TimeoutMs is waited for it; the application keeps painting its windows
// meanwhile (user input waits). Its answer is used only when it is an IPv4
// address a peer can connect to. Otherwise the fallback is the local address
// of the server connection (what a peer on the same network reaches), and when
// that is a loopback address (the connection goes through the local proxy
// relay), the machine's own address on its network. An offer never names a
// loopback address: with nothing better the result is empty.
namespace HTTPQueries {

// The page asked, fixed at build time; a test of the whole program may name
// its own in KAVO_ADDRESS_LOOKUP_URL (then waited for up to 60 s).
QUrl lookupUrl();
constexpr int TimeoutMs = 5000;

// serverLocalAddress: the local address of the server connection (empty when
// there is none).
QString GetExternalIP(const QString& serverLocalAddress = {});

// The address a page's reply gives, or empty: the reply as a whole, or, in the
// "Current IP Address: 203.0.113.7</body>" form, the text after the first ": "
// and before the next "<"; either way an IPv4 address a peer can reach.
QString addressFromReply(const QByteArray& reply);
// Where offers point without the page's answer.
QString fallbackAddress(const QString& serverLocalAddress);
// An IPv4 address that can stand in an offer: not loopback, unspecified,
// multicast or broadcast.
bool isOfferable(const QString& address);

// Tests point the lookup at their own page; an empty url restores lookupUrl().
void setLookupUrlForTesting(const QUrl& url, int timeoutMs = TimeoutMs);

} // namespace HTTPQueries
