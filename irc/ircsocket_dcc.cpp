// The DCC side of the server connection: registries and transfer numbers, and
// the address conversion used in offers.
#include "dcc/dccchatsocket.h"
#include "dcc/dccfiletransfersocket.h"
#include "irc/ircline.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/yield.h"

#include <cmath>

qint64 IRCSocket::getUID()
{
    return ++LowestUID;
}

DCCFileTransferSocket* IRCSocket::DCC_GetDCCFile(qint64 uid) const
{
    for (DCCFileTransferSocket* transfer : DCCFileSockets) {
        YieldToNextThread();
        if (transfer && transfer->UID == uid)
            return transfer;
    }
    return nullptr;
}

DCCChatSocket* IRCSocket::DCC_GetDCCchat(const QString& nick) const
{
    for (DCCChatSocket* chat : DCCchatSockets) {
        if (chat && TextCompare::equals(chat->nick, nick))
            return chat;
    }
    return nullptr;
}

QString IRCSocket::IPNumberToString(double number)
{
    // The dotted form of the whole part of number modulo 2^32 (a negative number
    // counts as its two's complement). Anything else still gives an address.
    constexpr double twoTo32 = 4294967296.0;
    double v = std::isfinite(number) ? std::fmod(std::trunc(number), twoTo32) : 0;
    if (v < 0)
        v += twoTo32;
    const quint32 u = quint32(v);
    return QStringLiteral("%1.%2.%3.%4").arg(u >> 24).arg((u >> 16) & 255).arg((u >> 8) & 255).arg(u & 255);
}

double IRCSocket::IPStringToNumber(const QString& text)
{
    const QStringList parts = text.split(u'.');
    const double a = IRCNumber::valueOf(parts.value(0));
    const double b = IRCNumber::valueOf(parts.value(1));
    const double c = IRCNumber::valueOf(parts.value(2));
    const double d = IRCNumber::valueOf(parts.value(3));
    return a * 16777216.0 + b * 65536.0 + c * 256.0 + d;
}
