#pragma once

#include <QApplication>

// The program's Qt application class. Its one addition: every event delivery
// runs guarded, so an exception thrown by a slot or an event handler of one of
// our widgets is reported through the unhandled-exception hook (Guard) instead
// of crossing Qt's event dispatch, and the event loop goes on.
class KavoApplication : public QApplication
{
    Q_OBJECT
public:
    KavoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
