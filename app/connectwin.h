#pragma once

#include "platform/window.h"

#include <QPointer>

// The connect window, "New Connection": the application's default window,
// opened at start-up and by File > New Connection. At most one exists.
//
// For now it is the bare window; its server and port boxes and the Connect
// button come with the connection factory.
class ConnectWIN : public KWindow
{
    Q_OBJECT
public:
    // The open window, or a new one (shown) when none is open.
    static ConnectWIN* instance();
    // Whether a connect window is open, for callers that must not create one.
    static bool exists();

    void Event_Open() override;
    void Event_Close() override;

    // Refills the server list from the saved networks (the list comes with
    // the connection factory; until then there is nothing to refill).
    void BuildServerBox() {}

    ~ConnectWIN() override;

private:
    ConnectWIN();

    static inline QPointer<ConnectWIN> theWindow;
};
