#include "connection_window/view/ircwindow.h"

// The connection window's menu commands and their enabling rules.

void IRCWindow::AddMenuHandlers()
{
    // The window's menu bindings come with the menus.
}

void IRCWindow::Event_EnableMenuItems()
{
    // The window's enabling rules come with the menus.
    KWindow::Event_EnableMenuItems();
}

bool IRCWindow::FileClose_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerDisconnect_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerGetWhois_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerDirectDCCMessage_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerSendFile_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerSendMessage_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerGoToChannel_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerChannelslist_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ServerServerMessages_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ChannelChangeTopic_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ChannelExitChannel_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ChannelMakeOperator_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ChannelGiveVoice_Action()
{
    // Menu commands come with the menus.
    return false;
}

bool IRCWindow::ChannelKick_Action()
{
    // Menu commands come with the menus.
    return false;
}
