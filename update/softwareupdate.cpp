#include "update/softwareupdate.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/httpdownload.h"
#include "platform/yield.h"
#include "settings/appversion.h"
#include "settings/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace SoftwareUpdate {

bool isUpToDate = false;
bool isFrameworkUpToDate = false;
QString blurbText;
QString update;
QString fullUpdate;
QString updateSHA256;
QString fullUpdateSHA256;

namespace {
// The update server. HTTPS, so the document and the digests it publishes cannot
// be altered on the way.
const char* const kBuiltInServer = "https://updates.brackenhollows.net";
const char* const kDocumentPath = "/dedidez/currentversion.txt";
constexpr int kConnectLimitMs = 5000;
// A version document is a few tags and the release notes.
constexpr qsizetype kMaxDocumentBytes = 64 * 1024;

QUrl& serverOverride()
{
    static QUrl u;
    return u;
}

int& fetchTimeout()
{
    static int ms = 60000;
    return ms;
}
} // namespace

QUrl versionDocumentUrl()
{
    QUrl base = serverOverride().isEmpty() ? QUrl(QString::fromLatin1(kBuiltInServer)) : serverOverride();
    base.setPath(QString::fromLatin1(kDocumentPath));
    return base;
}

void setUpdateServerForTesting(const QUrl& base)
{
    serverOverride() = base;
}

void setFetchTimeoutForTesting(int ms)
{
    fetchTimeout() = ms;
}

QString tagValue(const QString& document, const QString& tag)
{
    const qsizetype at = document.indexOf(tag, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype start = at + tag.size();
    const qsizetype end = document.indexOf(QLatin1Char('<'), start);
    return document.mid(start, end < 0 ? -1 : end - start);
}

qint64 versionNumberOf(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    qint64 n = 0;
    bool any = false;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        any = true;
        if (n > (std::numeric_limits<qint64>::max() - 9) / 10)
            break; // saturate rather than overflow on absurd input
        n = n * 10 + (t[i].unicode() - '0');
    }
    if (!any)
        return 0;
    return negative ? -n : n;
}

qint64 localVersionNumber(int major, int minor, int revision, int nonRelease)
{
    return qint64(major) * 1000000 + qint64(minor) * 10000 + qint64(revision) * 100 + nonRelease;
}

QString frameworkDigest(const QString& frameworksFolder)
{
    QString digest;
    const QFileInfoList items =
        QDir(frameworksFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        QFile f(item.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue; // an item that cannot be digested adds nothing
        QCryptographicHash h(QCryptographicHash::Md5);
        if (h.addData(&f))
            digest += QString::fromLatin1(h.result().toHex());
        YieldToNextThread();
    }
    return digest;
}

bool fetch(const QUrl& url, QByteArray* body, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The digests the document publishes are only worth what its transport is.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return failed(QStringLiteral("The address is not a secure (HTTPS) address."));
    // No bytes for 5 s (which covers the connection itself) ends the fetch;
    // the overall limit bounds a slow trickle. The certificate chain and name
    // are always checked (a test's own CA is trusted the same way as for the
    // IRC connections), and a redirect never leaves HTTPS. Lines from servers
    // are still read meanwhile; what they end waits until we return.
    const HTTPDownload::Fetched answer = HTTPDownload::fetch(url, kConnectLimitMs, fetchTimeout(), kMaxDocumentBytes);
    if (!answer.ok())
        return failed(answer.error);
    if (answer.status < 200 || answer.status >= 300)
        return failed(QStringLiteral("HTTP status %1").arg(answer.status));
    *body = answer.body;
    return true;
}

bool GetUpdateInfo()
{
    const double startedAt = Clock::SecondsNow();
    QByteArray body;
    if (!fetch(versionDocumentUrl(), &body, nullptr))
        return false;
    const QString document = QString::fromUtf8(body);
    const QString versionText = tagValue(document, QStringLiteral("<version>"));
    // An error page or any document without a version number is not an answer.
    const QString versionTrimmed = versionText.trimmed();
    if (versionTrimmed.isEmpty() || versionTrimmed[0] < QLatin1Char('0') || versionTrimmed[0] > QLatin1Char('9'))
        return false;
    Preferences::secsAtLastCheck = startedAt;

    const qint64 local = localVersionNumber(AppVersion::MajorVersion, AppVersion::MinorVersion, AppVersion::BugVersion,
                                            AppVersion::NonReleaseVersion);
    const qint64 remote = versionNumberOf(versionText);
    if (local >= remote) {
        isUpToDate = true;
        isFrameworkUpToDate = true;
        return true;
    }
    isUpToDate = false;
    const QString digest = frameworkDigest(Files::frameworksFolder());
    isFrameworkUpToDate =
        digest.compare(tagValue(document, QStringLiteral("<frameworkMD5>")).trimmed(), Qt::CaseInsensitive) == 0;
    blurbText = tagValue(document, QStringLiteral("<blurbText>"));
    update = tagValue(document, QStringLiteral("<update>")).trimmed();
    fullUpdate = tagValue(document, QStringLiteral("<fullupdate>")).trimmed();
    updateSHA256 = tagValue(document, QStringLiteral("<updateSHA256>")).trimmed();
    fullUpdateSHA256 = tagValue(document, QStringLiteral("<fullupdateSHA256>")).trimmed();
    return true;
}

} // namespace SoftwareUpdate
