#include "platform/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace Fonts {
namespace {
// Shrinks a font by two points, whether the system gave it in points or pixels.
QFont smaller(QFont f)
{
    if (f.pointSizeF() > 0)
        f.setPointSizeF(qMax<qreal>(1.0, f.pointSizeF() - 2.0));
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, f.pixelSize() - 3));
    return f;
}
} // namespace

QFont named(const QString& name, qreal pointSize)
{
    QFont f;
    if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0 || name.isEmpty()) {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else if (name.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0) {
        f = smaller(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    } else if (name.compare(QLatin1String("Monaco"), Qt::CaseInsensitive) == 0) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (name.compare(QLatin1String("Lucida Grande"), Qt::CaseInsensitive) == 0) {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setFamilies({QStringLiteral("DejaVu Sans")});
    } else {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setFamilies({name});
    }
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    return f;
}
} // namespace Fonts
