#pragma once

// The fixed error codes every socket of the program reports through its Error
// event. Tests and handlers use these names, never the bare numbers.
namespace SocketError {
enum Code : int
{
    None = 0,
    Other = 100,            // anything not listed below
    PeerClosed = 102,       // the peer closed the connection (a normal end for DCC)
    HostNotFound = 103,     // the host name could not be resolved
    AddressInUse = 105,     // Listen: the port is taken
    InvalidState = 106,     // operation not possible in the socket's state
    InvalidPort = 107,      // port outside 1..65535 (0 is allowed for Listen)
    TLSFailure = 110,       // TLS handshake or certificate verification failed
    TimedOut = 60,          // connect or I/O timed out
    ConnectionRefused = 61, // nothing listens at the address
};
} // namespace SocketError
