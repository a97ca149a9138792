// libFuzzer target: random bytes through the framer, the decomposition and the
// dispatch of a server connection, with every event bound. Handlers answer with
// senders, as the connection window does, so the write path is exercised too;
// every byte written is checked: no CR, LF or NUL may stand inside a line.
#include "irc/ircsocket.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzSource final : public IRCSocket::ByteSource
{
public:
    QByteArray bytes;
    QByteArray lookahead() override { return bytes; }
    QByteArray read(qint64 n) override
    {
        QByteArray r = bytes.left(n);
        bytes.remove(0, r.size());
        return r;
    }
};

class FuzzSocket final : public IRCSocket
{
protected:
    void writeBytes(const QByteArray& b) override
    {
        // Each write is whole lines: CR only right before LF, LF only right after CR.
        if (!b.endsWith("\r\n"))
            abort();
        for (qsizetype i = 0; i < b.size(); ++i) {
            const char c = b[i];
            if (c == '\0' || (c == '\r' && (i + 1 >= b.size() || b[i + 1] != '\n')) ||
                (c == '\n' && (i == 0 || b[i - 1] != '\r')))
                abort();
        }
    }
};

volatile qsizetype sink = 0;

void touch(const QString& s)
{
    sink = sink + s.size();
}

void bindAll(IRCSocket& s)
{
    using T = const QString&;
    auto& o = s.on;
    o.noticeReceived = [](IRCSocket& k, T n, T, T, T m, T c, T st) {
        touch(m + c + st);
        if (n.isEmpty())
            k.answerServerRawRequest(n, m);
    };
    o.serverInfoReceived = [](IRCSocket&, qint64, T t) { touch(t); };
    o.welcomeMsgReceived = [](IRCSocket&, T t) { touch(t); };
    o.networkInfoReceived = [](IRCSocket&, qint64, qint64, T t) { touch(t); };
    o.motdDataReceived = [](IRCSocket&, T t) { touch(t); };
    o.motdEndReceived = [](IRCSocket& k) { k.sndList(); };
    o.whoisUserReceived = [](IRCSocket&, T a, T b, T c, T d) { touch(a + b + c + d); };
    o.topicReceived = [](IRCSocket&, T c, T t) { touch(c + t); };
    o.newUserReceived = [](IRCSocket& k, T c, T n, T, T) {
        if (n == k.ircNick)
            k.sndNames(c);
    };
    o.kickReceived = [](IRCSocket&, T c, T n, T, T) { touch(c + n); };
    o.haveBeenKickedReceived = [](IRCSocket& k, T c) { k.sndJoin(c, QString()); };
    o.chatReceived = [](IRCSocket&, T t, T n, T, T, T x) { touch(t + n + x); };
    o.privChatReceived = [](IRCSocket& k, T n, T, T, T x) { k.sndNotice(n, x); };
    o.privActionReceived = [](IRCSocket&, T n, T, T, T x) { touch(n + x); };
    o.usersListReceived = [](IRCSocket&, T c, T n) { touch(c + n); };
    o.actionReceived = [](IRCSocket&, T, T, T, T, T x) { touch(x); };
    o.errorReceived = [](IRCSocket&, T m, const QVariant& c) { touch(m + c.toString()); };
    o.modeChangeReceived = [](IRCSocket&, T a, T b, T c) { touch(a + b + c); };
    o.channelsListDataReceived = [](IRCSocket&, T c, qint64, T t, T m) { touch(c + t + m); };
    o.whoisTimesReceived = [](IRCSocket&, T n, qint64, qint64) { touch(n); };
    o.nickNameInUseError = [](IRCSocket& k) { k.sndNick(k.ircNick + QStringLiteral("_")); };
    o.channelBadKeyReceived = [](IRCSocket& k, T c) { k.sndJoin(c, QStringLiteral("key")); };
    o.privChatAwayReceived = [](IRCSocket&, T n, T, T, T m) { touch(n + m); };
    o.DCCchatInviteReceived = [](IRCSocket&, T n, T, T, DCCChatLink*) { touch(n); };
    o.DCCfileInviteReceived = [](IRCSocket&, T n, T, T, qint64, DCCFileLink*) { touch(n); };
    o.userChangedNickReceived = [](IRCSocket&, T a, T b, T, T) { touch(a + b); };
    o.userQuitReceived = [](IRCSocket&, T n, T, T, T m) { touch(n + m); };
    o.versionRequestReceived = [](IRCSocket&, T, QString& reply) {
        reply = QStringLiteral("fuzz");
        return true;
    };
    o.Console_Write = [](IRCSocket&, T l) { touch(l); };
    o.noSuckNickOrChannelError = [](IRCSocket&, T n) { touch(n); };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses where the input is cut into separate arrivals and
    // whether an ISO-8859-1 charset is in force from the start.
    const uint8_t control = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    FuzzSocket sock;
    sock.ircNick = QStringLiteral("me");
    sock.Connected = true;
    // One strip setting on and one off, so both paths run.
    sock.options.stripChannelMsgs = true;
    sock.options.stripPrivMsgs = false;
    if (control & 0x80)
        TextEncoding::byName(QStringLiteral("ISO-8859-1"), &sock.ServerEncoding);
    bindAll(sock);

    FuzzSource source;
    const qsizetype step = (control & 0x7f) + 1;
    for (qsizetype at = 0; at < input.size(); at += step) {
        source.bytes += input.mid(at, step);
        sock.receive(source);
    }
    return 0;
}
