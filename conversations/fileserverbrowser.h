#pragma once

#include <QString>
#include <QStringList>

// Browsing a file server over a direct chat: the server's greeting, the name
// under the pointer in the transcript, the contextual-menu items built from it
// and the chat commands each item sends. Pure text rules; the conversation
// window shows the menu and sends the commands.
namespace FileServerBrowser {

// Whether a received chat line is a file server's greeting: an mIRC file
// server's banner, or the underlined nice-server welcome.
bool isGreeting(const QString& line);

// The name listed around position (counted from 1) of the transcript's text:
// the text after the nearest two blanks or colon-blank before the position, up
// to the next two blanks or line break, at most 256 characters, without control
// characters. Empty when position lies outside the text.
QString nameAt(const QString& text, int position);

// What a right-click at position shows: nothing at all on a blank (shows is
// false), otherwise the items for the name there followed by the fixed ones.
struct Menu
{
    bool shows = false;
    QStringList items; // "-" is a separator
};
Menu menuAt(const QString& text, int position);

// The items for a name (none for an empty name), then the fixed items.
QStringList menuItems(const QString& name);

// The chat commands a chosen item sends, in order; none for anything else.
QStringList commandsFor(const QString& itemText);

// The name a chosen item names, as it was taken from the peer's listing; empty
// for the fixed items. The commands that end in it send it back in the bytes
// the peer sent it in.
QString itemName(const QString& itemText);

} // namespace FileServerBrowser
