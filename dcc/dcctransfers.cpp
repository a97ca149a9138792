/*
 * Keeps one program-wide list of DCC file transfer rows, newest first, each named by its
 * connection pointer and transfer number, and turns each transfer's progress into the texts the
 * window shows. AddNewListing, UpdateListing, RemoveListing, Cancel and clear edit the rows and
 * then call changed. changed marks the list dirty and arms a single-shot timer, so that notify
 * runs at most once per interval. notify drops rows whose connection or transfer is gone, restarts
 * the interval clock, counts the notification and calls the Changed observer; flush runs it at
 * once when a change is waiting. When a connection is destroyed, forgetConnection removes its
 * rows.
 */
#include "dcc/dcctransfers.h"

#include "dcc/dccsockets.h"
#include "irc/dcclinks.h"
#include "irc/ircsocket.h"

#include <QFileInfo>
#include <QLocale>

namespace {
// With MaxNotificationsPerSecond at 10 this is 100 ms, the least gap changed leaves between two
// notifications.
constexpr int IntervalMs = 1000 / DCCTransfers::MaxNotificationsPerSecond;
const QString kConnecting = QStringLiteral("Connecting\u2026");
} // namespace

DCCTransfers& DCCTransfers::instance()
{
    static DCCTransfers* model = new DCCTransfers; // lives as long as the program
    return *model;
}

DCCTransfers::DCCTransfers()
{
    // Single-shot: each arming by changed yields one notify, and notify stops it again, so an
    // early flush leaves no second run behind.
    pending.setSingleShot(true);
    connect(&pending, &QTimer::timeout, this, &DCCTransfers::notify);
}

QString DCCTransfers::amountText(qint64 bytes)
{
    // Grouped digits also where the locale would leave them out (the C locale).
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    // The KB figure is truncated by the qint64 cast, not rounded. 8192 bytes gives k = 8, shown as
    // "8 KB". 1,023,999 bytes gives k ≈ 999.999, shown as "999 KB". 1,048,576 bytes gives k =
    // 1024, which takes the MB branch and shows "1.0 MB".
    const double k = double(bytes) / 1024.0;
    if (k < 1000)
        return locale.toString(qint64(k)) + QStringLiteral(" KB");
    return locale.toString(k / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

QString DCCTransfers::fileNameOf(const IRCSocket& sock, qint64 uid)
{
    // A number the connection does not know gives an empty name.
    const DCCFileLink* transfer = sock.DCC_GetDCCFile(uid);
    return transfer ? fileNameOf(*transfer) : QString();
}

QString DCCTransfers::fileNameOf(const DCCFileLink& transfer)
{
    // A transfer we send keeps the name we offered. A received one goes by its file's name once
    // its path is known, and by the safe form of the offer before that.
    if (transfer.isSending())
        return transfer.offeredName();
    const QString path = transfer.filePath();
    return path.isEmpty() ? DCCSockets::safeFileName(transfer.offeredName()) : QFileInfo(path).fileName();
}

int DCCTransfers::ListingIndex(const IRCSocket* sock, qint64 uid) const
{
    // Compares against key, the raw pointer, not the guarded sock, so rows still match after their
    // connection is gone. The first match wins.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key == sock && rows[i].uid == uid)
            return int(i);
    }
    return -1;
}

void DCCTransfers::AddNewListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer)
{
    // A null connection, or a pair already listed, changes nothing: the existing row is kept as it
    // is and nobody is notified.
    if (!sock || ListingIndex(sock, uid) >= 0)
        return;
    Row row;
    row.sock = sock;
    row.key = sock;
    row.uid = uid;
    // These texts come from the connection's getters; fillStatus may then replace path and
    // fileName from the transfer itself.
    row.fileName = fileNameOf(*sock, uid);
    row.nick = sock->getDCCFileNick(uid);
    row.direction = sock->getDCCFileIsSending(uid) ? QStringLiteral(" to ") : QStringLiteral(" from ");
    row.path = sock->getDCCFileItem(uid);
    fillStatus(row, transfer);
    // Inserting at the front keeps newest first, and every older row's index moves up by one.
    rows.insert(rows.begin(), std::move(row));
    // A connection that goes takes its rows along.
    connect(sock, &QObject::destroyed, this, &DCCTransfers::forgetConnection, Qt::UniqueConnection);
    changed();
}

void DCCTransfers::fillStatus(Row& row, const DCCFileLink* transfer)
{
    // A missing transfer, or one not yet up, shows the connecting text with no amounts. Otherwise
    // position 8192 of 1,048,576 gives "8 KB of 1.0 MB" and "8192/1048576".
    if (!transfer || !transfer->isUp()) {
        row.status = kConnecting;
        row.amounts.clear();
    } else {
        const qint64 done = transfer->position();
        const qint64 total = transfer->offeredSize();
        row.status = amountText(done) + QStringLiteral(" of ") + amountText(total);
        row.amounts = QString::number(done) + u'/' + QString::number(total);
    }
    // Path and name are replaced only when the transfer has a path, so values set earlier survive
    // a transfer that has none yet.
    if (transfer && !transfer->filePath().isEmpty()) {
        row.path = transfer->filePath();
        row.fileName = fileNameOf(*transfer);
    }
}

void DCCTransfers::UpdateListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer)
{
    const int i = ListingIndex(sock, uid);
    if (i < 0)
        return;
    Row& row = rows[size_t(i)];
    // The old texts are copied before fillStatus overwrites them. Progress from 8192 to 8500 bytes
    // leaves "8 KB of …" unchanged and notifies nobody, even though amounts moved.
    const QString status = row.status;
    const QString path = row.path;
    fillStatus(row, transfer);
    // Only a change of what is shown is worth a repaint.
    if (row.status != status || row.path != path)
        changed();
}

void DCCTransfers::RemoveListing(IRCSocket* sock, qint64 uid)
{
    const int i = ListingIndex(sock, uid);
    if (i < 0)
        return;
    rows.erase(rows.begin() + i);
    changed();
}

void DCCTransfers::Cancel(int row)
{
    if (row < 0 || row >= count())
        return;
    // The connection and number are copied out before erase destroys the row. The row is dropped
    // whether or not the connection is still there to disconnect.
    const QPointer<IRCSocket> sock = rows[size_t(row)].sock;
    const qint64 uid = rows[size_t(row)].uid;
    if (sock)
        sock->sndDCCFileDisconnect(uid);
    rows.erase(rows.begin() + row);
    changed();
}

QString DCCTransfers::revealPath(int row) const
{
    if (row < 0 || row >= count() || !rows[size_t(row)].sock)
        return {};
    // Asks the connection afresh instead of using row.path, so the result is empty once the
    // connection is gone or no longer knows the transfer.
    const DCCFileLink* transfer = rows[size_t(row)].sock->DCC_GetDCCFile(rows[size_t(row)].uid);
    return transfer ? transfer->filePath() : QString();
}

void DCCTransfers::clear()
{
    rows.clear();
    changed();
}

void DCCTransfers::forgetConnection(QObject* sock)
{
    // Called from destroyed, when the guarded sock is already null, so rows are matched by key. A
    // connection with no rows causes no notification.
    const auto gone = std::remove_if(rows.begin(), rows.end(), [sock](const Row& r) { return r.key == sock; });
    if (gone == rows.end())
        return;
    rows.erase(gone, rows.end());
    changed();
}

void DCCTransfers::pruneGone()
{
    // This does not call changed; it runs inside notify, which is already notifying.
    const auto gone = std::remove_if(rows.begin(), rows.end(),
                                     [](const Row& r) { return !r.sock || !r.sock->DCC_GetDCCFile(r.uid); });
    rows.erase(gone, rows.end());
}

void DCCTransfers::changed()
{
    dirty = true;
    // While a timer is pending, it will carry this change too.
    if (pending.isActive())
        return;
    // If the last notification was 30 ms ago, the timer waits 70 ms. If it was 250 ms ago, or
    // there has been none, it waits 0 ms and fires on the next event-loop turn.
    const qint64 since = sinceNotified.isValid() ? sinceNotified.elapsed() : IntervalMs;
    pending.start(int(qMax<qint64>(0, IntervalMs - since)));
}

void DCCTransfers::flush()
{
    if (dirty)
        notify();
}

void DCCTransfers::notify()
{
    // Stopped so that a flush ahead of the timer leaves no later duplicate run.
    pending.stop();
    if (!dirty)
        return;
    // dirty is cleared before the observer runs, so a change made inside Changed arms a fresh
    // timer. pruneGone runs first, so the observer never sees a row whose transfer is gone.
    dirty = false;
    pruneGone();
    sinceNotified.start();
    ++notifications;
    if (Changed)
        Changed();
}
