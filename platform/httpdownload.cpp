#include "platform/httpdownload.h"

#include "platform/files.h"
#include "platform/guard.h"
#include "platform/socketerrors.h"
#include "platform/tcpsocket.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {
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

// An error that only reports the HTTP status: the answer itself is whole.
bool isStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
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

// What the reply holds at the most, and what is taken from it at once.
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qint64 kReadChunk = 256 * 1024;

QString cutOffText()
{
    return QStringLiteral("The connection closed before the whole file arrived.");
}

QString timedOutText(bool answered)
{
    return answered ? QStringLiteral("The server stopped sending.") : QStringLiteral("The server did not answer.");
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
    default:
        return {};
    }
}
} // namespace

HTTPDownload::HTTPDownload(QObject* parent)
    : QObject(parent), nam(new QNetworkAccessManager(this)), idle(new QTimer(this))
{
    // Qt's own transfer timeout waits for the first bytes after a redirect
    // before it starts again, so a redirect to a server that never answers
    // would be waited for without end: this limit holds throughout.
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this] {
        if (reply)
            fail(SocketError::TimedOut, timedOutText(answered()));
    });
}

HTTPDownload::~HTTPDownload()
{
    release();
}

QNetworkRequest HTTPDownload::request(const QUrl& url, int idleTimeoutMs)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(qMax(1, idleTimeoutMs));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setSslConfiguration(TCPSocket::verifyingTlsConfiguration());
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
    release();
    url = address;
    written = 0;
    redirected = false;
    maximum = maxBytes;
    file = new QSaveFile(filePath, this);
    // Unbuffered, so that a full disk shows at the write that meets it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString why = file->errorString();
        delete file;
        file = nullptr;
        // Raised from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this, why] { fail(SocketError::Other, why); }, Qt::QueuedConnection);
        return;
    }
    reply = nam->get(request(address, idleTimeoutMs));
    // Anything the server sends starts the idle limit again: a redirect, the
    // TLS handshake done, the headers, the bytes of the file.
    idle->start(qMax(1, idleTimeoutMs));
    const auto progress = [this] { idle->start(); };
    connect(reply, &QNetworkReply::redirected, this, [this] {
        redirected = true;
        idle->start();
    });
    connect(reply, &QNetworkReply::encrypted, this, progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, progress);
    connect(reply, &QNetworkReply::downloadProgress, this, progress);
    // The network stops reading while this much waits unread, so that a
    // server faster than the disk cannot fill the memory.
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HTTPDownload::onHeaders);
    connect(reply, &QIODevice::readyRead, this, &HTTPDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HTTPDownload::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (const auto h = handlers.ReceiveProgress)
            Guard::runGuarded([&] { h(*this, received, total); });
    });
}

void HTTPDownload::Cancel()
{
    release();
}

void HTTPDownload::onHeaders()
{
    if (!reply)
        return;
    // A file announced larger than the ceiling is refused before any of it comes.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > maximum)
        fail(SocketError::Other, QStringLiteral("The file is larger than the %1 allowed.").arg(sizeText(maximum)));
}

void HTTPDownload::onReadyRead()
{
    // Written as it comes, a piece at a time: the reply is never read whole.
    while (reply && file && reply->bytesAvailable() > 0) {
        // One byte more than the ceiling allows is enough to know: what is
        // left unread then no longer matters.
        const QByteArray data = reply->read(qMin(kReadChunk, qMax<qint64>(0, maximum - written) + 1));
        if (data.isEmpty())
            return;
        if (written + data.size() > maximum) {
            fail(SocketError::Other, QStringLiteral("The file is larger than the %1 allowed.").arg(sizeText(maximum)));
            return;
        }
        if (file->write(data) != data.size()) {
            fail(SocketError::Other, writeProblem(data.size()));
            return;
        }
        written += data.size();
    }
}

void HTTPDownload::onFinished()
{
    if (!reply || !file)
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
    if (e != QNetworkReply::NoError && !(status != 0 && isStatusError(e))) {
        const int code = codeFor(e);
        const bool began = answered();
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
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && written != announced.toLongLong()) {
        fail(SocketError::PeerClosed, cutOffText());
        return;
    }
    if (!file->commit()) {
        fail(SocketError::Other, writeProblem(1));
        return;
    }
    const QString path = file->fileName();
    const QUrl done = url;
    release();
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
    if (const auto h = handlers.Error)
        Guard::runGuarded([&] { h(*this, code, message); });
}

void HTTPDownload::release()
{
    idle->stop();
    if (reply) {
        QNetworkReply* r = reply;
        reply = nullptr;
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        r->deleteLater();
    }
    if (file) {
        file->cancelWriting();
        delete file; // an uncommitted save file removes its temporary file
        file = nullptr;
    }
}
