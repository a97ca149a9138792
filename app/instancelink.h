#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

// One running client per settings folder. A second start hands its irc URLs
// to the running client and exits, as a second launch of a Mac application
// reaches the first one instead of starting another.
//
// The two meet at a local socket in a folder of the user's runtime folder
// that only the user may enter (mode 0700, owned by the user, not a link); the
// socket itself is made for the user only. Its name is derived from the
// settings folder, so clients that run on other settings (other homes) never
// meet. A hand-over is the URLs, one per line, then an empty line; the running
// client answers "ok" once it has taken them.
class InstanceLink : public QObject
{
    Q_OBJECT
public:
    explicit InstanceLink(QObject* parent = nullptr);
    ~InstanceLink() override;

    // Where the running client listens; empty when no private folder could be had.
    static QString socketPath();
    // Hands the URLs (none: just "show yourself") to a running client. True when
    // one took them; false when none runs (or it did not answer in time), and
    // *timedOut (when given) then says whether one had them and did not answer.
    static bool handOver(const QStringList& urls, int timeoutMs = 5000, bool* timedOut = nullptr);

    // Starts taking hand-overs. False when the socket could not be made (another
    // client took it first, or the folder is not private).
    bool listen();
    bool isListening() const;
    // Stops taking hand-overs and removes the socket, so that a client started
    // now (the new version after an update) runs instead of handing its start
    // to this one. listen() takes them again.
    void stopListening();

    // Runs for each URL handed over, in order.
    std::function<void(const QString& url)> urlReceived;
    // Runs for a hand-over without URLs.
    std::function<void()> activated;

    // A hand-over longer than this is cut off unanswered.
    static constexpr qsizetype MaxHandOverBytes = 64 * 1024;

private:
    void accept();
    void take(QLocalSocket* peer);

    QLocalServer* server = nullptr;
};
