/*
 * Lets IRCSocket run in tests with no network. feed() appends bytes to pending and hands them to
 * receive() through a Buffer that consumes from that same array, so an unfinished line waits there
 * for the next feed; line() skips the byte framing and dispatches one text directly. writeBytes is
 * overridden so that output collects in wire. recordAll points each hook in on at a recorder that
 * builds its text with the text() overloads. take() and takeWire() return what has built up and
 * clear it, so each check sees only what happened since the last one.
 */
#pragma once

// A server connection without a network: bytes are fed in from the test, the
// bytes it would write are kept, and every event is recorded as one text
// "event|arg|arg..." so a table can state exactly what a line raised.

#include "fakedcc.h"
#include "irc/ircsocket.h"
#include "support/waitlimits.h"

#include <QStringList>
#include <QTest>

class TestIRCSocket : public IRCSocket
{
public:
    QByteArray wire;          // everything written, exact bytes
    QByteArray pending;       // received bytes not yet taken by the parser
    QStringList events;       // recorded events, in order
    QStringList consoleLines; // Console_Write texts
    bool live = false;        // also write to the network (tests against real peers)

    // The maker owns every link it makes, so pointers taken from DCCFileSockets or DCCchatSockets
    // can still be inspected after the socket closes and drops them.
    FakeDCCMaker dcc; // the DCC links this connection made

    explicit TestIRCSocket(bool record = true)
    {
        // Installed before any line is parsed, because the socket asks dccMaker for every chat or
        // file link. Passing false for record leaves the hooks unbound, so a test can bind only
        // the ones it needs.
        dccMaker = &dcc;
        if (record)
            recordAll();
    }

    // As if the platform reported the connection up (writes NICK and USER).
    void connectNow() { Event_Connected(); }
    void errorNow(int code) { Event_Error(code); }
    // Registered and on the wire, with the registration lines cleared away.
    void readyAs(const QString& nick)
    {
        ircNick = nick;
        Connected = true;
        ServerEncoding = TextEncoding::UTF8();
    }

    void feed(const QByteArray& bytes)
    {
        // Bytes the parser leaves unread stay in pending, so a line split over two feed calls is
        // parsed once its end arrives.
        pending += bytes;
        Buffer source{pending};
        receive(source);
    }
    void line(const QString& text) { dispatchLine(text); }
    // Waits (bounded, running the event loop) for an event that starts with text.
    bool waitEvent(const QString& text, int timeoutMs = TestSupport::WaitLimitMs)
    {
        // qWaitFor keeps the event loop running until the predicate is true or timeoutMs has
        // passed, and returns false on timeout. The match is by prefix, so trailing arguments can
        // be left out.
        return QTest::qWaitFor(
            [&] {
                for (const QString& e : events)
                    if (e.startsWith(text))
                        return true;
                return false;
            },
            timeoutMs);
    }
    bool hasEvent(const QString& text) const
    {
        for (const QString& e : events)
            if (e.startsWith(text))
                return true;
        return false;
    }
    QStringList take()
    {
        QStringList e = events;
        events.clear();
        return e;
    }
    QByteArray takeWire()
    {
        QByteArray w = wire;
        wire.clear();
        return w;
    }

    QString versionReply; // answer of a bound versionRequestReceived
    bool versionAnswer = true;

    // Assigns every hook it names, so a hook a test bound earlier is replaced; tests that want
    // their own handler bind it after construction.
    void recordAll()
    {
        auto& o = on;
        rec(o.noticeReceived, "noticeReceived");
        rec(o.serverInfoReceived, "serverInfoReceived");
        rec(o.welcomeMsgReceived, "welcomeMsgReceived");
        rec(o.networkInfoReceived, "networkInfoReceived");
        rec(o.motdReceived, "motdReceived");
        rec(o.motdDataReceived, "motdDataReceived");
        rec(o.motdEndReceived, "motdEndReceived");
        rec(o.whoisUserReceived, "whoisUserReceived");
        rec(o.whoisServerReceived, "whoisServerReceived");
        rec(o.whoisChannelReceived, "whoisChannelReceived");
        rec(o.topicReceived, "topicReceived");
        rec(o.newUserReceived, "newUserReceived");
        rec(o.kickReceived, "kickReceived");
        rec(o.haveBeenKickedReceived, "haveBeenKickedReceived");
        rec(o.userLeftReceived, "userLeftReceived");
        rec(o.chatReceived, "chatReceived");
        rec(o.privChatReceived, "privChatReceived");
        rec(o.userQuitReceived, "userQuitReceived");
        rec(o.usersListReceived, "usersListReceived");
        rec(o.actionReceived, "actionReceived");
        rec(o.errorReceived, "errorReceived");
        rec(o.Connected, "Connected");
        rec(o.modeChangeReceived, "modeChangeReceived");
        rec(o.channelsListDataReceived, "channelsListDataReceived");
        rec(o.channelsListStart, "channelsListStart");
        rec(o.channelsListEndReceived, "channelsListEndReceived");
        rec(o.whoisTimesReceived, "whoisTimesReceived");
        rec(o.nickNameInUseError, "nickNameInUseError");
        rec(o.channelsListLoadError, "channelsListLoadError");
        rec(o.channelBadKeyReceived, "channelBadKeyReceived");
        rec(o.privChatAwayReceived, "privChatAwayReceived");
        rec(o.areBannedFromChanReceived, "areBannedFromChanReceived");
        rec(o.inviteOnlyChannelReceived, "inviteOnlyChannelReceived");
        rec(o.notChannelOperatorReceived, "notChannelOperatorReceived");
        rec(o.DCCchatInviteReceived, "DCCchatInviteReceived");
        rec(o.DCCchatMsgReceived, "DCCchatMsgReceived");
        rec(o.DCCchatConnected, "DCCchatConnected");
        rec(o.DCCchatDisconnected, "DCCchatDisconnected");
        rec(o.DCCchatSocketError, "DCCchatSocketError");
        rec(o.DCCfileInviteReceived, "DCCfileInviteReceived");
        rec(o.DCCFileConnected, "DCCFileConnected");
        rec(o.DCCFileSentRcvdUpdate, "DCCFileSentRcvdUpdate");
        rec(o.DCCFileComplete, "DCCFileComplete");
        rec(o.DCCFileSocketError, "DCCFileSocketError");
        rec(o.userChangedNickReceived, "userChangedNickReceived");
        rec(o.motdMissing, "motdMissing");
        rec(o.bannedFromServer, "bannedFromServer");
        rec(o.Error, "Error");
        rec(o.noSuckNickOrChannelError, "noSuckNickOrChannelError");
        rec(o.privActionReceived, "privActionReceived");
        rec(o.DCCchatActionReceived, "DCCchatActionReceived");
        // Console text goes to consoleLines and not to events, so event comparisons are not
        // disturbed by log output.
        o.Console_Write = [this](IRCSocket&, const QString& l) { consoleLines.append(l); };
        // Records the request, then fills reply from versionReply and returns versionAnswer, so a
        // test chooses both results of the hook.
        o.versionRequestReceived = [this](IRCSocket&, const QString& nick, QString& reply) {
            events.append(QStringLiteral("versionRequestReceived|") + nick);
            reply = versionReply;
            return versionAnswer;
        };
    }

protected:
    // Output reaches the real network only when live is set; wire is filled either way.
    void writeBytes(const QByteArray& bytes) override
    {
        wire += bytes;
        if (live)
            IRCSocket::writeBytes(bytes);
    }

private:
    // Holds a reference to pending: lookahead shows all of it without consuming anything, and
    // read(n) removes at most n bytes from the front.
    class Buffer final : public ByteSource
    {
    public:
        explicit Buffer(QByteArray& b) : bytes(b) {}
        QByteArray lookahead() override { return bytes; }
        QByteArray read(qint64 n) override
        {
            QByteArray r = bytes.left(n);
            bytes.remove(0, r.size());
            return r;
        }

    private:
        QByteArray& bytes;
    };

    // rec's fold picks one of these overloads for each argument type at compile time; an argument
    // type with no overload here does not compile.
    static QString text(const QString& s) { return s; }
    static QString text(qint64 v) { return QString::number(v); }
    static QString text(const QVariant& v) { return v.toString(); }
    static QString text(IRCMethods::IRCError e) { return QString::number(qint64(e)); }
    // Links are shown by identity ("chat:" plus the nick, "file:" plus the transfer number) or as
    // "null".
    static QString text(DCCChatLink* s) { return s ? QStringLiteral("chat:") + s->peerNick() : QStringLiteral("null"); }
    static QString text(DCCFileLink* s)
    {
        return s ? QStringLiteral("file:") + QString::number(s->transferUID()) : QStringLiteral("null");
    }

    // A is deduced from the slot's signature, so a single template fits every hook. For example, a
    // hook called with the nick "peer" and the code 61 records "DCCchatSocketError|peer|61".
    template <typename... A> void rec(std::function<void(IRCSocket&, A...)>& slot, const char* name)
    {
        slot = [this, name](IRCSocket&, A... args) {
            QStringList parts{QString::fromLatin1(name)};
            (parts.append(text(args)), ...);
            events.append(parts.join(u'|'));
        };
    }
};
