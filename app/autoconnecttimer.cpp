#include "app/autoconnecttimer.h"

#include "app/app.h"
#include "platform/yield.h"
#include "settings/preferences.h"

AutoConnectTimer::AutoConnectTimer(QObject* parent) : Timer(parent)
{
    Action = [this](Timer&) { Event_Action(); };
}

void AutoConnectTimer::Event_Action()
{
    // The list is read again at every step: a connection's events may run at
    // the yield and change it. Each call only starts its connection, so the
    // windows come in list order.
    for (qsizetype i = 0; i < Preferences::Networks.size(); ++i) {
        const IRCNetworkRef network = Preferences::Networks[i];
        if (network && network->autoConnect) {
            if (app* application = App())
                application->ConnectTo(network, network->port);
        }
        YieldToNextThread();
    }
}
