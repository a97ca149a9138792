#include "platform/textencoding.h"

#include <QtTest>

class TestTextEncoding : public QObject
{
    Q_OBJECT
private slots:
    void builtInBothWays_data();
    void builtInBothWays();
    void byName_data();
    void byName();
    void iconvBothWays_data();
    void iconvBothWays();
    void unrepresentableAndInvalidNeverFail();
    void receivedLines_data();
    void receivedLines();
    void receivedInTwoPieces_data();
    void receivedInTwoPieces();
};

void TestTextEncoding::builtInBothWays_data()
{
    QTest::addColumn<bool>("latin1");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Latin-1 e-acute") << true << QStringLiteral("caf\u00e9") << QByteArray("caf\xe9");
    QTest::newRow("Latin-1 upper half") << true << QStringLiteral("\u00a0\u00ff") << QByteArray("\xa0\xff");
    QTest::newRow("UTF-8 e-acute") << false << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
    QTest::newRow("UTF-8 astral") << false << QStringLiteral("\U0001F389") << QByteArray("\xf0\x9f\x8e\x89");
}

void TestTextEncoding::builtInBothWays()
{
    QFETCH(bool, latin1);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const TextEncoding enc = latin1 ? TextEncoding::Latin1() : TextEncoding::UTF8();
    QCOMPARE(enc.isLatin1(), latin1);
    QCOMPARE(enc.isUTF8(), !latin1);
    QCOMPARE(enc.encode(text), bytes);
    QCOMPARE(enc.decode(bytes), text);
}

void TestTextEncoding::byName_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("isBuiltIn"); // "utf8", "latin1" or empty

    QTest::newRow("UTF-8") << "UTF-8" << true << "utf8";
    QTest::newRow("utf8") << "utf8" << true << "utf8";
    QTest::newRow("iso-8859-1") << "iso-8859-1" << true << "latin1";
    QTest::newRow("latin1") << "latin1" << true << "latin1";
    QTest::newRow("Latin-1 padded") << "  Latin-1 " << true << "latin1";
    QTest::newRow("ISO_8859-1") << "ISO_8859-1" << true << "latin1";
    QTest::newRow("KOI8-R") << "KOI8-R" << true << "";
    QTest::newRow("koi8-r lower") << "koi8-r" << true << "";
    QTest::newRow("windows-1252") << "windows-1252" << true << "";
    QTest::newRow("Shift_JIS") << "Shift_JIS" << true << "";
    QTest::newRow("unknown") << "x-no-such-charset" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("iconv suffix") << "UTF-8//TRANSLIT" << false << "";
    QTest::newRow("control char") << "UTF-8\n" << true << "utf8"; // trimmed
    QTest::newRow("inner space") << "KOI8 R" << false << "";
}

void TestTextEncoding::byName()
{
    QFETCH(QString, charset);
    QFETCH(bool, known);
    QFETCH(QString, isBuiltIn);

    TextEncoding out = TextEncoding::Latin1();
    QCOMPARE(TextEncoding::byName(charset, &out), known);
    if (!known) {
        QVERIFY(out.isLatin1()); // left alone
        return;
    }
    QCOMPARE(out.isUTF8(), isBuiltIn == QLatin1String("utf8"));
    QCOMPARE(out.isLatin1(), isBuiltIn == QLatin1String("latin1"));
    QVERIFY(!out.name().isEmpty());
}

void TestTextEncoding::iconvBothWays_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("KOI8-R") << "KOI8-R" << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")
                            << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4");
    QTest::newRow("windows-1252 euro") << "windows-1252" << QStringLiteral("5\u20ac") << QByteArray("5\x80");
    QTest::newRow("Shift_JIS") << "Shift_JIS" << QStringLiteral("\u65e5\u672c") << QByteArray("\x93\xfa\x96\x7b");
    QTest::newRow("ISO-2022-JP shift state closed")
        << "ISO-2022-JP" << QStringLiteral("\u65e5a") << QByteArray("\x1b$BF|\x1b(Ba");
}

void TestTextEncoding::iconvBothWays()
{
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    TextEncoding enc;
    QVERIFY(TextEncoding::byName(charset, &enc));
    QCOMPARE(enc.encode(text).toHex(), bytes.toHex());
    QCOMPARE(enc.decode(bytes), text);
    // Twice, so a descriptor kept between calls starts from a clean state.
    QCOMPARE(enc.encode(text).toHex(), bytes.toHex());
    QCOMPARE(enc.decode(bytes), text);
}

void TestTextEncoding::unrepresentableAndInvalidNeverFail()
{
    TextEncoding koi8;
    QVERIFY(TextEncoding::byName(QStringLiteral("KOI8-R"), &koi8));
    // A character the charset lacks becomes '?', and the rest still arrives.
    QCOMPARE(koi8.encode(QStringLiteral("a\u00e9\U0001F389b")), QByteArray("a??b"));
    QCOMPARE(TextEncoding::Latin1().encode(QStringLiteral("a\u20acb")), QByteArray("a?b"));

    TextEncoding sjis;
    QVERIFY(TextEncoding::byName(QStringLiteral("Shift_JIS"), &sjis));
    // A broken byte and a sequence cut off at the end become U+FFFD.
    QCOMPARE(sjis.decode(QByteArray("a\xa0z")), QStringLiteral("a\ufffdz"));
    QCOMPARE(sjis.decode(QByteArray("a\x93")), QStringLiteral("a\ufffd"));
    QCOMPARE(TextEncoding::UTF8().decode(QByteArray("a\xffz")), QStringLiteral("a\ufffdz"));
    // Long input grows the output buffer as needed.
    const QString longText(10000, QChar(0x65E5));
    QCOMPARE(sjis.decode(sjis.encode(longText)), longText);
}

// What a line from a server or a DCC peer reads as, by the encoding in force.
void TestTextEncoding::receivedLines_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << "UTF-8" << QByteArray(":a!b@c PRIVMSG #x :hi") << ":a!b@c PRIVMSG #x :hi";
    QTest::newRow("empty") << "UTF-8" << QByteArray() << "";
    QTest::newRow("valid UTF-8") << "UTF-8" << QByteArray("caf\xc3\xa9 \xf0\x9f\x8e\x89")
                                 << QStringLiteral("caf\u00e9 \U0001F389");
    // U+FFFD written by the sender is text like any other, not a sign of bad input.
    QTest::newRow("valid UTF-8 holding U+FFFD")
        << "UTF-8" << QByteArray("a\xef\xbf\xbd\xc3\xa9") << QStringLiteral("a\ufffd\u00e9");
    QTest::newRow("ISO Latin 1") << "UTF-8"
                                 << QByteArray("caf\xe9 na\xefve \xfc"
                                               "ber")
                                 << QStringLiteral("caf\u00e9 na\u00efve \u00fcber");
    // Every byte of 80-9F: the 27 printable ones, and the 5 undefined ones as C1 controls.
    QByteArray high;
    for (int b = 0x80; b < 0xA0; ++b)
        high += char(b);
    QTest::newRow("Windows-1252 80-9F")
        << "UTF-8" << high
        << QStringLiteral("\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152"
                          "\u008d\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122"
                          "\u0161\u203a\u0153\u009d\u017e\u0178");
    QTest::newRow("Windows-1252 quotes and euro")
        << "UTF-8" << QByteArray("\x93Hi\x94 5\x80") << QStringLiteral("\u201cHi\u201d 5\u20ac");
    // As one piece, one invalid byte makes the whole line Windows-1252, its UTF-8 part too.
    QTest::newRow("UTF-8 and Latin 1 mixed")
        << "UTF-8" << QByteArray("\xc3\xa9 \xe9!") << QStringLiteral("\u00c3\u00a9 \u00e9!");
    // Valid UTF-8 up to a character torn at the very end (a server cut the line
    // at 512 bytes): UTF-8, with one mark for the torn tail.
    QTest::newRow("torn 2-byte character after UTF-8")
        << "UTF-8" << QByteArray("\xc3\xa9t\xc3") << QStringLiteral("\u00e9t\ufffd");
    // "ครับ" without the last byte of its last letter, and without two.
    QTest::newRow("torn 3-byte character, two bytes left")
        << "UTF-8" << QByteArray("\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1\xe0\xb8")
        << QStringLiteral("\u0e04\u0e23\u0e31\ufffd");
    QTest::newRow("torn 3-byte character, one byte left")
        << "UTF-8" << QByteArray("\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1\xe0")
        << QStringLiteral("\u0e04\u0e23\u0e31\ufffd");
    QTest::newRow("torn 3-byte character after ASCII")
        << "UTF-8" << QByteArray("TRUNC \xe0\xa4") << QStringLiteral("TRUNC \ufffd");
    QTest::newRow("torn 4-byte character, three bytes left")
        << "UTF-8" << QByteArray("hi \xf0\x9f\x8e") << QStringLiteral("hi \ufffd");
    QTest::newRow("torn 4-byte character, one byte left")
        << "UTF-8" << QByteArray("\xf0\x9f\x8e\x89\xf0") << QStringLiteral("\U0001F389\ufffd");
    QTest::newRow("nothing but a torn character") << "UTF-8" << QByteArray("\xf0\x9f") << QStringLiteral("\ufffd");
    // Latin 1 that ends in an accented letter after plain ASCII reads as it was
    // written, not as a character torn after its first byte, whether that byte
    // would lead a 2-, 3- or 4-byte character.
    QTest::newRow("Latin 1 ending in an accented letter")
        << "UTF-8" << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
    QTest::newRow("Latin 1 ending in sharp s")
        << "UTF-8" << QByteArray("Viel Spa\xdf") << QStringLiteral("Viel Spa\u00df");
    QTest::newRow("Latin 1 ending in capital E acute")
        << "UTF-8" << QByteArray("CAF\xc9") << QStringLiteral("CAF\u00c9");
    QTest::newRow("Latin 1 ending in capital U umlaut")
        << "UTF-8" << QByteArray("GR\xdc") << QStringLiteral("GR\u00dc");
    QTest::newRow("Latin 1 ending in the lead of a 2-byte character")
        << "UTF-8" << QByteArray("caf\xc3") << QStringLiteral("caf\u00c3");
    QTest::newRow("Latin 1 ending in capital N tilde") << "UTF-8" << QByteArray("A\xd1") << QStringLiteral("A\u00d1");
    QTest::newRow("Latin 1 ending in eth") << "UTF-8" << QByteArray("me\xf0") << QStringLiteral("me\u00f0");
    QTest::newRow("Latin 1 ending in o circumflex") << "UTF-8" << QByteArray("all\xf4") << QStringLiteral("all\u00f4");
    QTest::newRow("Latin 1 capital N tilde before a last ASCII letter")
        << "UTF-8" << QByteArray("A\xd1O") << QStringLiteral("A\u00d1O");
    // Not UTF-8 elsewhere, or not the start of any character: Windows-1252.
    QTest::newRow("invalid byte in the middle, torn end")
        << "UTF-8" << QByteArray("na\xefve \xe0\xb8") << QStringLiteral("na\u00efve \u00e0\u00b8");
    QTest::newRow("invalid byte in the middle") << "UTF-8" << QByteArray("\xe0\xb8\x84\xe9\xe0\xb8\xa3")
                                                << QStringLiteral("\u00e0\u00b8\u201e\u00e9\u00e0\u00b8\u00a3");
    QTest::newRow("stray continuation byte at the end")
        << "UTF-8" << QByteArray("\xc3\xa9\x80") << QStringLiteral("\u00c3\u00a9\u20ac");
    QTest::newRow("overlong start at the end") << "UTF-8" << QByteArray("a\xe0\x80") << QStringLiteral("a\u00e0\u20ac");
    QTest::newRow("surrogate start at the end")
        << "UTF-8" << QByteArray("\xc3\xa9\xed\xa0") << QStringLiteral("\u00c3\u00a9\u00ed\u00a0");
    QTest::newRow("past U+10FFFF at the end")
        << "UTF-8" << QByteArray("\xc3\xa9\xf4\x90") << QStringLiteral("\u00c3\u00a9\u00f4\u0090");
    QTest::newRow("overlong UTF-8") << "UTF-8" << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
    QTest::newRow("UTF-8 of a surrogate")
        << "UTF-8" << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u20ac");
    // A charset named by the server is used as it stands.
    QTest::newRow("005 ISO-8859-1") << "ISO-8859-1" << QByteArray("\xe9\x80") << QStringLiteral("\u00e9\u0080");
    QTest::newRow("005 ISO-8859-1, valid UTF-8 bytes")
        << "ISO-8859-1" << QByteArray("\xc3\xa9") << QStringLiteral("\u00c3\u00a9");
    QTest::newRow("005 KOI8-R") << "KOI8-R" << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4")
                                << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
}

void TestTextEncoding::receivedLines()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    TextEncoding enc;
    QVERIFY(TextEncoding::byName(charset, &enc));
    QCOMPARE(enc.decodeReceived(bytes), text);
    // From a view into a larger buffer (as the receive loop hands lines over).
    const QByteArray framed = "<" + bytes + ">";
    QCOMPARE(enc.decodeReceived(QByteArrayView(framed).sliced(1, bytes.size())), text);
}

namespace {
// The second piece begins at the first "|" (the whole line is one piece without one).
int piecesAsked = 0;
qsizetype atBar(QByteArrayView bytes)
{
    ++piecesAsked;
    const qsizetype bar = bytes.indexOf('|');
    return bar < 0 ? bytes.size() : bar;
}
} // namespace

// A line of two pieces, each decoded on its own when the line is not UTF-8.
void TestTextEncoding::receivedInTwoPieces_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asked");

    QTest::newRow("valid UTF-8: one piece, nothing asked")
        << "UTF-8" << QByteArray("J\xc3\xb6rg|caf\xc3\xa9") << QStringLiteral("J\u00f6rg|caf\u00e9") << false;
    QTest::newRow("UTF-8, then Latin 1") << "UTF-8" << QByteArray("J\xc3\xb6rg|na\xefve")
                                         << QStringLiteral("J\u00f6rg|na\u00efve") << true;
    QTest::newRow("Latin 1, then UTF-8") << "UTF-8" << QByteArray("J\xf6rg|caf\xc3\xa9")
                                         << QStringLiteral("J\u00f6rg|caf\u00e9") << true;
    QTest::newRow("Windows-1252 both") << "UTF-8" << QByteArray("\x93|\x94") << QStringLiteral("\u201c|\u201d") << true;
    // The trailing text holds the line's end, where a server's cut tears a character.
    QTest::newRow("Latin 1, then torn UTF-8") << "UTF-8" << QByteArray("J\xf6rg|\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8")
                                              << QStringLiteral("J\u00f6rg|\u0e04\u0e23\ufffd") << true;
    QTest::newRow("UTF-8, then torn UTF-8") << "UTF-8" << QByteArray("J\xc3\xb6rg|\xe0\xa4\xa8\xe0\xa4")
                                            << QStringLiteral("J\u00f6rg|\u0928\ufffd") << true;
    QTest::newRow("no second piece") << "UTF-8" << QByteArray("\xc3\xa9\xe9.") << QStringLiteral("\u00c3\u00a9\u00e9.")
                                     << true;
    QTest::newRow("005 ISO-8859-1: one piece, nothing asked")
        << "ISO-8859-1" << QByteArray("J\xc3\xb6rg|na\xefve") << QStringLiteral("J\u00c3\u00b6rg|na\u00efve") << false;
}

void TestTextEncoding::receivedInTwoPieces()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, asked);
    TextEncoding enc;
    QVERIFY(TextEncoding::byName(charset, &enc));
    piecesAsked = 0;
    QCOMPARE(enc.decodeReceived(bytes, atBar), text);
    QCOMPARE(piecesAsked > 0, asked);
}

QTEST_MAIN(TestTextEncoding)
#include "tst_textencoding.moc"
