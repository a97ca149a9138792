// Prints the text on the clipboard of the X display in $DISPLAY as UTF-8, for
// tests that copy out of the real client's windows the way a user does
// (Ctrl+A, Ctrl+C) and read back what was copied. Exit code 1 when the
// clipboard holds no text.
//
// With "--hold TEXT" it puts TEXT on the clipboard instead, says "held" on a
// line of its own once it owns it, and serves it until another program takes
// the clipboard over (or it is stopped): a marker that a later copy replaces.

#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        clipboard->setText(QString::fromUtf8(argv[2]), QClipboard::Clipboard);
        QObject::connect(clipboard, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                app.quit();
        });
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }
    const QString text = clipboard->text(QClipboard::Clipboard);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return text.isEmpty() ? 1 : 0;
}
