#include "settings_windows/bookmarkswin.h"

#include "app/menu.h"
#include "app/methods.h"

BookmarksWIN::BookmarksWIN()
{
    Properties p;
    p.title = QStringLiteral("Networks");
    p.width = 479;
    p.height = 402;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));
    Menu::instance().registry().bind(this, QStringLiteral("FileClose"), [this] { return FileClose_Action(); });
    openWindow();
    Methods::Center(this);
}

bool BookmarksWIN::FileClose_Action()
{
    close();
    return true;
}
