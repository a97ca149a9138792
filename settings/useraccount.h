#pragma once

#include <QByteArray>
#include <QString>

// The user's account details that the default settings are made from. They
// belong to the desktop helpers (uisupport/osxmethods.h includes this), but
// they are plain system lookups, kept here so that the settings reach no UI
// helper.
namespace OSXSpecificMethods {

// The full name from the user's account entry, or "KAVO_IRC User" when it is
// missing or empty.
QString GetFullUserName();
// The full name held in a GECOS field: the text up to the first comma, trimmed;
// "KAVO_IRC User" when that is empty.
QString FullNameFromGecos(const QByteArray& gecos);

} // namespace OSXSpecificMethods
