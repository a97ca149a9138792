#pragma once

#include "irc/ircmethods.h"

#include <QString>
#include <QVariant>
#include <functional>

class IRCSocket;
class DCCChatLink;
class DCCFileLink;

// The events of one server connection: one handler slot per event, each taking
// the raising socket first. At most one handler per event; an unbound event is
// skipped without computing its arguments, and an unbound event with a result
// gives false or an empty text. Handlers run synchronously, may call the
// socket's senders, and are bound by the connection window as IRC_<event>
// (docs/events.md lists them).
struct IRCSocketEvents
{
    template <typename... Args> using Handler = std::function<void(IRCSocket&, Args...)>;
    using Text = const QString&;

    // NOTICE. nick/user/host are empty for a server's notice; channel only for a
    // user's notice to a channel; serverTarget only for a server's notice.
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*message*/, Text /*channel*/, Text /*serverTarget*/>
        noticeReceived;
    Handler<qint64 /*kind*/, Text /*text*/> serverInfoReceived;                    // 002 (kind 1), 003 (kind 2)
    Handler<Text /*text*/> welcomeMsgReceived;                                     // 001
    Handler<qint64 /*kind*/, qint64 /*count*/, Text /*text*/> networkInfoReceived; // 251 252 254 255
    Handler<> motdReceived;                                                        // 375
    Handler<Text /*text*/> motdDataReceived;                                       // 372 377
    Handler<> motdEndReceived;                                                     // 376
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*realName*/> whoisUserReceived; // 311
    Handler<Text /*server*/, Text /*info*/> whoisServerReceived;                               // 312
    Handler<Text /*nick*/, Text /*channels*/> whoisChannelReceived;                            // 319
    Handler<Text /*channel*/, Text /*topic*/> topicReceived;                                   // 332, TOPIC
    Handler<Text /*channel*/, Text /*nick*/, Text /*user*/, Text /*host*/> newUserReceived;    // JOIN
    // KICK of another member: user and host are the kicker's.
    Handler<Text /*channel*/, Text /*nick*/, Text /*user*/, Text /*host*/> kickReceived;
    Handler<Text /*channel*/> haveBeenKickedReceived;
    Handler<Text /*channel*/, Text /*nick*/, Text /*user*/, Text /*host*/> userLeftReceived; // PART, LEFT
    Handler<Text /*target*/, Text /*nick*/, Text /*user*/, Text /*host*/, Text /*text*/> chatReceived;
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*text*/> privChatReceived;
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*message*/> userQuitReceived;
    Handler<Text /*channel*/, Text /*names*/> usersListReceived; // 353, names exactly as the server sent them
    Handler<Text /*target*/, Text /*nick*/, Text /*user*/, Text /*host*/, Text /*text*/> actionReceived;
    // code holds the text "ERROR" (an ERROR line) or the reply's number (qint64);
    // code.toString() shows either.
    Handler<Text /*message*/, const QVariant& /*code*/> errorReceived;
    Handler<> Connected; // the registration lines have been written
    Handler<Text /*target*/, Text /*modes*/, Text /*argument*/> modeChangeReceived;
    Handler<Text /*channel*/, qint64 /*users*/, Text /*topic*/, Text /*modes*/> channelsListDataReceived; // 322
    Handler<> channelsListStart;                                                                          // 321
    Handler<> channelsListEndReceived;                                                                    // 323
    Handler<Text /*nick*/, qint64 /*idle*/, qint64 /*signon*/> whoisTimesReceived;                        // 317
    Handler<> nickNameInUseError;                                                                         // 433
    Handler<IRCMethods::IRCError> channelsListLoadError;                                         // 263, 421 LIST
    Handler<Text /*channel*/> channelBadKeyReceived;                                             // 475
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*message*/> privChatAwayReceived; // 301
    Handler<Text /*channel*/> areBannedFromChanReceived;                                         // 474
    Handler<Text /*channel*/> inviteOnlyChannelReceived;                                         // 473
    Handler<Text /*channel*/> notChannelOperatorReceived;                                        // 482
    // DCC offers: the socket is already registered with the connection when these run.
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, DCCChatLink* /*socket*/> DCCchatInviteReceived;
    Handler<Text /*nick*/, Text /*text*/> DCCchatMsgReceived;
    Handler<Text /*nick*/> DCCchatConnected;
    Handler<Text /*nick*/> DCCchatDisconnected;
    Handler<Text /*nick*/, qint64 /*code*/> DCCchatSocketError;
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, qint64 /*UID*/, DCCFileLink* /*socket*/> DCCfileInviteReceived;
    Handler<qint64 /*UID*/> DCCFileConnected;
    Handler<qint64 /*UID*/, DCCFileLink* /*socket*/> DCCFileSentRcvdUpdate;
    Handler<qint64 /*UID*/> DCCFileComplete;
    Handler<qint64 /*UID*/, qint64 /*code*/> DCCFileSocketError;
    Handler<Text /*oldNick*/, Text /*newNick*/, Text /*user*/, Text /*host*/> userChangedNickReceived;
    Handler<> motdMissing;      // 422
    Handler<> bannedFromServer; // 465
    Handler<> Error;            // a socket error; read LastErrorCode() for the code
    // CTCP VERSION: fill reply and return true to have it sent.
    std::function<bool(IRCSocket&, Text /*nick*/, QString& /*reply*/)> versionRequestReceived;
    Handler<Text /*line*/> Console_Write; // every line received (but 322 rows) and written
    std::function<QString(IRCSocket&)> getExternalIP;
    Handler<Text /*name*/> noSuckNickOrChannelError; // 401
    // A private CTCP ACTION: someone's "/me" to us.
    Handler<Text /*nick*/, Text /*user*/, Text /*host*/, Text /*text*/> privActionReceived;
    // A direct chat's line that is an action ("\x01ACTION text\x01", also after
    // "CTCP_MESSAGE "); such a line raises this instead of DCCchatMsgReceived.
    Handler<Text /*nick*/, Text /*text*/> DCCchatActionReceived;
};
