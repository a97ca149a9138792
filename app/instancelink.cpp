#include "app/instancelink.h"

#include "platform/locallink.h"
#include "platform/waiting.h"
#include "settings/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The private folder of the socket, made when missing. Empty when the path is
// taken by something that is not the user's own folder (a link, another owner),
// or cannot be kept to the user alone.
QString privateFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("/KAVO IRC");
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return folder;
}

} // namespace

InstanceLink::InstanceLink(QObject* parent) : QObject(parent) {}

InstanceLink::~InstanceLink() = default;

QString InstanceLink::socketPath()
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(Preferences::SettingsFolder()), QCryptographicHash::Sha256);
    return folder + u'/' + QString::fromLatin1(key.toHex().left(16));
}

bool InstanceLink::handOver(const QStringList& urls, int timeoutMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QByteArray message;
    for (const QString& url : urls) {
        QString line = url;
        line.remove(u'\r').remove(u'\n');
        if (!line.isEmpty())
            message += line.toUtf8() + '\n';
    }
    message += '\n';
    // Taken only once the running client says so.
    return LocalLink::ask(path, message, timeoutMs, timedOut) == QByteArray("ok");
}

bool InstanceLink::listen()
{
    if (server)
        return server->isListening();
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    // A socket file left by a client that ended without cleaning up answers no
    // one; a live one means another client runs (which handOver would have found).
    if (LocalLink::listened(path, 1000))
        return false;
    QLocalServer::removeServer(path);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        server = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceLink::accept);
    return true;
}

bool InstanceLink::isListening() const
{
    return server && server->isListening();
}

void InstanceLink::stopListening()
{
    if (!server)
        return;
    // Closing removes the socket file: a later start finds no one to hand over to.
    server->close();
    delete server;
    server = nullptr;
}

void InstanceLink::accept()
{
    while (QLocalSocket* peer = server->nextPendingConnection()) {
        peer->setParent(this);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { take(peer); });
        // Freed through the waiting rule: a box may be up when the peer leaves.
        connect(peer, &QLocalSocket::disconnected, peer, [peer] { Waiting::deleteLater(peer); });
        take(peer);
    }
}

void InstanceLink::take(QLocalSocket* peer)
{
    // The whole hand-over is read before anything is done with it, so a start
    // that gives up half-way opens nothing.
    const QByteArray pending = peer->peek(peer->bytesAvailable());
    const qsizetype end = pending.startsWith('\n') ? 0 : pending.indexOf("\n\n");
    if (end < 0 || end > MaxHandOverBytes) {
        if (pending.size() > MaxHandOverBytes)
            peer->abort();
        return;
    }
    const QByteArray message = peer->read(end + (end == 0 ? 1 : 2));
    peer->write("ok\n");
    peer->flush();
    peer->disconnectFromServer();
    QStringList urls;
    for (const QByteArray& line : message.split('\n')) {
        if (!line.isEmpty())
            urls << QString::fromUtf8(line);
    }
    if (urls.isEmpty()) {
        if (activated)
            activated();
        return;
    }
    for (const QString& url : urls) {
        if (urlReceived)
            urlReceived(url);
    }
}
