#pragma once

#include "platform/timer.h"

// Fires once, shortly after start-up, to open the saved networks marked for
// automatic connection. The period is the platform timer's default.
class AutoConnectTimer : public Timer
{
    Q_OBJECT
public:
    explicit AutoConnectTimer(QObject* parent = nullptr);

    // Runs when the timer fires.
    virtual void Event_Action();
};
