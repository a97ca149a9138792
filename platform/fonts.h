#pragma once

#include <QFont>
#include <QString>

// The font names the window layouts use, mapped to fonts of this system:
//   "System"        the general system font
//   "SmallSystem"   the same, 2 points smaller
//   "Monaco"        the fixed-pitch system font
//   "Lucida Grande" DejaVu Sans
// Any other name is looked up as a family name. A point size of 0 keeps the
// default size of the named font; a positive size replaces it.
namespace Fonts {
QFont named(const QString& name, qreal pointSize = 0);
} // namespace Fonts
