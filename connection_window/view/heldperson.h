#pragma once

#include <QPointer>
#include <QString>

class IRCWindow;
class QWidget;

// The person a command is for, held while the command waits for the user (a
// prompt, a chooser, a question) or for the network (the outside-address
// look-up). Nicks change and people leave while a box is up, and somebody else
// may take the old nick meanwhile: so after the wait the command asks nick()
// again and never goes on with the nick it began with.
//
// - A person named by a conversation or user information window is the one
//   the window names now (it follows nick changes). They are nobody once the
//   window has closed, once they have quit, or once a PART or KICK has taken
//   them out of the last of our rooms they were in: somebody who takes the
//   nick afterwards is another person. A person who never shared a room with
//   us (a private message from outside) stays until they quit.
// - Any other person (a member's row, a menu item that carries a row's nick,
//   a typed nick) follows nick changes and is nobody once they have quit, or
//   left the room of their row (a PART or KICK), or that room has gone.
// - Either is nobody once somebody else takes their nick (a NICK to it):
//   nicks are unique on a network, so the person has gone, even when we share
//   no room with them and so never see their QUIT.
//
// The connection window keeps a list of the people held and tells each of
// them of every nick change and every departure.
class HeldPerson
{
public:
    // room: the room of the member row the nick came from; empty for a nick
    // from anywhere else. namedBy: the window the command came from; it names
    // the person when it is a conversation or user information window.
    HeldPerson(IRCWindow& owner, const QString& nick, const QString& room = QString(), QWidget* namedBy = nullptr);
    ~HeldPerson();
    HeldPerson(const HeldPerson&) = delete;
    HeldPerson& operator=(const HeldPerson&) = delete;

    // The person's nick now; empty once there is nobody to act for.
    QString nick() const;

    // What the connection window tells each person held.
    void nickChanged(const QString& oldNick, const QString& newNick);
    void quit(const QString& who);
    void leftRoom(const QString& channel, const QString& who);
    void roomGone(const QString& channel);

private:
    // The nick the naming window shows now; the one followed once it closed.
    QString windowNick() const;
    // Whether the nick is a member of one of the owner's rooms other than
    // channel.
    bool inAnotherRoom(const QString& nick, const QString& channel) const;

    QPointer<IRCWindow> owner;
    QPointer<QWidget> window; // set when a window names the person
    bool namedByWindow = false;
    QString followed;
    QString room;
    bool gone = false;
};
