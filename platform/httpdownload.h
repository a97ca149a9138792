#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

// Every HTTP(S) request of the program, on Qt's network access, under one set
// of rules (request() states them): the certificate chain and the host name
// are checked, a redirect never leaves TLS and at most 20 are followed, the
// body is asked for and kept as the server sends it, never decoded, so the
// announced length is the length taken and a small compressed answer cannot
// grow into a large one (bytes past the announced length are not taken).
//
// An HTTPDownload fetches one address into a file, reporting its progress and
// its end through events (taking the download first, like the sockets'
// events; handlers run guarded, and always from the event loop, never from
// inside a signal of Qt's):
//
//  - ReceiveProgress(received, total) while bytes arrive, at most ten times a
//    second; total is -1 when the server does not say (and the final report
//    then gives the size as both);
//  - DownloadComplete(url, status, file) once the whole answer is on disk, for
//    every HTTP status: the caller decides what a 404 page means;
//  - Error(code, message) when the transfer fails (codes of socketerrors.h:
//    refused 61; timed out 60: the server did not answer, or stopped
//    sending, or sent too slowly (the idle limit and the minimum rate hold
//    across redirects; a header cut short counts as no answer, since Qt
//    tells nothing before the whole header);
//    host not found 103; peer closed 102: the connection closed before any
//    answer (bytes that never make an HTTP status line and header, such as
//    another protocol's greeting, are no answer), or any failure once the
//    answer has begun, whatever its status (fewer bytes than announced, a
//    chunked answer without its last chunk, a connection cut or reset),
//    where a redirect is no answer yet. Qt shows nothing of a 401 or 407
//    before the whole of it has come, and sends the request again, on a new
//    connection, when one closes before Qt has read any of the answer: a
//    401 or 407 cut short is told by its connection having been the only
//    sending. When Qt had sent the request more than once (the first
//    connection closed unanswered), its end tells nothing, and the address
//    is asked once more, afresh. Where that ask is sent more than once too,
//    the download is told as closed without answering, though the last
//    connection may have carried a 401 or 407 cut short: nothing Qt shows
//    tells them apart. So is one where Qt sent again after such an answer's
//    header had come (a reset close behind the header can make it do so);
//    TLS or certificate failure 110;
//    anything else 100: a redirect to an address without TLS, too many
//    redirects, an answer whose HTTP framing Qt refuses, a file larger than
//    the ceiling, a file that cannot be written, with diskFullText() when
//    the disk is full). The message says which, for the user. No file is
//    left then.
//
// The file is written through a temporary file beside it and appears under its
// name only when the download is complete, so a failed or cancelled download
// never leaves a partial file looking like a whole one. Bytes go to the file
// as they arrive and at most 1 MB waits unread, so a download of any size
// costs a few MB of memory. A handler may Cancel the download; to delete it
// from inside a handler, use Waiting::deleteLater().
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
    // idleTimeoutMs (connecting and redirects included) fails with code 60; a
    // file larger than maxBytes fails as soon as that is known.
    void Get(const QUrl& url, const QString& filePath, int idleTimeoutMs = 5000, qint64 maxBytes = DefaultMaximumSize);
    // A server can keep the idle limit at bay with a byte now and then: set
    // here, fewer than minBytes taken in windowMs (window after window, from
    // the start) ends the download as one that stopped sending (code 60). Off
    // unless set (0); holds for the downloads that follow.
    void setMinimumRate(qint64 minBytes, int windowMs);
    // Stops the download: no further events, no file.
    void Cancel();
    bool isRunning() const { return running; }

    // What a fetch that waits for its answer brought: the status and the body
    // of a whole answer (code 0), or the code and message an Error would give.
    struct Fetched
    {
        int code = 0;
        QString error;
        int status = 0;
        QByteArray body;
        bool ok() const { return code == 0; }
    };
    // Fetches url into memory and waits for the end, at most deadlineMs, under
    // the rules of a download (idleTimeoutMs, at most maxBytes). The wait is a
    // nested loop under the waiting rule that leaves user input queued:
    // windows keep painting, lines from servers are still read, and what they
    // end waits until the caller has returned.
    static Fetched fetch(const QUrl& url, int idleTimeoutMs, int deadlineMs, qint64 maxBytes);

    // The request every HTTP exchange of the program makes (see above);
    // idleTimeoutMs without bytes ends it.
    static QNetworkRequest request(const QUrl& url, int idleTimeoutMs);
    // The Error message when the file could not be written for lack of space.
    static QString diskFullText();

private:
    // filePath null: the answer is kept in memory.
    void start(const QUrl& address, const QString* filePath, int idleTimeoutMs, qint64 maxBytes);
    void ask(); // sends the request for url, through a manager of its own
    void onHeaders();
    void onReadyRead();
    void onFinished();
    void finish(int status); // from the event loop, once the whole answer has come
    bool store(const QByteArray& data);
    bool flush();
    qint64 announcedLength() const; // -1 when the answer does not say
    bool answered() const;          // the answer (not a redirect) has begun
    void progressLater();
    QString writeProblem(qint64 wanted) const;
    void fail(int code, const QString& message);
    void later(const std::function<void()>& report);
    void release();     // ends the transfer; also from inside the reply's signals
    void dropManager(); // deletes the manager and its replies; never from their signals

    QNetworkAccessManager* nam = nullptr;
    QPointer<QNetworkReply> reply;
    QTimer* idle;
    QTimer* rate;                 // the minimum rate's window
    qint64 minimumBytes = 0;      // in each window; 0: no minimum
    qint64 takenBeforeWindow = 0; // written, when the window began
    QSaveFile* file = nullptr;    // none: the answer is kept in `kept`
    QByteArray kept;
    QUrl url;
    bool running = false;
    bool redirected = false; // the answer comes from an address redirected to
    int sends = 0;           // times the request went to the address now asked
    bool askedAgain = false; // the download asked afresh after an end that told nothing
    qint64 maximum = DefaultMaximumSize;
    quint64 run = 0;       // counts downloads and their ends, so a handler's Cancel is seen
    qint64 written = 0;    // taken, on disk once flushed
    qint64 announced = -1; // the answer's length, -1 when it does not say
    QByteArray unwritten;  // taken, not yet on disk
    bool progressPosted = false;
    QElapsedTimer sinceReport;
    qint64 reported = -1;  // received, in the last progress report
    qint64 lastTotal = -2; // total, in the last progress report
};
