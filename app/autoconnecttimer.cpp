#include "app/autoconnecttimer.h"

AutoConnectTimer::AutoConnectTimer(QObject* parent) : Timer(parent)
{
    Action = [this](Timer&) { Event_Action(); };
}

void AutoConnectTimer::Event_Action()
{
    // Connecting the saved networks marked for automatic connection goes here
    // once the connection factory exists.
}
