#pragma once

#include <QtGlobal>

class QPainter;

// A drawing hook for the file-transfers list; it draws nothing: the list paints
// its own progress.
namespace StatusBarDraw {
void DrawStatusBar(QPainter* g, qint64 a, qint64 b, qint64 c, qint64 d, qint64 e, qint64 f, bool g1, bool g2);
} // namespace StatusBarDraw
