#include "irc/ircmessagesplit.h"

#include "irc/mirccodes.h"
#include "platform/graphemes.h"

#include <vector>

namespace IRCMessageSplit {

namespace {

int encodedSize(const TextEncoding& encoding, QStringView text)
{
    if (encoding.isUTF8()) {
        int bytes = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c < 0x80)
                bytes += 1;
            else if (c < 0x800)
                bytes += 2;
            else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                bytes += 4;
                ++i;
            } else {
                bytes += 3; // a lone surrogate is written as U+FFFD, three bytes
            }
        }
        return bytes;
    }
    if (encoding.isLatin1())
        return int(text.size());
    return int(encoding.encode(text.toString()).size());
}

// One piece that is never cut: a grapheme cluster, or a code point of a cluster
// too long for the budget on its own.
struct Unit
{
    qsizetype start;
    qsizetype length;
    int bytes;
    bool blank;
};

void addCodePoints(std::vector<Unit>& units, const QString& text, qsizetype from, qsizetype to,
                   const TextEncoding& encoding)
{
    for (qsizetype i = from; i < to;) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate()) ? 2 : 1;
        units.push_back({i, len, encodedSize(encoding, QStringView(text).sliced(i, len)), false});
        i += len;
    }
}

// The end of the colour code that starts at at (a kColor): up to two digits
// of foreground, then a comma and up to two digits of background, the comma
// only when a digit follows it. This is how other clients read the code, so
// a cut inside it would show them its digits as text in the wrong colour.
qsizetype colourCodeEnd(QStringView text, qsizetype at)
{
    const auto digitsFrom = [&](qsizetype i) {
        for (int k = 0; k < 2 && i < text.size() && mIRCCodes::isDigit(text[i].unicode()); ++k)
            ++i;
        return i;
    };
    const qsizetype foreEnd = digitsFrom(at + 1);
    if (foreEnd == at + 1 || foreEnd + 1 >= text.size() || text[foreEnd] != u',' ||
        !mIRCCodes::isDigit(text[foreEnd + 1].unicode()))
        return foreEnd;
    return digitsFrom(foreEnd + 1);
}

} // namespace

int textBudget(const TextEncoding& encoding, const QString& nick, const QString& user, const QString& target,
               bool action)
{
    // ":" nick "!" "~" user "@" host " " in front, "PRIVMSG " target " :" and CR LF around the text.
    const int prefix = 1 + encodedSize(encoding, nick) + 1 + 1 + encodedSize(encoding, user) + 1 + MaxHostBytes + 1;
    const int command = 8 + encodedSize(encoding, target) + 2 + 2;
    const int ctcp = action ? 1 + 7 + 1 : 0; // \x01 "ACTION " ... \x01
    return qMax(MinBudget, MaxLineBytes - prefix - command - ctcp);
}

QStringList split(const QString& text, int budget, const TextEncoding& encoding)
{
    budget = qMax(1, budget);
    if (encodedSize(encoding, text) <= budget)
        return {text};

    std::vector<Unit> units;
    units.reserve(size_t(text.size()));
    qsizetype from = 0;
    while (from < text.size()) {
        // A colour code and its numbers go whole.
        const qsizetype to =
            text[from] == mIRCCodes::kColor ? colourCodeEnd(text, from) : Graphemes::characterEnd(text, from);
        const QStringView cluster = QStringView(text).sliced(from, to - from);
        const int bytes = encodedSize(encoding, cluster);
        if (bytes > budget)
            addCodePoints(units, text, from, to, encoding);
        else
            units.push_back({from, to - from, bytes, cluster == u" "});
        from = to;
    }

    // The piece in hand runs from pieceStart and holds used bytes. Its last
    // run of blanks runs from runStart to runEnd (text positions), with
    // usedAtRunStart and usedAtRunEnd bytes of the piece before its ends.
    QStringList pieces;
    qsizetype pieceStart = 0;
    int used = 0;
    qsizetype runStart = -1;
    qsizetype runEnd = -1;
    int usedAtRunStart = 0;
    int usedAtRunEnd = 0;
    bool droppingBlanks = false; // the rest of a run of blanks the last cut fell in
    for (const Unit& u : units) {
        if (droppingBlanks) {
            if (u.blank)
                continue;
            droppingBlanks = false;
            pieceStart = u.start;
        }
        while (used + u.bytes > budget && used > 0) {
            // A cut at a run of blanks drops the run: each piece arrives as a line
            // of its own, where a blank at either end is only noise (and servers
            // drop the one at the end). The piece in hand is cut before its last
            // run when the run reaches the cut or that keeps at least half a
            // piece; otherwise it is cut right here.
            const bool runReachesCut = runEnd == u.start;
            if (u.blank && !runReachesCut && u.start > pieceStart) {
                pieces.append(text.sliced(pieceStart, u.start - pieceStart));
                droppingBlanks = true;
            } else if (runStart > pieceStart && (runReachesCut || usedAtRunStart >= budget / 2)) {
                pieces.append(text.sliced(pieceStart, runStart - pieceStart));
                // After the cut the rest may still not leave room for a long
                // unit: then this cuts once more.
                pieceStart = runEnd;
                used -= usedAtRunEnd;
                droppingBlanks = u.blank;
            } else {
                pieces.append(text.sliced(pieceStart, u.start - pieceStart));
                pieceStart = u.start;
                used = 0;
            }
            runStart = runEnd = -1;
            if (droppingBlanks) {
                used = 0;
                break;
            }
        }
        if (droppingBlanks)
            continue;
        if (u.blank) {
            if (runEnd != u.start) {
                runStart = u.start;
                usedAtRunStart = used;
            }
            runEnd = u.start + u.length;
            usedAtRunEnd = used + u.bytes;
        }
        used += u.bytes;
    }
    if (!droppingBlanks)
        pieces.append(text.sliced(pieceStart));
    return pieces;
}

} // namespace IRCMessageSplit
