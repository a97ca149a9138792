#include "update/softwareupdatewin.h"

#include "app/methods.h"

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
