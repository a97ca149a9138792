#include "platform/httpdownload.h"

#include "platform/guard.h"
#include "platform/socketerrors.h"
#include "platform/tcpsocket.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>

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
} // namespace

HTTPDownload::HTTPDownload(QObject* parent) : QObject(parent), nam(new QNetworkAccessManager(this)) {}

HTTPDownload::~HTTPDownload()
{
    release();
}

void HTTPDownload::Get(const QUrl& address, const QString& filePath, int idleTimeoutMs)
{
    release();
    url = address;
    written = 0;
    file = new QSaveFile(filePath, this);
    if (!file->open(QIODevice::WriteOnly)) {
        const QString why = file->errorString();
        delete file;
        file = nullptr;
        // Raised from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this, why] { fail(SocketError::Other, why); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest req(address);
    req.setTransferTimeout(qMax(1, idleTimeoutMs));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setSslConfiguration(TCPSocket::verifyingTlsConfiguration());
    reply = nam->get(req);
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

void HTTPDownload::onReadyRead()
{
    if (!reply || !file)
        return;
    const QByteArray data = reply->readAll();
    written += data.size();
    if (file->write(data) != data.size()) {
        const QString why = file->errorString();
        fail(SocketError::Other, why);
    }
}

void HTTPDownload::onFinished()
{
    if (!reply || !file)
        return;
    onReadyRead();
    if (!reply)
        return; // writing failed and was reported
    const QNetworkReply::NetworkError e = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status is an answer, not a failure: its body is the file.
    if (e != QNetworkReply::NoError && status == 0) {
        fail(codeFor(e), reply->errorString());
        return;
    }
    // A connection that closes early ends the reply without an error; the
    // announced length tells a cut-off file from a whole one. (A compressed
    // body arrives decoded, so its length cannot be compared.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !reply->hasRawHeader("Content-Encoding") && written != announced.toLongLong()) {
        fail(SocketError::PeerClosed, QStringLiteral("The connection closed before the whole file arrived."));
        return;
    }
    if (!file->commit()) {
        const QString why = file->errorString();
        fail(SocketError::Other, why);
        return;
    }
    const QString path = file->fileName();
    const QUrl done = url;
    release();
    if (const auto h = handlers.DownloadComplete)
        Guard::runGuarded([&] { h(*this, done, status, path); });
}

void HTTPDownload::fail(int code, const QString& message)
{
    release();
    if (const auto h = handlers.Error)
        Guard::runGuarded([&] { h(*this, code, message); });
}

void HTTPDownload::release()
{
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
