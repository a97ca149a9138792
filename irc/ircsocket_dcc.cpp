// The DCC side of the server connection: the offers sent and received, the
// registries of chats and transfers with their transfer numbers, and the
// reports of the DCC sockets turned into this connection's events.
#include "irc/ircsocket.h"

#include "irc/dccwire.h"
#include "irc/ircctcp.h"
#include "irc/ircline.h"
#include "irc/mirccodes.h"
#include "irc/textcompare.h"
#include "platform/socketerrors.h"

#include <QFileInfo>
#include <QPointer>
#include <cmath>
#include <limits>

namespace {

constexpr char16_t kCTCP = 0x01;
constexpr quint64 MaxAddress = 0xFFFFFFFFu;
constexpr quint64 MaxPort = 65535;
constexpr quint64 MaxSize = quint64(std::numeric_limits<qint64>::max());

// The address number an offer carries for dotted text: always a 32-bit value.
QString addressNumber(const QString& dotted)
{
    const double v = std::fmod(IRCSocket::IPStringToNumber(dotted), 4294967296.0);
    return QString::number(quint64(v < 0 ? 0 : v));
}

// The port an offer of ours tries first. One outside 0..65535 is never
// wrapped into another: it fails as invalid, and the link moves on.
int offeredPort(qint64 port)
{
    return int(qBound<qint64>(-1LL, port, 65536LL));
}

QString ctcpLine(const QString& nick, const QString& body)
{
    return QStringLiteral("PRIVMSG ") + nick + QLatin1String(" :") + QChar(kCTCP) + body + QChar(kCTCP) +
           QLatin1String("\r\n");
}

// When the third field of a DCC offer opens with a double quote that closes
// later, returns the text with that quoted name replaced by one placeholder
// word and hands the name back; otherwise returns the text unchanged.
QString withoutQuotedName(const QString& text, QString* name)
{
    const IRCLine probe(text);
    const QStringView third = probe.word(3);
    if (!third.startsWith(u'"'))
        return text;
    const qsizetype open = third.data() - probe.text().data();
    const qsizetype close = probe.text().indexOf(u'"', open + 1);
    if (close < 0)
        return text;
    *name = probe.text().mid(open + 1, close - open - 1);
    if (name->isNull())
        *name = QStringLiteral(""); // an empty quoted name is still a quoted name
    return probe.text().left(open) + u'_' + probe.text().mid(close + 1);
}

} // namespace

quint64 IRCSocket::dccNumber(QStringView word, quint64 max)
{
    quint64 value = 0;
    qsizetype i = 0;
    for (; i < word.size() && word[i] >= u'0' && word[i] <= u'9'; ++i) {
        const quint64 digit = word[i].unicode() - u'0';
        if (value > (max - digit) / 10)
            return 0; // out of range: read as no number at all
        value = value * 10 + digit;
    }
    return value;
}

// ---------------------------------------------------------------- offers received

void IRCSocket::handleDCCOffer(const IRCLine& line)
{
    if (!dccMaker)
        return;
    // The trailing's own fields: 1 "\1DCC", 2 the kind, then per kind. Peers put
    // a file name in double quotes when it holds blanks; the name is taken from
    // between the quotes and the fields after it keep their places.
    QString quotedName;
    const IRCLine fields(withoutQuotedName(line.trailing().toString(), &quotedName));
    const QStringView kind = fields.word(2);
    const QString address = IPNumberToString(double(dccNumber(fields.word(4), MaxAddress)));
    const int port = int(dccNumber(fields.word(5), MaxPort));
    // A field as it stands before the delimiter that closes the CTCP line.
    const auto field = [&fields](int n) {
        QStringView word = fields.word(n);
        if (const qsizetype delim = word.indexOf(kCTCP); delim >= 0)
            word = word.first(delim);
        return word;
    };
    if (TextCompare::equals(kind, u"CHAT")) {
        // Without its address and port a chat offer is malformed CTCP too.
        if (field(4).isEmpty() || field(5).isEmpty())
            return;
        DCCChatLink* chat = dccMaker->makeChat(*this, msgNick);
        chat->setPeer(address, port);
        DCCchatSockets.append(chat);
        if (on.DCCchatInviteReceived)
            on.DCCchatInviteReceived(*this, msgNick, msgUser, msgHost, chat);
        return;
    }
    if (!TextCompare::equals(kind, u"SEND"))
        return;
    // Without its address, port and size a file offer is malformed, like any
    // other broken CTCP: nothing is asked or created, and nothing answered.
    if (field(4).isEmpty() || field(5).isEmpty() || field(6).isEmpty())
        return;

    const QStringView token = field(7);
    if (!fields.word(7).isEmpty() && port != 0) {
        // The answer to our passive offer. Only the nick we offered the file to may
        // answer, and only while our transfer still waits for it; anything else
        // (a forged or repeated answer) is dropped.
        DCCFileLink* transfer = DCC_GetDCCFile(qint64(dccNumber(token, MaxSize)));
        if (!transfer || !transfer->isSending() || !TextCompare::equals(transfer->peerNick(), msgNick) ||
            !transfer->isWaitingForPassiveAnswer())
            return;
        transfer->setPeer(address, port);
        transfer->connectToPeer();
        return;
    }

    const qint64 uid = getUID();
    const QString fileName = quotedName.isNull() ? fields.word(3).toString() : quotedName;
    const qint64 size = qint64(dccNumber(fields.word(6), MaxSize));
    DCCFileLink* transfer = dccMaker->makeFile(*this, msgNick, fileName, false, size, uid);
    transfer->setPeer(address, port);
    transfer->setPassiveToken(token.toString());
    DCCFileSockets.prepend(transfer);
    if (on.DCCfileInviteReceived)
        on.DCCfileInviteReceived(*this, msgNick, msgUser, msgHost, uid, transfer);
}

void IRCSocket::renameDCCPeer(const QString& oldNick, const QString& newNick)
{
    for (DCCChatLink* chat : std::as_const(DCCchatSockets)) {
        if (TextCompare::equals(chat->peerNick(), oldNick))
            chat->setPeerNick(newNick);
    }
    for (DCCFileLink* transfer : std::as_const(DCCFileSockets)) {
        if (TextCompare::equals(transfer->peerNick(), oldNick))
            transfer->setPeerNick(newNick);
    }
}

// ---------------------------------------------------------------- chats

DCCChatLink* IRCSocket::sndDCCChatInvite(const QString& nick, const QString& localAddress, qint64 port,
                                         const QString& chatName, int* listenError)
{
    if (!dccMaker)
        return nullptr;
    DCCChatLink* chat = dccMaker->makeChat(*this, nick);
    if (const int error = chat->listenFor(localAddress, offeredPort(port))) {
        chat->closeLink();
        if (listenError)
            *listenError = error;
        return nullptr;
    }
    DCCchatSockets.append(chat);
    doWrite(ctcpLine(nick, QStringLiteral("DCC CHAT ") + chatName + u' ' + addressNumber(localAddress) + u' ' +
                               QString::number(chat->listeningPort())));
    return chat;
}

void IRCSocket::sndDCCChatAccept(const QString& nick, bool accept)
{
    sndDCCChatAccept(DCC_GetDCCchat(nick), accept);
}

void IRCSocket::sndDCCChatAccept(DCCChatLink* chat, bool accept)
{
    if (!chat || !DCCchatSockets.contains(chat))
        return;
    if (accept)
        chat->connectToPeer();
    else
        DCC_RemoveDCCchat(chat);
}

void IRCSocket::sndDCCChatMsg(const QString& nick, const QString& text)
{
    sndDCCChatMsg(DCC_GetDCCchat(nick), text);
}

void IRCSocket::sndDCCChatMsg(DCCChatLink* chat, const QString& text)
{
    if (chat && DCCchatSockets.contains(chat))
        chat->sendMessage(text);
}

void IRCSocket::sndDCCChatNaming(const QString& nick, const QString& text, const QString& peerName)
{
    DCCChatLink* chat = DCC_GetDCCchat(nick);
    if (chat && DCCchatSockets.contains(chat))
        chat->sendNaming(text, peerName);
}

void IRCSocket::sndDCCChatAction(const QString& nick, const QString& text)
{
    sndDCCChatMsg(nick, IRCCTCP::actionMessage(text));
}

void IRCSocket::sndDCCChatDisconnect(const QString& nick)
{
    DCC_RemoveDCCchat(nick);
    if (on.DCCchatDisconnected)
        on.DCCchatDisconnected(*this, nick);
}

void IRCSocket::sndDCCChatDisconnect(DCCChatLink* chat)
{
    if (!chat || !DCCchatSockets.contains(chat))
        return;
    const QString nick = chat->peerNick();
    DCC_RemoveDCCchat(chat);
    if (on.DCCchatDisconnected)
        on.DCCchatDisconnected(*this, nick);
}

DCCChatLink* IRCSocket::DCC_GetDCCchat(const QString& nick) const
{
    for (DCCChatLink* chat : DCCchatSockets) {
        if (TextCompare::equals(chat->peerNick(), nick))
            return chat;
    }
    return nullptr;
}

void IRCSocket::DCC_RemoveDCCchat(const QString& nick)
{
    DCC_RemoveDCCchat(DCC_GetDCCchat(nick));
}

void IRCSocket::DCC_RemoveDCCchat(DCCChatLink* chat)
{
    if (!chat || !DCCchatSockets.removeOne(chat))
        return;
    chat->closeLink();
}

void IRCSocket::DCC_DCCchatReceived(DCCChatLink* chat, const QString& line)
{
    if (!DCCchatSockets.contains(chat))
        return;
    if (const std::optional<QString> action = IRCCTCP::directChatActionText(line)) {
        if (on.DCCchatActionReceived)
            on.DCCchatActionReceived(*this, chat->peerNick(),
                                     mIRCCodes::StripmIRCStyles(*action, options.stripDCCMsgs));
        return;
    }
    if (on.DCCchatMsgReceived)
        on.DCCchatMsgReceived(*this, chat->peerNick(), mIRCCodes::StripmIRCStyles(line, options.stripDCCMsgs));
}

void IRCSocket::DCC_DCCchatConnected(DCCChatLink* chat)
{
    if (on.DCCchatConnected && DCCchatSockets.contains(chat))
        on.DCCchatConnected(*this, chat->peerNick());
}

void IRCSocket::DCC_DCCchatSocketError(DCCChatLink* chat, qint64 code)
{
    // The socket that failed goes, not the first one of its nick.
    if (!chat || !DCCchatSockets.contains(chat))
        return;
    const QString nick = chat->peerNick();
    DCC_RemoveDCCchat(chat);
    if (code == SocketError::PeerClosed) {
        if (on.DCCchatDisconnected)
            on.DCCchatDisconnected(*this, nick);
    } else if (on.DCCchatSocketError) {
        on.DCCchatSocketError(*this, nick, code);
    }
}

// ---------------------------------------------------------------- file transfers

qint64 IRCSocket::getUID()
{
    return ++LowestUID;
}

DCCFileLink* IRCSocket::sndDCCFileInvite(const QString& nick, const QString& localAddress, qint64 port,
                                         const QString& filePath)
{
    if (!dccMaker)
        return nullptr;
    const QFileInfo info(filePath);
    const qint64 uid = getUID();
    DCCFileLink* transfer = dccMaker->makeFile(*this, nick, info.fileName(), true, info.size(), uid);
    int error = transfer->openFile(filePath) ? 0 : int(SocketError::Other);
    if (!error && port != 0)
        error = transfer->listenFor(localAddress, offeredPort(port));
    DCCFileSockets.prepend(transfer);
    if (error) {
        // Nothing is offered for a file we cannot read, nor on a port nobody
        // listens on; the transfer fails.
        transfer->failSoon(error);
        return transfer;
    }
    QString body = QStringLiteral("DCC SEND ") + DCCWire::fileNameField(transfer->offeredName()) + u' ' +
                   addressNumber(localAddress) + u' ';
    if (port != 0)
        body += QString::number(transfer->listeningPort()) + u' ' + QString::number(transfer->offeredSize());
    else
        body += QStringLiteral("0 ") + QString::number(transfer->offeredSize()) + u' ' + QString::number(uid);
    doWrite(ctcpLine(nick, body));
    return transfer;
}

void IRCSocket::sndDCCFileAccept(qint64 uid, const QString& filePath, bool accept)
{
    DCCFileLink* transfer = DCC_GetDCCFile(uid);
    if (!transfer || transfer->isSending())
        return;
    if (!accept) {
        DCC_RemoveDCCFile(uid);
        return;
    }
    if (filePath.isEmpty() || !transfer->openFile(filePath)) {
        transfer->failSoon(SocketError::Other);
        return;
    }
    if (transfer->peerPort() != 0) {
        transfer->connectToPeer();
        return;
    }
    // A passive offer: we listen and tell the peer where. The look-up waits
    // for the network, and the transfer may be cancelled meanwhile (or end
    // with its connection): it is looked up again by its number, never
    // trusted.
    const QString local = on.getExternalIP ? on.getExternalIP(*this) : QString();
    transfer = DCC_GetDCCFile(uid);
    if (!transfer)
        return;
    // With the server connection gone meanwhile, the peer can never be told
    // where to connect: nothing listens, and the transfer fails.
    if (!Connected) {
        transfer->failSoon(SocketError::Other);
        return;
    }
    if (const int error = transfer->listenFor(local, 0)) {
        transfer->failSoon(error);
        return;
    }
    doWrite(ctcpLine(transfer->peerNick(),
                     QStringLiteral("DCC SEND ") + DCCWire::fileNameField(transfer->offeredName()) + u' ' +
                         addressNumber(local) + u' ' + QString::number(transfer->listeningPort()) + u' ' +
                         QString::number(transfer->offeredSize()) + u' ' + transfer->passiveToken()));
}

void IRCSocket::sndDCCFileDisconnect(qint64 uid)
{
    DCC_RemoveDCCFile(uid);
}

DCCFileLink* IRCSocket::DCC_GetDCCFile(qint64 uid) const
{
    for (DCCFileLink* transfer : DCCFileSockets) {
        if (transfer->transferUID() == uid)
            return transfer;
    }
    return nullptr;
}

void IRCSocket::DCC_RemoveDCCFile(qint64 uid)
{
    DCCFileLink* transfer = DCC_GetDCCFile(uid);
    if (!transfer)
        return;
    DCCFileSockets.removeOne(transfer);
    transfer->closeLink();
}

void IRCSocket::DCC_DCCFileConnected(qint64 uid)
{
    if (on.DCCFileConnected && DCC_GetDCCFile(uid))
        on.DCCFileConnected(*this, uid);
}

void IRCSocket::DCC_DCCFileSentRcvdUpdate(qint64 uid, DCCFileLink* transfer)
{
    if (on.DCCFileSentRcvdUpdate && DCC_GetDCCFile(uid) == transfer)
        on.DCCFileSentRcvdUpdate(*this, uid, transfer);
}

void IRCSocket::DCC_DCCFileComplete(qint64 uid)
{
    // The handler still finds the transfer; it goes afterwards.
    const QPointer<IRCSocket> alive(this);
    if (on.DCCFileComplete && DCC_GetDCCFile(uid))
        on.DCCFileComplete(*this, uid);
    if (alive)
        DCC_RemoveDCCFile(uid);
}

void IRCSocket::DCC_DCCFileSocketError(qint64 uid, qint64 code)
{
    const QPointer<IRCSocket> alive(this);
    if (on.DCCFileSocketError && DCC_GetDCCFile(uid))
        on.DCCFileSocketError(*this, uid, code);
    if (alive)
        DCC_RemoveDCCFile(uid);
}

QString IRCSocket::getDCCFileNick(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->peerNick() : QString();
}

QString IRCSocket::getDCCFileName(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->offeredName() : QString();
}

bool IRCSocket::getDCCFileIsSending(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t && t->isSending();
}

QString IRCSocket::getDCCFileItem(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->filePath() : QString();
}

qint64 IRCSocket::getDCCFileSize(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->offeredSize() : 0;
}

qint64 IRCSocket::getDCCFilePosition(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->position() : 0;
}

qint64 IRCSocket::getDCCFileSecsRemaining(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->secondsRemaining() : 0;
}

double IRCSocket::getDCCFileKPerSec(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t ? t->kilobytesPerSecond() : 0;
}

bool IRCSocket::getDCCFileIsConnected(qint64 uid) const
{
    const DCCFileLink* t = DCC_GetDCCFile(uid);
    return t && t->isUp();
}

QString IRCSocket::getDCCFileCreator(qint64) const
{
    return {};
}

QString IRCSocket::getDCCFileType(qint64) const
{
    return {};
}

// ---------------------------------------------------------------- addresses

QString IRCSocket::IPNumberToString(double number)
{
    return DCCWire::addressOf(number);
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
