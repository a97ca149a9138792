#pragma once

#include <QtGlobal>

// The numeric replies that the connection reports as a plain error with a
// fixed text (errorReceived with the text and the code): the one list that
// both the texts and the dispatch table are made from. The names are the
// usual ones of RFC 1459 and 2812.
struct IRCNumeric
{
    int code;
    const char* name;
    const char* text;
};

namespace IRCNumerics {

inline constexpr IRCNumeric fixedErrors[] = {
    {331, "RPL_NOTOPIC", "No topic is set"},
    {402, "ERR_NOSUCHSERVER", "No such server"},
    {403, "ERR_NOSUCHCHANNEL", "No such channel"},
    {404, "ERR_CANNOTSENDTOCHAN", "Cannot send to channel"},
    {406, "ERR_WASNOSUCHNICK", "There was no such nickname"},
    {409, "ERR_NOORIGIN", "No origin specified"},
    {412, "ERR_NOTEXTTOSEND", "No text to send"},
    {431, "ERR_NONICKNAMEGIVEN", "No nickname given"},
    {432, "ERR_ERRONEUSNICKNAME", "Erroneus nickname"},
    {436, "ERR_NICKCOLLISION", "Nickname collision KILL"},
    {441, "ERR_USERNOTINCHANNEL", "They aren't on that channel"},
    {442, "ERR_NOTONCHANNEL", "You're not on that channel"},
    {443, "ERR_USERONCHANNEL", "Is already on channel"},
    {444, "ERR_NOLOGIN", "User not logged in"},
    {451, "ERR_NOTREGISTERED", "You have not registered"},
    {462, "ERR_ALREADYREGISTRED", "You may not reregister"},
    {463, "ERR_NOPERMFORHOST", "Your host isn't among the privileged"},
    {464, "ERR_PASSWDMISMATCH", "Password incorrect"},
    {471, "ERR_CHANNELISFULL", "Cannot join channel, the channel is full"},
    {472, "ERR_UNKNOWNMODE", "It's unknown mode char to me"},
    {481, "ERR_NOPRIVILEGES", "Permission Denied, you're not an IRC operator"},
    {483, "ERR_CANTKILLSERVER", "You cant kill a server!"},
    {491, "ERR_NOOPERHOST", "No O-lines for your host"},
    {501, "ERR_UMODEUNKNOWNFLAG", "Unknown MODE flag"},
    {502, "ERR_USERSDONTMATCH", "Cant change mode for other users"},
};

// The row of code among the fixed errors, or null.
constexpr const IRCNumeric* findFixedError(qint64 code)
{
    for (const IRCNumeric& n : fixedErrors)
        if (n.code == code)
            return &n;
    return nullptr;
}

} // namespace IRCNumerics
