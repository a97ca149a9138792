#include "dcc/dccfiletransfersocket.h"

#include "irc/ircsocket.h"

DCCFileTransferSocket::DCCFileTransferSocket(IRCSocket* owner, const QString& peerNick, const QString& name,
                                             bool sending, qint64 size, qint64 uid)
    : TCPSocket(owner), Sending(sending), nick(peerNick), fileName(name), mom(owner), fileSize(size), UID(uid)
{
}

bool DCCFileTransferSocket::isWaitingForPassiveAnswer() const
{
    return Sending && Port == 0 && !connected && !IsConnected() && !IsListening();
}
