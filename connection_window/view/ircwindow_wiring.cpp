/*
 * Joins every event of the connection window's controls, its IRC connection, its SOCKS socket and
 * its middle socket to the handler that takes it. Each binding is a lambda that stores the
 * handler's name in lastHandler and then forwards the event's source and arguments. A handler's
 * return value goes back to the event, so events such as KeyDown get the handler's answer.
 * bindEvents covers the controls built with the window and the first chat view; bindChannelField
 * binds a single chat view.
 */
#include "connection_window/view/ircwindow.h"

#include "chat/mircstatictext.h"
#include "chat/stripedlistbox.h"
#include "irc/ircsocket.h"
#include "irc/proxysock.h"
#include "platform/controls.h"
#include "platform/toolbar.h"

// Every event of the window's controls and sockets reaches the handler named
// after the control and the event. The bindings are made once, while the window
// is built; a chat view made later binds itself (bindChannelField).
//
// Three events of the connection stay unbound on purpose: serverInfoReceived
// (002, 003), motdReceived (375) and whoisServerReceived (312) show nothing.

// Binds a control's event to the handler Control_Event, passing the control
// with its own type first.
#define KAVO_BIND(ctl, Event, Handler)                                                                                 \
    ctl->Event = [this](auto& c, auto&&... a) {                                                                        \
        lastHandler = #Handler;                                                                                        \
        return Handler(c, a...);                                                                                       \
    }

// Binds the connection's event E to IRC_E.
#define KAVO_BIND_IRC(E)                                                                                               \
    irc->on.E = [this](IRCSocket& s, auto&&... a) {                                                                    \
        lastHandler = "IRC_" #E;                                                                                       \
        return IRC_##E(s, a...);                                                                                       \
    }

// Each binding is an assignment, so running this again replaces the earlier lambdas rather than
// adding more. Every lambda captures this, so no control or socket may raise a bound event after
// the window is destroyed.
void IRCWindow::bindEvents()
{
    // lastHandler is set before the call, so it still names the handler while that handler runs
    // and after it returns.
    KAVO_BIND(TabPanel1(), Change, TabPanel1_Change);

    // The channel list is fetched once and reused; its nine events all go to handlers prefixed
    // Channels_.
    StripedListbox* list = Channels();
    KAVO_BIND(list, KeyDown, Channels_KeyDown);
    KAVO_BIND(list, CompareRows, Channels_CompareRows);
    KAVO_BIND(list, SortOrder, Channels_SortOrder);
    KAVO_BIND(list, SourceText, Channels_SourceText);
    KAVO_BIND(list, Open, Channels_Open);
    KAVO_BIND(list, DoubleClick, Channels_DoubleClick);
    KAVO_BIND(list, CellTextPaint, Channels_CellTextPaint);
    KAVO_BIND(list, ConstructContextualMenu, Channels_ConstructContextualMenu);
    KAVO_BIND(list, ContextualMenuAction, Channels_ContextualMenuAction);

    // A control getter here is called again for each of its events; each call must return the same
    // control for both bindings to land on it.
    KAVO_BIND(PushButton4(), Open, PushButton4_Open);
    KAVO_BIND(PushButton4(), Action, PushButton4_Action);
    KAVO_BIND(EditField1(), KeyDown, EditField1_KeyDown);
    KAVO_BIND(EditField2(), TextChange, EditField2_TextChange);
    KAVO_BIND(EditField2(), Open, EditField2_Open);
    KAVO_BIND(PushButton2(), Action, PushButton2_Action);
    KAVO_BIND(TextField1(), KeyDown, TextField1_KeyDown);
    KAVO_BIND(BevelButton3(), Action, BevelButton3_Action);
    KAVO_BIND(BevelButton2(), Open, BevelButton2_Open);
    KAVO_BIND(BevelButton2(), Action, BevelButton2_Action);

    // The member list binds four events, including Change.
    StripedListbox* members = ListBox1();
    KAVO_BIND(members, MouseMove, ListBox1_MouseMove);
    KAVO_BIND(members, DoubleClick, ListBox1_DoubleClick);
    KAVO_BIND(members, CellTextPaint, ListBox1_CellTextPaint);
    KAVO_BIND(members, Change, ListBox1_Change);

    // Only chat view 0 is bound here. The cast requires that view to be a ChannelFieldView.
    bindChannelField(static_cast<ChannelFieldView*>(ChannelField(0)));

    KAVO_BIND(BevelButton6(), Action, BevelButton6_Action);

    // Each IRC binding assigns to the connection's irc->on member of the same name. It calls IRC_
    // followed by that name, with the socket first.
    KAVO_BIND_IRC(getExternalIP);
    KAVO_BIND_IRC(Console_Write);
    KAVO_BIND_IRC(versionRequestReceived);
    KAVO_BIND_IRC(bannedFromServer);
    KAVO_BIND_IRC(motdMissing);
    KAVO_BIND_IRC(userChangedNickReceived);
    KAVO_BIND_IRC(DCCchatInviteReceived);
    KAVO_BIND_IRC(DCCchatMsgReceived);
    KAVO_BIND_IRC(DCCchatActionReceived);
    KAVO_BIND_IRC(DCCchatConnected);
    KAVO_BIND_IRC(DCCchatDisconnected);
    KAVO_BIND_IRC(DCCchatSocketError);
    KAVO_BIND_IRC(DCCfileInviteReceived);
    KAVO_BIND_IRC(DCCFileConnected);
    KAVO_BIND_IRC(DCCFileSentRcvdUpdate);
    KAVO_BIND_IRC(DCCFileComplete);
    KAVO_BIND_IRC(DCCFileSocketError);
    KAVO_BIND_IRC(notChannelOperatorReceived);
    KAVO_BIND_IRC(inviteOnlyChannelReceived);
    KAVO_BIND_IRC(areBannedFromChanReceived);
    KAVO_BIND_IRC(privChatAwayReceived);
    KAVO_BIND_IRC(kickReceived);
    KAVO_BIND_IRC(channelBadKeyReceived);
    KAVO_BIND_IRC(channelsListLoadError);
    KAVO_BIND_IRC(nickNameInUseError);
    KAVO_BIND_IRC(whoisTimesReceived);
    KAVO_BIND_IRC(whoisUserReceived);
    KAVO_BIND_IRC(actionReceived);
    KAVO_BIND_IRC(Error);
    KAVO_BIND_IRC(newUserReceived);
    KAVO_BIND_IRC(haveBeenKickedReceived);
    KAVO_BIND_IRC(privChatReceived);
    KAVO_BIND_IRC(privActionReceived);
    KAVO_BIND_IRC(modeChangeReceived);
    KAVO_BIND_IRC(errorReceived);
    KAVO_BIND_IRC(networkInfoReceived);
    KAVO_BIND_IRC(userLeftReceived);
    KAVO_BIND_IRC(topicReceived);
    KAVO_BIND_IRC(channelsListEndReceived);
    KAVO_BIND_IRC(channelsListStart);
    KAVO_BIND_IRC(channelsListDataReceived);
    KAVO_BIND_IRC(chatReceived);
    KAVO_BIND_IRC(whoisChannelReceived);
    KAVO_BIND_IRC(usersListReceived);
    KAVO_BIND_IRC(userQuitReceived);
    KAVO_BIND_IRC(welcomeMsgReceived);
    KAVO_BIND_IRC(motdEndReceived);
    KAVO_BIND_IRC(noticeReceived);
    KAVO_BIND_IRC(Connected);
    KAVO_BIND_IRC(noSuckNickOrChannelError);
    // The message of the day's lines reach the console like the rest of it.
    KAVO_BIND_IRC(motdDataReceived);

    // The connection toolbar's Open and Action events go to IRCToolbar_ handlers.
    Toolbar* bar = IRCToolbar();
    KAVO_BIND(bar, Open, IRCToolbar_Open);
    KAVO_BIND(bar, Action, IRCToolbar_Action);

    // The SOCKS socket's events are bound through its on member, except Error. The parentheses
    // give the macro a pointer, so its "->" reaches the member.
    KAVO_BIND((&socks->on), Connected, SOCKS_Connected);
    KAVO_BIND((&socks->on), DataAvailable, SOCKS_DataAvailable);
    // The SOCKS error binds through the socket's handlers member, not through on.
    KAVO_BIND((&socks->handlers), Error, SOCKS_Error);
    KAVO_BIND((&socks->on), ProxyConnected, SOCKS_ProxyConnected);
    KAVO_BIND((&socks->on), ProxyBadPassword, SOCKS_ProxyBadPassword);
    KAVO_BIND((&socks->on), ProxyIncompatibleVersion, SOCKS_ProxyIncompatibleVersion);
    // The middle socket has a single binding, its data through handlers, sent to
    // MiddleSocket_DataAvailable.
    KAVO_BIND((&middle->handlers), DataAvailable, MiddleSocket_DataAvailable);
}

// Binds a single chat view. The caller must pass a view whose text areas are ExtendedFields,
// because MouseMove and KeyDown cast to that type.
void IRCWindow::bindChannelField(ChannelFieldView* view)
{
    // ClickedLink already supplies an ExtendedField, so no cast is needed; its handler's result is
    // not passed back.
    view->ClickedLink = [this](ExtendedField& f, const QString& link) {
        lastHandler = "ChannelField_ClickedLink";
        ChannelField_ClickedLink(f, link);
    };
    // The mouse position is handed on as the event gives it.
    view->MouseMove = [this](TextArea& f, int x, int y) {
        lastHandler = "ChannelField_MouseMove";
        ChannelField_MouseMove(static_cast<ExtendedField&>(f), x, y);
    };
    // Only KeyDown returns the handler's answer, so the view learns whether the key was taken.
    view->KeyDown = [this](TextArea& f, const QString& key) {
        lastHandler = "ChannelField_KeyDown";
        return ChannelField_KeyDown(static_cast<ExtendedField&>(f), key);
    };
}
