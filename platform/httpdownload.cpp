#include "platform/httpdownload.h"

#include "platform/files.h"
#include "platform/guard.h"
#include "platform/socketerrors.h"
#include "platform/tcpsocket.h"
#include "platform/waiting.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

namespace {
// What the reply holds at the most, and what is taken from it at once.
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qint64 kReadChunk = 256 * 1024;
// TLS hands the answer over a few KB at a time: it goes to the file in
// pieces of this size, and progress is told this often at the most.
constexpr qint64 kWriteChunk = 256 * 1024;
constexpr int kProgressEveryMs = 100;
constexpr int kMaxRedirects = 20;

int codeFor(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return SocketError::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return SocketError::PeerClosed;
    case QNetworkReply::HostNotFoundError:
        return SocketError::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout aborts this way
        return SocketError::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return SocketError::TLSFailure;
    default:
        return SocketError::Other;
    }
}

// Whether a reply that ended in error e is a whole answer, whose status Qt
// reports as an error. Qt tells a status of 400 or more only once the whole
// answer has come, by a code it picks for some statuses and another for the
// rest (a 400 or a 418 reads as an invalid operation, a 407 as a proxy's
// question), so no list of codes names every status. A transfer that failed
// is told by a code of the connection (network layer, proxy) or of HTTP's
// framing, whatever status came before it: that is never the answer.
bool isStatusAnswer(QNetworkReply::NetworkError e, int status)
{
    if (status <= 0)
        return false;
    const bool connectionFailed =
        e < QNetworkReply::ContentAccessDenied && e != QNetworkReply::ProxyAuthenticationRequiredError;
    return !connectionFailed && e != QNetworkReply::ProtocolFailure;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 MiB = 1024 * 1024;
    if (bytes >= MiB && bytes % MiB == 0)
        return QStringLiteral("%1 MB").arg(bytes / MiB);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString cutOffText()
{
    return QStringLiteral("The connection closed before the whole file arrived.");
}

QString timedOutText(bool answered)
{
    return answered ? QStringLiteral("The server stopped sending.") : QStringLiteral("The server did not answer.");
}

QString tooLargeText(qint64 maximum)
{
    return QStringLiteral("The file is larger than the %1 allowed.").arg(sizeText(maximum));
}

// The reasons that Qt's own texts do not tell the user; empty for the others.
// answered: the server's answer had begun.
QString reasonFor(QNetworkReply::NetworkError e, bool answered)
{
    switch (e) {
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The server sent the download to an address that is not secure.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("The server redirected the download too many times.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return timedOutText(answered);
    case QNetworkReply::RemoteHostClosedError:
        return answered ? QString() : QStringLiteral("The server closed the connection without answering.");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("The server's answer is not valid HTTP.");
    default:
        return {};
    }
}

bool askable(const QUrl& u)
{
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

HTTPDownload::HTTPDownload(QObject* parent) : QObject(parent), idle(new QTimer(this)), rate(new QTimer(this))
{
    // Qt's own transfer timeout waits for the first bytes after a redirect
    // before it starts again, so a redirect to a server that never answers
    // would be waited for without end: this limit holds throughout, and
    // anything the server sends starts it again.
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this] {
        if (reply)
            fail(SocketError::TimedOut, timedOutText(answered()));
    });
    // Every byte starts the idle limit again, so a server that sends one now
    // and then would hold the download for good: it must also send enough in
    // each window.
    connect(rate, &QTimer::timeout, this, [this] {
        if (!reply)
            return;
        if (written - takenBeforeWindow < minimumBytes)
            fail(SocketError::TimedOut, timedOutText(answered()));
        else
            takenBeforeWindow = written;
    });
}

HTTPDownload::~HTTPDownload()
{
    release();
    dropManager();
}

void HTTPDownload::dropManager()
{
    // A manager holds a thread and its connections for as long as it lives, so
    // it goes as soon as its download has ended, synchronously: handed to the
    // waiting rule, it would stay until the outermost wait returns, and the
    // updates window is itself shown in a wait, so every press of Update
    // would keep one. Deleting it here is safe, unlike a window: it and its
    // replies (a released reply stays its child) are this download's alone,
    // their signals reach only the slots of this class, which never wait,
    // and this runs only where none of those slots is on the stack: from the
    // event loop (the report of the end), or from the caller's Get, Cancel
    // or delete. Never from release(), which the slots call.
    delete nam;
    nam = nullptr;
}

QNetworkRequest HTTPDownload::request(const QUrl& url, int idleTimeoutMs)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(qMax(1, idleTimeoutMs));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    req.setSslConfiguration(TCPSocket::verifyingTlsConfiguration());
    // The reply's read buffer holds the connection back only over HTTP/1.1;
    // over HTTP/2 a server faster than the disk would fill the memory.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Asking for the body as it is keeps Qt from decoding it: a small
    // compressed answer cannot grow into a large file, and the length the
    // server announces is the length that must arrive.
    req.setRawHeader("Accept-Encoding", "identity");
    return req;
}

QString HTTPDownload::diskFullText()
{
    return Files::diskFullText();
}

void HTTPDownload::Get(const QUrl& address, const QString& filePath, int idleTimeoutMs, qint64 maxBytes)
{
    start(address, &filePath, idleTimeoutMs, maxBytes);
}

void HTTPDownload::setMinimumRate(qint64 minBytes, int windowMs)
{
    minimumBytes = qMax<qint64>(0, minBytes);
    rate->setInterval(qMax(1, windowMs));
}

void HTTPDownload::Cancel()
{
    release();
    dropManager();
}

void HTTPDownload::start(const QUrl& address, const QString* filePath, int idleTimeoutMs, qint64 maxBytes)
{
    release();
    running = true;
    url = address;
    written = 0;
    announced = -1;
    redirected = false;
    maximum = maxBytes;
    reported = -1;
    lastTotal = -2;
    kept.clear();
    if (!askable(address)) {
        fail(SocketError::Other, QStringLiteral("The address of the download is not a valid HTTP or HTTPS address."));
        return;
    }
    if (filePath) {
        file = new QSaveFile(*filePath, this);
        // Unbuffered, so that a full disk shows at the write that meets it.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QString why = file->errorString();
            fail(SocketError::Other, why);
            return;
        }
    }
    idle->setInterval(qMax(1, idleTimeoutMs));
    takenBeforeWindow = 0;
    if (minimumBytes > 0)
        rate->start();
    askedAgain = false;
    ask();
}

void HTTPDownload::ask()
{
    // Each ask goes through a manager of its own: Qt's resends of a request
    // (which tell a closed connection that had begun its answer, see
    // onFinished) are counted per connection, and a failed ask before this
    // one must not have used them up. ask() runs from Get (or fetch), which
    // no slot of ours calls, or from the event loop: the earlier manager goes
    // here.
    dropManager();
    nam = new QNetworkAccessManager(this);
    reply = nam->get(request(url, idle->interval()));
    sends = 0;
    redirected = false;
    announced = -1;
    idle->start();
    const auto progress = [this] { idle->start(); };
    connect(reply, &QNetworkReply::redirected, this, [this] {
        redirected = true;
        sends = 0;
        idle->start();
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { ++sends; });
    connect(reply, &QNetworkReply::encrypted, this, progress);
    connect(reply, &QNetworkReply::downloadProgress, this, progress);
    // The network stops reading while this much waits unread, so that a
    // server faster than the disk cannot fill the memory.
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HTTPDownload::onHeaders);
    connect(reply, &QIODevice::readyRead, this, &HTTPDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HTTPDownload::onFinished);
}

qint64 HTTPDownload::announcedLength() const
{
    if (!reply)
        return -1;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204 || status == 304)
        return 0; // never a body, whatever the header says
    // The chunks say where a chunked answer ends; a length beside them is not read.
    if (reply->rawHeader("Transfer-Encoding").toLower().contains("chunked"))
        return -1;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

void HTTPDownload::onHeaders()
{
    if (!reply)
        return;
    idle->start();
    announced = announcedLength();
    // A file announced larger than the ceiling is refused before any of it comes.
    if (announced > maximum)
        fail(SocketError::Other, tooLargeText(maximum));
}

void HTTPDownload::onReadyRead()
{
    // Written as it comes, a piece at a time: the reply is never read whole.
    bool took = false;
    while (reply && reply->bytesAvailable() > 0) {
        // One byte more than the ceiling allows is enough to know: what is
        // left unread then no longer matters.
        const QByteArray data = reply->read(qMin(kReadChunk, qMax<qint64>(0, maximum - written) + 1));
        if (data.isEmpty())
            break;
        took = true;
        if (!store(data))
            return;
    }
    if (took && reply) {
        idle->start();
        progressLater();
    }
}

bool HTTPDownload::store(const QByteArray& data)
{
    if (data.size() > maximum - written) {
        fail(SocketError::Other, tooLargeText(maximum));
        return false;
    }
    written += data.size();
    if (!file) {
        kept += data;
        return true;
    }
    unwritten += data;
    return unwritten.size() < kWriteChunk || flush();
}

bool HTTPDownload::flush()
{
    if (file && !unwritten.isEmpty() && file->write(unwritten) != unwritten.size()) {
        fail(SocketError::Other, writeProblem(unwritten.size()));
        return false;
    }
    unwritten.clear();
    return true;
}

void HTTPDownload::progressLater()
{
    if (progressPosted || (sinceReport.isValid() && sinceReport.elapsed() < kProgressEveryMs))
        return;
    progressPosted = true;
    later([this] {
        progressPosted = false;
        sinceReport.start();
        reported = written;
        lastTotal = announced;
        if (const auto h = handlers.ReceiveProgress)
            Guard::runGuarded([&] { h(*this, reported, lastTotal); });
    });
}

void HTTPDownload::onFinished()
{
    if (!reply)
        return;
    onReadyRead();
    if (!reply)
        return; // the file was refused or could not be written, and that was reported
    const QNetworkReply::NetworkError e = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status is an answer, not a failure: its body is the file.
    // Any other error fails the download, also one after the answer began: a
    // connection cut in the middle, a chunked answer without its last chunk.
    // A redirect's status is no answer yet: it has its own reason.
    if (e != QNetworkReply::NoError && !isStatusAnswer(e, status)) {
        const int code = codeFor(e);
        // Qt keeps a 401 or 407 to itself until the whole of it has come (it
        // might answer it with credentials), so one cut short shows no status
        // and no byte. But Qt sends a request again when its connection
        // closes before it has read anything of the answer, and not once it
        // has: a connection that closed after the only sending had its answer
        // begun, whatever the status. After a resend the count tells nothing:
        // Qt gives up after a close it would have met with a resend had it
        // had one left, and a close after nothing looks as one after a 401
        // cut short. So such an end is asked about once more, afresh, where
        // a single sending tells again (nothing is taken yet: no status, no
        // byte). An ask that is sent again is told as no answer.
        const bool closed = e == QNetworkReply::RemoteHostClosedError;
        if (closed && !answered() && sends > 1 && !askedAgain) {
            askedAgain = true;
            // The reply goes with its manager when ask() runs.
            QNetworkReply* r = reply;
            reply = nullptr;
            disconnect(r, nullptr, this, nullptr);
            later([this] { ask(); });
            return;
        }
        const bool began = answered() || (closed && sends == 1);
        const QString reason = reasonFor(e, began);
        if (!reason.isEmpty())
            fail(code, reason);
        else if (!began)
            fail(code, reply->errorString());
        else
            fail(SocketError::PeerClosed, cutOffText());
        return;
    }
    // The announced length tells a cut-off file from a whole one also where
    // the connection closed without an error.
    announced = announcedLength();
    if (announced >= 0 && written != announced) {
        fail(SocketError::PeerClosed, cutOffText());
        return;
    }
    // The rest is told from the event loop: the reply's own signal is below us.
    // The reply goes with its manager (see dropManager), once finish() runs.
    QNetworkReply* r = reply;
    reply = nullptr;
    idle->stop();
    rate->stop();
    disconnect(r, nullptr, this, nullptr);
    later([this, status] { finish(status); });
}

void HTTPDownload::finish(int status)
{
    const quint64 mine = run;
    // The last report gives the size as both, also where it was not known.
    if (written > 0 && (reported != written || lastTotal != written)) {
        reported = lastTotal = written;
        if (const auto h = handlers.ReceiveProgress)
            Guard::runGuarded([&] { h(*this, written, written); });
        if (run != mine)
            return; // cancelled from the handler
    }
    if (!flush())
        return;
    if (file && !file->commit()) {
        fail(SocketError::Other, writeProblem(1));
        return;
    }
    const QString path = file ? file->fileName() : QString();
    const QUrl done = url;
    release();
    dropManager();
    if (const auto h = handlers.DownloadComplete)
        Guard::runGuarded([&] { h(*this, done, status, path); });
}

bool HTTPDownload::answered() const
{
    // A redirect is no answer yet: its status stays on the reply while the
    // next address is tried.
    if (written > 0)
        return true;
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    return status != 0 && !(redirected && status >= 300 && status < 400);
}

QString HTTPDownload::writeProblem(qint64 wanted) const
{
    // A full disk is told apart by the error or by the space left, which the
    // system's message may not name in the user's language. A space that
    // cannot be told (-1) is not taken for a full disk.
    const QString folder = QFileInfo(file->fileName()).absolutePath();
    const qint64 left = Files::freeSpace(folder);
    const bool full = file->error() == QFileDevice::ResourceError || (left >= 0 && left < wanted);
    return full ? diskFullText() : file->errorString();
}

void HTTPDownload::fail(int code, const QString& message)
{
    release();
    later([this, code, message] {
        dropManager();
        if (const auto h = handlers.Error)
            Guard::runGuarded([&] { h(*this, code, message); });
    });
}

void HTTPDownload::later(const std::function<void()>& report)
{
    // Told from the event loop, never from inside a signal of the reply: a
    // handler may well run a loop of its own (an install, a box) or end the
    // download, and Qt's code below the signal would go on with it.
    const quint64 mine = run;
    QMetaObject::invokeMethod(
        this,
        [this, mine, report] {
            if (run == mine)
                report();
        },
        Qt::QueuedConnection);
}

void HTTPDownload::release()
{
    ++run;
    running = false;
    progressPosted = false;
    idle->stop();
    rate->stop();
    if (reply) {
        QNetworkReply* r = reply;
        reply = nullptr;
        disconnect(r, nullptr, this, nullptr);
        // Perhaps from inside one of its signals: it is deleted with its
        // manager, which dropManager() does from outside them.
        r->abort();
    }
    unwritten.clear();
    sinceReport.invalidate();
    if (file) {
        file->cancelWriting();
        delete file; // an uncommitted save file removes its temporary file
        file = nullptr;
    }
}

HTTPDownload::Fetched HTTPDownload::fetch(const QUrl& url, int idleTimeoutMs, int deadlineMs, qint64 maxBytes)
{
    auto* d = new HTTPDownload;
    Fetched result;
    bool ended = false;
    QEventLoop loop;
    d->handlers.DownloadComplete = [&](HTTPDownload& self, const QUrl&, int status, const QString&) {
        result.status = status;
        result.body = std::exchange(self.kept, {});
        ended = true;
        loop.quit();
    };
    d->handlers.Error = [&](HTTPDownload&, int code, const QString& message) {
        result.code = code;
        result.error = message;
        ended = true;
        loop.quit();
    };
    d->start(url, nullptr, idleTimeoutMs, maxBytes);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(qMax(1, deadlineMs));
    {
        const Waiting::Scope waiting;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!ended) {
        result.code = SocketError::TimedOut;
        result.error = QStringLiteral("The server took too long to answer.");
    }
    d->handlers = {};
    d->Cancel();
    Waiting::deleteLater(d);
    return result;
}
