#include "app/connectwin.h"

#include "app/menu.h"
#include "app/methods.h"
#include "app/osxmethods.h"

ConnectWIN::ConnectWIN()
{
    Properties p;
    p.title = QStringLiteral("New Connection");
    p.frame = Frame::Document;
    p.width = 340;
    p.height = 127;
    p.resizable = false;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));
    openWindow();
}

ConnectWIN::~ConnectWIN()
{
    // A window destroyed without being closed (at the end of the run) no
    // longer counts as open either.
    if (current() == this)
        Methods::ConnectWinOpen = false;
}

void ConnectWIN::Event_Open()
{
    Methods::ConnectWinOpen = true;
    Methods::Center(this);
    OSXSpecificMethods::ForceDarkMode(this, true);
    KWindow::Event_Open();
}

void ConnectWIN::Event_Close()
{
    Methods::ConnectWinOpen = false;
    KWindow::Event_Close();
}
