#pragma once

#include "platform/textencoding.h"

#include <QString>
#include <QStringList>

// Cutting a message the user typed into pieces the server will relay whole.
//
// A server relays a PRIVMSG to the other members with our prefix in front
// (":nick!user@host "), and the relayed line, CR LF included, must fit in 512
// bytes, or the server cuts it and the end of the message is lost. The pieces
// are cut between characters as the user sees them (grapheme clusters), so a
// multi-byte UTF-8 character or an accented letter is never torn in two, and
// neither is a colour code (03 with its numbers), whose digits would otherwise
// arrive as text at the head of the next piece. A cut goes at a blank when one
// lies in the second half of the piece, and the blank is dropped: others see
// each piece as a line of its own, so a piece that began with a blank would
// look indented, and servers drop one at the end.
namespace IRCMessageSplit {

// Bytes of message text one PRIVMSG (or CTCP ACTION, with action set) to target
// may carry when sent as nick with the user name user. Our host as others see it
// is not known here, so the longest host name (63 bytes) is allowed for, and one
// byte for the "~" a server puts before an unverified user name. Never less than
// MinBudget, so a pathological target still makes progress.
int textBudget(const TextEncoding& encoding, const QString& nick, const QString& user, const QString& target,
               bool action);

// The text cut into pieces of at most budget bytes each in encoding. A text that
// fits comes back as its one piece (an empty text as one empty piece). A cut at
// a run of blanks drops the whole run, so no piece begins or ends with a blank
// of a cut, and where every cut fell at a blank the pieces joined with one blank
// give the text back (a run of blanks at a cut comes back as one). A cut between
// words without a blank near it drops nothing. The text's own leading and
// trailing blanks stay as typed. A single character longer than the budget (a
// huge combining sequence) is cut between its code points.
QStringList split(const QString& text, int budget, const TextEncoding& encoding);

constexpr int MaxLineBytes = 512; // the protocol's line limit, CR LF included
constexpr int MaxHostBytes = 63;
constexpr int MinBudget = 32;

} // namespace IRCMessageSplit
