// StripmIRCStyles over one million mixed lines: plain lines (the fast path),
// coloured lines, bold/underline lines and lines full of codes.

#include "chat/mirccolormodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList samples = {
        QStringLiteral("just a plain line of chat text without any codes in it at all"),
        QStringLiteral("\x03"
                       "04red\x03 and \x03"
                       "12,01blue on black\x03 text in a channel message"),
        QStringLiteral("\x02"
                       "bold\x02 and \x1F"
                       "underlined\x1F words with a \x0F reset in the middle"),
        QStringLiteral("\x03"
                       "3,4\x02\x16 lots \x03"
                       "99,99of \x03"
                       "12345 codes\x1D\x04"
                       "FF8400 here\x0F!"),
        QStringLiteral("another plain line, a little shorter"),
    };
    constexpr int kLines = 1000000;
    qint64 inputChars = 0;
    qint64 outputChars = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i) {
        const QString& line = samples.at(i % samples.size());
        inputChars += line.size();
        outputChars += mIRCColorModule::StripmIRCStyles(line, (i & 1) == 0).size();
    }
    const qint64 ms = qMax<qint64>(1, timer.elapsed());
    std::printf("StripmIRCStyles: %d lines (%lld characters in, %lld out) in %lld ms: %.0f lines/s, %.1f M "
                "characters/s\n",
                kLines, static_cast<long long>(inputChars), static_cast<long long>(outputChars),
                static_cast<long long>(ms), kLines * 1000.0 / ms, inputChars / 1000.0 / ms);
    return 0;
}
