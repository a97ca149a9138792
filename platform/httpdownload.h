#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QSaveFile;
class QTimer;

// An asynchronous HTTP(S) download of one address into a file, reporting its
// progress and its end through events (taking the download first, like the
// sockets' events; handlers run guarded).
//
//  - ReceiveProgress(received, total) while bytes arrive; total is -1 when the
//    server does not say;
//  - DownloadComplete(url, status, file) once the whole answer is on disk, for
//    every HTTP status: the caller decides what a 404 page means;
//  - Error(code, message) when the transfer fails (codes of socketerrors.h:
//    refused 61; timed out 60: the server did not answer, or stopped
//    sending (the idle limit holds across redirects; a header cut short
//    counts as no answer, since Qt tells nothing before the whole header);
//    host not found 103; peer closed 102: the connection closed before any
//    answer, or any failure once the answer has begun (fewer bytes than
//    announced, a chunked answer without its last chunk, a connection cut),
//    where a redirect is no answer yet; TLS or certificate failure 110;
//    anything else 100: a redirect to an address without TLS, too many
//    redirects, a file larger than the ceiling, a file that cannot be
//    written, with diskFullText() when the disk is full). The message says
//    which, for the user. No file is left then.
//
// The file is written through a temporary file beside it and appears under its
// name only when the download is complete, so a failed or cancelled download
// never leaves a partial file looking like a whole one. Bytes go to the file
// as they arrive and at most 1 MB waits unread, so a download of any size
// costs a few MB of memory. HTTPS always checks the certificate chain and the
// host name; redirects that would lose TLS are not followed. The body is asked
// for and stored as it is, never compressed on the way, so the announced
// length is the length of the file (bytes past it are not taken). A handler
// may Cancel the download; to delete it from inside a handler, use
// deleteLater().
class HTTPDownload : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void(HTTPDownload&, qint64 received, qint64 total)> ReceiveProgress;
        std::function<void(HTTPDownload&, const QUrl& url, int status, const QString& file)> DownloadComplete;
        std::function<void(HTTPDownload&, int code, const QString& message)> Error;
    };
    Handlers handlers;

    explicit HTTPDownload(QObject* parent = nullptr);
    ~HTTPDownload() override;

    // The most a download takes unless told otherwise.
    static constexpr qint64 DefaultMaximumSize = qint64(512) * 1024 * 1024;

    // Starts fetching url into filePath (replacing a file of that name once
    // complete). A download already running is cancelled first. No bytes for
    // idleTimeoutMs (connecting included) fails with code 60; a file larger
    // than maxBytes fails as soon as that is known.
    void Get(const QUrl& url, const QString& filePath, int idleTimeoutMs = 5000, qint64 maxBytes = DefaultMaximumSize);
    // Stops the download: no further events, no file.
    void Cancel();
    bool isRunning() const { return reply != nullptr; }

    // The request every fetch of the program makes: certificate and host name
    // checked, no redirect that leaves TLS, no compressed body, idleTimeoutMs
    // without bytes ends it.
    static QNetworkRequest request(const QUrl& url, int idleTimeoutMs);
    // The Error message when the file could not be written for lack of space.
    static QString diskFullText();

private:
    void onHeaders();
    void onReadyRead();
    void onFinished();
    bool answered() const; // the answer (not a redirect) has begun
    QString writeProblem(qint64 wanted) const;
    void fail(int code, const QString& message);
    void release();

    QNetworkAccessManager* nam;
    QPointer<QNetworkReply> reply;
    QTimer* idle;
    QSaveFile* file = nullptr;
    QUrl url;
    qint64 written = 0;
    bool redirected = false; // the answer comes from an address redirected to
    qint64 maximum = DefaultMaximumSize;
};
