#include "platform/httpdownload.h"

#include "platform/files.h"
#include "platform/guard.h"
#include "platform/socketerrors.h"
#include "platform/tcpsocket.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <cctype>

namespace {
QString sizeText(qint64 bytes)
{
    constexpr qint64 MiB = 1024 * 1024;
    if (bytes >= MiB && bytes % MiB == 0)
        return QStringLiteral("%1 MB").arg(bytes / MiB);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// What the socket holds at the most, and what is taken from it at once.
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qint64 kReadChunk = 256 * 1024;
// TLS hands the answer over a few KB at a time: it goes to the file in
// pieces of this size, and progress is told this often at the most.
constexpr qint64 kWriteChunk = 256 * 1024;
constexpr int kProgressEveryMs = 100;
// The most a header (and a chunk's size line, and the trailer) may take.
constexpr qint64 kMaxHead = 64 * 1024;
constexpr int kMaxRedirects = 20;

QString cutOffText()
{
    return QStringLiteral("The connection closed before the whole file arrived.");
}

QString timedOutText(bool answered)
{
    return answered ? QStringLiteral("The server stopped sending.") : QStringLiteral("The server did not answer.");
}

QString notHttpText()
{
    return QStringLiteral("The server's answer is not valid HTTP.");
}

QString tooLargeText(qint64 maximum)
{
    return QStringLiteral("The file is larger than the %1 allowed.").arg(sizeText(maximum));
}

bool isHttps(const QUrl& u)
{
    return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// An address this client can ask: http or https, a host, and nothing that
// could end the request line or a header.
bool askable(const QUrl& u)
{
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    for (const char c : u.toEncoded())
        if (uchar(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

QByteArray requestFor(const QUrl& u)
{
    QByteArray target = u.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (u.hasQuery())
        target += '?' + u.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = u.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = isHttps(u) ? 443 : 80;
    if (u.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(u.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: KAVO IRC\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

// A decimal length of digits only; -1 for anything else.
qint64 lengthFrom(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return -1;
    for (const char c : t)
        if (c < '0' || c > '9')
            return -1;
    return t.toLongLong();
}

// A chunk's size (hex, before any extension); -1 when it is not one.
qint64 chunkSizeFrom(const QByteArray& line)
{
    const QByteArray t = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
    if (t.isEmpty() || t.size() > 15)
        return -1;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 16);
    return ok && n >= 0 && !t.startsWith('-') && !t.startsWith('+') ? n : -1;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

HTTPDownload::HTTPDownload(QObject* parent) : QObject(parent), idle(new QTimer(this))
{
    // No byte for this long, connecting and redirects included, ends the
    // download; every byte that comes starts it again.
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this] {
        if (socket)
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
    idleMs = qMax(1, idleTimeoutMs);
    maximum = maxBytes;
    redirects = 0;
    written = 0;
    reported = -1;
    lastTotal = -2;
    QString problem;
    if (!askable(address)) {
        problem = QStringLiteral("The address of the download is not a valid HTTP or HTTPS address.");
    } else {
        file = new QSaveFile(filePath, this);
        // Unbuffered, so that a full disk shows at the write that meets it.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            problem = file->errorString();
            delete file;
            file = nullptr;
        }
    }
    if (!problem.isEmpty()) {
        fail(SocketError::Other, problem);
        return;
    }
    open(address);
}

void HTTPDownload::Cancel()
{
    release();
}

void HTTPDownload::open(const QUrl& address)
{
    current = address;
    stage = Stage::Head;
    pending.clear();
    heard = headBytes = 0;
    status = 0;
    announced = -1;
    chunked = false;
    location.clear();
    chunkLeft = 0;

    auto* s = new QSslSocket(this);
    socket = s;
    s->setProxy(QNetworkProxy::NoProxy);
    // The socket stops reading while this much waits unread, so that a
    // server faster than the disk cannot fill the memory.
    s->setReadBufferSize(kReadBuffer);
    const QByteArray ask = requestFor(address);
    const auto send = [this, s, ask] {
        idle->start(idleMs);
        s->write(ask);
    };
    connect(s, &QIODevice::readyRead, this, &HTTPDownload::onReadable);
    connect(s, &QAbstractSocket::disconnected, this, &HTTPDownload::onClosed);
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onSocketError(e); });
    idle->start(idleMs);
    const QString host = address.host();
    if (isHttps(address)) {
        connect(s, &QSslSocket::encrypted, this, send);
        s->setSslConfiguration(TCPSocket::verifyingTlsConfiguration());
        s->connectToHostEncrypted(host, quint16(address.port(443)), host);
    } else {
        connect(s, &QAbstractSocket::connected, this, send);
        s->connectToHost(host, quint16(address.port(80)));
    }
}

void HTTPDownload::onReadable()
{
    const quint64 mine = run;
    const qint64 before = written;
    while (socket && run == mine && socket->bytesAvailable() > 0) {
        const QByteArray data = socket->read(kReadChunk);
        if (data.isEmpty())
            break;
        idle->start(idleMs);
        heard += data.size();
        pending += data;
        if (!process())
            return;
    }
    if (socket && run == mine && written > before &&
        (!sinceReport.isValid() || sinceReport.elapsed() >= kProgressEveryMs))
        reportProgress();
}

bool HTTPDownload::process()
{
    while (socket) {
        if (stage == Stage::Body || stage == Stage::ChunkData) {
            if (pending.isEmpty())
                return true;
            const qint64 left = stage == Stage::ChunkData ? chunkLeft : (announced >= 0 ? announced - written : -1);
            const QByteArray data = left < 0 ? pending : pending.left(left);
            pending.remove(0, data.size());
            if (!store(data))
                return false;
            if (stage == Stage::ChunkData) {
                chunkLeft -= data.size();
                if (chunkLeft == 0)
                    stage = Stage::ChunkEnd;
            } else if (announced >= 0 && written == announced) {
                complete();
                return false;
            }
            continue;
        }
        // Everything else comes in lines.
        const qsizetype end = pending.indexOf('\n');
        if (end < 0) {
            if (headBytes + pending.size() > kMaxHead) {
                fail(SocketError::Other, notHttpText());
                return false;
            }
            return true;
        }
        QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        headBytes += end + 1;
        if (headBytes > kMaxHead) {
            fail(SocketError::Other, notHttpText());
            return false;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        switch (stage) {
        case Stage::Head:
            if (!line.isEmpty()) {
                if (!takeHeaderLine(line))
                    return false;
            } else if (!headDone()) {
                return false;
            }
            break;
        case Stage::ChunkSize: {
            const qint64 size = chunkSizeFrom(line);
            if (size < 0) {
                fail(SocketError::Other, notHttpText());
                return false;
            }
            if (size > maximum - written) {
                fail(SocketError::Other, tooLargeText(maximum));
                return false;
            }
            chunkLeft = size;
            stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkEnd:
            if (!line.isEmpty()) {
                fail(SocketError::Other, notHttpText()); // a chunk longer than it said
                return false;
            }
            // The size lines of a long answer add up: only each one counts.
            headBytes = 0;
            stage = Stage::ChunkSize;
            break;
        case Stage::Trailer:
            if (line.isEmpty()) {
                complete();
                return false;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

bool HTTPDownload::takeHeaderLine(const QByteArray& line)
{
    if (status == 0) {
        // "HTTP/1.x NNN reason"
        const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && line[8] == ' ' &&
                            std::isdigit(uchar(line[9])) && std::isdigit(uchar(line[10])) &&
                            std::isdigit(uchar(line[11])) && (line.size() == 12 || line[12] == ' ');
        if (!shaped || line.mid(9, 3).toInt() < 100) {
            fail(SocketError::Other, notHttpText());
            return false;
        }
        status = line.mid(9, 3).toInt();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true; // a line of no use here, such as a folded one
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const qint64 n = lengthFrom(value);
        if (n < 0 || (announced >= 0 && announced != n)) {
            fail(SocketError::Other, notHttpText());
            return false;
        }
        announced = n;
    } else if (name == "transfer-encoding") {
        chunked = value.toLower().split(',').last().trimmed() == "chunked";
    } else if (name == "location") {
        location = value;
    }
    return true;
}

bool HTTPDownload::headDone()
{
    headBytes = 0;
    if (status < 200) {
        // An interim answer ("100 Continue"): the real one follows.
        status = 0;
        announced = -1;
        chunked = false;
        location.clear();
        return true;
    }
    if (isRedirect(status) && !location.isEmpty()) {
        const QUrl to = current.resolved(QUrl::fromEncoded(location));
        if (isHttps(current) && !isHttps(to) && to.isValid())
            fail(SocketError::Other, QStringLiteral("The server sent the download to an address that is not secure."));
        else if (!askable(to))
            fail(SocketError::Other, QStringLiteral("The server sent the download to an address that is not valid."));
        else if (++redirects > kMaxRedirects)
            fail(SocketError::Other, QStringLiteral("The server redirected the download too many times."));
        else {
            // A redirect is no answer yet: the next address starts afresh,
            // and its silence is timed from now.
            closeConnection();
            open(to);
        }
        return false;
    }
    if (chunked)
        announced = -1; // the chunks say where the answer ends
    // A file announced larger than the ceiling is refused before any of it comes.
    if (announced > maximum) {
        fail(SocketError::Other, tooLargeText(maximum));
        return false;
    }
    if (status == 204 || status == 304 || announced == 0) {
        complete();
        return false;
    }
    stage = chunked ? Stage::ChunkSize : Stage::Body;
    return true;
}

bool HTTPDownload::store(const QByteArray& data)
{
    if (data.size() > maximum - written) {
        fail(SocketError::Other, tooLargeText(maximum));
        return false;
    }
    unwritten += data;
    written += data.size();
    return unwritten.size() < kWriteChunk || flush();
}

bool HTTPDownload::flush()
{
    if (!unwritten.isEmpty() && file->write(unwritten) != unwritten.size()) {
        fail(SocketError::Other, writeProblem(unwritten.size()));
        return false;
    }
    unwritten.clear();
    return true;
}

void HTTPDownload::reportProgress()
{
    const qint64 total = announced >= 0 && !chunked ? announced : -1;
    sinceReport.start();
    reported = written;
    lastTotal = total;
    if (const auto h = handlers.ReceiveProgress)
        Guard::runGuarded([&] { h(*this, written, total); });
}

void HTTPDownload::complete()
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
    closeConnection();
    if (!flush())
        return;
    if (!file->commit()) {
        fail(SocketError::Other, writeProblem(1));
        return;
    }
    const QString path = file->fileName();
    const QUrl done = url;
    const int answeredStatus = status;
    release();
    later([this, done, answeredStatus, path] {
        if (const auto h = handlers.DownloadComplete)
            Guard::runGuarded([&] { h(*this, done, answeredStatus, path); });
    });
}

void HTTPDownload::later(const std::function<void()>& report)
{
    // The end is told from the event loop, never from inside the socket's
    // own signal: a handler may well run a loop of its own (an install, a
    // box), in which the socket that was reading is deleted.
    const quint64 mine = run;
    QMetaObject::invokeMethod(
        this,
        [this, mine, report] {
            if (run == mine)
                report();
        },
        Qt::QueuedConnection);
}

void HTTPDownload::onClosed()
{
    if (!socket)
        return;
    const quint64 mine = run;
    // What came before the end is taken first.
    onReadable();
    if (!socket || run != mine)
        return;
    if (stage == Stage::Body && announced < 0) {
        complete(); // an answer without a length ends with its connection
        return;
    }
    fail(SocketError::PeerClosed,
         answered() ? cutOffText() : QStringLiteral("The server closed the connection without answering."));
}

void HTTPDownload::onSocketError(int qtError)
{
    if (!socket)
        return;
    if (qtError == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    // Any failure after the answer began leaves the file short.
    if (answered())
        fail(SocketError::PeerClosed, cutOffText());
    else
        fail(TCPSocket::errorCodeFor(qtError), socket->errorString());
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
        if (const auto h = handlers.Error)
            Guard::runGuarded([&] { h(*this, code, message); });
    });
}

void HTTPDownload::closeConnection()
{
    if (socket) {
        QSslSocket* s = socket;
        socket = nullptr;
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
}

void HTTPDownload::release()
{
    ++run;
    idle->stop();
    closeConnection();
    unwritten.clear();
    sinceReport.invalidate();
    if (file) {
        file->cancelWriting();
        delete file; // an uncommitted save file removes its temporary file
        file = nullptr;
    }
}
