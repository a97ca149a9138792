#pragma once

#include "platform/tcpsocket.h"

#include <QString>

class IRCSocket;

// One DCC SEND transfer, in either direction, named by its transfer number UID
// (1, 2, 3... per server connection). The server connection keeps it in its
// DCCFileSockets, newest first; it is a child of that connection.
class DCCFileTransferSocket : public TCPSocket
{
    Q_OBJECT
public:
    DCCFileTransferSocket(IRCSocket* mom, const QString& nick, const QString& fileName, bool sending, qint64 fileSize,
                          qint64 UID);

    bool Sending = false; // true: this side sends the file (our offer)
    QString nick;         // the peer's nick
    QString fileName;     // the name given in the offer
    IRCSocket* mom = nullptr;
    qint64 startTicks = 0;
    qint64 fileSize = 0;
    qint64 UID = 0;
    bool connected = false;
    QString token; // the peer's passive-offer token; empty for an active offer

    // Our passive offer that has not been answered yet: it neither listens nor
    // connects, and no answer has given it a port.
    bool isWaitingForPassiveAnswer() const;
};
