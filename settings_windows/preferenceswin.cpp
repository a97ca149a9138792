#include "settings_windows/preferenceswin.h"

#include "app/menu.h"
#include "app/methods.h"

PreferencesWIN::PreferencesWIN()
{
    Properties p;
    p.title = QStringLiteral("Preferences");
    p.width = 436;
    p.height = 261;
    p.resizable = false;
    p.minimizeButton = false;
    p.zoomButton = false;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));
    Menu::instance().registry().bind(this, QStringLiteral("FileClose"), [this] { return FileClose_Action(); });
    openWindow();
    Methods::Center(this);
}

bool PreferencesWIN::FileClose_Action()
{
    close();
    return true;
}
