// Private and channel messages and the CTCP answers; DCC offers go on to
// ircsocket_dcc.cpp.
#include "irc/ircsocket.h"

#include "irc/ircctcp.h"
#include "irc/ircline.h"
#include "irc/mirccodes.h"
#include "irc/textcompare.h"
#include "platform/clock.h"

#include <QDateTime>

namespace {

// The CTCP delimiter. A trailing that starts with it is a CTCP request, and a CTCP body may end
// with it.
constexpr char16_t kCTCP = 0x01;

} // namespace

// Skips the first character (the delimiter), then cuts at the first blank and then at the first
// delimiter. For example, "\x01PING 42\x01" gives "PING" and "\x01VERSION\x01" gives "VERSION".
// qMin keeps an empty message from being sliced past its end.
QStringView IRCCTCP::word(QStringView message)
{
    QStringView word = message.sliced(qMin<qsizetype>(1, message.size()));
    if (const qsizetype blank = word.indexOf(u' '); blank >= 0)
        word = word.first(blank);
    if (const qsizetype delim = word.indexOf(kCTCP); delim >= 0)
        word = word.first(delim);
    return word;
}

QString IRCCTCP::actionMessage(const QString& text)
{
    return QString(kCTCP) + QLatin1String("ACTION ") + text + QString(kCTCP);
}

std::optional<QString> IRCCTCP::actionText(QStringView message)
{
    if (!message.startsWith(kCTCP) || !TextCompare::equals(word(message), u"ACTION"))
        return std::nullopt;
    // From the ninth character on: the delimiter, "ACTION" and one blank go.
    QStringView text = message.size() > 8 ? message.sliced(8) : QStringView();
    // A missing closing delimiter is tolerated, and the text is kept as it came.
    if (text.endsWith(kCTCP))
        text.chop(1);
    return text.toString();
}

std::optional<QString> IRCCTCP::directChatActionText(QStringView line)
{
    // A direct-chat line may carry this prefix before the CTCP body. It is cut off first, and a
    // line without it is checked as it stands.
    static constexpr QStringView prefix = u"CTCP_MESSAGE ";
    return actionText(TextCompare::startsWith(line, prefix) ? line.sliced(prefix.size()) : line);
}

QString IRCCTCP::timeReply(const QDateTime& local)
{
    // The sign is taken apart from the magnitude. For example, an offset of -19800 s gives hours 5
    // and minutes (1800+30)/60 = 30, so the reply ends in "-0530".
    const int offset = local.offsetFromUtc();
    const int size = offset < 0 ? -offset : offset;
    int hours = size / 3600;
    int minutes = (size % 3600 + 30) / 60; // the remaining minutes, rounded
    // Rounding can reach a full hour. With an offset of 3599 s, minutes is (3599+30)/60 = 60,
    // which becomes hours 1 and minutes 0.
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

    // A target that is not our nick goes out as actionReceived or chatReceived and is filtered by
    // stripChannelMsgs. A non-action CTCP sent there is raised as plain chat text and never
    // answered.
    if (!toUs) {
        if (const std::optional<QString> action = IRCCTCP::actionText(trailing)) {
            if (on.actionReceived)
                on.actionReceived(*this, target.toString(), msgNick, msgUser, msgHost,
                                  mIRCCodes::StripmIRCStyles(*action, options.stripChannelMsgs));
        } else if (on.chatReceived) {
            on.chatReceived(*this, target.toString(), msgNick, msgUser, msgHost,
                            mIRCCodes::StripmIRCStyles(trailing.toString(), options.stripChannelMsgs));
        }
        return;
    }
    // A plain message to us becomes privChatReceived, filtered by stripPrivMsgs.
    if (!isCTCP) {
        if (on.privChatReceived)
            on.privChatReceived(*this, msgNick, msgUser, msgHost,
                                mIRCCodes::StripmIRCStyles(trailing.toString(), options.stripPrivMsgs));
        return;
    }
    handleCTCP(line, IRCCTCP::word(trailing));
}

// The first answer is always allowed. After an answer at t=0, a request at 1.5 s is refused and
// one at 2 s is allowed. A refused request leaves the stamp where it was.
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
    // DCC offers and actions are handled before the rate limit, so they never use up an answer
    // turn.
    if (TextCompare::equals(word, u"DCC")) {
        handleDCCOffer(line);
        return;
    }
    if (TextCompare::equals(word, u"ACTION")) {
        // A "/me" to us; like any action it is shown, never answered.
        if (on.privActionReceived)
            on.privActionReceived(*this, msgNick, msgUser, msgHost,
                                  mIRCCodes::StripmIRCStyles(IRCCTCP::actionText(line.trailing()).value_or(QString()),
                                                             options.stripPrivMsgs));
        return;
    }
    const bool automatic = TextCompare::equals(word, u"PING") || TextCompare::equals(word, u"VERSION") ||
                           TextCompare::equals(word, u"TIME");
    // Any other CTCP word is dropped silently. The turn is taken before the VERSION handler is
    // checked, so a VERSION request with no handler still uses the turn.
    if (!automatic || !takeCTCPAnswerTurn())
        return;
    if (TextCompare::equals(word, u"PING")) {
        // The whole trailing, delimiters included, is echoed back as a NOTICE. The requester gets
        // its own token back unchanged.
        doWrite(QStringLiteral("NOTICE ") + msgNick + QLatin1String(" :") + line.trailing().toString() +
                QLatin1String("\r\n"));
    } else if (TextCompare::equals(word, u"VERSION")) {
        if (!on.versionRequestReceived)
            return;
        // The reply starts as options.version. The handler may edit it, or return false to send
        // nothing.
        QString reply = options.version;
        if (on.versionRequestReceived(*this, msgNick, reply))
            sndNotice(msgNick, QString(kCTCP) + QLatin1String("VERSION ") + reply + QString(kCTCP));
    } else if (TextCompare::equals(word, u"TIME")) {
        // The local time goes out with its UTC offset, as built by timeReply.
        sndNotice(msgNick, QString(kCTCP) + QLatin1String("TIME ") + IRCCTCP::timeReply(QDateTime::currentDateTime()) +
                               QString(kCTCP));
    }
}
