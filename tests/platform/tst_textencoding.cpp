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

QTEST_MAIN(TestTextEncoding)
#include "tst_textencoding.moc"
