#pragma once

#include "settings/useraccount.h"

#include <QString>

class QPainter;
class QWidget;

// Desktop-specific helpers: the system icon of a file, the user's full name and
// a window appearance hook.
namespace OSXSpecificMethods {

// Draws the system's icon for the file or folder at the path as a square at the
// painter's origin, as large as the space from there to the end of its clip
// (a list's cell) allows, or of its device when it clips nothing. Nothing is
// drawn for an empty path.
void DrawIconPath(const QString& path, QPainter* g);

// GetFullUserName and FullNameFromGecos: settings/useraccount.h.

// Windows keep the appearance the desktop gives them.
void ForceDarkMode(QWidget* window, bool dark);

} // namespace OSXSpecificMethods
