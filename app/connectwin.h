#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

// The connect window, "New Connection": the application's default window,
// opened at start-up and by File > New Connection. At most one exists.
//
// For now it is the bare window; its server and port boxes and the Connect
// button come with the connection factory.
class ConnectWIN : public KWindow, public SingleWindow<ConnectWIN>
{
    Q_OBJECT
    friend class SingleWindow<ConnectWIN>;

public:
    void Event_Open() override;
    void Event_Close() override;

    // Refills the server list from the saved networks (the list comes with
    // the connection factory; until then there is nothing to refill).
    void BuildServerBox() {}

    ~ConnectWIN() override;

private:
    ConnectWIN();
};
