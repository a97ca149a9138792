#include "connection_window/view/ircwindow.h"

#include "chat/mirccolormodule.h"
#include "chat/models/chatroomclass.h"
#include "connection_window/view/heldperson.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/ircmodes.h"
#include "irc/ircsocket.h"
#include "irc/textcompare.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/yield.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/resources.h"

// Channel messages, joins, parts, kicks and quits; names, topics, modes and nick
// changes. Each handler turns the event into calls on the room models and
// writes the room's status line; the models keep the member list in step.

namespace {

constexpr QRgb kStatusColor = 0x008000;

// A green status line: bold, on a new line, web links shown.
void statusLine(ChatTranscript* field, const QString& text)
{
    if (field)
        field->appendStyled(text, kStatusColor, true, true);
}

// The quit line: "nick has quit." or, with a message, the message in plain
// type between the bold pieces, all on one line.
template <class Append> void quitLine(Append append, const QString& nick, const QString& message)
{
    if (message.isEmpty()) {
        append(nick + QStringLiteral(" has quit."), true, true);
        return;
    }
    append(nick + QStringLiteral(" has quit, with the message \""), true, true);
    append(message, false, false);
    append(QStringLiteral("\"."), false, true);
}

// The sound is looked up only when it is to play.
void playIfEnabled(Sound& (*sound)())
{
    if (Preferences::SoundsEnabled)
        sound().play();
}

} // namespace

void IRCWindow::IRC_chatReceived(IRCSocket&, const QString& target, const QString& nick, const QString&, const QString&,
                                 const QString& text)
{
    if (!target.isEmpty())
        roomLineReceived(target, nick, text, false);
}

void IRCWindow::IRC_actionReceived(IRCSocket&, const QString& target, const QString& nick, const QString&,
                                   const QString&, const QString& text)
{
    if (!target.isEmpty())
        roomLineReceived(target, nick, text, true);
}

void IRCWindow::roomLineReceived(const QString& channel, const QString& nick, const QString& text, bool action)
{
    ChatRoomClass* room = GetChatRoom(channel); // a message to a new channel makes its room
    if (action)
        room->AddEmote(nick, text, false);
    else
        room->AddChat(nick, text, false);
    if (ChatRoomUserClass* member = FindUserClass(room, nick))
        member->GotMsg();
}

void IRCWindow::IRC_newUserReceived(IRCSocket&, const QString& channel, const QString& nick, const QString&,
                                    const QString&)
{
    ChatRoomClass* room = FindChatRoom(channel);
    if (!room)
        return; // our own JOIN: the room comes with the topic or names reply
    const bool isOperator = nick.startsWith(QLatin1Char('@'));
    const QString name = isOperator ? nick.mid(1) : nick;
    // A JOIN of somebody already listed (a names reply that came first) adds
    // nothing and says nothing.
    if (name.isEmpty() || room->findMember(name))
        return;
    room->addMember(name, isOperator, false); // places the row when the room is shown
    statusLine(room->baseField, nick + QStringLiteral(" has entered the channel."));
    if (isShownRoom(*room))
        playIfEnabled(userjoin);
}

void IRCWindow::IRC_userLeftReceived(IRCSocket& irc, const QString& channel, const QString& nick, const QString&,
                                     const QString&)
{
    ChatRoomClass* room = FindChatRoom(channel);
    if (!room)
        return;
    // Our own PART, whoever caused it (a typed "/quote PART", a server-side
    // part): the room is forgotten, as after a kick.
    if (TextCompare::equals(nick, irc.ircNick)) {
        const QString name = room->channel; // the room goes while it is cleared
        ClearOffChannel(name);
        return;
    }
    tellHeldPeople([&](HeldPerson& person) { person.leftRoom(channel, nick); });
    room->removeMember(nick);
    statusLine(room->baseField, nick + QStringLiteral(" has left the channel."));
    if (isShownRoom(*room))
        playIfEnabled(userleave);
}

void IRCWindow::IRC_kickReceived(IRCSocket&, const QString& channel, const QString& nick, const QString&,
                                 const QString&)
{
    tellHeldPeople([&](HeldPerson& person) { person.leftRoom(channel, nick); });
    ChatRoomClass* room = FindChatRoom(channel);
    if (!room || !room->removeMember(nick))
        return;
    statusLine(room->baseField, nick + QStringLiteral(" has been kicked."));
    if (isShownRoom(*room))
        playIfEnabled(userleave);
}

void IRCWindow::IRC_haveBeenKickedReceived(IRCSocket&, const QString& channel)
{
    ChatRoomClass* room = FindChatRoom(channel);
    if (!room)
        return;
    const QString name = room->channel; // the room goes while it is cleared
    ClearOffChannel(name);
    repaint();
    Methods::QuickSheet(QStringLiteral("You've been kicked off of ") + channel + QLatin1Char('.'),
                        QStringLiteral("Please contact the channel operator for more details."), this);
}

void IRCWindow::IRC_userQuitReceived(IRCSocket&, const QString& nick, const QString&, const QString&,
                                     const QString& message)
{
    tellHeldPeople([&](HeldPerson& person) { person.quit(nick); });
    // Only the rooms the nick was in get the line (and the shown one the sound).
    const QString roomMessage = mIRCColorModule::StripmIRCStyles(message, Preferences::stripChannelMsgs);
    for (const auto& owned : Rooms) {
        ChatRoomClass* room = owned.get();
        YieldToNextThread();
        if (!room->removeMember(nick))
            continue;
        if (ChatTranscript* field = room->baseField)
            quitLine([field](const QString& t, bool newLine,
                             bool bold) { field->appendStyled(t, kStatusColor, newLine, bold); },
                     nick, roomMessage);
        if (isShownRoom(*room))
            playIfEnabled(userleave);
    }
    const QString privateMessage = mIRCColorModule::StripmIRCStyles(message, Preferences::stripPrivMsgs);
    for (PrivateMessageWindow* window : std::as_const(PMsgs)) {
        YieldToNextThread();
        if (!window || !TextCompare::equals(window->PrivNick, nick))
            continue;
        ExtendedField* field = window->chat();
        quitLine(
            [field](const QString& t, bool newLine, bool bold) {
                field->SmartAppendStyled(t, QColor(kStatusColor), newLine, bold, false, false, false, false);
            },
            nick, privateMessage);
    }
}

void IRCWindow::IRC_usersListReceived(IRCSocket& irc, const QString& channel, const QString& names)
{
    if (channel.isEmpty())
        return;
    // The room asks for one rebuild of the shown list once the read is done.
    GetChatRoom(channel)->applyNames(names, irc.modeSupport.prefixChars);
}

void IRCWindow::IRC_topicReceived(IRCSocket&, const QString& channel, const QString& topic)
{
    if (channel.isEmpty())
        return;
    ChatRoomClass* room = GetChatRoom(channel);
    room->chatTopic = topic;
    if (isShownRoom(*room))
        SetTopic(room->chatTopic, dynamic_cast<ExtendedField*>(room->baseField));
}

void IRCWindow::IRC_modeChangeReceived(IRCSocket& irc, const QString& target, const QString& modes,
                                       const QString& parameter)
{
    ChatRoomClass* room = FindChatRoom(target);
    if (!room)
        return;
    if (modes.trimmed().contains(QLatin1Char(' '))) {
        Dialogs::instance().beep();
        Dialogs::instance().alert(
            QStringLiteral("received crazy mode set for ") + target + QStringLiteral(": ") + modes, this);
        return;
    }
    // Every parameter of the line, when the socket has them for this line.
    QStringList params = irc.modeArguments;
    if (params.value(0) != parameter)
        params = parameter.isEmpty() ? QStringList() : QStringList{parameter};
    for (const IRCModes::Change& change : IRCModes::parse(modes, params, irc.modeSupport)) {
        YieldToNextThread();
        if (change.parameter.isEmpty())
            continue;
        if (change.letter == u'o')
            room->SetOperator(change.parameter, change.set);
        else if (change.letter == u'v')
            room->SetVoiced(change.parameter, change.set);
    }
}

void IRCWindow::IRC_userChangedNickReceived(IRCSocket&, const QString& oldNick, const QString& newNick, const QString&,
                                            const QString&)
{
    if (newNick.isEmpty())
        return;
    tellHeldPeople([&](HeldPerson& person) { person.nickChanged(oldNick, newNick); });
    for (const auto& owned : Rooms) {
        ChatRoomClass* room = owned.get();
        YieldToNextThread();
        if (!room->findMember(oldNick))
            continue;
        room->SetUserNick(oldNick, newNick);
        statusLine(room->baseField, oldNick + QStringLiteral(" is now known as ") + newNick + QLatin1Char('.'));
    }
    RenameNickWindows(oldNick, newNick);
}
