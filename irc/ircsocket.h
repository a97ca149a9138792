#pragma once

#include "irc/dcclinks.h"
#include "irc/ircframing.h"
#include "irc/ircmodes.h"
#include "irc/ircsocketevents.h"
#include "platform/tcpsocket.h"
#include "platform/textencoding.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>

class IRCLine;
class QTimer;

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
        // The same for each line received on a DCC chat.
        bool stripDCCMsgs = false;
    };
    Options options;

    // --- Connection state
    QString ircServer; // shown by the owner; never read here
    QString ircNick;   // the client's current nick
    QString ircUser;
    QString ircName;
    QList<DCCChatLink*> DCCchatSockets; // oldest first; children of this socket
    TextEncoding ServerEncoding;        // both directions; UTF-8 from each connect
    QList<DCCFileLink*> DCCFileSockets; // newest first; children of this socket
    bool Connected = false;             // from connect until an error or sndQuit
    qint64 LowestUID = 0;               // the last transfer number handed out
    bool weAreGood = false;             // registration finished (376 or 422)
    bool quitSent = false;              // a QUIT went out since the connect: an end we asked for
    QString serverLineEnding;           // "\n" or "\r\n" once decided, empty before
    IRCModes::Support modeSupport;      // the server's PREFIX and CHANMODES (005)
    // Every parameter of the MODE line being raised as modeChangeReceived (the
    // event itself carries only the first).
    QStringList modeArguments;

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
        // The bytes not yet taken. They may be the source's own buffer, not a
        // copy: good until the source next changes (the held bytes' change
        // count tells the loop when the connection's buffer changed under a
        // handler).
        virtual QByteArray lookahead() = 0;
        virtual QByteArray read(qint64 n) = 0;
        // Takes n bytes without handing them over; answers how many were taken.
        virtual qint64 skip(qint64 n) { return read(n).size(); }
    };
    // Runs the receive algorithm over the bytes the source holds: decides the
    // terminator, discards everything while not Connected, and otherwise takes
    // and dispatches every complete line, leaving a partial one in the source.
    void receive(ByteSource& source);
    // Dispatches one decoded line (without its terminator).
    void dispatchLine(const QString& line);
    // Runs then once every line this connection has already taken in has been
    // handled: at once when no line is being handled, else when the receive
    // loop has handled the lines it holds. A handler that waited in a prompt
    // decides after the lines that came meanwhile (they wait behind it), not
    // before them. Dropped with the socket.
    void afterTakenLines(std::function<void()> then);
    // Longest line taken from the server (bytes before its LF, less one CR right
    // before the LF, whichever terminator was decided); a longer
    // one is dropped whole, so a server that never ends its line cannot make the
    // client buffer and rescan without bound.
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // The automatic CTCP answers (PING, VERSION, TIME) go out at most once per
    // this interval; requests in between are dropped unanswered, so that bots
    // asking in a loop cannot make the client flood itself off the server.
    static constexpr qint64 CTCPAnswerIntervalMicros = 2'000'000;
    // While a handler of this connection waits in a prompt, the lines behind it
    // wait too, held here as they came. At most this many bytes are held: past
    // that the connection is not read until the handler returns (the server is
    // held back by TCP), so a server that keeps sending cannot make memory grow.
    // The bound leaves room for the channel list of the largest networks (some
    // 200,000 rows, about 19 MB), so the PINGs behind one are still answered.
    static constexpr qsizetype MaxHeldBytes = 64 << 20;
    // What the socket itself keeps unread meanwhile, at most.
    static constexpr qint64 WaitingReadLimit = 1 << 20;
    // Bytes taken off the socket and not yet dispatched.
    qsizetype heldBytes() const { return held.bytes().size() - held.front; }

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

    // --- DCC side (ircsocket_dcc.cpp; the sockets themselves are in dcc/)
    // Makes the DCC sockets. Without one, offers received are ignored and
    // offers of ours are not made. New connections take the default.
    DCCSocketMaker* dccMaker = defaultDCCMaker;
    static inline DCCSocketMaker* defaultDCCMaker = nullptr;

    // Our offers name only a port we listen on (DCCChatLink::listenFor). A chat
    // that cannot listen is not offered: nullptr, with the failure's code in
    // *listenError. A file offer that cannot listen is not sent either; its
    // transfer fails with that code, as one whose file cannot be read. A
    // passive file offer (port 0) listens on nothing until it is answered.
    DCCChatLink* sndDCCChatInvite(const QString& nick, const QString& localAddress, qint64 port,
                                  const QString& chatName, int* listenError = nullptr);
    void sndDCCChatAccept(const QString& nick, bool accept);
    void sndDCCChatAccept(DCCChatLink* chat, bool accept);
    void sndDCCChatMsg(const QString& nick, const QString& text);
    void sndDCCChatMsg(DCCChatLink* chat, const QString& text);
    // A one-line text that ends in a name the peer sent (DCCChatLink::sendNaming).
    void sndDCCChatNaming(const QString& nick, const QString& text, const QString& peerName);
    // An action ("/me") over the nick's chat: the line "\x01ACTION text\x01".
    void sndDCCChatAction(const QString& nick, const QString& text);
    void sndDCCChatDisconnect(const QString& nick);
    void sndDCCChatDisconnect(DCCChatLink* chat);
    DCCFileLink* sndDCCFileInvite(const QString& nick, const QString& localAddress, qint64 port,
                                  const QString& filePath);
    void sndDCCFileAccept(qint64 uid, const QString& filePath, bool accept);
    void sndDCCFileDisconnect(qint64 uid);

    DCCChatLink* DCC_GetDCCchat(const QString& nick) const;
    void DCC_RemoveDCCchat(const QString& nick);
    void DCC_RemoveDCCchat(DCCChatLink* chat);
    DCCFileLink* DCC_GetDCCFile(qint64 uid) const;
    void DCC_RemoveDCCFile(qint64 uid);
    qint64 getUID();

    // Reports of the DCC sockets, re-raised as this connection's events.
    void DCC_DCCchatReceived(DCCChatLink* chat, const QString& line);
    void DCC_DCCchatConnected(DCCChatLink* chat);
    void DCC_DCCchatSocketError(DCCChatLink* chat, qint64 code);
    void DCC_DCCFileConnected(qint64 uid);
    void DCC_DCCFileSentRcvdUpdate(qint64 uid, DCCFileLink* transfer);
    void DCC_DCCFileComplete(qint64 uid);
    void DCC_DCCFileSocketError(qint64 uid, qint64 code);

    // Questions about a registered transfer; empty, false or 0 for an unknown one.
    QString getDCCFileNick(qint64 uid) const;
    QString getDCCFileName(qint64 uid) const;
    bool getDCCFileIsSending(qint64 uid) const;
    QString getDCCFileItem(qint64 uid) const; // the file's path; empty before it is known
    qint64 getDCCFileSize(qint64 uid) const;
    qint64 getDCCFilePosition(qint64 uid) const;
    qint64 getDCCFileSecsRemaining(qint64 uid) const;
    double getDCCFileKPerSec(qint64 uid) const;
    bool getDCCFileIsConnected(qint64 uid) const;
    QString getDCCFileCreator(qint64 uid) const;
    QString getDCCFileType(qint64 uid) const;

    static QString IPNumberToString(double number);
    static double IPStringToNumber(const QString& text);
    // A number field of a DCC offer: the unsigned decimal the word begins with;
    // 0 when it begins with no digit or the value is above max.
    static quint64 dccNumber(QStringView word, quint64 max);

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
    void renameDCCPeer(const QString& oldNick, const QString& newNick);

    friend class IRCSocketSource;
    QString decodeLine(QByteArrayView bytes) const;
    void dropTakenHeld();
    void answerHeldPings();
    void watchForPrompt();
    IRCFraming framing;
    bool skippingLongLine = false; // the rest of a too-long line is still to come
    // Bytes taken off the socket and not yet dispatched: by the receive loop's
    // look ahead, and while a handler of this connection waited in a nested
    // event loop (a modal prompt; then MaxHeldBytes at most). They come before
    // the socket's own buffer, in order, with the PING lines answered during a
    // prompt taken out. The loop takes lines from the front by moving front;
    // dropTakenHeld() drops the taken bytes. From front, the first scanned
    // bytes have been looked at for PINGs.
    // The receive loop reads the bytes through a view, not a copy, which is
    // good only while they stay where they are. So the bytes can be changed
    // only through change(), which counts every change: the loop looks again
    // whenever the count moved, and no change can leave it reading freed or
    // shifted memory.
    class HeldBytes
    {
    public:
        const QByteArray& bytes() const { return data; }
        quint64 changes() const { return count; }
        template <typename Change> void change(Change&& apply)
        {
            ++count;
            apply(data);
        }
        void clear()
        {
            change([](QByteArray& b) { b.clear(); });
            front = 0;
            scanned = 0;
        }
        qsizetype front = 0;
        qsizetype scanned = 0;

    private:
        QByteArray data;
        quint64 count = 0;
    };
    HeldBytes held;
    // A handler that opens a prompt leaves lines already taken off the socket
    // behind it (the rest of the same read); a zero timer, run by the prompt's
    // event loop, answers the PINGs among them at once.
    QTimer* promptWatch = nullptr;
    bool promptWatchRan = false;
    int receiving = 0;                         // receive() is running (a handler runs inside it)
    QList<std::function<void()>> whenReceived; // see afterTakenLines
    // The sender of the line in hand, split from its prefix by the command stage.
    QString msgNick;
    QString msgUser;
    QString msgHost;
    // When the last automatic CTCP answer went out (Clock microseconds).
    qint64 lastCTCPAnswer = 0;
    bool answeredCTCP = false;
};
