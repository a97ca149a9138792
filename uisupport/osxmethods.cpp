#include "uisupport/osxmethods.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace OSXSpecificMethods {

void DrawIconPath(const QString& path, QPainter* g)
{
    if (path.isEmpty() || !g || !g->device())
        return;
    // A list hands its cell painters a painter on the whole list, with its
    // origin at the cell's corner and clipped to the cell: the cell is the
    // space to fill, not the device.
    const QRect space = g->hasClipping() ? g->clipBoundingRect().toAlignedRect()
                                         : QRect(0, 0, g->device()->width(), g->device()->height());
    const int side = qMin(space.right() + 1, space.bottom() + 1);
    if (side <= 0)
        return;

    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    if (!icon.isNull()) {
        // An icon theme may lack the exact size: take the nearest and scale it.
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        QPainter p(&picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(0, 0, side, side), pixmap);
    }
    g->drawImage(0, 0, picture);
}

void ForceDarkMode(QWidget* /*window*/, bool /*dark*/) {}

} // namespace OSXSpecificMethods
