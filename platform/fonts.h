#pragma once

#include <QFont>
#include <QString>

// The font names the window layouts use, mapped to fonts of this system:
//   "System"        the general system font
//   "SmallSystem"   the same, 2 pixels smaller
//   "Monaco"        the fixed-pitch system font
//   "Lucida Grande" DejaVu Sans
// Any other name is looked up as a family name.
//
// Sizes are pixels: the layouts measure text and place baselines in pixels, so
// a size of 11 gives glyphs of 11-pixel em height on every screen, whatever its
// dots per inch. A size of 0 keeps the default size of the named font (turned
// into pixels at the screen's resolution); a positive size replaces it. Every
// font made here carries a pixel size.
namespace Fonts {
QFont named(const QString& name, qreal pixelSize = 0);
} // namespace Fonts
