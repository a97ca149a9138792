// One pasted line cut into the pieces a server relays: 16,000 and 32,000
// flags (64,000 and 128,000 UTF-16 units of regional indicators), and as
// many units of Latin words and of Thai for scale. A flag's two indicators
// pair from the start of their run, so a splitter that asks where each
// character ends from the text's start reads the run again at every flag.
// Prints the best of three runs of each.

#include "irc/ircmessagesplit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

void run(const char* name, const QString& text)
{
    const TextEncoding utf8 = TextEncoding::UTF8();
    const int budget = IRCMessageSplit::textBudget(utf8, QStringLiteral("somebody"), QStringLiteral("someuser"),
                                                   QStringLiteral("#room"), false);
    qint64 best = -1;
    qsizetype pieces = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        pieces = IRCMessageSplit::split(text, budget, utf8).size();
        const qint64 ns = timer.nsecsElapsed();
        best = best < 0 ? ns : qMin(best, ns);
    }
    std::printf("split %-12s: %6lld units into %4lld pieces in %9.2f ms\n", name, static_cast<long long>(text.size()),
                static_cast<long long>(pieces), best / 1e6);
}

QString repeatedTo(const QString& piece, qsizetype units)
{
    QString text;
    while (text.size() < units)
        text += piece;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString flags = QStringLiteral(u"🇯🇵🇩🇪🇺🇸");
    run("16000 flags", repeatedTo(flags, 16000 * 4));
    run("32000 flags", repeatedTo(flags, 32000 * 4));
    run("Latin", repeatedTo(QStringLiteral("words people paste "), 32000 * 4));
    run("Thai", repeatedTo(QStringLiteral(u"สวัสดีครับ "), 32000 * 4));
    return 0;
}
