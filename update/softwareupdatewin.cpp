#include "update/softwareupdatewin.h"

#include "app/methods.h"

SoftwareUpdateWIN* SoftwareUpdateWIN::instance()
{
    if (!theWindow)
        theWindow = new SoftwareUpdateWIN;
    return theWindow;
}

bool SoftwareUpdateWIN::exists()
{
    return !theWindow.isNull();
}

SoftwareUpdateWIN::SoftwareUpdateWIN()
{
    Properties p;
    p.title = QStringLiteral("Updates");
    p.frame = Frame::Modal;
    p.width = 512;
    p.height = 412;
    p.resizable = false;
    p.minimizeButton = false;
    p.zoomButton = false;
    applyProperties(p);
    openWindow();
    Methods::Center(this);
}
