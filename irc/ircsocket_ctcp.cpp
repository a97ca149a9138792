// Private and channel messages, the CTCP answers and received DCC offers.
#include "dcc/dccchatsocket.h"
#include "dcc/dccfiletransfersocket.h"
#include "irc/dccwire.h"
#include "irc/ircctcp.h"
#include "irc/ircline.h"
#include "irc/ircsocket.h"
#include "irc/mirccodes.h"
#include "irc/textcompare.h"
#include "platform/clock.h"

#include <QDateTime>
#include <climits>

namespace {

constexpr char16_t kCTCP = 0x01;

// The CTCP word: from the second character up to the first blank, cut before
// the first CTCP delimiter in it.
QStringView ctcpWordOf(QStringView trailing)
{
    QStringView word = trailing.sliced(1);
    if (const qsizetype blank = word.indexOf(u' '); blank >= 0)
        word = word.first(blank);
    if (const qsizetype delim = word.indexOf(kCTCP); delim >= 0)
        word = word.first(delim);
    return word;
}

int portOf(QStringView word)
{
    return int(qBound<qint64>(qint64(INT_MIN), IRCNumber::wholeOf(word), qint64(INT_MAX)));
}

} // namespace

QString IRCCTCP::timeReply(const QDateTime& local)
{
    const int offset = local.offsetFromUtc();
    const int size = offset < 0 ? -offset : offset;
    int hours = size / 3600;
    int minutes = (size % 3600 + 30) / 60; // the remaining minutes, rounded
    if (minutes == 60) {
        ++hours;
        minutes = 0;
    }
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' +
           (offset < 0 ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1%2").arg(hours, 2, 10, QChar(u'0')).arg(minutes, 2, 10, QChar(u'0'));
}

void IRCSocket::handlePrivMsg(const IRCLine& line)
{
    const QStringView target = line.word(3);
    const QStringView trailing = line.trailing();
    const bool isCTCP = trailing.startsWith(kCTCP);
    // Addressed to us when the target is our nick or a leading part of it.
    const bool toUs =
        target.size() <= ircNick.size() && TextCompare::equals(target, QStringView(ircNick).first(target.size()));

    if (!toUs) {
        if (isCTCP && TextCompare::equals(ctcpWordOf(trailing), u"ACTION")) {
            if (!on.actionReceived)
                return;
            QStringView text = trailing.size() > 8 ? trailing.sliced(8) : QStringView();
            if (text.endsWith(kCTCP))
                text.chop(1);
            on.actionReceived(*this, target.toString(), msgNick, msgUser, msgHost,
                              mIRCCodes::StripmIRCStyles(text.toString(), options.stripChannelMsgs));
        } else if (on.chatReceived) {
            on.chatReceived(*this, target.toString(), msgNick, msgUser, msgHost,
                            mIRCCodes::StripmIRCStyles(trailing.toString(), options.stripChannelMsgs));
        }
        return;
    }
    if (!isCTCP) {
        if (on.privChatReceived)
            on.privChatReceived(*this, msgNick, msgUser, msgHost,
                                mIRCCodes::StripmIRCStyles(trailing.toString(), options.stripPrivMsgs));
        return;
    }
    handleCTCP(line, ctcpWordOf(trailing));
}

bool IRCSocket::takeCTCPAnswerTurn()
{
    const qint64 now = Clock::Microseconds();
    if (answeredCTCP && now - lastCTCPAnswer < CTCPAnswerIntervalMicros)
        return false;
    answeredCTCP = true;
    lastCTCPAnswer = now;
    return true;
}

void IRCSocket::handleCTCP(const IRCLine& line, QStringView word)
{
    if (TextCompare::equals(word, u"DCC")) {
        handleDCCOffer(line);
        return;
    }
    const bool automatic = TextCompare::equals(word, u"PING") || TextCompare::equals(word, u"VERSION") ||
                           TextCompare::equals(word, u"TIME");
    if (!automatic || !takeCTCPAnswerTurn())
        return;
    if (TextCompare::equals(word, u"PING")) {
        doWrite(QStringLiteral("NOTICE ") + msgNick + QLatin1String(" :") + line.trailing().toString() +
                QLatin1String("\r\n"));
    } else if (TextCompare::equals(word, u"VERSION")) {
        if (!on.versionRequestReceived)
            return;
        QString reply = options.version;
        if (on.versionRequestReceived(*this, msgNick, reply))
            sndNotice(msgNick, QString(kCTCP) + QLatin1String("VERSION ") + reply + QString(kCTCP));
    } else if (TextCompare::equals(word, u"TIME")) {
        sndNotice(msgNick, QString(kCTCP) + QLatin1String("TIME ") + IRCCTCP::timeReply(QDateTime::currentDateTime()) +
                               QString(kCTCP));
    }
}

namespace {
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

void IRCSocket::handleDCCOffer(const IRCLine& line)
{
    // The trailing's own fields: 1 "\1DCC", 2 the kind, then per kind. Peers put
    // a file name in double quotes when it holds blanks; the name is taken from
    // between the quotes and the fields after it keep their places.
    QString quotedName;
    const IRCLine fields(withoutQuotedName(line.trailing().toString(), &quotedName));
    const QStringView kind = fields.word(2);
    if (TextCompare::equals(kind, u"CHAT")) {
        auto* chat = new DCCChatSocket(this, msgNick);
        chat->Address = DCCWire::addressOf(IRCNumber::valueOf(fields.word(4)));
        chat->Port = portOf(fields.word(5));
        DCCchatSockets.append(chat);
        if (on.DCCchatInviteReceived)
            on.DCCchatInviteReceived(*this, msgNick, msgUser, msgHost, chat);
        return;
    }
    if (!TextCompare::equals(kind, u"SEND"))
        return;

    const QStringView token = fields.word(7);
    if (!token.isEmpty() && IRCNumber::valueOf(fields.word(5)) != 0) {
        // The answer to our passive offer. Only the nick we offered the file to may
        // answer, and only while our transfer still waits for it; anything else
        // (a forged or repeated answer) is dropped.
        DCCFileTransferSocket* transfer = DCC_GetDCCFile(IRCNumber::wholeOf(token));
        if (!transfer || !transfer->Sending || !TextCompare::equals(transfer->nick, msgNick) ||
            !transfer->isWaitingForPassiveAnswer())
            return;
        transfer->Address = DCCWire::addressOf(IRCNumber::valueOf(fields.word(4)));
        transfer->Port = portOf(fields.word(5));
        transfer->Connect();
        return;
    }

    const qint64 uid = getUID();
    const QString fileName = quotedName.isNull() ? fields.word(3).toString() : quotedName;
    auto* transfer = new DCCFileTransferSocket(this, msgNick, fileName, false, IRCNumber::wholeOf(fields.word(6)), uid);
    transfer->Address = DCCWire::addressOf(IRCNumber::valueOf(fields.word(4)));
    transfer->Port = portOf(fields.word(5));
    QStringView tokenText = token;
    if (const qsizetype delim = tokenText.indexOf(kCTCP); delim >= 0)
        tokenText = tokenText.first(delim);
    transfer->token = tokenText.toString();
    DCCFileSockets.prepend(transfer);
    if (on.DCCfileInviteReceived)
        on.DCCfileInviteReceived(*this, msgNick, msgUser, msgHost, uid, transfer);
}
