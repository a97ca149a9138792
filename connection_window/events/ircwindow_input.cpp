#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"

// The chat input line, the console command line, the chat views' keys and links,
// and the typed commands.

bool IRCWindow::EditField1_KeyDown(TextArea&, const QString&)
{
    // Sending typed lines comes with the input lines.
    return false;
}

bool IRCWindow::TextField1_KeyDown(TextField&, const QString&)
{
    // Console commands come with the input lines.
    return false;
}

void IRCWindow::ChannelField_ClickedLink(ExtendedField&, const QString&)
{
    // Links in chat views come with the input lines.
}

void IRCWindow::ChannelField_MouseMove(ExtendedField&, int, int)
{
    // Pointer moves over chat views come with the input lines.
}

bool IRCWindow::ChannelField_KeyDown(ExtendedField&, const QString&)
{
    // Typing into a chat view comes with the input lines.
    return false;
}

bool IRCWindow::HandleGlobalCommand(const QString&)
{
    // Typed commands come with the input lines.
    return false;
}
