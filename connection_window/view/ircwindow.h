#pragma once

#include "chat/extendedfield.h"
#include "chat/models/channellistmodel.h"
#include "chat/models/chatroomhost.h"
#include "conversations/conversationowner.h"
#include "irc/ircmethods.h"
#include "platform/window.h"
#include "settings/ircnetwork.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class BevelButton;
class ChatRoomClass;
class ChatRoomUserClass;
class DCCChatLink;
class DCCFileLink;
class HeldPerson;
class IRCNetwork;
class IRCSocket;
class Label;
class ListBox;
class mIRCStaticText;
class PagePanel;
class PrivateMessageWindow;
class ProxyRelay;
class ProxySock;
class PushButton;
class QAction;
class QMenu;
class QPainter;
class Rectangle;
class StripedListbox;
class TCPSocket;
class TextArea;
class TextField;
class Toolbar;
class ToolButton;
class TypedTextSender;
class UserinfoWindow;

// The connection window: one per server connection. It owns the connection's
// socket (IRC), the proxy socket and its loopback relay, the toolbar and three
// pages (console, channel list, the shown room), and the registry of the
// connection's rooms and child windows.
//
// The class is split over several files by concern, and the declarations below
// are grouped in the same order: view/ircwindow.cpp (controls, geometry and
// the window's own events), view/ircwindow_wiring.cpp (every event bound to its
// handler), view/ircwindow_registry.cpp (rooms and child windows),
// view/ircwindow_pages.cpp (toolbar, pages, shown room, room page geometry),
// view/ircwindow_channellist.cpp, view/ircwindow_menus.cpp, and the protocol
// handlers in events/ (server, channel, input, members, private, dcc).
//
// Rooms are models (ChatRoomClass); the window is their ChatRoomHost and turns
// each event into a model call and a refresh of its controls. Its conversation
// and user information windows reach it as their ConversationOwner, and the
// connect window learns of it through its signals.
class IRCWindow : public KWindow, public ConversationOwner, private ChatRoomHost
{
    Q_OBJECT
public:
    // A new window for one connection. Without a socket the window makes its own
    // IRCSocket; a given one (a test double) is adopted and owned. The socket is
    // not connected here: the caller fills in the connection's identity and
    // connects it (after hiding the window, which is shown once the connection
    // is up).
    explicit IRCWindow(IRCSocket* socket = nullptr);
    ~IRCWindow() override;

    // The chat view of one room: a text view whose every instance binds its link,
    // mouse and key events to the same window handlers.
    class ChannelFieldView : public ExtendedField
    {
    public:
        explicit ChannelFieldView(IRCWindow* window);
    };

    // An ERROR from the server is told in the lost-connection alert when the
    // connection ends soon after it; one after which the connection stays gets
    // an alert of its own, this long after it came.
    static constexpr int ServerErrorWaitMs = 3000;

    // --- Fields ---
    qint64 TotUsers = 0;
    QList<PrivateMessageWindow*> PMsgs;
    QList<UserinfoWindow*> UserInfos;
    std::vector<std::unique_ptr<ChatRoomClass>> Rooms;
    QString Visibleroom;
    QStringList RoomChannels;
    QList<qint64> RoomCounts;
    QStringList RoomDescs;
    QString LastText;
    QList<PrivateMessageWindow*> DCCchats;
    qint64 LastDataTicks = 0;
    // The saved network the window was opened for (shared with the saved list,
    // so a network deleted meanwhile stays valid here); null for a typed server.
    IRCNetworkRef myNetwork;
    bool identComingUp = false;
    QString channelToJoin;
    QPointer<ToolButton> ConsoleButton;
    QPointer<ToolButton> LeaveButton;
    QPointer<ToolButton> ChannelsButton;

    // --- Controls (ircwindow.cpp) ---
    PagePanel* TabPanel1() const;
    Label* ChannelsInfo() const;
    StripedListbox* Channels() const;
    PushButton* PushButton4() const;
    ExtendedField* EditField1() const;
    Label* StaticText1() const;
    TextField* EditField2() const;
    Label* NumChannels() const;
    ExtendedField* EditField3() const;
    mIRCStaticText* topictext() const;
    PushButton* PushButton2() const;
    TextField* TextField1() const;
    BevelButton* BevelButton3() const;
    BevelButton* BevelButton2() const;
    StripedListbox* ListBox1() const;
    ExtendedField* ChannelField(int index) const;
    BevelButton* BevelButton6() const;
    Rectangle* Rectangle1() const;
    Rectangle* Rectangle3() const;
    Rectangle* Rectangle2() const;
    IRCSocket* IRC() const override { return irc; }
    Toolbar* IRCToolbar() const;
    ProxySock* SOCKS() const { return socks; }
    TCPSocket* MiddleSocket() const { return middle; }

    // --- The window's own open, move, resize and close events (ircwindow.cpp) ---
    void Event_Open() override;
    bool Event_MouseDown(int x, int y) override;
    void Event_Moved() override;
    void Event_Resizing() override;
    void Event_Resized() override;
    void Event_Close() override;

    // --- Registry of rooms and child windows (ircwindow_registry.cpp) ---
    // Who opens a conversation or user information window: one the user asked
    // for is activated; one that a line from the server brings up (a private
    // message, a notice, a CTCP reply) is shown without taking the keyboard.
    enum class OpenedBy
    {
        User,
        IncomingLine
    };
    void AddStatusText(const QString& text);
    ChatRoomClass* GetChatRoom(const QString& channel);
    ChatRoomClass* FindChatRoom(const QString& channel) const;
    void RemoveChatRoom(ChatRoomClass* room);
    PrivateMessageWindow* GetPMsg(const QString& nick, OpenedBy by = OpenedBy::User);
    PrivateMessageWindow* FindPMsg(const QString& nick) const;
    void RemovePMsg(PrivateMessageWindow* window) override;
    UserinfoWindow* GetUserInfo(const QString& nick, OpenedBy by = OpenedBy::User);
    UserinfoWindow* FindUserInfo(const QString& nick) const;
    void RemoveUserInfo(UserinfoWindow* window) override;
    // A chat a peer offers is shown without taking the keyboard; its window
    // takes it once the offer is accepted.
    PrivateMessageWindow* GetDCCchat(const QString& nick, DCCChatLink* socket, OpenedBy by = OpenedBy::User);
    PrivateMessageWindow* FindDCCchat(const QString& nick) const;
    void RemoveDCCchat(PrivateMessageWindow* window) override;
    ChatRoomUserClass* FindUserClass(ChatRoomClass* room, const QString& nick) const;
    void KillAllChildren();
    void Disconnect();

    // --- Toolbar, pages, the shown room and room page geometry (ircwindow_pages.cpp) ---
    void IRCToolbar_Open(Toolbar& toolbar);
    void IRCToolbar_Action(Toolbar& toolbar, ToolButton& item);
    void ShowChannel(const QString& channel);
    void ClearOffChannel(const QString& channel);
    void LeaveVisibleChannel();
    // The room button of a room (null when it has none).
    ToolButton* roomButton(const ChatRoomClass* room) const;
    ExtendedField* NewChannelField();
    void SetTopic(const QString& topic, ExtendedField* view);
    void FixListBox();

    // --- Channel-list page, its handlers and loading (ircwindow_channellist.cpp) ---
    void TabPanel1_Change(PagePanel& panel);
    bool Channels_KeyDown(ListBox& list, const QString& key);
    bool Channels_CompareRows(ListBox& list, int row1, int row2, int column, int& result);
    void Channels_Open(ListBox& list);
    void Channels_DoubleClick(ListBox& list);
    bool Channels_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y);
    bool Channels_ConstructContextualMenu(ListBox& list, QMenu& menu, int x, int y);
    bool Channels_ContextualMenuAction(ListBox& list, QAction& item);
    void PushButton4_Open(PushButton& button);
    void PushButton4_Action(PushButton& button);
    void EditField2_TextChange(TextField& field);
    void EditField2_Open(TextField& field);
    void PushButton2_Action(PushButton& button);
    void IRC_channelsListStart(IRCSocket& irc);
    void IRC_channelsListDataReceived(IRCSocket& irc, const QString& channel, qint64 users, const QString& topic,
                                      const QString& modes);
    void IRC_channelsListEndReceived(IRCSocket& irc);
    void IRC_channelsListLoadError(IRCSocket& irc, IRCMethods::IRCError code);
    void ConnectToSelectedChannel();
    void UpdateChannelsNumText();
    // The loaded list and the entries on show; Channels shows them, row r being
    // entry shown()[r], without copies of their texts.
    const ChannelListModel& channelList() const { return channelModel; }
    // Adds the rows of entries shown since the last call: rows arrive in
    // batches, one per read.
    void flushChannelRows();
    // Sorts by the model's index vector instead of a compare call per pair.
    bool Channels_SortOrder(ListBox& list, int column, int direction, std::vector<int>& order);
    // The texts of a row of Channels, read from the model when the row is drawn.
    QString Channels_SourceText(const ListBox& list, int row, int column);

    // --- Menus and menu enabling (ircwindow_menus.cpp) ---
    void AddMenuHandlers();
    bool FileClose_Action();
    bool ServerDisconnect_Action();
    bool ServerGetWhois_Action();
    bool ServerDirectDCCMessage_Action();
    bool ServerSendFile_Action();
    bool ServerSendMessage_Action();
    bool ServerGoToChannel_Action();
    bool ServerChannelslist_Action();
    bool ServerServerMessages_Action();
    bool ChannelChangeTopic_Action();
    bool ChannelExitChannel_Action();
    bool ChannelMakeOperator_Action();
    bool ChannelGiveVoice_Action();
    bool ChannelKick_Action();
    void Event_EnableMenuItems() override;

    // --- Proxy relay (events/ircwindow_server.cpp) ---
    void SOCKS_Connected(ProxySock& socket);
    void SOCKS_DataAvailable(ProxySock& socket);
    void SOCKS_Error(TCPSocket& socket, int code);
    void SOCKS_ProxyConnected(ProxySock& socket);
    void SOCKS_ProxyBadPassword(ProxySock& socket);
    void SOCKS_ProxyIncompatibleVersion(ProxySock& socket);
    void MiddleSocket_DataAvailable(TCPSocket& socket);

    // --- Registration and server events (events/ircwindow_server.cpp) ---
    void IRC_Connected(IRCSocket& irc);
    void IRC_Error(IRCSocket& irc);
    void IRC_welcomeMsgReceived(IRCSocket& irc, const QString& text);
    void IRC_motdDataReceived(IRCSocket& irc, const QString& text);
    void IRC_motdEndReceived(IRCSocket& irc);
    void IRC_motdMissing(IRCSocket& irc);
    void IRC_nickNameInUseError(IRCSocket& irc);
    void IRC_bannedFromServer(IRCSocket& irc);
    void IRC_networkInfoReceived(IRCSocket& irc, qint64 kind, qint64 count, const QString& text);
    void IRC_errorReceived(IRCSocket& irc, const QString& message, const QVariant& code);
    void IRC_Console_Write(IRCSocket& irc, const QString& line);
    bool IRC_versionRequestReceived(IRCSocket& irc, const QString& nick, QString& reply);
    // Registration completed.
    void FullyConnected();

    // --- Channel messages, joins, parts, kicks, quits (events/ircwindow_channel.cpp) ---
    void IRC_chatReceived(IRCSocket& irc, const QString& target, const QString& nick, const QString& user,
                          const QString& host, const QString& text);
    void IRC_actionReceived(IRCSocket& irc, const QString& target, const QString& nick, const QString& user,
                            const QString& host, const QString& text);
    void IRC_newUserReceived(IRCSocket& irc, const QString& channel, const QString& nick, const QString& user,
                             const QString& host);
    void IRC_userLeftReceived(IRCSocket& irc, const QString& channel, const QString& nick, const QString& user,
                              const QString& host);
    void IRC_kickReceived(IRCSocket& irc, const QString& channel, const QString& nick, const QString& user,
                          const QString& host);
    void IRC_haveBeenKickedReceived(IRCSocket& irc, const QString& channel);
    void IRC_userQuitReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                              const QString& message);

    // --- Names, topics, modes, nick changes (events/ircwindow_channel.cpp) ---
    void IRC_usersListReceived(IRCSocket& irc, const QString& channel, const QString& names);
    void IRC_topicReceived(IRCSocket& irc, const QString& channel, const QString& topic);
    void IRC_modeChangeReceived(IRCSocket& irc, const QString& target, const QString& modes, const QString& parameter);
    void IRC_userChangedNickReceived(IRCSocket& irc, const QString& oldNick, const QString& newNick,
                                     const QString& user, const QString& host);

    // --- Input line handlers and typed commands (events/ircwindow_input.cpp) ---
    bool EditField1_KeyDown(TextArea& field, const QString& key);
    bool TextField1_KeyDown(TextField& field, const QString& key);
    void ChannelField_ClickedLink(ExtendedField& view, const QString& link);
    void ChannelField_MouseMove(ExtendedField& view, int x, int y);
    bool ChannelField_KeyDown(ExtendedField& view, const QString& key);
    // Carries out a line whose first word is one of the typed commands
    // ("/quote", "/raw", "/msg", "/join", in any case), typed in any window of
    // the connection; false for any other line.
    bool HandleGlobalCommand(const QString& line) override;
    // The connection's one sender of typed text: every window of the
    // connection sends what the user typed through it.
    TypedTextSender* typedText() override;

    // --- Member list, its buttons and prompted user commands (events/ircwindow_members.cpp) ---
    void BevelButton3_Action(BevelButton& button);
    void BevelButton2_Open(BevelButton& button);
    void BevelButton2_Action(BevelButton& button);
    void ListBox1_MouseMove(ListBox& list, int x, int y);
    void ListBox1_DoubleClick(ListBox& list);
    bool ListBox1_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y);
    void ListBox1_Change(ListBox& list);
    void BevelButton6_Action(BevelButton& button);
    void PMsgUser(const QString& nick) override;
    void WhoisUser(const QString& nick);
    bool CheckForOp(const QString& action);
    void KickUser(const QString& nick);
    void OpUser(const QString& nick, bool demote);
    void VoiceUser(const QString& nick, bool remove);
    void DCCMsgUser(const QString& nick, QWidget* window) override;
    void SendDCCFileToNick(const QString& nick, QWidget* window) override;
    void SendDCCFileToNick(const QString& nick, QWidget* window, const QString& file) override;
    // Bans the nick from the shown room by the mask nick!*@* (the member list
    // holds no hosts), after the operator check.
    void BanUser(const QString& nick);

    // --- Notices, NickServ and CTCP replies (events/ircwindow_private.cpp) ---
    void IRC_noticeReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                            const QString& message, const QString& channel, const QString& serverTarget);

    // --- Private messages and actions, away replies, refusals (events/ircwindow_private.cpp) ---
    void IRC_privChatReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                              const QString& text);
    void IRC_privActionReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                                const QString& text);
    void IRC_privChatAwayReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                                  const QString& message);
    void IRC_noSuckNickOrChannelError(IRCSocket& irc, const QString& name);
    void IRC_notChannelOperatorReceived(IRCSocket& irc, const QString& channel);
    void IRC_inviteOnlyChannelReceived(IRCSocket& irc, const QString& channel);
    void IRC_areBannedFromChanReceived(IRCSocket& irc, const QString& channel);
    void IRC_channelBadKeyReceived(IRCSocket& irc, const QString& channel);
    // A nick changed: its conversation, direct-chat and user information windows
    // follow it (called by the nick-change handler).
    void RenameNickWindows(const QString& oldNick, const QString& newNick);

    // --- WHOIS replies (events/ircwindow_private.cpp) ---
    void IRC_whoisUserReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                               const QString& fullName);
    void IRC_whoisTimesReceived(IRCSocket& irc, const QString& nick, qint64 idle, qint64 signon);
    void IRC_whoisChannelReceived(IRCSocket& irc, const QString& nick, const QString& channels);

    // --- DCC (events/ircwindow_dcc.cpp) ---
    QString IRC_getExternalIP(IRCSocket& irc);
    void IRC_DCCchatInviteReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                                   DCCChatLink* socket);
    void IRC_DCCchatMsgReceived(IRCSocket& irc, const QString& nick, const QString& text);
    void IRC_DCCchatActionReceived(IRCSocket& irc, const QString& nick, const QString& text);
    void IRC_DCCchatConnected(IRCSocket& irc, const QString& nick);
    void IRC_DCCchatDisconnected(IRCSocket& irc, const QString& nick);
    void IRC_DCCchatSocketError(IRCSocket& irc, const QString& nick, qint64 code);
    void IRC_DCCfileInviteReceived(IRCSocket& irc, const QString& nick, const QString& user, const QString& host,
                                   qint64 uid, DCCFileLink* socket);
    void IRC_DCCFileConnected(IRCSocket& irc, qint64 uid);
    void IRC_DCCFileSentRcvdUpdate(IRCSocket& irc, qint64 uid, DCCFileLink* socket);
    void IRC_DCCFileComplete(IRCSocket& irc, qint64 uid);
    void IRC_DCCFileSocketError(IRCSocket& irc, qint64 uid, qint64 code);
    // Offers a direct chat to the person, or shows the chat's window when one
    // is already connected; offers a file to the person (the prompts and
    // refusals are done by DCCMsgUser and SendDCCFileToNick before these).
    // The offer goes to the nick the person has after the outside-address
    // look-up, and nowhere once they have gone.
    void offerDCCChat(const HeldPerson& person);
    void offerDCCFile(const HeldPerson& person, const QString& path);
    // Ends the file transfers of this window's connection when the window
    // closes (they report through the connection, which goes with it): a
    // listed one as failed, with its alert; a peer's offer not yet taken
    // quietly.
    void endTransfersOnClose();

    // --- Seams for tests ---
    // Replaces the chat sound (null restores the real one).
    void setChatSoundPlayer(ChatSoundPlayer* player);
    // The shown room, looked up without creating one; null while none is shown.
    ChatRoomClass* shownRoom() const;
    // The name of the handler that the event wiring called last.
    const char* lastHandler = nullptr;

signals:
    // For the connect window, which sits above the connection windows: the
    // connection factory connects these (ConnectWIN::follow).
    // The connection came up.
    void connectionUp();
    // The attempt failed or the connection ended: a connect window still open
    // may connect again.
    void connectionFailed();
    // The window went and nothing else is on screen: the connect window
    // comes forward.
    void connectWindowWanted();

private:
    // Construction (ircwindow.cpp, ircwindow_wiring.cpp).
    void buildControls();
    void bindEvents();
    void bindChannelField(ChannelFieldView* view);

    // ConversationOwner: the conversations' guard ends with this window.
    QObject* ownerObject() override { return this; }

    // ChatRoomHost (ircwindow_pages.cpp).
    bool isShownRoom(const ChatRoomClass& room) const override;
    QString ownNick() const override;
    bool soundsEnabled() const override;
    ChatSoundPlayer& chatSound() override;
    void showUnreadCount(ChatRoomClass& room) override;
    void showRoomPage(ChatRoomClass& room) override;
    MemberListView& memberList() override;
    void requestMemberListRebuild(ChatRoomClass& room) override;
    void rebuildPendingMemberList();

    // A received chat or action line of a channel (events/ircwindow_channel.cpp).
    void roomLineReceived(const QString& channel, const QString& nick, const QString& text, bool action);
    // Typed lines (events/ircwindow_input.cpp): a piece that went out to a
    // room, shown there as the user's own line.
    void echoTypedLine(const QString& target, const QString& piece, bool action);
    // Prompted commands (events/ircwindow_members.cpp).
    bool askForNick(const QString& message, const QString& title, QString& nick);
    bool isOwnNick(const QString& nick) const;
    bool confirmOwnNick(const QString& nick, const QString& message);
    // Kick, operator and voice: the operator check, the nick (prompted when
    // empty), the question when ownQuestion is given and the nick is our own,
    // then send(channel, nick) for the room shown when the command was chosen,
    // if we are still in it.
    void operatorCommand(const QString& action, const QString& message, const QString& title,
                         const QString& ownQuestion, void (IRCSocket::*send)(const QString&, const QString&),
                         const QString& nick);
    // The room of that name, if we are still in it after a wait; null when it
    // went (a KICK, a PART) or the window closed meanwhile.
    ChatRoomClass* roomAfterWait(const QString& channel) const;
    // The room of the member row a command's nick came from: the shown room
    // when this window's own list or menus gave the nick, else none.
    QString rowRoom(const QString& nick, const QWidget* window) const
    {
        return !nick.isEmpty() && window == this ? Visibleroom : QString();
    }
    // The people that commands waiting now are for; each is told of every nick
    // change and departure (HeldPerson).
    friend class HeldPerson;
    QList<HeldPerson*> heldPeople;
    void tellHeldPeople(const std::function<void(HeldPerson&)>& tell);

    IRCSocket* irc = nullptr;
    ProxySock* socks = nullptr;
    TCPSocket* middle = nullptr;

    // Connecting and registration (events/ircwindow_server.cpp).
    void reportFailedConnection(int code);
    void reportProxyRefusal(const QString& text);
    std::unique_ptr<ProxyRelay> relay; // made when the proxy's tunnel is up
    bool connectionCameUp = false;     // IRC_Connected ran
    bool registrationDone = false;     // FullyConnected ran
    QString lastServerError;           // the last ERROR line's text
    quint64 connectionEnds = 0;        // an ERROR's alert still waiting knows the end told it
    std::unique_ptr<MemberListView> memberRows;
    std::unique_ptr<ChatSoundPlayer> defaultSound;
    ChatSoundPlayer* sound = nullptr;
    QString pendingRebuildChannel;
    bool rebuildQueued = false;

    // Channel list (ircwindow_channellist.cpp).
    ChannelListModel channelModel{RoomChannels, RoomCounts, RoomDescs};
    bool channelFlushQueued = false;
};
