#pragma once

#include "platform/menus.h"

class QMenuBar;
class QWidget;

// The application's one menu bar: seven top-level menus and their items, built
// once into the shared menu registry. Every window shows it (on Linux each
// window gets its own QMenuBar made of the same items).
class Menu
{
public:
    // The menu bar, built on first use.
    static Menu& instance();

    Menus& registry() const { return Menus::instance(); }
    // A menu bar made of the shared items, for a window of ours.
    QMenuBar* buildMenuBar(QWidget* window) const;

    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

private:
    Menu();
    // One builder per top-level menu, in menu-bar order.
    void Untitled0(); // File
    void Untitled1(); // Edit
    void Untitled2(); // Network
    void Untitled3(); // Channel
    void Untitled4(); // Window
    void Untitled5(); // Help
    void Untitled6(); // the untitled seventh menu, without items
};

// Accessors of the items that code enables or retitles. Each finds the item by
// name in the menu bar (building the menu bar when needed); never null.
MenuItem* fileNew();
MenuItem* AppleAboutIRC();
MenuItem* HelpIRCHelp();
MenuItem* EditSelectAll();
MenuItem* FileClose();
MenuItem* ServerServerMessages();
MenuItem* ServerChannelslist();
MenuItem* ServerGoToChannel();
MenuItem* ServerSendMessage();
MenuItem* ServerDirectDCCMessage();
MenuItem* ServerGetWhois();
MenuItem* ServerSendFile();
MenuItem* ServerDisconnect();
MenuItem* ChannelChangeTopic();
MenuItem* ChannelMakeOperator();
MenuItem* ChannelGiveVoice();
MenuItem* ChannelKick();
MenuItem* ChannelExitChannel();
