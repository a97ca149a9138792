#pragma once

#include "platform/tcpsocket.h"

#include <QString>

class IRCSocket;

// One DCC chat with one nick, over a TCP connection of its own. The server
// connection makes one for each chat offer, sent or received, and keeps it in
// its DCCchatSockets; it is a child of that connection.
class DCCChatSocket : public TCPSocket
{
    Q_OBJECT
public:
    DCCChatSocket(IRCSocket* mom, const QString& nick);

    IRCSocket* mom = nullptr;
    QString nick;
};
