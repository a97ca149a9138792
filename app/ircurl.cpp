#include "app/ircurl.h"

#include "irc/ircline.h"

#include <QStringList>

namespace {
// A channel holding one of these would turn the JOIN into something else: more
// channels, a key, or a second line. Such a channel is dropped.
bool joinable(const QString& channel)
{
    for (const QChar c : channel) {
        if (c == u' ' || c == u',' || c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}
} // namespace

IRCURL IRCURL::fromText(const QString& url)
{
    // "scheme:" "" "host:port" "channel" ...
    const QStringList fields = url.split(u'/');
    const QStringList server = fields.value(2).trimmed().split(u':');
    IRCURL result;
    result.host = server.value(0);
    result.port = IRCNumber::wholeOf(server.value(1).trimmed());
    if (result.port == 0)
        result.port = 6667;
    QString channel = fields.value(3).trimmed();
    if (!channel.isEmpty() && !channel.startsWith(u'#'))
        channel.prepend(u'#');
    if (joinable(channel))
        result.channel = channel;
    return result;
}
