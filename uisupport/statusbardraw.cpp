/*
 * Takes the transfer list's drawing call, ignores every argument, draws nothing.
 */
#include "uisupport/statusbardraw.h"

namespace StatusBarDraw {
void DrawStatusBar(QPainter*, qint64, qint64, qint64, qint64, qint64, qint64, bool, bool) {}
} // namespace StatusBarDraw
