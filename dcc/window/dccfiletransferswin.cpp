#include "dcc/window/dccfiletransferswin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int ContentWidth = 400;
constexpr int ContentHeight = 157;
constexpr int MinWidth = 350;
constexpr int MinHeight = 91;
constexpr int MaxExtent = 32000;
// Distance of the window's top from the bottom of the main screen: its own
// height plus room for the title bar, so it sits in the bottom-left corner.
constexpr int BottomOffset = 171;
constexpr int LeftOffset = 20;
} // namespace

void DCCFileTransfersWIN::setVisibility(bool visible)
{
    instanceHidden()->setVisible(visible);
}

void DCCFileTransfersWIN::setAppQuitting(bool q)
{
    quitting = q;
}

bool DCCFileTransfersWIN::appQuitting()
{
    return quitting;
}

DCCFileTransfersWIN::DCCFileTransfersWIN() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("File Transfers"));
    resize(ContentWidth, ContentHeight);
    setMinimumSize(MinWidth, MinHeight);
    setMaximumSize(MaxExtent, MaxExtent);
    placeAtOpen();
}

DCCFileTransfersWIN::~DCCFileTransfersWIN()
{
    forgetInstance(this);
}

void DCCFileTransfersWIN::placeAtOpen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : ContentHeight + BottomOffset;
    move(LeftOffset, screenHeight - BottomOffset);
}

void DCCFileTransfersWIN::closeEvent(QCloseEvent* event)
{
    if (quitting) {
        event->accept();
        return;
    }
    // Closing by the user only hides the window, so the transfers listed in
    // it stay reachable through the Window menu.
    event->ignore();
    hide();
}
