#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class ChatRoomClass;

// What a room needs of the views that show it. The room model holds the state
// and the rules; the connection window implements these small interfaces over
// its controls, and tests implement them with plain recorders. Nothing here
// names a widget, so the models build without Qt Widgets.

// A colour as 0xRRGGBB (the models name no Gui type).
using RGBColor = quint32;

// A room's transcript: styled pieces appended at the end.
class ChatTranscript
{
public:
    virtual ~ChatTranscript() = default;
    // A piece in a colour, bold or not, on a new line or not; web links in it
    // are shown as links.
    virtual void appendStyled(const QString& text, RGBColor color, bool newLine, bool bold) = 0;
};

// The chat sound.
class ChatSoundPlayer
{
public:
    virtual ~ChatSoundPlayer() = default;
    virtual void playChatSound() = 0;
};

// One row of the member list: the nick, bold for an operator, italic for a
// voiced member.
struct MemberRow
{
    QString name;
    bool bold = false;
    bool italic = false;
    bool operator==(const MemberRow&) const = default;
};

// The one member list of a connection window, showing the shown room.
class MemberListView
{
public:
    virtual ~MemberListView() = default;
    virtual int rowCount() const = 0;
    virtual void insertRow(int row, const MemberRow& member) = 0;
    virtual void removeRow(int row) = 0;
    // Replaces every row, scrolled to the top with no selection.
    virtual void setRows(const QList<MemberRow>& rows) = 0;
    virtual int selectedRow() const = 0; // -1 without a selection
    virtual void selectRow(int row) = 0;
};

// The window that owns a room.
class ChatRoomHost
{
public:
    virtual ~ChatRoomHost() = default;
    // Whether the room is the one on view (its channel is the shown room's).
    virtual bool isShownRoom(const ChatRoomClass& room) const = 0;
    // The user's own nick on the connection.
    virtual QString ownNick() const = 0;
    // Whether sounds are on (the setting is read by the window, not the model).
    virtual bool soundsEnabled() const = 0;
    virtual ChatSoundPlayer& chatSound() = 0;
    // Redraws the room's button with its unread count.
    virtual void showUnreadCount(ChatRoomClass& room) = 0;
    // Shows the room on the room page: title, topic bar, its transcript visible.
    virtual void showRoomPage(ChatRoomClass& room) = 0;
    virtual MemberListView& memberList() = 0;
    // Asks for one rebuild of the member list from the room once the current
    // burst of server lines has been read (several NAMES lines cost one rebuild).
    virtual void requestMemberListRebuild(ChatRoomClass& room) = 0;
};
