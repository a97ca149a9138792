#include "uisupport/osxmethods.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

namespace OSXSpecificMethods {

void DrawIconPath(const QString& path, QPainter* g)
{
    if (path.isEmpty() || !g || !g->device())
        return;
    const int side = qMin(g->device()->width(), g->device()->height());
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
