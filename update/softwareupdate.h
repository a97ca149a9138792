#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The update check: fetches the version document, compares its version with
// ours and, when the server has a newer one, digests the package's runtime and
// keeps the release notes and the archive addresses for the updates window.
namespace SoftwareUpdate {

// Results of the last check (memory only).
extern bool isUpToDate;
extern bool isFrameworkUpToDate;
extern QString blurbText;
extern QString update;
extern QString fullUpdate;
// SHA-256 of each archive as the document publishes it; an archive is installed
// only when its digest matches.
extern QString updateSHA256;
extern QString fullUpdateSHA256;

// Fetches the version document. Returns true when the document was fetched and
// is a version document (HTTP success and a "<version>" tag with a number);
// false otherwise, leaving every result and the last-check time untouched.
bool GetUpdateInfo();

// The address of the version document. It is fixed at build time; tests point
// it at a local server.
QUrl versionDocumentUrl();
void setUpdateServerForTesting(const QUrl& base); // empty restores the built-in server

// Overall time limit of one fetch (the connect limit is 5 s).
void setFetchTimeoutForTesting(int ms);

// Pieces of the check, kept apart so they can be tested on their own.
// The value after the first occurrence of tag, up to the next "<" or the end.
QString tagValue(const QString& document, const QString& tag);
// The decimal number at the start of text, truncated toward zero; 0 if none.
qint64 versionNumberOf(const QString& text);
qint64 localVersionNumber(int major, int minor, int revision, int nonRelease);
// MD5 of each file of the package's Contents/Frameworks folder, in name order.
QString frameworkDigest(const QString& frameworksFolder);

// Fetch a URL in process: true with the body on HTTP success. Only HTTPS is
// fetched, never redirected to plain HTTP, and at most 64 KB of it: a larger
// answer, or one cut off, is a failure.
bool fetch(const QUrl& url, QByteArray* body, QString* error);

} // namespace SoftwareUpdate
