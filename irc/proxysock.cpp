#include "irc/proxysock.h"

#include <QPointer>
#include <QStringList>

namespace {

// SOCKS 4 reply codes (decimal, as that protocol names them).
constexpr int Socks4Granted = 90;
constexpr int Socks4Rejected = 91;
constexpr int Socks4BadUserId = 93;
constexpr qint64 Socks4ReplyLength = 8;

// SOCKS 5 (RFC 1928) and its user name and password sub-negotiation (RFC 1929).
constexpr char Socks5 = 0x05;
constexpr char MethodNone = 0x00;
constexpr char MethodUserPass = 0x02;
constexpr char UserPassVersion = 0x01;
constexpr char CmdConnect = 0x01;
constexpr char AddrIPv4 = 0x01;
constexpr char AddrDomain = 0x03;
constexpr char AddrIPv6 = 0x04;
constexpr char ReplySucceeded = 0x00;
constexpr char ReplyGeneralFailure = 0x01;
constexpr int MaxField = 255; // every SOCKS 5 length field is one byte

bool portFits(qint64 port)
{
    return port >= 0 && port <= 65535;
}

QByteArray portBytes(qint64 port)
{
    QByteArray b;
    b.append(char(quint8(port / 256)));
    b.append(char(quint8(port % 256)));
    return b;
}

// Four dot-separated decimal fields of 0 to 255, nothing else (no shorthand
// forms, no blanks, no signs). Empty when the text is not such an address.
QByteArray dottedIPv4(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != 4)
        return {};
    QByteArray out;
    for (const QString& f : fields) {
        if (f.isEmpty() || f.size() > 3)
            return {};
        int v = 0;
        for (const QChar c : f) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
            v = v * 10 + (c.unicode() - '0');
        }
        if (v > 255)
            return {};
        out.append(char(quint8(v)));
    }
    return out;
}

} // namespace

ProxySock::ProxySock(QObject* parent) : TCPSocket(parent) {}

ProxySock::~ProxySock() = default;

bool ProxySock::raise(EventSlot event)
{
    auto handler = on.*event; // a copy: the handler may delete this socket
    if (!handler)
        return true;
    QPointer<ProxySock> self(this);
    handler(*this);
    return !self.isNull();
}

ProxySock::Step ProxySock::refuse(EventSlot event)
{
    state = Phase::Refused;
    if (event && !raise(event))
        return Step::Done;
    Close();
    return Step::Done;
}

ProxySock::Step ProxySock::linkUp(qint64 replyLength)
{
    Read(replyLength);
    state = Phase::Linked;
    if (!raise(&ProxySockEvents::Connected))
        return Step::Done;
    // After Connected, so its handler still finds the flag clear. Bytes that
    // came behind the reply are offered again by the base socket, because this
    // report took bytes.
    proxyLinked = true;
    return Step::Done;
}

// ---- the base socket's reports

void ProxySock::Event_Connected()
{
    if (!useProxy) {
        state = Phase::Plain;
        raise(&ProxySockEvents::Connected);
        return;
    }
    if (socksVersion != 5)
        socksVersion = 4;
    state = Phase::Idle;
    if (!raise(&ProxySockEvents::ProxyConnected))
        return; // deleted by the handler
    // Cleared also when the handler closed the socket, so no flag of an earlier
    // tunnel outlives this connection.
    proxyLinked = false;
    sentPass = false;
    // Closed by the handler: there is nothing to write to.
    if (!IsConnected())
        return;
    if (socksVersion != 5) // the handler may have changed it
        socksVersion = 4;

    if (socksVersion == 4) {
        // The user id field ends at a NUL, so a NUL inside would cut it short
        // and turn the rest into a stray request.
        const QByteArray userId = proxyUsername.toUtf8();
        const QByteArray address = dottedIPv4(targetAddress);
        if (!portFits(targetPort) || address.isEmpty()) {
            refuse(&ProxySockEvents::ProxyIncompatibleVersion);
            return;
        }
        if (userId.contains('\0')) {
            refuse(&ProxySockEvents::ProxyBadPassword);
            return;
        }
        QByteArray request;
        request.append(char(0x04)).append(char(0x01)).append(portBytes(targetPort)).append(address);
        request.append(userId).append('\0');
        state = Phase::Socks4Reply;
        Write(request);
        return;
    }

    QByteArray greeting;
    greeting.append(Socks5);
    if (proxyUsername.isEmpty())
        greeting.append(char(0x01)).append(MethodNone);
    else
        greeting.append(char(0x02)).append(MethodUserPass).append(MethodNone);
    state = Phase::MethodChoice;
    Write(greeting);
}

void ProxySock::Event_DataAvailable()
{
    if (state == Phase::Plain || state == Phase::Linked || !useProxy) {
        raise(&ProxySockEvents::DataAvailable);
        return;
    }
    QPointer<ProxySock> self(this);
    Step step = Step::Again;
    while (step == Step::Again) {
        switch (state) {
        case Phase::Socks4Reply:
            step = handleSocks4Reply();
            break;
        case Phase::MethodChoice:
            step = handleMethodChoice();
            break;
        case Phase::AuthReply:
            step = handleAuthReply();
            break;
        case Phase::ConnectReply:
            step = handleConnectReply();
            break;
        default:
            // Bytes before the first request went out (a handler of
            // ProxyConnected still running elsewhere) or after a refusal: the
            // proxy speaks out of turn, and nothing here may answer it.
            step = Step::NeedMore;
            break;
        }
        if (!self)
            return;
    }
    if (state != Phase::Refused)
        Poll();
}

// ---- SOCKS 4

ProxySock::Step ProxySock::handleSocks4Reply()
{
    if (BytesAvailable() < Socks4ReplyLength)
        return Step::NeedMore;
    const QByteArray head = Read(2);
    const int code = quint8(head.at(1));
    if (code == Socks4Granted)
        return linkUp(Socks4ReplyLength - 2);
    if (code == Socks4Rejected)
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    if (code == Socks4BadUserId)
        return refuse(&ProxySockEvents::ProxyBadPassword);
    return refuse(nullptr); // 92 (no identd) and unknown codes close without a word
}

// ---- SOCKS 5

ProxySock::Step ProxySock::handleMethodChoice()
{
    if (BytesAvailable() < 2)
        return Step::NeedMore;
    const QByteArray reply = Read(2);
    if (reply.at(0) != Socks5)
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    const char method = reply.at(1);
    if (method == MethodNone)
        return sendConnectRequest();
    if (method != MethodUserPass)
        // 05 FF (none of the offered methods, which is also how a proxy that
        // wants credentials answers a greeting without them) or a method that
        // was never offered.
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);

    const QByteArray user = proxyUsername.toUtf8();
    const QByteArray pass = proxyPassword.toUtf8();
    // Asked for credentials that were not offered, or that do not fit the
    // one-byte length fields.
    if (user.isEmpty() || user.size() > MaxField || pass.size() > MaxField)
        return refuse(&ProxySockEvents::ProxyBadPassword);
    QByteArray auth;
    auth.append(UserPassVersion).append(char(quint8(user.size()))).append(user);
    auth.append(char(quint8(pass.size()))).append(pass);
    sentPass = true;
    state = Phase::AuthReply;
    Write(auth);
    return Step::Again;
}

ProxySock::Step ProxySock::handleAuthReply()
{
    if (BytesAvailable() < 2)
        return Step::NeedMore;
    const QByteArray reply = Read(2);
    // Some proxies answer the sub-negotiation with their SOCKS version instead
    // of the sub-negotiation's; either way only status 00 lets us in.
    const bool knownVersion = reply.at(0) == UserPassVersion || reply.at(0) == Socks5;
    if (knownVersion && reply.at(1) == ReplySucceeded)
        return sendConnectRequest();
    return refuse(&ProxySockEvents::ProxyBadPassword);
}

ProxySock::Step ProxySock::sendConnectRequest()
{
    const QByteArray host = targetAddress.toUtf8();
    if (host.isEmpty() || host.size() > MaxField || !portFits(targetPort))
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    QByteArray request;
    request.append(Socks5).append(CmdConnect).append(char(0x00)).append(AddrDomain);
    request.append(char(quint8(host.size()))).append(host).append(portBytes(targetPort));
    state = Phase::ConnectReply;
    Write(request);
    return Step::Again;
}

ProxySock::Step ProxySock::handleConnectReply()
{
    const QByteArray b = Lookahead();
    if (b.size() < 2)
        return Step::NeedMore;
    if (b.at(0) != Socks5)
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    if (b.at(1) != ReplySucceeded) {
        // 01 is the proxy's general failure, which proxies also use for
        // credentials they accepted at first and refuse for this request.
        if (b.at(1) == ReplyGeneralFailure && sentPass)
            return refuse(&ProxySockEvents::ProxyBadPassword);
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    }
    // VER REP RSV ATYP, the bound address, the bound port (both ignored).
    if (b.size() < 4)
        return Step::NeedMore;
    switch (b.at(3)) {
    case AddrIPv4:
        return b.size() < 10 ? Step::NeedMore : linkUp(10);
    case AddrIPv6:
        return b.size() < 22 ? Step::NeedMore : linkUp(22);
    case AddrDomain: {
        if (b.size() < 5)
            return Step::NeedMore;
        const qint64 length = 4 + 1 + quint8(b.at(4)) + 2;
        return b.size() < length ? Step::NeedMore : linkUp(length);
    }
    default:
        return refuse(&ProxySockEvents::ProxyIncompatibleVersion);
    }
}
