#pragma once

#include <QString>
#include <memory>

class KWindow;

// One saved network. Records are shared: the saved-network list, the connect
// window and every connection window opened for the network hold the same
// object, so a change made through any of them is seen by all.
class IRCNetwork
{
public:
    IRCNetwork(const QString& name, const QString& address, qint64 port, bool ssl);

    // Gives the window the saved place and content size, or centres it with a
    // 620 x 400 content area when the saved one is too small or too high up to
    // be usable. The size is the content area's (below the menu bar).
    void RestoreToWindow(KWindow* window) const;
    // Copies the window's place and content size into the record.
    void SaveFromWindow(const KWindow* window);

    QString name;
    QString address;
    qint64 port = 0;
    QString joinchannels; // one channel per line
    bool useDiffIdent = false;
    QString diffIRCNick;
    QString diffIRCName;
    bool identWithNickServ = false;
    QString nickServPass;
    // Frame of the network's connection window: the position is that of the
    // window frame on screen (QWidget::pos), the size that of its content.
    qint64 left = 0;
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool ssl = false;
    bool autoConnect = false;
};

using IRCNetworkRef = std::shared_ptr<IRCNetwork>;
