#include "uisupport/methods.h"

#include "platform/dialogs.h"
#include "platform/waiting.h"
#include "platform/window.h"
#include "uisupport/resources.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cmath>

namespace Methods {

bool ConnectWinOpen = false;

namespace {

// The locale's long date with the day and month names shortened
// ("Thursday, January 1, 1970" becomes "Thu, Jan 1, 1970").
QString abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(QLatin1String("dddd"), QLatin1String("ddd"));
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format;
}

void openContainingFolder(const QString& filePath)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace

QPoint CenteredPosition(const QSize& screen, const QSize& window)
{
    return Placement::centeredPosition(screen, window);
}

void Center(QWidget* window)
{
    // The frame is centred, title bar included, and kept on the screen.
    Placement::center(window);
}

QImage DrawNumberedChatIcon(qint64 count, bool /*shown*/)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.drawImage(0, 0, icons8speechbubble64());
    if (count < 1)
        return icon;

    // One to three digits get badges 20, 30 and 40 wide against the right
    // edge at 60; larger counts share one wider badge.
    const QString digits = count >= 1000 ? QStringLiteral("999+") : QString::number(count);
    const int width = 10 + 10 * int(digits.size());
    const int left = 60 - width;

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x00, 0x00));
    p.drawRoundedRect(QRectF(left, 4, width, 20), 9, 9);

    QFont font = p.font();
    font.setPixelSize(18);
    font.setBold(true);
    // The widest badge holds four characters; shrink the text if it would
    // run over the rounded ends.
    while (font.pixelSize() > 10 && QFontMetricsF(font).horizontalAdvance(digits) > width - 4)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(digits);
    p.drawText(QPointF(left + width * 0.5 - textWidth * 0.5, 20), digits);
    return icon;
}

QString Seconds1970DateToString(double seconds)
{
    // The value comes from a server: anything outside a few million years is
    // not a time we can show.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e14)
        return {};
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    if (!local.isValid())
        return {};
    const QLocale locale;
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QStringLiteral(" at ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

void PlayChatSound()
{
    Sound& sound = ChatSound();
    if (!sound.isPlaying())
        sound.play();
}

void QuickSheet(const QString& message, const QString& explanation, QWidget* parent)
{
    Dialogs& dialogs = Dialogs::instance();
    dialogs.beep();
    dialogs.sheet(parent, message, explanation);
}

void ShowInFinder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QString file = info.absoluteFilePath();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // Asynchronous, so a slow or absent file manager never blocks the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [file](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openContainingFolder(file);
        Waiting::deleteLater(w);
    });
}

} // namespace Methods
