// 100,000 chat lines, a tenth of them with a web link, appended to one
// transcript the way a room writes them (the nick, then the message with links
// detected). Prints the time and the memory per line, for a hidden transcript
// and for one shown in a window (where the layout is part of the cost), and
// for a shown one where every other message is in Hebrew or Arabic and every
// fourth nick is in Hebrew script, so that the lines change direction as often
// as a room of two scripts does (each change starts a paragraph), and for a
// shown one where every message holds emoji (a face, a thumb with a skin tone,
// a family joined by ZWJ, a flag, a heart with U+FE0F), each laid out in the
// colour font; and the lines of two scripts once more in a hidden transcript,
// as most rooms are. A shown transcript of 100,000 lines is then made
// narrower, wider and narrower again (a connection window's resize reaches
// every room), and each width change is timed with its layout and painting.
// Last, 1,000 lines of Latin and 1,000 lines with emoji go into a shown
// transcript one a turn of the event loop, each laid out and drawn as it
// comes, as in a steady stream.
//
// Memory is given two ways. "heap" is what the allocator has handed out,
// including the unused capacity of the document's large growing arrays (its
// text buffer and its fragment and block tables grow by doubling, in mapped
// memory whose untouched pages cost nothing); "resident" is the growth of the
// process's resident set, what the transcript really occupies.

#include "chat/extendedfield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTextDocument>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

// Lines of a case, or as given after the case (for a run under callgrind).
int kLines = 100000;
bool linesGiven = false;

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

enum class Mode
{
    Hidden,
    Shown,
    Mixed,
    Emoji,
    MixedHidden,
    Stream,
    EmojiStream
};

constexpr int kStreamLines = 1000;

void run(Mode mode)
{
    const char* const names[] = {"hidden", "shown", "mixed", "emoji", "mixed-hidden", "stream", "emoji-stream"};
    const char* name = names[int(mode)];
    const bool shown = mode != Mode::Hidden && mode != Mode::MixedHidden;
    const bool mixed = mode == Mode::Mixed || mode == Mode::MixedHidden;
    const bool stream = mode == Mode::Stream || mode == Mode::EmojiStream;
    const int lines = stream && !linesGiven ? kStreamLines : kLines;
    const size_t heapBefore = heapInUse();
    const long long residentBefore = residentBytes();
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
    for (int i = 0; i < lines; ++i) {
        const QString nick =
            mixed && i % 4 == 3 ? QStringLiteral("<דני%1> ").arg(i % 97) : QStringLiteral("<nick%1> ").arg(i % 97);
        QString text = QStringLiteral("line %1 of the burst, with the sort of words people type in a channel").arg(i);
        if (mixed && i % 2 == 1) {
            text = i % 4 == 1 ? QStringLiteral("שורה %1 של הפרץ, עם המילים שאנשים כותבים בערוץ").arg(i)
                              : QStringLiteral("السطر %1 من الدفعة، بالكلمات التي يكتبها الناس في القناة").arg(i);
        }
        if (mode == Mode::Emoji || mode == Mode::EmojiStream)
            text =
                QStringLiteral(
                    u"line %1 😀 of the burst 👍🏽 with words 👨‍👩‍👧 people type 🇯🇵 and ❤️")
                    .arg(i);
        if (i % 10 == 0)
            text += QStringLiteral(" see http://example.org/page/%1 for more").arg(i);
        field->SmartAppendStyled(nick, nickColor, true, true, false, false, true, true);
        field->SmartAppendStyled(text, textColor, false, false, false, false, true, false);
        if (stream)
            QCoreApplication::processEvents();
    }
    const qint64 appendMs = timer.elapsed();
    // Let the deferred layout and painting run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const qint64 totalMs = timer.elapsed();
    const size_t heapAfter = heapInUse();
    const long long residentAfter = residentBytes();
    const bool atEnd = field->verticalScrollBar()->value() == field->verticalScrollBar()->maximum();

    std::printf("ExtendedField %-6s: %d lines appended in %lld ms, %lld ms with layout (%.2f us/line); "
                "heap %.0f bytes/line, resident %.0f bytes/line; text %d characters%s\n",
                name, lines, static_cast<long long>(appendMs), static_cast<long long>(totalMs),
                totalMs * 1000.0 / lines, double(heapAfter - heapBefore) / lines,
                double(residentAfter - residentBefore) / lines, field->textLength(),
                shown && !atEnd ? " (not scrolled to the end!)" : "");
    if (shown && !stream) {
        // The window made narrower, wider and narrower again, each laid out
        // and painted before the next; then the memory a line costs after.
        QStringList changes;
        for (int width : {560, 620, 500}) {
            timer.restart();
            field->resize(width, 400);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            changes << QString::number(timer.nsecsElapsed() / 1e6, 'f', 1);
        }
        std::printf("ExtendedField %-6s: width changes %s ms; after them heap %.0f bytes/line, resident %.0f "
                    "bytes/line\n",
                    name, qPrintable(changes.join(QStringLiteral(", "))), double(heapInUse() - heapBefore) / lines,
                    double(residentBytes() - residentBefore) / lines);
    }
    delete field;
}

} // namespace

// Each case runs in a process of its own, so memory freed by one case does not
// hide the growth of the next.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes = {QStringLiteral("hidden"),      QStringLiteral("shown"),        QStringLiteral("mixed"),
                               QStringLiteral("emoji"),       QStringLiteral("mixed-hidden"), QStringLiteral("stream"),
                               QStringLiteral("emoji-stream")};
    if (args.size() > 1) {
        const qsizetype mode = modes.indexOf(args.at(1));
        if (mode < 0) {
            std::fprintf(stderr, "usage: %s [hidden|shown|mixed|emoji|mixed-hidden|stream|emoji-stream [lines]]\n",
                         argv[0]);
            return 2;
        }
        if (args.size() > 2) {
            kLines = qMax(1, args.at(2).toInt());
            linesGiven = true;
        }
        run(static_cast<Mode>(mode));
        return 0;
    }
    for (const QString& mode : modes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(), {mode});
        child.waitForFinished(-1);
    }
    std::printf("target: <= 3000 ms and <= 1024 bytes per line\n");
    return 0;
}
