#include "settings/ircnetwork.h"

#include "platform/window.h"

#include <algorithm>
#include <limits>

namespace {
// Smallest frame that still gives a usable connection window; anything less,
// or a window whose title bar was saved above the top of the screen area,
// opens at the default placement instead.
constexpr qint64 MinUsableWidth = 450;
constexpr qint64 MinUsableHeight = 336;
constexpr qint64 MinUsableTop = 20;
constexpr int DefaultWidth = 620;
constexpr int DefaultHeight = 400;

int toInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

IRCNetwork::IRCNetwork(const QString& name, const QString& address, qint64 port, bool ssl)
    : name(name), address(address), port(port), ssl(ssl)
{
}

void IRCNetwork::RestoreToWindow(KWindow* window) const
{
    if (!window)
        return;
    // Applying the frame may report moves and resizes that call SaveFromWindow
    // on this very record, so every value is taken before the first is applied.
    const qint64 l = left;
    const qint64 t = top;
    const qint64 w = width;
    const qint64 h = height;
    // Sizes are the content area's, below the menu bar and toolbar.
    if (w >= MinUsableWidth && h >= MinUsableHeight && t >= MinUsableTop) {
        window->setContentBounds(QRect(toInt(l), toInt(t), toInt(w), toInt(h)));
        return;
    }
    window->setContentSize(DefaultWidth, DefaultHeight);
    Placement::center(window);
}

void IRCNetwork::SaveFromWindow(const KWindow* window)
{
    if (!window)
        return;
    const QRect bounds = window->contentBounds();
    left = bounds.x();
    top = bounds.y();
    height = bounds.height();
    width = bounds.width();
}
