#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class DCCFileLink;
class IRCSocket;

// Every listed DCC file transfer of every connection, newest first, with the
// texts the file-transfers window shows for it.
//
// A transfer is named by its connection and its transfer number (numbers are
// only unique within one connection). A row holds its connection through a
// guarded pointer: when a connection goes, its rows go with it, and a row
// whose transfer its connection no longer knows is dropped at the next
// notification, so no row ever points at a connection or transfer that is gone.
//
// The observer (Changed) is told of changes at most MaxNotificationsPerSecond
// times a second, however often transfers report progress; a progress report
// that changes no text shown notifies nobody.
class DCCTransfers : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QPointer<IRCSocket> sock;
        const IRCSocket* key = nullptr; // identity, also after the connection is gone
        qint64 uid = 0;
        QString fileName;  // see fileNameOf
        QString nick;      // the other party
        QString direction; // " to " when we send, " from " when we receive
        QString status;    // "Connecting…" or "8 KB of 1.0 MB"
        QString amounts;   // "8192/1048576"; empty while connecting
        QString path;      // the file's path, once known
    };

    static DCCTransfers& instance();

    void AddNewListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer);
    void UpdateListing(IRCSocket* sock, qint64 uid, DCCFileLink* transfer);
    void RemoveListing(IRCSocket* sock, qint64 uid);
    // The row of the transfer; -1 when it has none.
    int ListingIndex(const IRCSocket* sock, qint64 uid) const;

    int count() const { return int(rows.size()); }
    const Row& at(int row) const { return rows.at(size_t(row)); }

    // Stops the transfer of the row at once (nothing is raised) and drops the row.
    void Cancel(int row);
    // The file of the row's transfer while its connection still knows it; empty otherwise.
    QString revealPath(int row) const;

    // An amount as the status line shows it: "8 KB" below 1000 KB, "1.0 MB" from
    // 1,024,000 bytes on, with digit grouping.
    static QString amountText(qint64 bytes);

    // The name a transfer goes by in rows, questions and alerts: for a file we
    // receive, the name it is saved as (once its file is open, the name the
    // user may have chosen; before, the safe name DCCSockets::safeFileName
    // makes of the offer), never the offered text; for one we send, the name
    // we offered. Empty for a transfer the connection does not know.
    static QString fileNameOf(const IRCSocket& sock, qint64 uid);
    static QString fileNameOf(const DCCFileLink& transfer);

    static constexpr int MaxNotificationsPerSecond = 10;
    std::function<void()> Changed;
    // Notifies now, if anything changed since the last notification.
    void flush();
    qint64 notificationCount() const { return notifications; }

    // Drops every row (tests).
    void clear();

private:
    DCCTransfers();
    void changed();
    void notify();
    void forgetConnection(QObject* sock);
    void pruneGone();
    void fillStatus(Row& row, const DCCFileLink* transfer);

    std::vector<Row> rows;
    QTimer pending;
    QElapsedTimer sinceNotified;
    bool dirty = false;
    qint64 notifications = 0;
};
