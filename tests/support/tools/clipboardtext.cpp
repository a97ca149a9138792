// The clipboard of the X display in $DISPLAY, for tests that copy and paste
// in the real client's windows the way a user does.
//
// With no argument: prints the text on the clipboard as UTF-8 (what a Ctrl+C
// in a window put there); exit code 1 when it holds no text.
// With "--set": puts the UTF-8 text read from standard input on the clipboard,
// prints "ready" once it owns it, and keeps serving it until another program
// takes the clipboard or it is stopped.

#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (argc < 2 || std::string(argv[1]) != "--set") {
        const QString text = clipboard->text(QClipboard::Clipboard);
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return text.isEmpty() ? 1 : 0;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    clipboard->setText(QString::fromUtf8(input.data(), qsizetype(input.size())), QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
