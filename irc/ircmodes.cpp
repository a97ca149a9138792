#include "irc/ircmodes.h"

namespace IRCModes {

void readSupport(Support& s, QStringView prefixToken, QStringView chanModesToken)
{
    if (prefixToken.startsWith(u'(')) {
        const qsizetype close = prefixToken.indexOf(u')');
        if (close > 0) {
            const QStringView letters = prefixToken.sliced(1, close - 1);
            const QStringView chars = prefixToken.sliced(close + 1);
            if (letters.size() == chars.size()) {
                s.prefixModes = letters.toString();
                s.prefixChars = chars.toString();
            }
        }
    }
    if (!chanModesToken.isEmpty()) {
        const QList<QStringView> groups = chanModesToken.split(u',');
        s.alwaysParam = groups.value(0).toString() + groups.value(1).toString();
        s.paramWhenSet = groups.value(2).toString();
    }
}

QList<Change> parse(QStringView modes, const QStringList& params, const Support& s)
{
    QList<Change> changes;
    bool set = true;
    qsizetype next = 0;
    for (const QChar c : modes) {
        if (c == u'+' || c == u'-') {
            set = c == u'+';
            continue;
        }
        Change change;
        change.set = set;
        change.letter = c.unicode();
        const bool takesParam =
            s.prefixModes.contains(c) || s.alwaysParam.contains(c) || (set && s.paramWhenSet.contains(c));
        if (takesParam && next < params.size())
            change.parameter = params.at(next++);
        changes.append(change);
    }
    return changes;
}

} // namespace IRCModes
