#pragma once

#include "platform/window.h"

#include <QPointer>
#include <QString>

class ExtendedField;
class IRCWindow;
class Timer;
class ToolButton;
class Toolbar;

// A conversation with one nick: a query through the server, or a direct (DCC)
// chat. Made only by its connection window's registry (IRCWindow::GetPMsg,
// GetDCCchat), which sets Mom, PrivNick and isDCC; closing it takes it out of the
// owner's list again.
class PrivateMessageWindow : public KWindow
{
    Q_OBJECT
public:
    PrivateMessageWindow();
    ~PrivateMessageWindow() override;

    // --- Fields ---
    QPointer<IRCWindow> Mom;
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
    // Sends the text to the nick and appends it as the user's own line.
    void SendMessage(const QString& text);

    // --- Handlers ---
    void Toolbar1_Open(Toolbar& toolbar);
    void Toolbar1_Action(Toolbar& toolbar, ToolButton& item);
    bool EditField1_KeyDown(const QString& key);
    void DenyTimer_Action();
    void Event_Open() override;
    void Event_Close() override;

private:
    Timer* denyTimer = nullptr;
    bool leftOwner = false;
    void leaveOwner();
};
