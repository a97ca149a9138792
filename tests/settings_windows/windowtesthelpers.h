#pragma once

#include "settings/preferences.h"
#include "settings_windows/networkeditor.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

// Small helpers shared by the settings-window tests.
namespace SettingsTest {

// The open network editor, or null.
inline NetworkEditor* openEditor()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<NetworkEditor*>(w); e && e->isVisible())
            return e;
    return nullptr;
}

inline QStringList networkNames()
{
    QStringList names;
    for (const IRCNetworkRef& n : std::as_const(Preferences::Networks))
        names << n->name;
    return names;
}

inline void setNetworks(const QStringList& names)
{
    Preferences::Networks.clear();
    for (const QString& name : names)
        Preferences::Networks.append(
            std::make_shared<IRCNetwork>(name, QStringLiteral("irc.%1.example").arg(name.toLower()), 6667, false));
}

// Points the settings file at a private home folder.
inline void useHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
}

// A mouse event with the left button held, sent straight to the widget.
inline void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace SettingsTest
