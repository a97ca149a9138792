#include "app/app.h"
#include "app/kavoapplication.h"
#include "app/settingsowner.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP quit the same orderly way as File > Quit, so the
// settings are saved. The handler only writes a byte; the quit itself runs on
// the event loop.
void quitOnSignals(QCoreApplication& a)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &a);
    QObject::connect(notifier, &QSocketNotifier::activated, &a, [] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        if (app* application = App())
            application->Quit();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    // Must be set before the Qt application object exists.
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    KavoApplication a(argc, argv);
    // One copy owns the settings: decided before they are read. A copy
    // already running on them takes the URLs (or just comes forward) and this
    // start ends.
    const QStringList urls = Startup::LaunchURLs(QCoreApplication::arguments());
    switch (SettingsOwner::claim(urls)) {
    case SettingsOwner::Claim::HandedOver:
        return 0;
    case SettingsOwner::Claim::NotAnswering:
        QCoreApplication::setApplicationName(QStringLiteral("KAVO IRC"));
        Dialogs::instance().alert(SettingsOwner::notAnsweringText());
        return 1;
    case SettingsOwner::Claim::Owner:
    case SettingsOwner::Claim::Unlocked:
        break;
    }
    quitOnSignals(a);
    return Startup::Main(urls);
}
