#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Channel modes as a server announces and changes them.
//
// The server's 005 reply names the member modes and their name prefixes
// (PREFIX=(qaohv)~&@%+) and which other modes take a parameter
// (CHANMODES=A,B,C,D: A and B always, C only when set, D never). A MODE line
// carries one sign run of letters and then their parameters in order, so
// "+ov ann bob" gives ann operator status and bob voice, and "+bo mask ann"
// gives ann operator status; without these tables the parameters would be
// handed to the wrong letters.
namespace IRCModes {

struct Support
{
    QString prefixModes = QStringLiteral("ov");   // member mode letters, highest first
    QString prefixChars = QStringLiteral("@+");   // their name prefixes, in the same order
    QString alwaysParam = QStringLiteral("beIk"); // CHANMODES A and B
    QString paramWhenSet = QStringLiteral("l");   // CHANMODES C
};

// The 005 tokens "PREFIX=..." and "CHANMODES=..." (either may be empty: that
// part of s stays as it is). A malformed PREFIX is ignored.
void readSupport(Support& s, QStringView prefixToken, QStringView chanModesToken);

struct Change
{
    bool set = true;
    char16_t letter = 0;
    QString parameter; // empty when the letter takes none (or the line ran out)
};

// The changes of one MODE line: modes is its mode word ("+o-v"), params the
// words after it. A run with no sign counts as "+".
QList<Change> parse(QStringView modes, const QStringList& params, const Support& s);

} // namespace IRCModes
