#pragma once

#include <QString>

// What an irc URL asks for: "irc://host:port/channel". Only the server part
// and the channel are read; the scheme is not examined, percent escapes are not
// decoded, and anything after the channel is ignored.
struct IRCURL
{
    QString host;
    qint64 port = 6667; // the URL's port read as a number; 6667 when it gives 0
    QString channel;    // with "#" in front; empty for none, and for one that
                        // could not be joined as written (blank, comma, line break, NUL)

    static IRCURL fromText(const QString& url);
};
