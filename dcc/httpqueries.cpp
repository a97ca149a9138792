#include "dcc/httpqueries.h"

#include "platform/tcpsocket.h"
#include "platform/waiting.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// A page that answers with the caller's address as plain text, over HTTPS.
constexpr const char* kLookupUrl = "https://api.ipify.org/";

QUrl& testUrl()
{
    static QUrl url;
    return url;
}
int testTimeoutMs = HTTPQueries::TimeoutMs;

QString fetch(const QUrl& url, int timeoutMs)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setSslConfiguration(TCPSocket::verifyingTlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // Windows keep painting while we wait; clicks and keys wait for us. Lines
    // from servers are still read, and what they end waits until we return.
    {
        const Waiting::Scope waiting;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QString address;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
        address = HTTPQueries::addressFromReply(reply->read(4096));
    reply->abort();
    delete reply;
    return address;
}

} // namespace

namespace HTTPQueries {

QUrl lookupUrl()
{
    return testUrl().isEmpty() ? QUrl(QString::fromLatin1(kLookupUrl)) : testUrl();
}

void setLookupUrlForTesting(const QUrl& url, int timeoutMs)
{
    testUrl() = url;
    testTimeoutMs = url.isEmpty() ? TimeoutMs : timeoutMs;
}

bool isOfferable(const QString& address)
{
    const QHostAddress host(address);
    bool ok = false;
    const quint32 v4 = host.toIPv4Address(&ok);
    if (!ok || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // Only the plain dotted form: "1.2.3" or "0x7f.1" are not what a page says.
    if (host.toString() != address)
        return false;
    return v4 != 0 && !host.isLoopback() && !host.isMulticast() && !host.isBroadcast() && (v4 >> 24) != 0;
}

QString addressFromReply(const QByteArray& reply)
{
    const QString text = QString::fromLatin1(reply).trimmed();
    if (isOfferable(text))
        return text;
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    if (colon < 0)
        return {};
    QString rest = text.mid(colon + 2);
    if (const qsizetype next = rest.indexOf(QLatin1String(": ")); next >= 0)
        rest.truncate(next);
    if (const qsizetype lt = rest.indexOf(u'<'); lt >= 0)
        rest.truncate(lt);
    rest = rest.trimmed();
    return isOfferable(rest) ? rest : QString();
}

QString fallbackAddress(const QString& serverLocalAddress)
{
    if (isOfferable(serverLocalAddress))
        return serverLocalAddress;
    // The machine's own address on its network: the first interface that is up
    // and not loopback with an IPv4 address.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QString candidate = entry.ip().toString();
            if (isOfferable(candidate))
                return candidate;
        }
    }
    return {};
}

QString GetExternalIP(const QString& serverLocalAddress)
{
    const QString outside = fetch(lookupUrl(), testUrl().isEmpty() ? TimeoutMs : testTimeoutMs);
    return outside.isEmpty() ? fallbackAddress(serverLocalAddress) : outside;
}

} // namespace HTTPQueries
