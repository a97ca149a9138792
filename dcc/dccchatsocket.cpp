#include "dcc/dccchatsocket.h"

#include "irc/ircsocket.h"

DCCChatSocket::DCCChatSocket(IRCSocket* owner, const QString& peerNick) : TCPSocket(owner), mom(owner), nick(peerNick)
{
}
