// The command senders: each pastes its arguments between fixed texts, ends the
// line with CR LF and hands it to doWrite. Arguments lose any CR, LF and NUL, so
// no argument can smuggle a second command onto the wire.
#include "irc/ircsocket.h"

#include "irc/ircctcp.h"
#include "irc/textcompare.h"

namespace {

QString arg(const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            QString clean = text;
            clean.remove(u'\r');
            clean.remove(u'\n');
            clean.remove(u'\0');
            return clean;
        }
    }
    return text;
}

const QLatin1String CRLF("\r\n");
constexpr char16_t kCTCP = 0x01;

} // namespace

void IRCSocket::sndLogin()
{
    doWrite(QLatin1String("NICK ") + arg(ircNick) + CRLF);
    doWrite(QLatin1String("USER ") + arg(ircUser) + QLatin1String(" . . :") + arg(ircName) + CRLF);
    if (on.Connected)
        on.Connected(*this);
}

void IRCSocket::sndJoin(const QString& channel, const QString& key)
{
    doWrite(QLatin1String("JOIN ") + arg(channel) + u' ' + arg(key) + CRLF);
}

void IRCSocket::sndWhois(const QString& nick)
{
    doWrite(QLatin1String("WHOIS ") + arg(nick) + CRLF);
}

void IRCSocket::sndChat(const QString& target, const QString& text)
{
    doWrite(QLatin1String("PRIVMSG ") + arg(target) + QLatin1String(" :") + arg(text) + CRLF);
}

void IRCSocket::sndPrivMsg(const QString& target, const QString& text)
{
    doWrite(QLatin1String("PRIVMSG ") + arg(target) + QLatin1String(" :") + arg(text) + CRLF);
}

void IRCSocket::sndQuit(const QString& message)
{
    doWrite(QLatin1String("QUIT :") + arg(message) + CRLF);
    Poll(); // get the QUIT onto the wire before the close drops the connection
    Connected = false;
    Close();
}

void IRCSocket::sndPart(const QString& channel)
{
    doWrite(QLatin1String("PART ") + arg(channel) + CRLF);
}

void IRCSocket::sndNick(const QString& nick)
{
    const QString clean = arg(nick);
    doWrite(QLatin1String("NICK ") + clean + CRLF);
    ircNick = clean;
}

void IRCSocket::sndWho(const QString& text)
{
    const QString clean = arg(text);
    const qsizetype first = clean.indexOf(u' ');
    QStringView word;
    if (first >= 0) {
        word = QStringView(clean).sliced(first + 1);
        if (const qsizetype next = word.indexOf(u' '); next >= 0)
            word = word.first(next);
    }
    doWrite(word.isEmpty() ? QStringLiteral("WHO\r\n") : QLatin1String("WHO ") + word.toString() + CRLF);
}

void IRCSocket::sndKick(const QString& channel, const QString& nick)
{
    doWrite(QLatin1String("KICK ") + arg(channel) + u' ' + arg(nick) + QLatin1String(" :") + CRLF);
}

void IRCSocket::sndTopic(const QString& channel, const QString& topic)
{
    doWrite(QLatin1String("TOPIC ") + arg(channel) + QLatin1String(" :") + arg(topic) + CRLF);
}

void IRCSocket::sndAction(const QString& target, const QString& text)
{
    doWrite(QLatin1String("PRIVMSG ") + arg(target) + QLatin1String(" :") + IRCCTCP::actionMessage(arg(text)) + CRLF);
}

void IRCSocket::sndOp(const QString& channel, const QString& nick)
{
    doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" +o ") + arg(nick) + CRLF);
}

void IRCSocket::sndDeop(const QString& channel, const QString& nick)
{
    doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" -o ") + arg(nick) + CRLF);
}

void IRCSocket::sndBan(const QString& channel, const QString& host)
{
    doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" +b *!*@") + arg(host) + CRLF);
}

void IRCSocket::sndNames(const QString& channel)
{
    doWrite(QLatin1String("NAMES ") + arg(channel) + CRLF);
}

void IRCSocket::sndList()
{
    doWrite(QStringLiteral("LIST\r\n"));
}

namespace {
QString flagLine(const QString& channel, bool on, char16_t flag)
{
    return QLatin1String("MODE ") + arg(channel) + u' ' + (on ? u'+' : u'-') + flag + u' ' + CRLF;
}
} // namespace

void IRCSocket::sndModeSecretChannel(const QString& channel, bool on)
{
    doWrite(flagLine(channel, on, u's'));
}

void IRCSocket::sndModeInviteOnly(const QString& channel, bool on)
{
    doWrite(flagLine(channel, on, u'i'));
}

void IRCSocket::sndModeTopic(const QString& channel, bool on)
{
    doWrite(flagLine(channel, on, u't'));
}

void IRCSocket::sndModeOutsideMessages(const QString& channel, bool on)
{
    doWrite(flagLine(channel, on, u'n'));
}

void IRCSocket::sndModeSetKey(const QString& channel, bool on, const QString& key)
{
    if (on)
        doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" +k ") + arg(key) + CRLF);
    else
        doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" -k ") + CRLF);
}

void IRCSocket::sndVoice(const QString& channel, const QString& nick)
{
    doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" +v ") + arg(nick) + CRLF);
}

void IRCSocket::sndDevoice(const QString& channel, const QString& nick)
{
    doWrite(QLatin1String("MODE ") + arg(channel) + QLatin1String(" -v ") + arg(nick) + CRLF);
}

void IRCSocket::sndNotice(const QString& target, const QString& text)
{
    doWrite(QLatin1String("NOTICE ") + arg(target) + QLatin1String(" :") + arg(text) + CRLF);
}

void IRCSocket::sndCTCPRaw(const QString& target, const QString& text)
{
    sndPrivMsg(target, kCTCP + text + kCTCP);
}

void IRCSocket::sndRaw(const QString& text)
{
    doWrite(arg(text) + CRLF);
}

bool IRCSocket::answerServerRawRequest(const QString& nick, const QString& message)
{
    static const QString phrase = QStringLiteral("you must type /QUOTE ");
    if (!nick.isEmpty() || weAreGood)
        return false;
    const qsizetype at = TextCompare::indexOf(message, phrase);
    if (at < 0)
        return false;
    QStringView request = QStringView(message).sliced(at + phrase.size());
    if (const qsizetype again = TextCompare::indexOf(request, phrase); again >= 0)
        request = request.first(again);
    if (request.endsWith(u'\r')) // a server whose terminator was decided as LF alone
        request.chop(1);
    if (!TextCompare::startsWith(request, u"PONG ") || request.size() <= 5)
        return false;
    for (const QChar c : request) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    sndRaw(request.toString());
    return true;
}
