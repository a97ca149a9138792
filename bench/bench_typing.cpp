// Keys typed into limited fields: 100 keys at the end of a field that holds
// 100,000 characters under a limit of 150,000 (the network editor's channels
// field allows as many): a TextArea of one channel a line, a TextArea of one
// long line, and a TextField; beside each, the same field without a limit and
// a field of 100 characters. What the limit costs a key should not grow with
// the text: a long line costs Qt its own layout of the line at every key,
// limit or not, so the figure to compare is the limited field's time beside
// the unlimited one's.

#include "platform/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>
#include <cstdio>
#include <type_traits>

namespace {

constexpr int kKeys = 100;

QString heldText(int characters, bool lines)
{
    QString text;
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral("#channel%1").arg(i) + QLatin1Char(lines ? '\n' : ' ');
    text.truncate(characters);
    return text;
}

void typeKeys(QWidget* field)
{
    for (int i = 0; i < kKeys; ++i) {
        const QString c(QChar(u'a' + i % 26));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, c);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, c);
        QApplication::sendEvent(field, &release);
    }
}

// The milliseconds that kKeys keys take at the end of the field.
template <class Field> double timeKeys(int held, bool limited, bool lines = false)
{
    Field field;
    field.setText(heldText(held, lines));
    field.setLimitText(limited ? 150000 : 0);
    if constexpr (std::is_same_v<Field, TextArea>) {
        QTextCursor c = field.textCursor();
        c.movePosition(QTextCursor::End);
        field.setTextCursor(c);
    } else {
        field.setCursorPosition(int(field.text().size()));
    }
    QElapsedTimer timer;
    timer.start();
    typeKeys(&field);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (field.Text().size() != held + kKeys)
        std::printf("  (the field holds %lld characters, not %d)\n", qlonglong(field.Text().size()), held + kKeys);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (int round = 0; round < 3; ++round) {
        std::printf("%d keys at the end of 100,000 characters, limit 150,000 (without a limit; at 100 characters):\n",
                    kKeys);
        std::printf("  TextArea, a channel a line: %.1f ms (%.1f; %.1f)\n", timeKeys<TextArea>(100000, true, true),
                    timeKeys<TextArea>(100000, false, true), timeKeys<TextArea>(100, true, true));
        std::printf("  TextArea, one line:         %.1f ms (%.1f; %.1f)\n", timeKeys<TextArea>(100000, true),
                    timeKeys<TextArea>(100000, false), timeKeys<TextArea>(100, true));
        std::printf("  TextField:                  %.1f ms (%.1f; %.1f)\n", timeKeys<TextField>(100000, true),
                    timeKeys<TextField>(100000, false), timeKeys<TextField>(100, true));
    }
    return 0;
}
