#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class IRCSocket;
class SendPacer;

// The one way text the user typed reaches the server, whichever window it was
// typed in: a room's input line, the console line, a conversation window or
// "/msg". One per connection.
//
// A line is cut into pieces the server relays whole (IRCMessageSplit), and the
// pieces go out through one allowance for the whole connection (SendPacer), so
// that a paste in any window cannot get the connection dropped for flooding.
// Each piece is echoed right after it went out, never before. What is still
// waiting is dropped when the window it was typed in closes (its owner object
// is destroyed) or when the connection ends.
class TypedTextSender : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Message, // PRIVMSG
        Action,  // CTCP ACTION
        Notice   // NOTICE
    };
    // Asked right before a piece goes out: false skips it (the room it was
    // typed for has been left meanwhile).
    using Check = std::function<bool()>;
    using Echo = std::function<void(const QString& piece)>;

    explicit TypedTextSender(IRCSocket& socket, QObject* parent = nullptr);
    ~TypedTextSender() override;

    // Queues one line (without line breaks) of the given kind to target, cut
    // into pieces that fit.
    void sendLine(QObject* owner, const QString& target, const QString& line, Kind kind, Echo echo,
                  Check stillWanted = {});
    // Queues a typed command's own sending behind the lines queued before it.
    void sendCommand(QObject* owner, std::function<void()> command);

    SendPacer* pacer() const { return pacing; }

private:
    // Whether anything may go out now; drops everything waiting when the
    // connection has ended.
    bool canSend();

    QPointer<IRCSocket> irc;
    SendPacer* pacing;
};
