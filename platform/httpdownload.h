#pragma once

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QUrl>
#include <functional>

class QSaveFile;
class QTimer;

// An asynchronous HTTP(S) download of one address into a file, reporting its
// progress and its end through events (taking the download first, like the
// sockets' events; handlers run guarded).
//
//  - ReceiveProgress(received, total) while bytes arrive; total is -1 when the
//    server does not say (and the final report then gives the size as both);
//  - DownloadComplete(url, status, file) once the whole answer is on disk, for
//    every HTTP status: the caller decides what a 404 page means;
//  - Error(code, message) when the transfer fails (codes of socketerrors.h:
//    refused 61; timed out 60: the server did not answer, or stopped
//    sending, part of a header included (the idle limit holds across
//    redirects); host not found 103; peer closed 102: the connection closed
//    before any answer, or any failure once the answer has begun (fewer
//    bytes than announced, a chunked answer without its last chunk, a
//    connection cut), where a redirect is no answer yet; TLS or certificate
//    failure 110; anything else 100: a redirect to an address without TLS,
//    too many redirects, an answer that is not HTTP, a file larger than the
//    ceiling, a file that cannot be written, with diskFullText() when the
//    disk is full). The message says which, for the user. No file is left
//    then.
//
// The answer is read by a small HTTP/1.1 client of its own (one GET per
// connection, "Connection: close"), so that every byte the server sends is
// seen as it comes. The file is written through a temporary file beside it
// and appears under its name only when the download is complete, so a failed
// or cancelled download never leaves a partial file looking like a whole one.
// Bytes go to the file as they arrive and at most 1 MB waits unread, so a
// download of any size costs a few MB of memory; a header larger than 64 KB
// is refused. HTTPS always checks the certificate chain and the host name;
// redirects that would lose TLS are not followed. The body is asked for and
// stored as it is, never decoded, so the announced length is the length of the
// file (bytes past it are not taken). A handler may Cancel the download; to
// delete it from inside a handler, use deleteLater().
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
    bool isRunning() const { return socket != nullptr; }

    // The same rules for a fetch made through Qt's network access (the
    // version check): certificate and host name checked, no redirect that
    // leaves TLS, no compressed body, idleTimeoutMs without bytes ends it.
    static QNetworkRequest request(const QUrl& url, int idleTimeoutMs);
    // The Error message when the file could not be written for lack of space.
    static QString diskFullText();

private:
    enum class Stage
    {
        Head,      // the status line and the header lines
        Body,      // Content-Length bytes, or everything until the connection ends
        ChunkSize, // a chunk's size line
        ChunkData,
        ChunkEnd, // the line break after a chunk's data
        Trailer,  // lines after the last chunk, up to an empty one
    };

    void open(const QUrl& address);
    void onReadable();
    void onClosed();
    void onSocketError(int qtError);
    // Takes what waits in `pending`; false once the download has ended.
    bool process();
    bool takeHeaderLine(const QByteArray& line);
    bool headDone();
    bool store(const QByteArray& data);
    bool flush();
    void complete();
    void reportProgress();
    bool answered() const { return heard > 0; } // the answer (not a redirect) has begun
    QString writeProblem(qint64 wanted) const;
    void fail(int code, const QString& message);
    void later(const std::function<void()>& report);
    void release();
    void closeConnection();

    QPointer<QSslSocket> socket;
    QTimer* idle;
    QSaveFile* file = nullptr;
    QUrl url;     // as asked for
    QUrl current; // where the request now goes
    int idleMs = 5000;
    qint64 maximum = DefaultMaximumSize;
    int redirects = 0;
    quint64 run = 0; // counts downloads and their ends, so a handler's Cancel is seen

    // The answer being read at `current`.
    Stage stage = Stage::Head;
    QByteArray pending;    // received and not yet taken
    qint64 heard = 0;      // bytes the server at `current` sent
    qint64 headBytes = 0;  // of the header (or the chunk size lines and trailer)
    int status = 0;        // 0 until the status line came
    qint64 announced = -1; // Content-Length, -1 when none
    bool chunked = false;
    QByteArray location;
    qint64 chunkLeft = 0;
    qint64 written = 0;   // taken, on disk once flushed
    QByteArray unwritten; // taken, not yet on disk
    QElapsedTimer sinceReport;
    qint64 reported = -1;  // received, in the last progress report
    qint64 lastTotal = -2; // total, in the last progress report
};
