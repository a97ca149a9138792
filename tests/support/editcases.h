#pragma once

// Cases of editing keys several tests share: the emoji Backspace takes whole
// and the characters it takes apart a code point at a time, the characters
// some keyboards type one code point per key, and the user's ways to undo.

#include "platform/menus.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <array>

namespace EditCases {

struct Case
{
    const char* name;
    const char16_t* text;
};

// Emoji of several code points: Backspace after one takes it whole.
inline constexpr std::array<Case, 7> kEmoji{{
    {"skin tone", u"\U0001F44D\U0001F3FD"},
    {"ZWJ with a skin tone", u"\U0001F469\U0001F3FF\u200D\U0001F4BB"},
    {"ZWJ family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    {"flag", u"\U0001F1EF\U0001F1F5"},
    {"keycap", u"1\uFE0F\u20E3"},
    {"rainbow flag", u"\U0001F3F3\uFE0F\u200D\U0001F308"},
    {"tag flag", u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
}};

// Characters of several code points that are no emoji: Backspace after one
// takes its last code point, as their typists expect.
inline constexpr std::array<Case, 4> kTakenApart{{
    {"e with three marks", u"e\u0301\u0323\u0302"},
    {"Thai", u"\u0E14\u0E35"},
    {"Devanagari", u"\u0915\u094D\u0937\u093F"},
    {"Hangul jamo", u"\u1112\u1161\u11AB"},
}};

// Texts that a keyboard (InScript, a jamo layout, an emoji picker) may type
// one code point per key, and the first character of each.
struct Typed
{
    const char* name;
    const char16_t* text;
    const char16_t* first;
};
inline constexpr std::array<Typed, 5> kOneCodePointPerKey{{
    {"skin tone", u"\U0001F44D\U0001F3FD", u"\U0001F44D\U0001F3FD"},
    {"ZWJ family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
     u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
    {"e with three marks", u"e\u0301\u0323\u0302", u"e\u0301\u0323\u0302"},
    {"Devanagari", u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F", u"\u0915\u094D\u0937"},
    {"Hangul jamo", u"\u1112\u1161\u11AB", u"\u1112\u1161\u11AB"},
}};

// The text less its last code point.
inline QString withoutLastCodePoint(const QString& text)
{
    return text.chopped(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
}

// Types text with a key for each code point.
inline void typeCodePoints(QWidget* w, const QString& text)
{
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(at, n));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text.mid(at, n));
        QApplication::sendEvent(w, &release);
        at += n;
    }
}

// The ways to undo and redo: the keys, as the window's shortcuts see them,
// and the Edit menu's Undo chosen in the window (there is no Redo item).
enum class Undo
{
    Keys,
    Menu,
};

inline void undo(QWidget* field, Undo way)
{
    if (way == Undo::Keys) {
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        return;
    }
    Menus& menus = Menus::instance();
    menus.runEnablingPass(field->window());
    MenuItem* item = menus.item(QStringLiteral("EditUndo"));
    QVERIFY(item && item->isEnabled());
    menus.dispatch(QStringLiteral("EditUndo"), field->window());
}

inline void redo(QWidget* field)
{
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

inline void paste(QWidget* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
}

} // namespace EditCases
