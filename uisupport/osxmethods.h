#pragma once

#include <QByteArray>
#include <QString>

class QPainter;
class QWidget;

// Desktop-specific helpers: the system icon of a file, the user's full name and
// a window appearance hook.
namespace OSXSpecificMethods {

// Draws the system's icon for the file or folder at the path as a square as
// large as the smaller side of the painter's device, at its top-left corner.
// Nothing is drawn for an empty path.
void DrawIconPath(const QString& path, QPainter* g);

// The full name from the user's account entry, or "KAVO_IRC User" when it is
// missing or empty.
QString GetFullUserName();
// The full name held in a GECOS field: the text up to the first comma, trimmed;
// "KAVO_IRC User" when that is empty.
QString FullNameFromGecos(const QByteArray& gecos);

// Windows keep the appearance the desktop gives them.
void ForceDarkMode(QWidget* window, bool dark);

} // namespace OSXSpecificMethods
