// Characters as the user sees them, the unit every character limit counts.
#include "platform/graphemes.h"
#include "support/icucharacters.h"
#include "support/textcases.h"

#include <QtTest>
#include <unicode/uchar.h>

namespace {
const QString kEmoji = QStringLiteral("\U0001F600");              // 😀, two units
const QString kSkinTone = QStringLiteral("\U0001F44D\U0001F3FD"); // 👍🏽, four units
const QString kFamily =
    QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");  // 👨‍👩‍👧‍👦
const QString kMarks = QStringLiteral("e\u0301\u0323");                            // e with two combining marks
const QString kFlags = QStringLiteral("\U0001F1FA\U0001F1F8\U0001F1E9\U0001F1EA"); // 🇺🇸🇩🇪
const QString kKa = QStringLiteral("\u0915");                                      // Devanagari KA

QString as(int n, char c = 'a')
{
    return QString(n, QLatin1Char(c));
}

using TextCases::hasLoneSurrogate;

// Text in scripts whose characters are built of several code points, each
// with the number of characters it holds.
struct Script
{
    const char* name;
    QString text;
    int characters;
};
const Script kScripts[] = {
    {"Thai", QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"), 4},       // สวัสดี
    {"Devanagari", QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947"), 3}, // नमस्ते
    {"Hangul", QStringLiteral("\uD55C\u1112\u1161\u11AB"), 2},                 // 한, and again as jamo
    {"Latin", QStringLiteral("hello"), 5},
};

// Every kind of emoji sequence, and a letter with marks.
const std::pair<const char*, QString> kEmojiKinds[] = {
    {"emoji", kEmoji},
    {"skin tone", kSkinTone},
    {"ZWJ family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
    {"ZWJ with skin tone", QStringLiteral("\U0001F469\U0001F3FF\u200D\U0001F4BB")},
    {"flag pair", QStringLiteral("\U0001F1EF\U0001F1F5")},
    {"keycap", QStringLiteral("1\uFE0F\u20E3")},
    {"tag flag", QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")},
    {"rainbow flag", QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308")},
    {"combining marks", kMarks},
};

// The pieces random texts are made of: the above, and code points that join
// to what is next to them or stand alone where they would join.
QStringList randomPieces()
{
    QStringList pieces;
    for (const Script& s : kScripts)
        pieces << s.text << s.text.left(1) << s.text.right(1);
    for (const auto& [name, e] : kEmojiKinds)
        pieces << e;
    pieces << QStringLiteral(" ") << QStringLiteral(".") << QStringLiteral("\r\n") << QStringLiteral("\r")
           << QStringLiteral("\u200D") << QStringLiteral("\u094D") << QStringLiteral("\u0301")
           << QStringLiteral("\uFE0F") << QStringLiteral("\U0001F1E9") << QStringLiteral("\U0001F3FD")
           << QStringLiteral("\u1100") << QStringLiteral("\u0600") << QStringLiteral("\u00E9")
           // a spacing mark, a consonant after a joiner, a syllable with its
           // final, a pictograph of the BMP, controls, lone surrogate halves
           << QStringLiteral("\u093E") << QStringLiteral("\u0E33") << QStringLiteral("\u200D\u0915")
           << QStringLiteral("\uAC01") << QStringLiteral("\u2764") << QStringLiteral("\u200C")
           << QStringLiteral("\n") << QStringLiteral("\u0007") << QStringLiteral("\u00AD")
           << QString(QChar(0xD83D)) << QString(QChar(0xDE00));
    return pieces;
}

// The brute force: the last cut of the text's own boundaries inside the
// insertion whose kept text holds at most `most` characters, counted whole.
qsizetype referenceFitInsertion(const QString& text, qsizetype from, qsizetype to, qsizetype most)
{
    if (IcuCharacters::count(text) <= most)
        return to;
    const QList<qsizetype> cuts = IcuCharacters::boundaries(text);
    for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
        if (cuts[i] > from && cuts[i] < to && IcuCharacters::count(text.left(cuts[i]) + text.mid(to)) <= most)
            return cuts[i];
    }
    return from;
}
} // namespace

class TestGraphemes : public QObject
{
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void fit_data();
    void fit();
    void fitInsertion_data();
    void fitInsertion();
    void longPasteIntoAShortLimit();
    void scriptsThenEmoji_data();
    void scriptsThenEmoji();
    void randomTextsAgreeWithIcu();
    void everyKindOfCodePointAgreesWithIcu();
    void longFlagRunsAgreeWithIcu();
};

void TestGraphemes::count_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("characters");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ASCII") << QStringLiteral("#kavo") << 5;
    QTest::newRow("emoji") << QString(QLatin1Char('a') + kEmoji + QLatin1Char('b')) << 3;
    QTest::newRow("skin tone") << kSkinTone << 1;
    QTest::newRow("ZWJ family") << kFamily << 1;
    QTest::newRow("combining marks") << kMarks << 1;
    QTest::newRow("two flags") << kFlags << 2;
    QTest::newRow("CJK and Hebrew") << QStringLiteral("你好 שלום") << 7;
    // Qt's finder puts a boundary between the halves of the emoji after KA.
    QTest::newRow("emoji after Devanagari") << QString(kKa + kEmoji + kEmoji) << 3;
    QTest::newRow("Thai, skin tone") << QStringLiteral("สวัสดี 👍🏽") << 6;
    QTest::newRow("Thai, family") << QStringLiteral("สวัสดี 👨‍👩‍👧") << 6;
    QTest::newRow("Devanagari, skin tone") << QStringLiteral("नमस्ते 👍🏽") << 5;
    QTest::newRow("Latin, family") << QStringLiteral("hello 👨‍👩‍👧") << 7;
}

void TestGraphemes::count()
{
    QFETCH(QString, text);
    QFETCH(int, characters);
    QCOMPARE(Graphemes::count(text), qsizetype(characters));
}

void TestGraphemes::fit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("kept");
    for (const auto& [name, c] : {std::pair{"emoji", kEmoji}, std::pair{"skin tone", kSkinTone},
                                  std::pair{"ZWJ family", kFamily}, std::pair{"combining marks", kMarks}}) {
        QTest::addRow("%s at the limit", name) << as(31, '#') + c << 32 << as(31, '#') + c;
        QTest::addRow("%s beyond the limit", name) << as(32, '#') + c << 32 << as(32, '#');
        QTest::addRow("%s twice, one fits", name) << as(62) + c + c << 63 << as(62) + c;
    }
    QTest::newRow("no room") << kEmoji << 0 << QString();
    QTest::newRow("negative is no room") << QStringLiteral("abc") << -3 << QString();
    QTest::newRow("shorter") << QStringLiteral("abc") << 400 << QStringLiteral("abc");
    QTest::newRow("flags pair up") << kFlags << 1 << kFlags.left(4);
    QTest::newRow("emoji after Devanagari") << QString(kKa + kEmoji + kEmoji) << 2 << QString(kKa + kEmoji);
}

void TestGraphemes::fit()
{
    QFETCH(QString, text);
    QFETCH(int, most);
    QFETCH(QString, kept);
    QCOMPARE(text.left(Graphemes::fit(text, most)), kept);
}

void TestGraphemes::fitInsertion_data()
{
    // The text before, where the insertion goes, what is inserted, the limit,
    // and the text left once the insertion is cut where fitInsertion says.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("result");
    for (const auto& [name, c] : {std::pair{"emoji", kEmoji}, std::pair{"skin tone", kSkinTone},
                                  std::pair{"ZWJ family", kFamily}, std::pair{"combining marks", kMarks}}) {
        QTest::addRow("%s fits at the end", name) << as(3) << 3 << c << 4 << as(3) + c;
        QTest::addRow("%s left out at the end", name) << as(4) << 4 << c << 4 << as(4);
        QTest::addRow("%s twice, one fits", name) << as(3) << 3 << c + c << 4 << as(3) + c;
        QTest::addRow("%s in the middle, left out", name) << as(4) << 2 << c << 4 << as(4);
        QTest::addRow("%s in the middle, one fits", name)
            << QStringLiteral("abc") << 1 << c + c + QLatin1Char('x') << 4 << QString(QLatin1Char('a') + c + "bc");
    }
    // Marks and joined emoji added to a character make no new one.
    QTest::newRow("mark on the last letter")
        << as(4) << 4 << QStringLiteral("\u0301") << 4 << as(4) + QStringLiteral("\u0301");
    QTest::newRow("emoji joined to the last one")
        << QString(as(3) + QStringLiteral("\U0001F468")) << 5 << QStringLiteral("\u200D\U0001F469") << 4
        << QString(as(3) + QStringLiteral("\U0001F468\u200D\U0001F469"));
    QTest::newRow("skin tone on the last emoji") << QString(as(3) + QStringLiteral("\U0001F44D")) << 5
                                                 << QStringLiteral("\U0001F3FD") << 4 << QString(as(3) + kSkinTone);
    // A mark after the insertion belonged to the letter before it, and does again.
    QTest::newRow("before an existing mark")
        << QStringLiteral("abce\u0301") << 4 << kEmoji << 4 << QStringLiteral("abce\u0301");
    QTest::newRow("flags") << QStringLiteral("ab") << 2 << kFlags << 3
                           << QString(QStringLiteral("ab") + kFlags.left(4));
    QTest::newRow("emoji after Devanagari") << kKa << 1 << kEmoji + kEmoji << 2 << QString(kKa + kEmoji);
    QTest::newRow("under the limit") << QStringLiteral("ab") << 1 << kFamily << 400
                                     << QString(QLatin1Char('a') + kFamily + QLatin1Char('b'));
}

void TestGraphemes::fitInsertion()
{
    QFETCH(QString, before);
    QFETCH(int, at);
    QFETCH(QString, inserted);
    QFETCH(int, most);
    QFETCH(QString, result);
    const QString text = before.left(at) + inserted + before.mid(at);
    const qsizetype end = at + inserted.size();
    const qsizetype keep = Graphemes::fitInsertion(text, at, end, most);
    QVERIFY(keep >= at && keep <= end);
    const QString left = text.left(keep) + text.mid(end);
    QCOMPARE(left, result);
    QVERIFY(!hasLoneSurrogate(left));
}

// A paste of a megabyte into a field of 400 costs about what the 400 do.
void TestGraphemes::longPasteIntoAShortLimit()
{
    QString paste;
    while (paste.size() < 1024 * 1024)
        paste += kSkinTone + kFamily + QStringLiteral("ab");
    const QString text = QStringLiteral("xy") + paste;
    QElapsedTimer timer;
    timer.start();
    const qsizetype keep = Graphemes::fitInsertion(text, 2, text.size(), 400);
    QCOMPARE(Graphemes::count(QStringView(text).first(keep)), qsizetype(400));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

// Each script, then a blank and each kind of emoji: the emoji is one
// character, kept or left out whole, and stepped over whole.
void TestGraphemes::scriptsThenEmoji_data()
{
    QTest::addColumn<QString>("lead");
    QTest::addColumn<int>("leadCharacters");
    QTest::addColumn<QString>("emoji");
    for (const Script& s : kScripts) {
        for (const auto& [name, e] : kEmojiKinds)
            QTest::addRow("%s, %s", s.name, name) << s.text + u' ' << s.characters + 1 << e;
    }
}

void TestGraphemes::scriptsThenEmoji()
{
    QFETCH(QString, lead);
    QFETCH(int, leadCharacters);
    QFETCH(QString, emoji);
    const QString text = lead + emoji + u'x';
    QCOMPARE(Graphemes::count(text), qsizetype(leadCharacters + 2));
    QCOMPARE(Graphemes::fit(text, leadCharacters), lead.size());
    QCOMPARE(Graphemes::fit(text, leadCharacters + 1), lead.size() + emoji.size());
    QCOMPARE(Graphemes::fitUtf8(text, lead.toUtf8().size() + emoji.toUtf8().size() - 1), lead.size());
    QCOMPARE(Graphemes::next(text, lead.size()), lead.size() + emoji.size());
    QCOMPARE(Graphemes::previous(text, lead.size() + emoji.size()), lead.size());
    for (qsizetype p = lead.size() + 1; p < lead.size() + emoji.size(); ++p)
        QVERIFY2(!Graphemes::isBoundary(text, p), qPrintable(QString::number(p)));
    // Room for one character after the lead keeps the emoji whole, or leaves it out.
    const qsizetype keep = Graphemes::fitInsertion(text, lead.size(), text.size(), leadCharacters + 1);
    QCOMPARE(keep, lead.size() + emoji.size());
}

// Texts made at random of the hard pieces: every answer is the one a brute
// force over ICU's boundaries of the whole text gives.
void TestGraphemes::randomTextsAgreeWithIcu()
{
    const QStringList pieces = randomPieces();
    QRandomGenerator random(20261214);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int n = random.bounded(10); n > 0; --n)
            text += pieces[random.bounded(pieces.size())];
        const QList<qsizetype> cuts = IcuCharacters::boundaries(text);
        const qsizetype characters = cuts.size() - 1;
        const auto where = [&] { return QStringLiteral("round %1: %2").arg(round).arg(text).toUtf8(); };

        QVERIFY2(Graphemes::count(text) == characters, where().constData());
        const qsizetype most = random.bounded(int(characters) + 2);
        QVERIFY2(Graphemes::fit(text, most) == cuts[qMin(most, characters)], where().constData());
        const qsizetype bytes = random.bounded(int(text.toUtf8().size()) + 2);
        qsizetype byUtf8 = 0;
        for (qsizetype c : cuts) {
            if (text.left(c).toUtf8().size() <= bytes)
                byUtf8 = c;
        }
        QVERIFY2(Graphemes::fitUtf8(text, bytes) == byUtf8, where().constData());
        for (qsizetype p = 0; p <= text.size(); ++p) {
            const auto after = std::upper_bound(cuts.begin(), cuts.end(), p);
            const auto before = std::lower_bound(cuts.begin(), cuts.end(), p);
            QVERIFY2(Graphemes::next(text, p) == (after == cuts.end() ? text.size() : *after), where().constData());
            QVERIFY2(Graphemes::previous(text, p) == (before == cuts.begin() ? 0 : *(before - 1)), where().constData());
            QVERIFY2(Graphemes::isBoundary(text, p) == cuts.contains(p), where().constData());
            if (cuts.contains(p))
                QVERIFY2(Graphemes::characterEnd(text, p) == Graphemes::next(text, p), where().constData());
        }
        const qsizetype from = random.bounded(int(text.size()) + 1);
        const qsizetype to = from + random.bounded(int(text.size() - from) + 1);
        QVERIFY2(Graphemes::fitInsertion(text, from, to, most) == referenceFitInsertion(text, from, to, most), where().constData());
    }
}

// Texts of code points drawn from every class the rules of characters know
// (pictographs, and the Indic scripts' letters and viramas, as classes of
// their own, as the rules treat them apart), and lone surrogate halves: where a character
// ends is ICU's answer at every position, whether it is read from the code
// points beside the position or asked of ICU.
void TestGraphemes::everyKindOfCodePointAgreesWithIcu()
{
    QList<QList<char32_t>> kinds(U_GCB_COUNT + 3);
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        int kind = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind == U_GCB_OTHER && u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC))
            kind = U_GCB_COUNT;
        else if (kind == U_GCB_OTHER && c >= 0x900 && c < 0xD80)
            kind = U_GCB_COUNT + 1;
        else if (kind == U_GCB_EXTEND && c >= 0x900 && c < 0xD80 && u_getCombiningClass(UChar32(c)) == 9)
            kind = U_GCB_COUNT + 2; // a virama
        kinds[kind].append(c);
    }
    kinds.removeIf([](const QList<char32_t>& k) { return k.isEmpty(); });
    QRandomGenerator random(20261215);
    for (int round = 0; round < 200000; ++round) {
        QString text;
        for (int n = 1 + random.bounded(8); n > 0; --n) {
            if (random.bounded(30) == 0) {
                text += QChar(char16_t(0xD800 + random.bounded(0x800)));
                continue;
            }
            const QList<char32_t>& kind = kinds[random.bounded(kinds.size())];
            const char32_t c = kind[random.bounded(kind.size())];
            text += QString::fromUcs4(&c, 1);
        }
        const QList<qsizetype> cuts = IcuCharacters::boundaries(text);
        for (qsizetype p = 0; p <= text.size(); ++p) {
            const auto after = std::upper_bound(cuts.begin(), cuts.end(), p);
            const auto before = std::lower_bound(cuts.begin(), cuts.end(), p);
            if (Graphemes::next(text, p) != (after == cuts.end() ? text.size() : *after) ||
                Graphemes::previous(text, p) != (before == cuts.begin() ? 0 : *(before - 1)) ||
                Graphemes::isBoundary(text, p) != cuts.contains(p) ||
                (cuts.contains(p) && Graphemes::characterEnd(text, p) != Graphemes::next(text, p))) {
                QStringList units;
                for (QChar u : std::as_const(text))
                    units << QString::number(u.unicode(), 16);
                QFAIL(qPrintable(QStringLiteral("at %1 of %2").arg(p).arg(units.join(QLatin1Char(' ')))));
            }
        }
    }
}

// Long runs of regional indicators, odd and even, among the hard pieces and
// next to what joins them (a prepended mark, marks, a joiner, a skin tone,
// lone halves): indicators pair from the run's start at every position asked,
// a walk by characterEnd from the start meets ICU's boundaries one by one,
// and a cut inside a run keeps what the whole text would.
void TestGraphemes::longFlagRunsAgreeWithIcu()
{
    QStringList pieces = randomPieces();
    pieces << QStringLiteral("؀") << QString(QChar(0xD83C)) << QString(QChar(0xDDE6));
    QRandomGenerator random(20261216);
    for (int round = 0; round < 1500; ++round) {
        QString text;
        for (int n = 1 + random.bounded(6); n > 0; --n) {
            for (int k = random.bounded(3); k > 0; --k)
                text += pieces[random.bounded(pieces.size())];
            for (int k = random.bounded(random.bounded(2) ? 8 : 400); k > 0; --k) {
                const char32_t indicator = 0x1F1E6 + char32_t(random.bounded(26));
                text += QString::fromUcs4(&indicator, 1);
            }
        }
        const QList<qsizetype> cuts = IcuCharacters::boundaries(text);
        const auto where = [&](qsizetype p) {
            QStringList units;
            for (QChar u : std::as_const(text))
                units << QString::number(u.unicode(), 16);
            return QStringLiteral("round %1, at %2 of %3").arg(round).arg(p).arg(units.join(u' '));
        };
        for (qsizetype p = 0; p <= text.size(); ++p) {
            const auto after = std::upper_bound(cuts.begin(), cuts.end(), p);
            const auto before = std::lower_bound(cuts.begin(), cuts.end(), p);
            if (Graphemes::next(text, p) != (after == cuts.end() ? text.size() : *after) ||
                Graphemes::previous(text, p) != (before == cuts.begin() ? 0 : *(before - 1)) ||
                Graphemes::isBoundary(text, p) != (before != cuts.end() && *before == p))
                QFAIL(qPrintable(where(p)));
        }
        QList<qsizetype> walked{0};
        while (walked.back() < text.size())
            walked.append(Graphemes::characterEnd(text, walked.back()));
        QCOMPARE(walked, cuts);

        const qsizetype from = random.bounded(int(text.size()) + 1);
        const qsizetype to = from + random.bounded(int(qMin(qsizetype(300), text.size() - from)) + 1);
        const qsizetype characters = cuts.size() - 1;
        const qsizetype most = qMax(qsizetype(0), characters - random.bounded(80));
        if (Graphemes::fitInsertion(text, from, to, most) != referenceFitInsertion(text, from, to, most))
            QFAIL(qPrintable(where(from)));
    }
}

QTEST_APPLESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
