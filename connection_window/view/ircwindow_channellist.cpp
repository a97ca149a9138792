#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"

// The channel-list page: loading the network's list, its count, the filter,
// sorting, painting and joining.

void IRCWindow::TabPanel1_Change(PagePanel&)
{
    // Loading the list on first showing comes with the channel list.
}

bool IRCWindow::Channels_KeyDown(ListBox&, const QString&)
{
    // Joining with Return comes with the channel list.
    return false;
}

bool IRCWindow::Channels_CompareRows(ListBox&, int, int, int, int&)
{
    // Sorting by user count comes with the channel list.
    return false;
}

void IRCWindow::Channels_Open(ListBox&)
{
    // Centring the count column comes with the channel list.
}

void IRCWindow::Channels_DoubleClick(ListBox&)
{
    // Joining by double click comes with the channel list.
}

bool IRCWindow::Channels_CellTextPaint(ListBox&, QPainter&, int, int, int, int)
{
    // Painting descriptions comes with the channel list.
    return false;
}

bool IRCWindow::Channels_ConstructContextualMenu(ListBox&, QMenu&, int, int)
{
    // The list's contextual menu comes with the channel list.
    return false;
}

bool IRCWindow::Channels_ContextualMenuAction(ListBox&, QAction&)
{
    // The list's contextual menu comes with the channel list.
    return false;
}

void IRCWindow::PushButton4_Open(PushButton&)
{
    // Nothing to set up.
}

void IRCWindow::PushButton4_Action(PushButton&)
{
    // "Other Channel..." comes with the channel list.
}

void IRCWindow::EditField2_TextChange(TextField&)
{
    // Filtering comes with the channel list.
}

void IRCWindow::EditField2_Open(TextField&)
{
    // Nothing to set up.
}

void IRCWindow::PushButton2_Action(PushButton&)
{
    // "Reload" comes with the channel list.
}

void IRCWindow::IRC_channelsListStart(IRCSocket&)
{
    // Loading comes with the channel list.
}

void IRCWindow::IRC_channelsListDataReceived(IRCSocket&, const QString&, qint64, const QString&, const QString&)
{
    // Loading comes with the channel list.
}

void IRCWindow::IRC_channelsListEndReceived(IRCSocket&)
{
    // Loading comes with the channel list.
}

void IRCWindow::IRC_channelsListLoadError(IRCSocket&, IRCMethods::IRCError)
{
    // Loading errors come with the channel list.
}

void IRCWindow::ConnectToSelectedChannel()
{
    // Joining selected rows comes with the channel list.
}

void IRCWindow::UpdateChannelsNumText()
{
    // The count label comes with the channel list.
}
