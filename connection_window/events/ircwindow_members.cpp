#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/listbox.h"

// The member list, its buttons and pop-up, and the prompted user commands.

void IRCWindow::BevelButton3_Action(BevelButton&)
{
    // The member buttons come with the member list.
}

void IRCWindow::BevelButton2_Open(BevelButton&)
{
    // The member pop-up comes with the member list.
}

void IRCWindow::BevelButton2_Action(BevelButton&)
{
    // The member pop-up comes with the member list.
}

void IRCWindow::ListBox1_MouseMove(ListBox&, int, int)
{
    // The member help tag comes with the member list.
}

void IRCWindow::ListBox1_DoubleClick(ListBox&)
{
    // Opening a conversation from the member list comes with the member list.
}

bool IRCWindow::ListBox1_CellTextPaint(ListBox&, QPainter&, int, int, int, int)
{
    // The member colours come with the member list.
    return false;
}

void IRCWindow::ListBox1_Change(ListBox&)
{
    // The member buttons' enabling comes with the member list.
}

void IRCWindow::BevelButton6_Action(BevelButton&)
{
    // The member buttons come with the member list.
}

void IRCWindow::PMsgUser(const QString&)
{
    // Prompted commands come with the member list.
}

void IRCWindow::WhoisUser(const QString&)
{
    // Prompted commands come with the member list.
}

bool IRCWindow::CheckForOp(const QString&)
{
    // Prompted commands come with the member list.
    return false;
}

void IRCWindow::KickUser(const QString&)
{
    // Prompted commands come with the member list.
}

void IRCWindow::OpUser(const QString&, bool)
{
    // Prompted commands come with the member list.
}

void IRCWindow::VoiceUser(const QString&, bool)
{
    // Prompted commands come with the member list.
}

void IRCWindow::DCCMsgUser(const QString& nick)
{
    // The prompt for a missing nick comes with the member list.
    if (!nick.isEmpty() && nick.compare(irc->ircNick, Qt::CaseInsensitive) != 0)
        offerDCCChat(nick);
}

void IRCWindow::SendDCCFileToNick(const QString& nick, QWidget* window)
{
    SendDCCFileToNick(nick, window, QString());
}

void IRCWindow::SendDCCFileToNick(const QString& nick, QWidget*, const QString& file)
{
    // The prompts for a missing nick or file come with the member list.
    if (!nick.isEmpty() && !file.isEmpty() && nick.compare(irc->ircNick, Qt::CaseInsensitive) != 0)
        offerDCCFile(nick, file);
}
