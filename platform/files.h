#pragma once

#include <QByteArray>
#include <QString>

// Standard places and folder references. A folder reference, as stored in the
// settings file, is the absolute path in UTF-8.
namespace Files {
QString applicationDataFolder(); // ~/.local/share
QString preferencesFolder();     // ~/.config
QString homeFolder();
QString desktopFolder();
QString downloadsFolder(); // ~/Downloads when it exists, else Desktop, else home
QString temporaryFolder();
// The running package: ".../KAVO IRC.app"; empty when not run from a package.
QString bundleFolder();
QString resourcesFolder();  // <bundle>/Contents/Resources
QString frameworksFolder(); // <bundle>/Contents/Frameworks

QByteArray folderReference(const QString& path);    // to stored bytes
QString folderFromReference(const QByteArray& ref); // empty when not an absolute path

// Tests point the package and the standard places somewhere else.
void setBundleFolderOverride(const QString& path);
} // namespace Files
