#pragma once

#include <QString>

class ChatRoomClass;

// One member of a room: the nick without its mode prefix, the operator and voice
// marks, and when the member last spoke. The name and marks decide the member's
// place in the room's ordered list, so they change only through the room
// (ChatRoomClass::SetOperator, SetVoiced, SetUserNick), which moves the member
// and its row together.
class ChatRoomUserClass
{
public:
    explicit ChatRoomUserClass(ChatRoomClass* room);

    QString Name() const { return name; }
    bool Operator() const { return op; }
    bool Voiced() const { return voiced; }

    // The member's group in the list: 0 operators (voiced or not), 1 voiced, 2 the rest.
    int group() const { return op ? 0 : (voiced ? 1 : 2); }

    // Records that the member spoke now: lastmsg becomes the local date and time
    // in the user's short forms.
    void GotMsg();

    // Inserts this member's row into the member list of its room's window at
    // its ordered place. Only while the room is shown and the member has no row.
    void PlaceUserInList();

    ChatRoomClass* mom = nullptr;
    QString lastmsg = QStringLiteral("Never");

private:
    friend class ChatRoomClass;
    QString name;
    bool op = false;
    bool voiced = false;
    bool unmerged = false; // named by NAMES, not yet in the room's order
};
