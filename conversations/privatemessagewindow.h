#pragma once

#include "conversations/conversationowner.h"
#include "irc/typedtextsender.h"
#include "platform/window.h"

#include <QPointer>
#include <QString>

class ExtendedField;
class QAction;
class QMenu;
class TextArea;
class Timer;
class ToolButton;
class Toolbar;

// A conversation with one nick: a query through the server, or a direct (DCC)
// chat. Made only by its connection window's registry (IRCWindow::GetPMsg,
// GetDCCchat), which sets Mom, PrivNick and isDCC; closing it takes it out of the
// owner's list again. The window never reads the protocol: the owner writes
// received lines and status lines into it, and everything typed goes out
// through the owner's socket.
//
// The direct-chat half (sending over the chat connection, the unanswered-request
// timer, the Disconnect button, file-server browsing) lives in
// privatemessagewindow_dcc.cpp; every place where the two modes part asks isDCC.
class PrivateMessageWindow : public KWindow
{
    Q_OBJECT
public:
    PrivateMessageWindow();
    ~PrivateMessageWindow() override;

    // --- Fields ---
    ConversationOwnerRef Mom; // the connection window
    QString PrivNick;
    bool isDCC = false;
    bool fserve = false;
    QPointer<ToolButton> wb;  // "Whois"
    QPointer<ToolButton> sfb; // "Send File"
    QPointer<ToolButton> dcb; // "Disconnect": enabled while the direct chat is connected

    // --- Controls ---
    ExtendedField* chat() const;
    ExtendedField* EditField1() const;
    Toolbar* Toolbar1() const;
    Timer* DenyTimer() const { return denyTimer; }

    // --- Operations ---
    // "DCC: nick on server" for a direct chat, "Message: nick on server" otherwise.
    void SetTitle();
    // Appends "nick: " (red for the user's own line, else blue, then the chat
    // sound when sounds are on) and the text in black on the same line.
    void AddChat(const QString& nick, const QString& text, bool mine);
    // Appends an action, "nick text", bold in the same colours (and sound) as
    // a chat line: the look of an action in a room.
    void AddEmote(const QString& nick, const QString& text, bool mine);
    // Sends the text to the nick through the server (whatever the mode), cut
    // to fit and paced like everything typed, and appends each piece as the
    // user's own line as it goes out.
    void SendMessage(const QString& text);
    // The peer is now known as newNick: the window follows it (key and title).
    // The owner calls this for every conversation of the old nick on a nick
    // change.
    void RenameNick(const QString& newNick);

    // --- Handlers ---
    void Toolbar1_Open(Toolbar& toolbar);
    void Toolbar1_Action(Toolbar& toolbar, ToolButton& item);
    bool EditField1_KeyDown(const QString& key);
    bool chat_KeyDown(const QString& key);
    void DenyTimer_Action();
    bool FileClose_Action();
    void AddMenuHandlers();
    void Event_Open() override;
    void Event_Close() override;
    void Event_DropObject(const QStringList& files) override;
    bool Event_ConstructContextualMenu(QMenu& menu, int x, int y) override;
    bool Event_ContextualMenuAction(QAction& item) override;

private:
    // One typed line (no line breaks) to the nick through the server, as a
    // message, an action or a notice, each piece echoed as it goes out.
    void sendTypedLine(const QString& line, TypedTextSender::Kind kind);
    // The chat sound for a peer's line, when sounds are on.
    void noteLine(bool mine);

    // Direct-chat half (privatemessagewindow_dcc.cpp).
    // Sends one typed line, or an action, over the nick's chat connection and
    // echoes it.
    void sendDCCLine(const QString& text, bool action);
    // Ends a connected chat before its window goes.
    void closeDCC();
    // The "Disconnect" toolbar button.
    void disconnectDCC();

    Timer* denyTimer = nullptr;
    bool leftOwner = false;
    void leaveOwner();
};
