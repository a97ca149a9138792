#include "conversations/privatemessagewindow.h"
#include "platform/window.h"

#include <QAction>
#include <QMenu>

// The direct-chat half of the conversation window: lines typed into a direct
// chat, the unanswered-request timer, the Disconnect button, ending a chat when
// its window closes, and browsing a file server from the contextual menu. The
// chat connection itself belongs to the owner's socket.

void PrivateMessageWindow::sendDCCLine(const QString&)
{
    // Lines of a direct chat go over the chat connection, which comes with the
    // DCC windows.
}

void PrivateMessageWindow::closeDCC()
{
    // Ending a connected chat when its window closes comes with the DCC windows.
}

void PrivateMessageWindow::disconnectDCC()
{
    // The Disconnect button comes with the DCC windows.
}

void PrivateMessageWindow::DenyTimer_Action()
{
    // Withdrawing an unanswered direct-chat request comes with the DCC windows.
}

bool PrivateMessageWindow::Event_ConstructContextualMenu(QMenu& menu, int x, int y)
{
    // File-server browsing comes with the DCC windows; outside it the window
    // adds nothing.
    return KWindow::Event_ConstructContextualMenu(menu, x, y);
}

bool PrivateMessageWindow::Event_ContextualMenuAction(QAction& item)
{
    return KWindow::Event_ContextualMenuAction(item);
}
