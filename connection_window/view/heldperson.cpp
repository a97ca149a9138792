#include "connection_window/view/heldperson.h"

#include "chat/models/chatroomclass.h"
#include "connection_window/view/ircwindow.h"
#include "conversations/privatemessagewindow.h"
#include "conversations/userinfowindow.h"
#include "irc/textcompare.h"

HeldPerson::HeldPerson(IRCWindow& owner, const QString& nick, const QString& room, QWidget* namedBy)
    : owner(&owner), followed(nick), room(room)
{
    if (qobject_cast<PrivateMessageWindow*>(namedBy) || qobject_cast<UserinfoWindow*>(namedBy)) {
        window = namedBy;
        namedByWindow = true;
    }
    gone = nick.isEmpty();
    owner.heldPeople.append(this);
}

HeldPerson::~HeldPerson()
{
    if (owner)
        owner->heldPeople.removeOne(this);
}

QString HeldPerson::windowNick() const
{
    if (const auto* conversation = qobject_cast<const PrivateMessageWindow*>(window.data()))
        return conversation->PrivNick;
    if (const auto* info = qobject_cast<const UserinfoWindow*>(window.data()))
        return info->nick;
    return followed;
}

bool HeldPerson::inAnotherRoom(const QString& nick, const QString& channel) const
{
    if (!owner)
        return false;
    for (const auto& room : owner->Rooms)
        if (!TextCompare::equals(room->channel, channel) && room->findMember(nick))
            return true;
    return false;
}

QString HeldPerson::nick() const
{
    if (gone)
        return QString();
    if (namedByWindow) {
        // The window follows its person's nick changes itself.
        if (!window)
            return QString();
        if (const auto* conversation = qobject_cast<const PrivateMessageWindow*>(window.data()))
            return conversation->isClosed() ? QString() : conversation->PrivNick;
        if (const auto* info = qobject_cast<const UserinfoWindow*>(window.data()))
            return info->isClosed() ? QString() : info->nick;
        return QString();
    }
    return followed;
}

// A window-named person is looked for under the nick the window shows at each
// event: the window may already have followed a NICK (it renames itself after
// the connection window has told us), and the nick it showed when the command
// began may belong to somebody else by now.

void HeldPerson::nickChanged(const QString& oldNick, const QString& newNick)
{
    if (namedByWindow)
        followed = windowNick();
    if (gone || newNick.isEmpty())
        return;
    // The person's own change comes first: "bob" becoming "Bob" is still bob.
    if (TextCompare::equals(followed, oldNick)) {
        followed = newNick;
        return;
    }
    // Nicks are unique on a network: somebody else taking the nick says the
    // person is gone, whether or not their QUIT reached us (it does not when
    // we share no room with them).
    if (TextCompare::equals(followed, newNick))
        gone = true;
}

void HeldPerson::quit(const QString& who)
{
    if (namedByWindow)
        followed = windowNick();
    if (TextCompare::equals(followed, who))
        gone = true;
}

void HeldPerson::leftRoom(const QString& channel, const QString& who)
{
    if (namedByWindow) {
        // Told before the member is taken off the room's list: the rooms
        // other than this one say whether we still share one with them.
        followed = windowNick();
        if (TextCompare::equals(followed, who) && !inAnotherRoom(who, channel))
            gone = true;
        return;
    }
    if (!room.isEmpty() && TextCompare::equals(room, channel) && TextCompare::equals(followed, who))
        gone = true;
}

void HeldPerson::roomGone(const QString& channel)
{
    if (!room.isEmpty() && TextCompare::equals(room, channel))
        gone = true;
}
