#include "conversations/privatemessagewindow.h"

#include "chat/extendedfield.h"
#include "conversations/fileserverbrowser.h"
#include "irc/ircsocket.h"
#include "platform/timer.h"
#include "platform/toolbar.h"

#include <QAction>
#include <QMenu>

// The direct-chat half of the conversation window: lines typed into a direct
// chat, the unanswered-request timer, the Disconnect button, ending a chat when
// its window closes, and browsing a file server from the contextual menu. The
// chat connection itself belongs to the owner's socket.

namespace {

bool chatConnected(const PrivateMessageWindow& w)
{
    return w.dcb && w.dcb->Enabled();
}

} // namespace

void PrivateMessageWindow::sendDCCLine(const QString& text, bool action)
{
    if (!Mom)
        return;
    // A chat line has no server limit to fit: it goes whole, at once.
    IRCSocket* irc = Mom->IRC();
    if (action) {
        irc->sndDCCChatAction(PrivNick, text);
        AddEmote(irc->ircNick, text, true);
    } else {
        irc->sndDCCChatMsg(PrivNick, text);
        AddChat(irc->ircNick, text, true);
    }
}

void PrivateMessageWindow::closeDCC()
{
    if (!Mom)
        return;
    // A connected chat ends before its window goes; so does our own request
    // that is still unanswered, which would otherwise stay listening for a
    // window that no longer exists.
    const bool waiting = DenyTimer()->isRunning();
    DenyTimer()->setMode(Timer::ModeOff);
    if (chatConnected(*this) || waiting)
        Mom->IRC()->sndDCCChatDisconnect(PrivNick);
}

void PrivateMessageWindow::disconnectDCC()
{
    if (Mom)
        Mom->IRC()->sndDCCChatDisconnect(PrivNick);
}

void PrivateMessageWindow::DenyTimer_Action()
{
    DenyTimer()->setMode(Timer::ModeOff);
    if (Mom)
        Mom->IRC()->sndDCCChatDisconnect(PrivNick);
    chat()->SmartAppendStyled(
        QStringLiteral("Connection Failure: Your request to chat was ignored or denied by the other party."),
        QColor::fromRgb(0x00FF00), true, true, false, false, false, false);
    EditField1()->setEnabled(false);
    if (dcb)
        dcb->setEnabled(false);
}

bool PrivateMessageWindow::Event_ConstructContextualMenu(QMenu& menu, int x, int y)
{
    if (!isDCC || !fserve)
        return KWindow::Event_ConstructContextualMenu(menu, x, y);
    // The window's point in the transcript's own coordinates; the transcript
    // counts its characters from 0, the name rules from 1.
    ExtendedField* transcript = chat();
    const int position = transcript->CharPosAtXY(x - transcript->x(), y - transcript->y()) + 1;
    const FileServerBrowser::Menu items = FileServerBrowser::menuAt(transcript->Text(), position);
    if (!items.shows)
        return true;
    for (const QString& text : items.items) {
        if (text == QLatin1String("-")) {
            menu.addSeparator();
            continue;
        }
        // The item keeps its own text as its data: the caption may gain
        // accelerator marks, and a name may hold "&".
        QString caption = text;
        QAction* action = menu.addAction(caption.replace(u'&', QLatin1String("&&")));
        action->setData(text);
    }
    return true;
}

bool PrivateMessageWindow::Event_ContextualMenuAction(QAction& item)
{
    if (!isDCC || !fserve || !Mom)
        return KWindow::Event_ContextualMenuAction(item);
    const QString text = item.data().isValid() ? item.data().toString() : item.text();
    IRCSocket* irc = Mom->IRC();
    const QString name = FileServerBrowser::itemName(text);
    for (const QString& command : FileServerBrowser::commandsFor(text)) {
        if (!name.isEmpty() && command.endsWith(name))
            irc->sndDCCChatNaming(PrivNick, command, name);
        else
            irc->sndDCCChatMsg(PrivNick, command);
        AddChat(irc->ircNick, command, true);
    }
    return false;
}
