// The dispatch of received lines: the order in which a line is offered to the
// handlers, the table of numeric replies and the table of command words.
#include "irc/ircline.h"
#include "irc/ircnumerics.h"
#include "irc/ircsocket.h"
#include "irc/mirccodes.h"
#include "irc/textcompare.h"

#include <array>

// Holds only static functions, each taking the connection and one parsed line; handlers read words
// by position (word 1 the prefix, word 2 the command or numeric, word 3 onward its parameters),
// update the connection's fields and call a callback only when one is set.
struct IRCDispatch
{
    using Row = void (*)(IRCSocket&, const IRCLine&);

    static QString str(QStringView v) { return v.toString(); }
    // Where word n starts in the line's text (the text's end when it has fewer
    // words), so a search for a word the line holds begins there and not in
    // the prefix, where a nick, user or host may hold the same letters.
    static qsizetype startOfWord(const IRCLine& l, qsizetype n)
    {
        // Example: in ":irc.net 005 bob CHANTYPES=# :are supported", startOfWord(l, 3) is 13,
        // where "bob" begins, so the search cannot match "bob" inside the prefix.
        return n <= l.wordCount() ? l.word(n).data() - l.text().data() : l.text().size();
    }

    // ---- numeric replies
    static void setNick(IRCSocket& s, const IRCLine& l) { s.ircNick = str(l.word(3)); }

    static void r001(IRCSocket& s, const IRCLine& l)
    {
        // Each of 001 to 004 takes word 3, the nick the server addresses us by, as ircNick, so it
        // replaces the nick we asked for.
        setNick(s, l);
        if (s.on.welcomeMsgReceived)
            s.on.welcomeMsgReceived(s, str(l.trailing()));
    }
    static void r002(IRCSocket& s, const IRCLine& l)
    {
        setNick(s, l);
        // 002 and 003 reach the same callback, told apart by the index 1 or 2.
        if (s.on.serverInfoReceived)
            s.on.serverInfoReceived(s, 1, str(l.trailing()));
    }
    static void r003(IRCSocket& s, const IRCLine& l)
    {
        setNick(s, l);
        if (s.on.serverInfoReceived)
            s.on.serverInfoReceived(s, 2, str(l.trailing()));
    }
    static void r004(IRCSocket& s, const IRCLine& l)
    {
        setNick(s, l);
        commandStage(s, l); // a numeric word matches no command; kept for the prefix fields
    }
    static void r005(IRCSocket& s, const IRCLine& l)
    {
        const QString& text = l.text();
        const QString marker = s.ircNick + u' ';
        // The reply reads "prefix 005 nick tokens...", so the tokens start right after the first
        // "nick " found past the command word; without it nothing is read.
        const qsizetype at = TextCompare::indexOf(text, marker, startOfWord(l, 3));
        if (at < 0)
            return;
        QStringView part = QStringView(text).sliced(at + marker.size());
        // A later "nick " ends the part, so only the tokens of the first reply in the line are
        // read.
        const qsizetype again = TextCompare::indexOf(part, marker);
        if (again >= 0)
            part = part.first(again);
        // Mode support is read before the charset check, so it takes effect even when the charset
        // is missing or refused.
        readModeSupport(s, part);
        const qsizetype cs = TextCompare::indexOf(part, u"charset=");
        if (cs < 0)
            return;
        // 8 is the length of "charset=". Example: "charset=utf-8,latin1 NICKLEN=30" yields
        // "utf-8", cut at the comma; a blank or a later "charset=" would cut it the same way.
        QStringView name = part.sliced(cs + 8);
        const qsizetype next = TextCompare::indexOf(name, u"charset=");
        if (next >= 0)
            name = name.first(next);
        if (const qsizetype comma = name.indexOf(u','); comma >= 0)
            name = name.first(comma);
        if (const qsizetype blank = name.indexOf(u' '); blank >= 0)
            name = name.first(blank);
        // An empty name or "ascii" leaves ServerEncoding as it is; an unknown name fails byName
        // and leaves it too.
        if (name.isEmpty() || TextCompare::equals(name, u"ascii"))
            return;
        TextEncoding found;
        if (TextEncoding::byName(name.toString(), &found) && keepsAsciiBytes(found))
            s.ServerEncoding = found;
    }
    // PREFIX and CHANMODES, so MODE parameters go to the right letters and every
    // name prefix of the server is known.
    static void readModeSupport(IRCSocket& s, QStringView part)
    {
        QStringView prefix, chanModes;
        // 7 and 10 are the lengths of "PREFIX=" and "CHANMODES="; when a token appears twice the
        // last one wins, and an absent token is passed on as an empty view.
        for (const QStringView token : part.split(u' ', Qt::SkipEmptyParts)) {
            if (TextCompare::startsWith(token, u"PREFIX="))
                prefix = token.sliced(7);
            else if (TextCompare::startsWith(token, u"CHANMODES="))
                chanModes = token.sliced(10);
        }
        IRCModes::readSupport(s.modeSupport, prefix, chanModes);
    }
    // The framer cuts lines at byte 10 and the write path promises no NUL, CR or
    // LF inside a line, so only a charset that writes ASCII as the same bytes will
    // do; a server naming UTF-16, UTF-7 or an EBCDIC page keeps the one in force.
    static bool keepsAsciiBytes(const TextEncoding& encoding)
    {
        // Built once: the 95 printable ASCII bytes 0x20 to 0x7E followed by CR LF. The encoding
        // passes only if it encodes their text to exactly these bytes and decodes these bytes back
        // to the same text.
        static const QByteArray probe = [] {
            QByteArray b;
            for (char c = 0x20; c < 0x7f; ++c)
                b += c;
            return b + "\r\n";
        }();
        const QString text = QString::fromLatin1(probe);
        return encoding.encode(text) == probe && encoding.decode(probe) == text;
    }
    template <qint64 Kind, bool Counted> static void networkInfo(IRCSocket& s, const IRCLine& l)
    {
        // Kind is 1 to 4 for 251, 252, 254 and 255; the counted ones take word 4 as the number, so
        // ":srv 252 me 5 :operator(s) online" reports 5, the others report 0.
        if (s.on.networkInfoReceived)
            s.on.networkInfoReceived(s, Kind, Counted ? IRCNumber::wholeOf(l.word(4)) : 0, str(l.trailing()));
    }
    static void r263(IRCSocket& s, const IRCLine&)
    {
        if (s.on.channelsListLoadError)
            s.on.channelsListLoadError(s, IRCMethods::IRCError::ServerLoadTooHeavy);
    }
    static void r301(IRCSocket& s, const IRCLine& l)
    {
        // Only the nick (word 4) and the away text are known from 301; user and host go out empty.
        if (s.on.privChatAwayReceived)
            s.on.privChatAwayReceived(s, str(l.word(4)), QString(), QString(), str(l.trailing()));
    }
    static void r311(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.whoisUserReceived)
            s.on.whoisUserReceived(s, str(l.word(4)), str(l.word(5)), str(l.word(6)), str(l.trailing()));
    }
    static void r312(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.whoisServerReceived)
            s.on.whoisServerReceived(s, str(l.word(5)), str(l.trailing()));
    }
    static void r317(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.whoisTimesReceived)
            s.on.whoisTimesReceived(s, str(l.word(4)), IRCNumber::wholeOf(l.word(5)), IRCNumber::wholeOf(l.word(6)));
    }
    static void r319(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.whoisChannelReceived)
            s.on.whoisChannelReceived(s, str(l.word(4)), str(l.trailing()));
    }
    static void r321(IRCSocket& s, const IRCLine&)
    {
        if (s.on.channelsListStart)
            s.on.channelsListStart(s);
    }
    static void r322(IRCSocket& s, const IRCLine& l)
    {
        if (!s.on.channelsListDataReceived)
            return;
        const QStringView trailing = l.trailing();
        QStringView topic = trailing;
        QStringView modes;
        // "[+nt] topic": the modes the server shows in front of the topic.
        if (trailing.startsWith(u"[+")) {
            // Example: "[+nt] Welcome" has its ']' at 4, giving modes "nt" and topic "Welcome".
            // With no ']' the whole trailing text stays the topic and modes stays empty.
            const qsizetype close = trailing.indexOf(u']', 2);
            if (close >= 0) {
                modes = trailing.sliced(2, close - 2);
                // The bound check covers "[+nt]" with nothing after it: close + 2 is 6, past the
                // size 5, so the topic is empty instead of an out-of-range slice.
                topic = close + 2 <= trailing.size() ? trailing.sliced(close + 2) : QStringView();
            }
        }
        // Word 4 is the channel and word 5 its member count.
        s.on.channelsListDataReceived(s, str(l.word(4)), IRCNumber::wholeOf(l.word(5)), str(topic), str(modes));
    }
    static void r323(IRCSocket& s, const IRCLine&)
    {
        if (s.on.channelsListEndReceived)
            s.on.channelsListEndReceived(s);
    }
    static void r332(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.topicReceived)
            s.on.topicReceived(s, str(l.word(4)), str(l.trailing()));
    }
    static void r353(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.usersListReceived)
            s.on.usersListReceived(s, str(l.word(5)), str(l.trailing()));
    }
    static void motdData(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.motdDataReceived)
            s.on.motdDataReceived(s, str(l.trailing()));
    }
    static void r375(IRCSocket& s, const IRCLine&)
    {
        if (s.on.motdReceived)
            s.on.motdReceived(s);
    }
    static void r376(IRCSocket& s, const IRCLine&)
    {
        // The end of the MOTD (376) and its absence (422) both set weAreGood, so registration
        // counts as done either way.
        s.weAreGood = true;
        if (s.on.motdEndReceived)
            s.on.motdEndReceived(s);
    }
    static void r401(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.noSuckNickOrChannelError)
            s.on.noSuckNickOrChannelError(s, str(l.word(4)));
    }
    static void r421(IRCSocket& s, const IRCLine& l)
    {
        // A server that does not know LIST is reported as a channel-list error; any other unknown
        // command goes out as a general error carrying the code 421.
        if (TextCompare::equals(l.word(4), u"LIST")) {
            if (s.on.channelsListLoadError)
                s.on.channelsListLoadError(s, IRCMethods::IRCError::ListUnavailable);
        } else if (s.on.errorReceived) {
            s.on.errorReceived(
                s, QStringLiteral("Unknown command ") + str(l.word(4)) + QLatin1String(": ") + str(l.trailing()),
                QVariant(qint64(421)));
        }
    }
    static void r422(IRCSocket& s, const IRCLine&)
    {
        s.weAreGood = true;
        if (s.on.motdMissing)
            s.on.motdMissing(s);
    }
    static void r433(IRCSocket& s, const IRCLine&)
    {
        if (s.on.nickNameInUseError)
            s.on.nickNameInUseError(s);
    }
    static void r465(IRCSocket& s, const IRCLine&)
    {
        if (s.on.bannedFromServer)
            s.on.bannedFromServer(s);
    }
    // 473, 474, 475, 482: one channel argument each.
    template <IRCSocketEvents::Handler<const QString&> IRCSocketEvents::*Event>
    static void channelReply(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.*Event)
            (s.on.*Event)(s, str(l.word(4)));
    }
    static void fixedError(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.errorReceived)
            s.on.errorReceived(s, errorText(l.numeric()), QVariant(l.numeric()));
    }

    static QString errorText(qint64 code)
    {
        const IRCNumeric* n = IRCNumerics::findFixedError(code);
        return n ? QString::fromLatin1(n->text) : QString();
    }

    static const std::array<Row, 1000>& numericTable()
    {
        // Built on first use and indexed by the numeric code; a code without a row stays null, and
        // dispatch then passes the line on to commandStage.
        static const std::array<Row, 1000> table = [] {
            std::array<Row, 1000> t{};
            t[1] = r001;
            t[2] = r002;
            t[3] = r003;
            t[4] = r004;
            t[5] = r005;
            t[251] = networkInfo<1, false>;
            t[252] = networkInfo<2, true>;
            t[254] = networkInfo<3, true>;
            t[255] = networkInfo<4, false>;
            t[263] = r263;
            t[301] = r301;
            t[311] = r311;
            t[312] = r312;
            t[317] = r317;
            t[319] = r319;
            t[321] = r321;
            t[322] = r322;
            t[323] = r323;
            t[332] = r332;
            t[353] = r353;
            t[372] = motdData;
            t[375] = r375;
            t[376] = r376;
            t[377] = motdData;
            t[401] = r401;
            t[421] = r421;
            t[422] = r422;
            t[433] = r433;
            t[465] = r465;
            t[473] = channelReply<&IRCSocketEvents::inviteOnlyChannelReceived>;
            t[474] = channelReply<&IRCSocketEvents::areBannedFromChanReceived>;
            t[475] = channelReply<&IRCSocketEvents::channelBadKeyReceived>;
            t[482] = channelReply<&IRCSocketEvents::notChannelOperatorReceived>;
            // This loop runs last, so a code listed in fixedErrors replaces any row set above for
            // it; every such code must be below 1000, the table's size.
            for (const IRCNumeric& n : IRCNumerics::fixedErrors)
                t[size_t(n.code)] = fixedError;
            return t;
        }();
        return table;
    }

    // ---- command messages from users
    static void splitPrefix(IRCSocket& s, QStringView word1)
    {
        const QStringView prefix = word1.isEmpty() ? word1 : word1.sliced(1);
        const qsizetype bang = prefix.indexOf(u'!');
        const qsizetype at = prefix.indexOf(u'@');
        // A '!' counts only before the first '@'. "a!b!c@h" gives user "b", cut at the second '!';
        // "a@h!x" gives nick "a", no user and host "h!x".
        if (bang >= 0 && (at < 0 || bang < at)) {
            s.msgNick = prefix.first(bang).toString();
            qsizetype userEnd = prefix.size();
            const qsizetype bang2 = prefix.indexOf(u'!', bang + 1);
            if (bang2 >= 0)
                userEnd = bang2;
            if (at >= 0 && at < userEnd)
                userEnd = at;
            s.msgUser = prefix.sliced(bang + 1, userEnd - bang - 1).toString();
        } else {
            // A prefix with no '!' before '@', such as "irc.net" or "bob@h", puts everything
            // before '@' in msgNick and clears msgUser.
            s.msgNick = (at >= 0 ? prefix.first(at) : prefix).toString();
            s.msgUser.clear();
        }
        if (at >= 0) {
            QStringView host = prefix.sliced(at + 1);
            // The host ends at a second '@' when there is one.
            if (const qsizetype at2 = host.indexOf(u'@'); at2 >= 0)
                host = host.first(at2);
            s.msgHost = host.toString();
        } else {
            s.msgHost.clear();
        }
    }

    static bool isChannelName(QStringView target)
    {
        // '#', '&', '+' and '!' are taken as channel prefixes.
        return !target.isEmpty() && QStringView(u"#&+!").contains(target.front());
    }
    static void cMode(IRCSocket& s, const IRCLine& l)
    {
        if (!s.on.modeChangeReceived)
            return;
        // The arguments are filled before the callback, which reads them from modeArguments.
        // Example: ":op!u@h MODE #c +ov alice bob" gives ["alice", "bob"], and the callback
        // receives "#c", "+ov" and "alice".
        s.modeArguments.clear();
        // The loop stops at the first empty word, which is how it reads past the last word.
        for (qsizetype n = 5;; ++n) {
            QStringView word = l.word(n);
            if (word.isEmpty())
                break;
            if (word.startsWith(u':'))
                word = word.sliced(1);
            s.modeArguments.append(word.toString());
        }
        s.on.modeChangeReceived(s, str(l.word(3)), str(l.word(4)), str(l.word(5)));
    }
    static void cJoin(IRCSocket& s, const IRCLine& l)
    {
        if (!s.on.newUserReceived)
            return;
        const QString& text = l.text();
        QStringView channel;
        // The channel is whatever follows "JOIN " found from word 2 on, cut at any later "JOIN "
        // and stripped of one leading ':'. Example: ":bob!u@h JOIN :#chan" gives "#chan"; with no
        // "JOIN " the channel goes out empty.
        const qsizetype at = TextCompare::indexOf(text, u"JOIN ", startOfWord(l, 2));
        if (at >= 0) {
            channel = QStringView(text).sliced(at + 5);
            if (const qsizetype next = TextCompare::indexOf(channel, u"JOIN "); next >= 0)
                channel = channel.first(next);
            if (channel.startsWith(u':'))
                channel = channel.sliced(1);
        }
        s.on.newUserReceived(s, str(channel), s.msgNick, s.msgUser, s.msgHost);
    }
    static void cTopic(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.topicReceived)
            s.on.topicReceived(s, str(l.word(3)), str(l.trailing()));
    }
    static void cQuit(IRCSocket& s, const IRCLine& l)
    {
        if (s.on.userQuitReceived)
            s.on.userQuitReceived(s, s.msgNick, s.msgUser, s.msgHost, l.trailing().trimmed().toString());
    }
    static void cKick(IRCSocket& s, const IRCLine& l)
    {
        // Word 4 is the nick kicked; when it is ours only the channel is reported. For anyone else
        // the user and host passed are the prefix's, that is those of the one who kicked.
        if (TextCompare::equals(l.word(4), s.ircNick)) {
            if (s.on.haveBeenKickedReceived)
                s.on.haveBeenKickedReceived(s, str(l.word(3)));
        } else if (s.on.kickReceived) {
            s.on.kickReceived(s, str(l.word(3)), str(l.word(4)), s.msgUser, s.msgHost);
        }
    }
    static void cPart(IRCSocket& s, const IRCLine& l)
    {
        if (!s.on.userLeftReceived)
            return;
        QStringView channel = l.word(3);
        // With LF framing a server sending CR LF leaves a CR at the line's end, and a PART without
        // a reason ends in the channel word, so the channel is cut there.
        if (const qsizetype cr = channel.indexOf(u'\r'); cr >= 0)
            channel = channel.first(cr);
        s.on.userLeftReceived(s, str(channel), s.msgNick, s.msgUser, s.msgHost);
    }
    static void cNick(IRCSocket& s, const IRCLine& l)
    {
        const QString newNick = str(l.trailing());
        // The server renamed us (a forced change, or the answer to our own NICK):
        // keep ircNick the nick the server knows.
        if (TextCompare::equals(s.msgNick, s.ircNick) && !newNick.isEmpty()) {
            QString own = newNick;
            own.remove(u'\r');
            s.ircNick = own;
        }
        if (!newNick.isEmpty())
            s.renameDCCPeer(s.msgNick, newNick);
        if (s.on.userChangedNickReceived)
            s.on.userChangedNickReceived(s, s.msgNick, newNick, s.msgUser, s.msgHost);
    }
    static void cNotice(IRCSocket& s, const IRCLine& l)
    {
        if (!s.on.noticeReceived)
            return;
        const QStringView target = l.word(3);
        // Only '#' and '&' mark a channel notice here, unlike isChannelName; for a notice sent to
        // us the channel argument is empty.
        const bool toChannel = target.startsWith(u'#') || target.startsWith(u'&');
        s.on.noticeReceived(s, s.msgNick, s.msgUser, s.msgHost, mIRCCodes::StripmIRCStyles(str(l.trailing()), true),
                            toChannel ? str(target) : QString(), QString());
    }
    // PRIVMSG, with its CTCP and DCC handling, is left to the connection's own method.
    static void cPrivMsg(IRCSocket& s, const IRCLine& l) { s.handlePrivMsg(l); }

    struct CommandRow
    {
        const char16_t* word;
        Row run;
    };
    // "LEFT" and "PART" both run cPart; the words are all distinct, so their order does not
    // matter.
    static constexpr CommandRow commands[] = {
        {u"MODE", cMode}, {u"JOIN", cJoin}, {u"TOPIC", cTopic}, {u"QUIT", cQuit},     {u"KICK", cKick},
        {u"LEFT", cPart}, {u"PART", cPart}, {u"NICK", cNick},   {u"NOTICE", cNotice}, {u"PRIVMSG", cPrivMsg},
    };

    static void commandStage(IRCSocket& s, const IRCLine& l)
    {
        // The prefix is split for every line reaching here, even when word 2 matches no command,
        // so r004 and any unmatched numeric still refresh msgNick, msgUser and msgHost.
        splitPrefix(s, l.word(1));
        const QStringView word2 = l.word(2);
        for (const CommandRow& row : commands) {
            if (TextCompare::equals(word2, row.word)) {
                row.run(s, l);
                return;
            }
        }
    }

    static void dispatch(IRCSocket& s, const IRCLine& l)
    {
        const qint64 code = l.numeric();
        // Every line except 322 is echoed to the console first, so a channel list does not flood
        // it.
        if (code != 322 && s.on.Console_Write)
            s.on.Console_Write(s, l.text());

        const QStringView word1 = l.word(1);
        // A line with no prefix has its command as word 1: "NOTICE AUTH :*** Looking up" goes out
        // as a server notice whose last argument is "AUTH".
        if (TextCompare::equals(word1, u"NOTICE")) {
            if (s.on.noticeReceived)
                s.on.noticeReceived(s, QString(), QString(), QString(), str(l.trailing()), QString(), str(l.word(2)));
            return;
        }
        if (TextCompare::equals(word1, u"PING")) {
            // The token is sent back as the word holds it, colon included: "PING :abc" is answered
            // with "PONG :abc".
            s.doWrite(QStringLiteral("PONG ") + str(l.word(2)) + QLatin1String("\r\n"));
            return;
        }
        if (TextCompare::equals(word1, u"ERROR")) {
            if (s.on.errorReceived)
                s.on.errorReceived(s, str(l.trailing()), QVariant(QStringLiteral("ERROR")));
            return;
        }
        // A non-numeric line whose first word holds no '@' is taken as the server's own: only
        // NOTICE and channel MODE are acted on, and every other such line is dropped.
        if (code == 0 && !word1.contains(u'@')) {
            if (TextCompare::equals(l.word(2), u"NOTICE") && s.on.noticeReceived)
                s.on.noticeReceived(s, QString(), QString(), QString(),
                                    mIRCCodes::StripmIRCStyles(str(l.trailing()), true), QString(), str(l.word(3)));
            // A server sets channel modes in its own name: after a netsplit it
            // hands the rejoined members their marks back, and services or
            // operators set modes through it. Those change the members as a
            // user's MODE does; a mode on our own nick stays the server's affair.
            else if (TextCompare::equals(l.word(2), u"MODE") && isChannelName(l.word(3)))
                commandStage(s, l);
            return;
        }
        // Numerics from 1 to 999 with a row run it; all remaining lines, including numerics
        // without a row, go to commandStage.
        if (code > 0 && code < 1000) {
            if (const Row row = numericTable()[size_t(code)]) {
                row(s, l);
                return;
            }
        }
        commandStage(s, l);
    }
};

void IRCSocket::dispatchLine(const QString& line)
{
    // The received line is parsed once into an IRCLine, and every handler reads that same parse.
    IRCDispatch::dispatch(*this, IRCLine(line));
}
