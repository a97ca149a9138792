#pragma once

#include <QString>
#include <QStringView>

// What a field's character limit holds to. Characters are counted as the user
// sees them (platform/graphemes.h): each is kept whole or left out whole, and
// what goes beyond the limit is left out from the end of what was inserted.
enum class TextLimit
{
    // All text, text set by code as well, is cut to the limit.
    Always,
    // What the user types, pastes or drops: text set by code is kept whole
    // however long, and an edit never leaves more characters than the limit
    // or than the text held before the edit, whichever is more.
    Typing,
};

// A limited field's characters, counted once when its text is set and then
// kept up to date from each change alone, so that an edit costs as much in a
// long text as in a short one. Texts handed in may be the whole text or a
// span of it that starts and ends where a character always ends (the start
// and end of the text, a paragraph separator); positions are in that text.
class CharacterBudget
{
public:
    int limit = 0;
    TextLimit rule = TextLimit::Always;

    // Counts text anew: the whole text the field holds.
    void recount(QStringView text);
    qsizetype count() const { return held; }

    // The text changed: [from, end) of before became after[from, from + added).
    // The part outside the change is the same in both.
    void changed(QStringView before, qsizetype from, qsizetype end, QStringView after, qsizetype added);

    // How many units of `inserted`, put in place of [from, end) of text, the
    // limit lets in: a start of it made of whole characters, all of it when it
    // fits. A typed key at a full limit is refused with every later key at the
    // same place that only continues the character it began (a skin tone, a
    // mark, a joiner and what it joins, a jamo of the same syllable), up to
    // one that starts a character of its own; typed says the insertion came
    // from one key or one input-method commit.
    qsizetype fit(QStringView text, qsizetype from, qsizetype end, QStringView inserted, bool typed = false);

    // The text or the caret moved since a key was refused: a later key no
    // longer continues it.
    void forgetRefusal() { refused.clear(); }

private:
    // The most characters an edit may leave.
    qsizetype most() const;
    qsizetype held = 0;
    // The units refused at refusedAt, the start of one character, when the
    // last key was refused there.
    QString refused;
    qsizetype refusedAt = -1;
};

namespace TextSpans {
// The change in the number of characters when [from, end) of text is replaced
// by inserted; it reads only the text near the change.
qsizetype countChange(QStringView text, qsizetype from, qsizetype end, QStringView inserted);
} // namespace TextSpans
