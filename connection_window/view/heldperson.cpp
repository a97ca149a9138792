#include "connection_window/view/heldperson.h"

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

QString HeldPerson::nick() const
{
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
    return gone ? QString() : followed;
}

void HeldPerson::nickChanged(const QString& oldNick, const QString& newNick)
{
    if (!gone && !newNick.isEmpty() && TextCompare::equals(followed, oldNick))
        followed = newNick;
}

void HeldPerson::quit(const QString& who)
{
    if (TextCompare::equals(followed, who))
        gone = true;
}

void HeldPerson::leftRoom(const QString& channel, const QString& who)
{
    if (!room.isEmpty() && TextCompare::equals(room, channel) && TextCompare::equals(followed, who))
        gone = true;
}

void HeldPerson::roomGone(const QString& channel)
{
    if (!room.isEmpty() && TextCompare::equals(room, channel))
        gone = true;
}
