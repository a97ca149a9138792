#include "platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <cmath>

namespace Fonts {
namespace {
// The system's fonts come in points; the same size in pixels at the resolution
// of the main screen.
QFont inPixels(QFont f)
{
    if (f.pixelSize() <= 0)
        f.setPixelSize(qMax(1, QFontInfo(f).pixelSize()));
    return f;
}
} // namespace

QFont named(const QString& name, qreal pixelSize)
{
    QFont f;
    if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0 || name.isEmpty()) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    } else if (name.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setPixelSize(qMax(1, f.pixelSize() - 2));
    } else if (name.compare(QLatin1String("Monaco"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else if (name.compare(QLatin1String("Lucida Grande"), Qt::CaseInsensitive) == 0) {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setFamilies({QStringLiteral("DejaVu Sans")});
    } else {
        f = inPixels(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        f.setFamilies({name});
    }
    if (pixelSize > 0)
        f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    return f;
}
} // namespace Fonts
