#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QSocketNotifier>
#include <QWidget>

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
} // namespace

int main(int argc, char** argv)
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAVO IRC"));

    // SIGTERM, SIGINT and SIGHUP quit the same orderly way as the menu.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &a);
        QObject::connect(notifier, &QSocketNotifier::activated, &a, [] {
            char c;
            [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
            QApplication::closeAllWindows();
            QApplication::quit();
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }

    QWidget w;
    w.setWindowTitle(QStringLiteral("Brackenhollows IRC"));
    w.resize(480, 320);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &w);
    QObject::connect(quit, &QShortcut::activated, &a, [] {
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    w.show();
    return QApplication::exec();
}
