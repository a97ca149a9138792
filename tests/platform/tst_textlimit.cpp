// A limited field's count kept from each change: random edits of texts made
// of the pieces that join across an edit (marks, joiners, skin tones,
// regional indicators that pair anew, tag sequences, jamo, viramas, CR LF)
// give the count of the whole text, and the part of an insertion a limit
// lets in is the whole-text answer.

#include "platform/graphemes.h"
#include "platform/textlimit.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QString randomText(QRandomGenerator& random, int most)
{
    static const QStringList pieces = {
        QStringLiteral("a"),          QStringLiteral("e"),          QStringLiteral("\u0301"),
        QStringLiteral("\u200D"),     QStringLiteral("\U0001F468"), QStringLiteral("\U0001F3FD"),
        QStringLiteral("\U0001F1EF"), QStringLiteral("\U0001F1F5"), QStringLiteral("\U0001F3F4"),
        QStringLiteral("\U000E0067"), QStringLiteral("\U000E007F"), QStringLiteral("\uFE0F"),
        QStringLiteral("\r"),         QStringLiteral("\n"),         QStringLiteral("\u0915"),
        QStringLiteral("\u094D"),     QStringLiteral("\u0937"),     QStringLiteral("\u1112"),
        QStringLiteral("\u1161"),     QStringLiteral("\u11AB"),     QStringLiteral("\u0E2A"),
    };
    QString text;
    const int n = random.bounded(most + 1);
    for (int i = 0; i < n; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

// A place in text that is not inside a surrogate pair, as a caret stands.
qsizetype randomPlace(QRandomGenerator& random, const QString& text, qsizetype from = 0)
{
    qsizetype p = from + random.bounded(int(text.size() - from + 1));
    if (p > 0 && p < text.size() && text[p].isLowSurrogate())
        --p;
    return qMax(from, p);
}

} // namespace

class TestTextLimit : public QObject
{
    Q_OBJECT

private slots:
    void countFollowsEachChange()
    {
        QRandomGenerator random(20261214);
        for (int round = 0; round < 20000; ++round) {
            const QString text = randomText(random, 24);
            const qsizetype from = randomPlace(random, text);
            const qsizetype end = randomPlace(random, text, from);
            const QString inserted = randomText(random, 6);
            const QString after = text.first(from) + inserted + text.sliced(end);
            CharacterBudget budget;
            budget.recount(text);
            budget.changed(text, from, end, after, inserted.size());
            QVERIFY2(
                budget.count() == Graphemes::count(after),
                qPrintable(
                    QStringLiteral("%1 [%2, %3) <- %4").arg(text.toHtmlEscaped()).arg(from).arg(end).arg(inserted)));
        }
    }

    void fitAgreesWithTheWholeText()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 20000; ++round) {
            const QString text = randomText(random, 16);
            const qsizetype from = randomPlace(random, text);
            const qsizetype end = randomPlace(random, text, from);
            const QString inserted = randomText(random, 8);
            CharacterBudget budget;
            budget.limit = 1 + random.bounded(12);
            budget.recount(text);
            const QString after = text.first(from) + inserted + text.sliced(end);
            const qsizetype expected =
                Graphemes::fitInsertion(after, from, from + inserted.size(), budget.limit) - from;
            QCOMPARE(budget.fit(text, from, end, inserted), expected);
        }
    }
};

QTEST_MAIN(TestTextLimit)
#include "tst_textlimit.moc"
