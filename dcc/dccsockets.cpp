#include "dcc/dccsockets.h"

#include "dcc/dccchatsocket.h"
#include "dcc/dccfiletransfersocket.h"
#include "irc/ircsocket.h"
#include "platform/clock.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>

namespace {

int listenTimeoutMs = DCCSockets::ListenTimeoutMs;
int offerFirstPort = DCCSockets::OfferFirstPort;
int offerLastPort = DCCSockets::OfferLastPort;

class Maker final : public DCCSocketMaker
{
public:
    DCCChatLink* makeChat(IRCSocket& owner, const QString& nick) override { return new DCCChatSocket(&owner, nick); }
    DCCFileLink* makeFile(IRCSocket& owner, const QString& nick, const QString& fileName, bool sending, qint64 fileSize,
                          qint64 uid) override
    {
        return new DCCFileTransferSocket(&owner, nick, fileName, sending, fileSize, uid);
    }
};

// The longest prefix of text whose UTF-8 form fits in max bytes.
QString cutToBytes(const QString& text, qsizetype max)
{
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString ch = text.mid(i, pair ? 2 : 1);
        const qsizetype n = ch.toUtf8().size();
        if (bytes + n > max)
            break;
        out += ch;
        bytes += n;
        if (pair)
            ++i;
    }
    return out;
}

// IPv4 blocks that are not globally routable unicast: IANA's special-purpose
// registry (those not globally reachable), multicast and the reserved block
// with the broadcast address.
struct NotGlobal
{
    quint32 base;
    int bits;
};
constexpr quint32 ip4(quint32 a, quint32 b, quint32 c, quint32 d)
{
    return a << 24 | b << 16 | c << 8 | d;
}
constexpr NotGlobal NotGlobalRanges[] = {
    {ip4(0, 0, 0, 0), 8},       // "this network"
    {ip4(10, 0, 0, 0), 8},      // private
    {ip4(100, 64, 0, 0), 10},   // carrier-grade NAT
    {ip4(127, 0, 0, 0), 8},     // loopback
    {ip4(169, 254, 0, 0), 16},  // link-local
    {ip4(172, 16, 0, 0), 12},   // private
    {ip4(192, 0, 0, 0), 24},    // protocol assignments
    {ip4(192, 0, 2, 0), 24},    // documentation
    {ip4(192, 88, 99, 0), 24},  // 6to4 relay anycast
    {ip4(192, 168, 0, 0), 16},  // private
    {ip4(198, 18, 0, 0), 15},   // benchmarking
    {ip4(198, 51, 100, 0), 24}, // documentation
    {ip4(203, 0, 113, 0), 24},  // documentation
    {ip4(224, 0, 0, 0), 4},     // multicast
    {ip4(240, 0, 0, 0), 4},     // reserved, and the broadcast address
};

} // namespace

namespace DCCSockets {

DCCSocketMaker& maker()
{
    static Maker theMaker;
    return theMaker;
}

void install()
{
    IRCSocket::defaultDCCMaker = &maker();
}

int offerPort()
{
    return offerFirstPort + int(RandomFraction() * (offerLastPort - offerFirstPort + 1));
}

void setOfferPortsForTesting(int first, int last)
{
    const bool narrowed = first > 0 && last >= first;
    offerFirstPort = narrowed ? first : OfferFirstPort;
    offerLastPort = narrowed ? last : OfferLastPort;
}

int listenForPeer(TCPSocket& socket, const QString& localAddress, int port, std::function<void()> onTimeout)
{
    socket.ListenAddress =
        QHostAddress(localAddress).isLoopback() ? QStringLiteral("127.0.0.1") : QStringLiteral("0.0.0.0");
    QList<int> ports{port};
    if (port != 0)
        ports << TCPSocket::RandomPorts(offerFirstPort, offerLastPort, OfferPortRetries) << 0;
    if (const int code = socket.ListenOnFirstFree(ports))
        return code;
    const QPointer<TCPSocket> guarded(&socket);
    QTimer::singleShot(listenTimeoutMs, &socket, [guarded, onTimeout] {
        if (guarded && guarded->IsListening())
            onTimeout();
    });
    return 0;
}

void setListenTimeoutForTesting(int ms)
{
    listenTimeoutMs = ms > 0 ? ms : ListenTimeoutMs;
}

QString safeFileName(const QString& offered)
{
    // Only the last component counts, whichever separator the peer used.
    QString name = offered;
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            continue;
        clean += c;
    }
    clean = clean.trimmed();
    // No hidden files, and never "." or "..".
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("file");
    constexpr qsizetype MaxBytes = 255;
    if (clean.toUtf8().size() > MaxBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        clean =
            cutToBytes(clean.left(clean.size() - extension.size()), MaxBytes - extension.toUtf8().size()) + extension;
    }
    return clean;
}

bool mayAutoAccept(const QString& address, int port)
{
    if (port < 1024 || port > 65535)
        return false;
    bool ok = false;
    const QHostAddress host(address);
    const quint32 v4 = host.toIPv4Address(&ok);
    if (!ok || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const NotGlobal& range : NotGlobalRanges) {
        if ((v4 ^ range.base) >> (32 - range.bits) == 0)
            return false;
    }
    return true;
}

} // namespace DCCSockets
