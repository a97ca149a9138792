#include "chat/stripedlistbox.h"

#include <QPainter>
#include <QPalette>

StripedListbox::StripedListbox(QWidget* parent) : ListBox(parent) {}

bool StripedListbox::Event_CellBackgroundPaint(QPainter& g, int row, int column)
{
    Q_UNUSED(column);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    if (!dark && row % 2 == (SwapColors ? 1 : 0))
        g.fillRect(0, 0, width(), DefaultRowHeight(), QColor::fromRgb(kStripeColor));
    return false;
}
