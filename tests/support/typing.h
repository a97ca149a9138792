#pragma once

// Typing as a keyboard, a compose key or an emoji picker does it: a key for
// each character (QTest::keyClicks would send the halves of an emoji apart).
// Where characters end is ICU's answer, not the program's.

#include "icucharacters.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

inline void typeCharacters(QWidget* w, const QString& text)
{
    for (const QString& c : IcuCharacters::characters(text)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(w, &press);
    }
}
