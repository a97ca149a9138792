#include "dcc/window/dccfiletransferswin.h"

#include "platform/window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int ContentWidth = 400;
constexpr int ContentHeight = 157;
constexpr int MinWidth = 350;
constexpr int MinHeight = 91;
constexpr int MaxExtent = 32000;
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
    // The bottom-left corner: the frame, title bar included, stands on the
    // bottom of the screen's available area.
    Placement::place(this, [](const QRect&, const QRect& available, const QSize& frame) {
        return QPoint(available.left() + LeftOffset, available.bottom() + 1 - frame.height());
    });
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
