// Prints the text on the clipboard of the X display in $DISPLAY as UTF-8, for
// tests that copy out of the real client's windows the way a user does
// (Ctrl+A, Ctrl+C) and read back what was copied. Exit code 1 when the
// clipboard holds no text.

#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return text.isEmpty() ? 1 : 0;
}
