#pragma once

#include "conversations/conversationowner.h"
#include "platform/window.h"

#include <QPointer>
#include <QString>

class BevelButton;
class Label;
class ToolButton;
class Toolbar;

// The user information ("Whois") window of one nick. Made only by its
// connection window's registry (IRCWindow::GetUserInfo), which sets mom and nick;
// closing it takes it out of the owner's list again. The connection window fills
// the value labels from WHOIS and CTCP replies. Every button is reached by Tab,
// from the toolbar down.
class UserinfoWindow : public KWindow
{
    Q_OBJECT
public:
    UserinfoWindow();
    ~UserinfoWindow() override;

    // --- Fields ---
    QString nick;
    ConversationOwnerRef mom; // the connection window
    double pingms = 0;
    QPointer<ToolButton> msb; // "Message"
    QPointer<ToolButton> dcb; // "DCC Chat"
    QPointer<ToolButton> sfb; // "Send File"
    QPointer<ToolButton> rfb; // "Refresh"

    // --- Value labels ---
    Label* nickname() const;
    Label* UserName() const;
    Label* realname() const;
    Label* ip() const;
    Label* domain() const;
    Label* idletime() const;
    Label* signontime() const;
    Label* ping() const;
    Label* localtime() const;
    Label* version() const;
    Label* inrooms() const;
    BevelButton* BevelButton1() const;
    BevelButton* BevelButton2() const;
    BevelButton* BevelButton3() const;
    Toolbar* Toolbar1() const;

    // "Whois: " + nick + " on " + the owner's server.
    void SetTitle();
    // The user is now known as newNick: the window follows (key, "Nick Name:"
    // and title); the other labels keep their texts. The owner calls this on a
    // nick change.
    void RenameNick(const QString& newNick);

    // --- Handlers ---
    void BevelButton1_Action(BevelButton& button);
    void BevelButton2_Action(BevelButton& button);
    void BevelButton3_Action(BevelButton& button);
    void Toolbar1_Open(Toolbar& toolbar);
    void Toolbar1_Action(Toolbar& toolbar, ToolButton& item);
    bool FileClose_Action();
    void AddMenuHandlers();
    void Event_Open() override;
    void Event_Close() override;
    void Event_DropObject(const QStringList& files) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void sendCTCP(const QString& request);
    bool leftOwner = false;
    void leaveOwner();
};
