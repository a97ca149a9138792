// Keys typed into limited fields: 100 keys at the end of a field that holds
// 100,000 characters under a limit of 150,000 (the network editor's channels
// field allows as many), in a multi-line TextArea and in a TextField, and the
// same 100 keys into fields of 100 characters. What the limit costs a key
// should not grow with the text: the long field's time less the short one's
// is what Qt's own editing of a long line costs.

#include "platform/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>
#include <cstdio>
#include <type_traits>

namespace {

constexpr int kKeys = 100;

QString heldText(int characters)
{
    QString text;
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral("#channel%1 ").arg(i);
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
template <class Field> double timeKeys(int held)
{
    Field field;
    field.setText(heldText(held));
    field.setLimitText(150000);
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
        const double areaLong = timeKeys<TextArea>(100000);
        const double areaShort = timeKeys<TextArea>(100);
        const double fieldLong = timeKeys<TextField>(100000);
        const double fieldShort = timeKeys<TextField>(100);
        std::printf("%d keys, limit 150,000: TextArea %.1f ms at 100,000 characters, %.1f ms at 100; "
                    "TextField %.1f ms at 100,000, %.1f ms at 100\n",
                    kKeys, areaLong, areaShort, fieldLong, fieldShort);
    }
    return 0;
}
