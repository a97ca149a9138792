#pragma once

#include <QString>
#include <QtGlobal>

class IRCSocket;

// The DCC side as the server connection sees it.
//
// The connection keeps its direct chats and file transfers in its registries
// and reaches them only through these interfaces; the sockets themselves live
// in dcc/, which implements them and hands new ones out through the
// DCCSocketMaker that the connection's owner installs. So the protocol layer
// never depends on the sockets, and the sockets depend on the protocol layer.
//
// Every link is a child of its connection and goes with it. closeLink() ends it
// at once (socket and file closed, no further callback) and deletes it on a
// later turn of the event loop, so a link may be closed from inside any of its
// own callbacks.

// One direct chat with one nick.
class DCCChatLink
{
public:
    virtual ~DCCChatLink() = default;

    virtual QString peerNick() const = 0;
    virtual void setPeerNick(const QString& nick) = 0;
    // Where the offer said the peer listens (dotted IPv4 and port).
    virtual QString peerAddress() const = 0;
    virtual int peerPort() const = 0;
    virtual void setPeer(const QString& address, int port) = 0;

    virtual void connectToPeer() = 0;
    // Listens for the peer; localAddress is the address our offer names. port
    // is the port tried first: when it is taken, other ports of our offers'
    // range are tried, and then one the system picks (0 asks the system at
    // once). Answers 0 once it listens, else the code (socketerrors.h) of the
    // failure; a link that cannot listen raises no error of its own.
    virtual int listenFor(const QString& localAddress, int port) = 0;
    // The port actually listened on; 0 when not listening.
    virtual int listeningPort() const = 0;
    virtual bool isUp() const = 0;
    // Sends the text, one chat line per line of it.
    virtual void sendMessage(const QString& text) = 0;
    // Sends a one-line text that ends in peerName, a name taken from what the
    // peer sent (a file server's listing): the name goes back in the bytes it
    // came in, the rest as sendMessage sends it.
    virtual void sendNaming(const QString& text, const QString& peerName) = 0;
    virtual void closeLink() = 0;
};

// One DCC SEND transfer, in either direction.
class DCCFileLink
{
public:
    virtual ~DCCFileLink() = default;

    virtual qint64 transferUID() const = 0;
    virtual QString peerNick() const = 0;
    virtual void setPeerNick(const QString& nick) = 0;
    // The name as the offer carried it (the peer's name for a received file).
    virtual QString offeredName() const = 0;
    virtual bool isSending() const = 0;
    virtual qint64 offeredSize() const = 0;
    // The peer's passive-offer token; empty otherwise.
    virtual QString passiveToken() const = 0;
    virtual void setPassiveToken(const QString& token) = 0;
    virtual QString peerAddress() const = 0;
    virtual int peerPort() const = 0;
    virtual void setPeer(const QString& address, int port) = 0;

    // Opens the file: for reading when sending, created anew (never replacing
    // anything) when receiving. False when that is not possible.
    virtual bool openFile(const QString& path) = 0;
    // The file's absolute path; empty before openFile.
    virtual QString filePath() const = 0;
    // Bytes handed to the network (sending) or written to the file (receiving).
    virtual qint64 position() const = 0;
    virtual bool isUp() const = 0;
    virtual qint64 secondsRemaining() const = 0;
    virtual double kilobytesPerSecond() const = 0;

    virtual void connectToPeer() = 0;
    // As DCCChatLink::listenFor.
    virtual int listenFor(const QString& localAddress, int port) = 0;
    virtual int listeningPort() const = 0;
    // Our passive offer that no answer has given a peer yet.
    virtual bool isWaitingForPassiveAnswer() const = 0;
    // A failure found outside the socket (the file could not be opened): the
    // transfer ends through its error callback, from the event loop.
    virtual void failSoon(int code) = 0;
    virtual void closeLink() = 0;
};

// Makes the sockets behind the links, as children of their connection.
class DCCSocketMaker
{
public:
    virtual ~DCCSocketMaker() = default;
    virtual DCCChatLink* makeChat(IRCSocket& owner, const QString& nick) = 0;
    virtual DCCFileLink* makeFile(IRCSocket& owner, const QString& nick, const QString& fileName, bool sending,
                                  qint64 fileSize, qint64 uid) = 0;
};
