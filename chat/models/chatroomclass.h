#pragma once

#include "chat/models/chatroomhost.h"
#include "chat/models/chatroomuserclass.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

// One joined channel of a connection: its name, topic, transcript, members and
// unread count.
//
// Members are kept in the member list's order: operators, then voiced members,
// then the rest, each group by name under the program's text comparison (ASCII
// letters without regard to case). Looking a member up by nick is a hash look-up,
// and a member's row in the shown list is its place in that order, found by a
// binary search, so joins, quits and mode changes in channels of thousands of
// members stay cheap. A row's marks always follow the member: bold for an
// operator, italic for voice, both for a voiced operator.
//
// The room reaches its window only through ChatRoomHost and its transcript
// through ChatTranscript (chatroomhost.h).
class ChatRoomClass
{
public:
    // Constructor: the room of `window`, writing into `transcript` (the room's own
    // chat view; not owned). channel and myToolbarItem are set by the creator.
    ChatRoomClass(ChatRoomHost& window, ChatTranscript* transcript);
    ~ChatRoomClass();
    ChatRoomClass(const ChatRoomClass&) = delete;
    ChatRoomClass& operator=(const ChatRoomClass&) = delete;

    QString channel;
    ChatRoomHost* roomwindow = nullptr;
    QString chatTopic;
    ChatTranscript* baseField = nullptr;
    // The room's toolbar button (a ToolButton of the window; kept as a QObject so
    // the model names no widget class).
    QPointer<QObject> myToolbarItem;
    qint64 unreadMsgs = 0;
    bool selfOperator = false;
    bool selfVoiced = false;

    // --- Lines ---
    void AddChat(const QString& nick, const QString& text, bool isOwn);
    void AddEmote(const QString& nick, const QString& text, bool isOwn);
    static void AddChatToField(ChatTranscript& field, const QString& nick, const QString& text, bool isOwn);
    static void AddEmoteToField(ChatTranscript& field, const QString& nick, const QString& text, bool isOwn);

    // Fills the window's room page from this room when it is the shown room.
    void PopulateWindow();

    // --- Members ---
    // The members in list order.
    const std::vector<ChatRoomUserClass*>& users() const
    {
        mergeNames();
        return ordered;
    }
    int memberCount() const { return int(ordered.size() + unmerged.size()); }
    // The member with this nick, or null.
    ChatRoomUserClass* findMember(const QString& nick) const;
    // The member's row in the list order, or -1.
    int rowOf(const ChatRoomUserClass* member) const;
    // Adds a member unless one with the nick is present (then that member is
    // returned unchanged). Its row is placed when the room is shown.
    ChatRoomUserClass* addMember(const QString& nick, bool isOperator, bool isVoiced);
    // Removes the member and, when the room is shown, its row. False when the
    // nick is no member.
    bool removeMember(const QString& nick);
    // Takes one NAMES reply: each name loses every prefix character of
    // `prefixes` (the server's PREFIX set); "~", "&", "@" and "%" mark an
    // operator and "+" voice. A name already present gets its marks from the
    // reply. The list is not touched; when the room is shown one rebuild is
    // requested from the window. Returns the members named.
    QList<ChatRoomUserClass*> applyNames(const QString& names, const QString& prefixes = QStringLiteral("~&@%+"));

    // Empties `list` and fills it with the members in order.
    void PopulateUsersListbox(MemberListView& list);
    void SetOperator(const QString& nick, bool on);
    void SetVoiced(const QString& nick, bool on);
    void SetUserNick(const QString& oldNick, const QString& newNick);

    // The member list's order, as a strict "sorts before".
    static bool sortsBefore(const ChatRoomUserClass& a, const ChatRoomUserClass& b);

private:
    friend class ChatRoomUserClass;
    static QString keyOf(const QString& nick);
    bool shown() const;
    // Whether the shown list mirrors `ordered` row for row (false while a
    // requested rebuild is pending).
    bool rowsLive() const;
    int insertionPoint(const ChatRoomUserClass& m) const;
    void insertOrdered(ChatRoomUserClass* m);
    int takeOrdered(ChatRoomUserClass* m);
    // Moves a member whose name or marks are about to change: `change` runs
    // while it is out of the order.
    template <class F> void reorder(ChatRoomUserClass* m, F change);
    void noteLine();
    // Sorts the members that NAMES replies added or re-marked into `ordered`.
    void mergeNames() const;

    // Owned: deleted when removed and with the room. The members in list order,
    // and those named by NAMES replies since the list was last read: a large
    // channel's replies come as thousands of lines, and the members are merged
    // in one pass when the list is next wanted, not once per line. Everything
    // that reads or moves members merges first.
    mutable std::vector<ChatRoomUserClass*> ordered;
    mutable std::vector<ChatRoomUserClass*> unmerged;
    QHash<QString, ChatRoomUserClass*> byKey;
    bool rebuildPending = false;
};
