#include "dcc/httpqueries.h"

#include "platform/httpdownload.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

// A page that answers with the caller's address as plain text, over HTTPS.
constexpr const char* kLookupUrl = "https://api.ipify.org/";
// A test of the whole program names a page of its own here: one that holds
// the look-up open until the test has sent what is to arrive meanwhile, and
// so is waited for long enough that a busy machine cannot end it first.
constexpr const char* kLookupUrlVariable = "KAVO_ADDRESS_LOOKUP_URL";
constexpr int kEnvironmentTimeoutMs = 60000;

QUrl& testUrl()
{
    static QUrl url;
    return url;
}
int testTimeoutMs = HTTPQueries::TimeoutMs;

// What is read of the page's answer: the address is a few bytes at its start.
constexpr qint64 kMaxReplyBytes = 64 * 1024;
constexpr qsizetype kReadBytes = 4096;

QString fetch(const QUrl& url, int timeoutMs)
{
    // Windows keep painting while we wait; clicks and keys wait for us. Lines
    // from servers are still read, and what they end waits until we return.
    const HTTPDownload::Fetched page = HTTPDownload::fetch(url, timeoutMs, timeoutMs, kMaxReplyBytes);
    if (!page.ok() || page.status != 200)
        return {};
    return HTTPQueries::addressFromReply(page.body.left(kReadBytes));
}

} // namespace

namespace HTTPQueries {

QUrl lookupUrl()
{
    if (!testUrl().isEmpty())
        return testUrl();
    const QUrl fromEnv(qEnvironmentVariable(kLookupUrlVariable));
    return fromEnv.isValid() && !fromEnv.isEmpty() ? fromEnv : QUrl(QString::fromLatin1(kLookupUrl));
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
    int timeoutMs = TimeoutMs;
    if (!testUrl().isEmpty())
        timeoutMs = testTimeoutMs;
    else if (qEnvironmentVariableIsSet(kLookupUrlVariable))
        timeoutMs = kEnvironmentTimeoutMs;
    const QString outside = fetch(lookupUrl(), timeoutMs);
    return outside.isEmpty() ? fallbackAddress(serverLocalAddress) : outside;
}

} // namespace HTTPQueries
