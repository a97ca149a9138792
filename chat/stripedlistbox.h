#pragma once

#include "platform/listbox.h"

#include <QColor>

// A list whose every other row has a light blue stripe behind it, except in a
// dark appearance (window colour lightness below 128). SwapColors picks the
// rows: false stripes rows 0, 2, 4, ..., true stripes rows 1, 3, 5, ...
class StripedListbox : public ListBox
{
    Q_OBJECT
public:
    explicit StripedListbox(QWidget* parent = nullptr);

    bool SwapColors = false;

    // Paints the stripe across the whole list width; always answers false so
    // the list still draws its own background (the selection highlight).
    bool Event_CellBackgroundPaint(QPainter& g, int row, int column) override;

    static constexpr QRgb kStripeColor = 0xEDF3FE;
};
