#pragma once

#include <QtGlobal>

// Shared protocol constants.
namespace IRCMethods {

// Why the channel list could not be loaded (channelsListLoadError).
enum class IRCError : qint64
{
    ServerLoadTooHeavy = 1000, // reply 263: the server is too busy
    ListUnavailable = 1001,    // reply 421 for LIST: the server does not know it
};

} // namespace IRCMethods
