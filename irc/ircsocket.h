#pragma once

#include "irc/ircframing.h"
#include "irc/ircsocketevents.h"
#include "platform/tcpsocket.h"
#include "platform/textencoding.h"

#include <QList>
#include <QString>
#include <QStringView>

class DCCChatSocket;
class DCCFileTransferSocket;
class IRCLine;

// One connection to one IRC server.
//
// A thin shell over the platform socket: received bytes go through the framer
// (IRCFraming), each line through the decomposition (IRCLine) and the dispatch
// tables (ircdispatch.cpp), which raise the events of `on`. Everything sent goes
// through the one write path doWrite, which never puts a CR, LF or NUL inside a
// line. The socket never touches a window, never retries and never reconnects.
class IRCSocket : public TCPSocket
{
    Q_OBJECT
public:
    explicit IRCSocket(QObject* parent = nullptr);
    ~IRCSocket() override;

    // Event handlers, bound by the owner (irc.on.chatReceived = ...).
    IRCSocketEvents on;

    // What the protocol needs from the settings and the application, set by
    // whoever makes the socket (and again when the settings change); the socket
    // reads them at each line.
    struct Options
    {
        // The answer to a CTCP VERSION, handed to versionRequestReceived, which
        // may change it or decline to answer.
        QString version;
        // Whether mIRC bold, reset, reverse and underline codes are removed from
        // channel texts and actions, and from private texts. Colour sequences
        // are always removed.
        bool stripChannelMsgs = false;
        bool stripPrivMsgs = false;
    };
    Options options;

    // --- Connection state
    QString ircServer; // shown by the owner; never read here
    QString ircNick;   // the client's current nick
    QString ircUser;
    QString ircName;
    QList<DCCChatSocket*> DCCchatSockets;         // children of this socket
    TextEncoding ServerEncoding;                  // both directions; UTF-8 from each connect
    QList<DCCFileTransferSocket*> DCCFileSockets; // newest first; children of this socket
    bool Connected = false;                       // from connect until an error or sndQuit
    qint64 LowestUID = 0;                         // the last transfer number handed out
    bool weAreGood = false;                       // registration finished (376 or 422)
    bool quitSent = false;                        // a QUIT went out since the connect: an end we asked for
    QString serverLineEnding;                     // "\n" or "\r\n" once decided, empty before

    // --- Write path
    // text: one or more complete lines, each ending in CR LF. Dropped while not
    // Connected. Stray CR, LF and NUL inside a line are removed before writing.
    void doWrite(const QString& text);

    // --- Receive path (public so tests, benchmarks and the fuzzer can drive it)
    // Where received bytes come from: the socket itself, or a buffer in tests.
    class ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        virtual QByteArray lookahead() = 0;
        virtual QByteArray read(qint64 n) = 0;
    };
    // Runs the receive algorithm over the bytes the source holds: decides the
    // terminator, discards everything while not Connected, and otherwise takes
    // and dispatches every complete line, leaving a partial one in the source.
    void receive(ByteSource& source);
    // Dispatches one decoded line (without its terminator).
    void dispatchLine(const QString& line);
    // Longest line taken from the server (bytes before the terminator); a longer
    // one is dropped whole, so a server that never ends its line cannot make the
    // client buffer and rescan without bound.
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // The automatic CTCP answers (PING, VERSION, TIME) go out at most once per
    // this interval; requests in between are dropped unanswered, so that bots
    // asking in a loop cannot make the client flood itself off the server.
    static constexpr qint64 CTCPAnswerIntervalMicros = 2'000'000;

    // --- Senders (one line each; arguments lose any CR, LF and NUL)
    void sndLogin();
    void sndJoin(const QString& channel, const QString& key);
    void sndWhois(const QString& nick);
    void sndChat(const QString& target, const QString& text);
    virtual void sndPrivMsg(const QString& target, const QString& text);
    void sndQuit(const QString& message);
    void sndPart(const QString& channel);
    void sndNick(const QString& nick);
    void sndWho(const QString& text);
    void sndKick(const QString& channel, const QString& nick);
    void sndTopic(const QString& channel, const QString& topic);
    void sndAction(const QString& target, const QString& text);
    void sndOp(const QString& channel, const QString& nick);
    void sndDeop(const QString& channel, const QString& nick);
    void sndBan(const QString& channel, const QString& host);
    void sndNames(const QString& channel);
    void sndList();
    void sndModeSecretChannel(const QString& channel, bool on);
    void sndModeInviteOnly(const QString& channel, bool on);
    void sndModeTopic(const QString& channel, bool on);
    void sndModeOutsideMessages(const QString& channel, bool on);
    void sndModeSetKey(const QString& channel, bool on, const QString& key);
    void sndVoice(const QString& channel, const QString& nick);
    void sndDevoice(const QString& channel, const QString& nick);
    void sndNotice(const QString& target, const QString& text);
    void sndCTCPRaw(const QString& target, const QString& text);
    void sndRaw(const QString& text);

    // A server notice that asks for a raw line ("... you must type /QUOTE PONG x").
    // Honoured only for a notice from the server itself (empty nick), before
    // registration has finished, and only when the requested line is a single
    // PONG; returns whether the line was sent.
    bool answerServerRawRequest(const QString& nick, const QString& message);

    // --- DCC side (registries and numbering; transfers run in the DCC sockets)
    qint64 getUID();
    DCCFileTransferSocket* DCC_GetDCCFile(qint64 uid) const;
    DCCChatSocket* DCC_GetDCCchat(const QString& nick) const;
    static QString IPNumberToString(double number);
    static double IPStringToNumber(const QString& text);

    // The line as Console_Write shows it: the text of an IDENTIFY sent to
    // NickServ is masked.
    static QString maskForConsole(const QString& line);

protected:
    void Event_Connected() override;
    void Event_DataAvailable() override;
    void Event_Error(int code) override;
    void Event_DataArrivedDuringHandler() override;

    // Hands encoded bytes to the network; tests override it to capture the wire.
    virtual void writeBytes(const QByteArray& bytes);

private:
    friend struct IRCDispatch;
    void handlePrivMsg(const IRCLine& line);
    void handleCTCP(const IRCLine& line, QStringView ctcpWord);
    void handleDCCOffer(const IRCLine& line);
    bool takeCTCPAnswerTurn();

    friend class IRCSocketSource;
    IRCFraming framing;
    bool skippingLongLine = false; // the rest of a too-long line is still to come
    // Bytes taken off the socket while a handler of this connection waited in a
    // nested event loop (a modal prompt): they come before the socket's own
    // buffer, in order, with the PING lines already answered taken out. The
    // first heldScanned bytes have been looked at; heldChanges tells the
    // receive loop to look at its bytes afresh.
    QByteArray held;
    qsizetype heldScanned = 0;
    quint64 heldChanges = 0;
    // The sender of the line in hand, split from its prefix by the command stage.
    QString msgNick;
    QString msgUser;
    QString msgHost;
    // When the last automatic CTCP answer went out (Clock microseconds).
    qint64 lastCTCPAnswer = 0;
    bool answeredCTCP = false;
};
