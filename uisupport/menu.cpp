/*
 * Fills the shared Menus registry with the application's menus and items from fixed rows, and
 * gives other code access to single items by name. Menu::instance creates the one Menu on first
 * use. Its constructor runs seven builders, and each passes a menu and its rows to buildMenu,
 * which adds them to the registry. The item accessors at the end look items up through
 * Menu::instance, so any of them builds every menu if nothing has built them yet. buildMenuBar
 * then turns the filled registry into a QMenuBar for a window.
 */
#include "uisupport/menu.h"

#include <QMenuBar>

namespace {
using Kind = MenuItem::Kind;

// One item of a menu: name, text, shortcut, AutoEnabled and kind.
struct ItemRow
{
    const char* name;
    const char* text;
    const char* shortcut;
    bool autoEnabled;
    // Defaults to Plain, so a row that gives only four values is an ordinary item; only the
    // Preferences row and the rows at the foot of Help name a kind.
    Kind kind = Kind::Plain;
};

// Adds the menu first and then its rows in list order, all under menuName. Names and shortcuts are
// read as Latin-1, but texts are read as UTF-8, because texts such as "Find…" carry a non-ASCII
// ellipsis that Latin-1 would garble.
void buildMenu(Menus& r, const char* name, const char* text, bool autoEnabled, std::initializer_list<ItemRow> items)
{
    const QString menuName = QString::fromLatin1(name);
    r.addMenu(menuName, QString::fromUtf8(text), autoEnabled);
    for (const ItemRow& row : items)
        r.addItem(menuName, QString::fromLatin1(row.name), QString::fromUtf8(row.text),
                  QString::fromLatin1(row.shortcut), row.autoEnabled, row.kind);
}

// The lookup goes through Menu::instance(), so the first call to any accessor builds every menu.
// The name must match a row's name exactly, case included; for example, "fileNew" begins with a
// lower-case f.
MenuItem* find(const char* name)
{
    return Menu::instance().registry().item(QString::fromLatin1(name));
}
} // namespace

Menu& Menu::instance()
{
    // Created on the first call, and only once even if two threads reach it together (C++11 static
    // initialisation). It is never deleted, so it lives until the process exits.
    static Menu* bar = new Menu;
    return *bar;
}

Menu::Menu()
{
    // Runs once, from instance(). Each builder registers its menu in turn, from File first to the
    // untitled menu last.
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
    Untitled6();
}

QMenuBar* Menu::buildMenuBar(QWidget* window) const
{
    return registry().buildMenuBar(window);
}

void Menu::Untitled0()
{
    buildMenu(registry(), "Filemenu", "File", false,
              {
                  {"fileNew", "New Connection", "Cmd+N", false},
                  {"FileBookmarks", "Networks", "Cmd+K", true},
                  {"FileClose", "Close", "Cmd+W", true},
                  {"UntitledMenu13", "-", "", false},
                  {"FileQuit", "Quit", "Cmd+Q", true},
              });
}

void Menu::Untitled1()
{
    buildMenu(registry(), "UntitledMenu9", "Edit", false,
              {
                  {"EditUndo", "Undo", "Cmd+Z", false},
                  {"UntitledMenu12", "-", "", false},
                  {"EditCut", "Cut", "Cmd+X", false},
                  {"EditCopy", "Copy", "Cmd+C", false},
                  {"EditPaste", "Paste", "Cmd+V", false},
                  {"EditClear", "Delete", "", false},
                  {"EditSelectAll", "Select All", "Cmd+A", false},
                  {"UntitledMenu11", "-", "", true},
                  {"EditFind", "Find\u2026", "Cmd+F", false},
                  {"EditFindAgain", "Find Again", "Cmd+G", false},
                  {"UntitledMenu10", "-", "", false},
                  {"EditPreferences", "Preferences", "Cmd+,", true, Kind::Preferences},
              });
}

void Menu::Untitled2()
{
    buildMenu(registry(), "ServerMenu", "Network", false,
              {
                  {"ServerServerMessages", "Server Messages", "", false},
                  {"ServerChannelslist", "Channels List", "", false},
                  {"ServerGoToChannel", "Go To Channel\u2026", "Cmd+/", false},
                  {"UntitledMenu8", "-", "", true},
                  {"ServerSendMessage", "Send Message\u2026", "", false},
                  {"ServerDirectDCCMessage", "Direct (DCC) Message\u2026", "", false},
                  {"ServerGetWhois", "Get Whois\u2026", "", false},
                  {"ServerSendFile", "Send File\u2026", "", false},
                  {"UntitledMenu7", "-", "", true},
                  {"ServerDisconnect", "Disconnect", "", true},
              });
}

void Menu::Untitled3()
{
    buildMenu(registry(), "UntitledMenu3", "Channel", false,
              {
                  {"ChannelChangeTopic", "Change Topic\u2026", "", false},
                  {"UntitledMenu6", "-", "", true},
                  {"ChannelMakeOperator", "Make Operator\u2026", "", false},
                  {"ChannelGiveVoice", "Give Voice\u2026", "", false},
                  {"UntitledMenu5", "-", "", true},
                  {"ChannelKick", "Kick\u2026", "", false},
                  {"UntitledMenu4", "-", "", true},
                  {"ChannelExitChannel", "Exit Channel", "", false},
              });
}

void Menu::Untitled4()
{
    // The only menu whose builder registers both the menu and every one of its rows with
    // autoEnabled true.
    buildMenu(registry(), "WindowMenu", "Window", true,
              {
                  {"WindowMinimize", "Minimize", "", true},
                  {"WindowZoom", "Zoom", "", true},
                  {"UntitledMenu2", "-", "", true},
                  {"WindowFileTransfers", "File Transfers", "Cmd+1", true},
                  {"UntitledMenu1", "-", "", true},
                  {"WindowBringAlltoFront", "Bring All to Front", "", true},
              });
}

void Menu::Untitled5()
{
    // The update test opens Help from the keyboard and presses Up once to reach Check for
    // Updates…, so that row must stay the last one in this list.
    buildMenu(registry(), "UntitledMenu0", "Help", false,
              {
                  {"HelpIRCHelp", "KAVO IRC Help", "Cmd+?", false},
                  {"UntitledMenu15", "-", "", true, Kind::ApplicationMenu},
                  {"AppleAboutIRC", "About KAVO IRC...", "", false, Kind::ApplicationMenu},
                  {"AppleCheckforUpdates", "Check for Updates\u2026", "", true, Kind::ApplicationMenu},
              });
}

void Menu::Untitled6()
{
    buildMenu(registry(), "UntitledMenu16", "", true, {});
}

// Each accessor goes through find, so its string must stay identical to the row name used in the
// builders above.
MenuItem* fileNew()
{
    return find("fileNew");
}
MenuItem* AppleAboutIRC()
{
    return find("AppleAboutIRC");
}
MenuItem* HelpIRCHelp()
{
    return find("HelpIRCHelp");
}
MenuItem* EditSelectAll()
{
    return find("EditSelectAll");
}
MenuItem* FileClose()
{
    return find("FileClose");
}
MenuItem* ServerServerMessages()
{
    return find("ServerServerMessages");
}
MenuItem* ServerChannelslist()
{
    return find("ServerChannelslist");
}
MenuItem* ServerGoToChannel()
{
    return find("ServerGoToChannel");
}
MenuItem* ServerSendMessage()
{
    return find("ServerSendMessage");
}
MenuItem* ServerDirectDCCMessage()
{
    return find("ServerDirectDCCMessage");
}
MenuItem* ServerGetWhois()
{
    return find("ServerGetWhois");
}
MenuItem* ServerSendFile()
{
    return find("ServerSendFile");
}
MenuItem* ServerDisconnect()
{
    return find("ServerDisconnect");
}
MenuItem* ChannelChangeTopic()
{
    return find("ChannelChangeTopic");
}
MenuItem* ChannelMakeOperator()
{
    return find("ChannelMakeOperator");
}
MenuItem* ChannelGiveVoice()
{
    return find("ChannelGiveVoice");
}
MenuItem* ChannelKick()
{
    return find("ChannelKick");
}
MenuItem* ChannelExitChannel()
{
    return find("ChannelExitChannel");
}
