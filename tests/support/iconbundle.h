#pragma once

#include "platform/files.h"
#include "support/tempdir.h"
#include "uisupport/resources.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

namespace TestSupport {

// A package whose application icon is red on its left half and blue on its
// right, so a picture drawn cut instead of scaled shows. It is the package in
// use while the object lives.
class IconBundle
{
public:
    IconBundle()
    {
        const QString bundle = dir.makeFolder(QStringLiteral("KAVO IRC.app"));
        const QString resources = bundle + QStringLiteral("/Contents/Resources");
        QDir().mkpath(resources);
        QImage icon(128, 128, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        QPainter(&icon).fillRect(64, 0, 64, 128, Qt::blue);
        ok = icon.save(resources + QStringLiteral("/newappicon.png"), "PNG");
        Files::setBundleFolderOverride(bundle);
        Resources::resetForTesting();
    }
    ~IconBundle()
    {
        Files::setBundleFolderOverride(QString());
        Resources::resetForTesting();
    }
    IconBundle(const IconBundle&) = delete;
    IconBundle& operator=(const IconBundle&) = delete;
    bool ok = false;

private:
    TempDir dir;
};

// Whether an opaque pixel is close to a colour (antialiasing tolerance).
inline bool nearColor(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 16 && qAbs(qGreen(a) - b.green()) < 16 && qAbs(qBlue(a) - b.blue()) < 16 &&
           qAlpha(a) > 240;
}

} // namespace TestSupport
