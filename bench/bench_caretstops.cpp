// Keys in a long line of mixed text (Thai, Devanagari, Latin and emoji):
// arrows from the end and back, and keys typed in its middle, in a TextField
// and a one-line TextArea, beside the same at a line of 100 characters.
// Each key settles the caret on a character boundary, reading only the text
// around it, so what a key costs should not grow with the line beyond what
// Qt's own handling of the key costs.

#include "platform/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <cstdio>
#include <type_traits>

namespace {

constexpr int kKeys = 200;
// Qt lays the line out again at each key typed, emoji and all, which costs
// far more than moving: fewer keys do.
constexpr int kTyped = 20;

QString mixedLine(int units)
{
    const QString piece = QStringLiteral(u"สวัสดี👍🏽 hello नमस्ते 🇯🇵 1️⃣ ");
    QString text;
    while (text.size() < units)
        text += piece;
    return text.left(units - units % piece.size());
}

template <class Field> void putCaret(Field& field, int pos)
{
    if constexpr (std::is_same_v<Field, TextArea>) {
        QTextCursor c = field.textCursor();
        c.setPosition(pos);
        field.setTextCursor(c);
    } else {
        field.setCursorPosition(pos);
    }
}

// Microseconds a key: kKeys Left then kKeys Right from the end, and kTyped
// keys typed in the middle.
template <class Field> std::pair<double, double> timeKeys(int units)
{
    Field field;
    if constexpr (std::is_same_v<Field, TextArea>)
        field.setMultiline(false);
    field.resize(400, 30);
    field.show();
    const QString text = mixedLine(units);
    field.setText(text);
    putCaret(field, int(text.size()));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kKeys; ++i)
        QTest::keyClick(&field, Qt::Key_Left);
    for (int i = 0; i < kKeys; ++i)
        QTest::keyClick(&field, Qt::Key_Right);
    const double moving = timer.nsecsElapsed() / 1e3 / (2 * kKeys);
    putCaret(field, int(text.size() / 2));
    timer.restart();
    for (int i = 0; i < kTyped; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&field, &press);
    }
    const double typing = timer.nsecsElapsed() / 1e3 / kTyped;
    return {moving, typing};
}

void row(const char* name, std::pair<double, double> longLine, std::pair<double, double> shortLine)
{
    std::printf("  %-22s arrows %7.1f us (%.1f), typing %7.1f us (%.1f)\n", name, longLine.first, shortLine.first,
                longLine.second, shortLine.second);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("A key in a line of 5,000 units of Thai, Devanagari, Latin and emoji (at 100 units):\n");
    row("TextField", timeKeys<TextField>(5000), timeKeys<TextField>(100));
    row("one-line TextArea", timeKeys<TextArea>(5000), timeKeys<TextArea>(100));
    return 0;
}
