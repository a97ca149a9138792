// 100,000 chat lines, a tenth of them with a web link, appended to one
// transcript the way a room writes them (the nick, then the message with links
// detected). Prints the time and the memory per line, for a hidden transcript
// and for one shown in a window (where the layout is part of the cost).

#include "chat/extendedfield.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kLines = 100000;

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void run(bool shown)
{
    const size_t heapBefore = heapInUse();
    auto* field = new ExtendedField;
    field->setStyled(true);
    field->setReadOnly(true);
    field->resize(620, 400);
    if (shown) {
        field->show();
        QCoreApplication::processEvents();
    }

    const QColor nickColor = QColor::fromRgb(0x0000AA);
    const QColor textColor = QColor::fromRgb(0x000000);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i) {
        const QString nick = QStringLiteral("<nick%1> ").arg(i % 97);
        QString text = QStringLiteral("line %1 of the burst, with the sort of words people type in a channel").arg(i);
        if (i % 10 == 0)
            text += QStringLiteral(" see http://example.org/page/%1 for more").arg(i);
        field->SmartAppendStyled(nick, nickColor, true, true, false, false, true, true);
        field->SmartAppendStyled(text, textColor, false, false, false, false, true, false);
    }
    const qint64 appendMs = timer.elapsed();
    // Let the deferred layout and painting run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const qint64 totalMs = timer.elapsed();
    const size_t heapAfter = heapInUse();

    std::printf("ExtendedField %-6s: %d lines appended in %lld ms, %lld ms with layout (%.2f us/line); "
                "heap %.0f bytes/line; text %d characters\n",
                shown ? "shown" : "hidden", kLines, static_cast<long long>(appendMs), static_cast<long long>(totalMs),
                totalMs * 1000.0 / kLines, double(heapAfter - heapBefore) / kLines, field->textLength());
    delete field;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    run(false);
    run(true);
    std::printf("target: <= 3000 ms and <= 1024 bytes per line\n");
    return 0;
}
