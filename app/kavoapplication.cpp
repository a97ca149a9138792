#include "app/kavoapplication.h"

#include "platform/fonts.h"
#include "platform/guard.h"

#include <exception>

KavoApplication::KavoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Fonts::setUpApplication();
}

bool KavoApplication::notify(QObject* receiver, QEvent* event)
{
    QString failure;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    // Reported outside the catch block: the report may show a modal alert,
    // which runs events of its own.
    Guard::reportUnhandled(failure);
    return false;
}
