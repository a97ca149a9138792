// The DCC sockets against a scripted peer that does what real clients will
// not do on demand: acknowledgements split and coalesced, early closes on
// either side, more bytes than offered, zero-size files, names that try to
// leave the save folder, chat lines split, joined and overlong.
#include "dcc/dccchatsocket.h"
#include "dcc/dccfiletransfersocket.h"
#include "dcc/dccsockets.h"
#include "irc/irctestsocket.h"
#include "platform/socketerrors.h"
#include "support/floodpeer.h"
#include "support/freeport.h"
#include "support/scriptedserver.h"
#include "support/tempdir.h"
#include "support/textcases.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {
const QByteArray D("\x01");

QByteArray ack(qint64 total)
{
    return DCCFileTransferSocket::LongToString(quint32(total));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList ends(const QStringList& events)
{
    return events.filter(QRegularExpression("^DCCFile(Complete|SocketError)"));
}

// A connection that makes real DCC sockets and records its events.
struct Connection : TestIRCSocket
{
    Connection()
    {
        readyAs("me");
        dccMaker = &DCCSockets::maker();
    }
    void offer(const QByteArray& ctcp)
    {
        line(QStringLiteral(":bob!b@h PRIVMSG me :") + QString::fromLatin1(D + ctcp + D));
    }
    // Bob offers a chat from the scripted peer, we accept, and it connects;
    // its lines are reported as sent, codes and all.
    bool chatWith(ScriptedServer& peer)
    {
        options.stripDCCMsgs = false;
        offer("DCC CHAT chat 2130706433 " + QByteArray::number(peer.port()));
        sndDCCChatAccept("bob", true);
        return waitEvent("DCCchatConnected|bob");
    }
};
} // namespace

class TestDCCSockets : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { DCCSockets::setListenTimeoutForTesting(0); }

    void codec_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("0") << 0u << QByteArray::fromHex("00000000");
        QTest::newRow("8192") << 8192u << QByteArray::fromHex("00002000");
        QTest::newRow("1000000") << 1000000u << QByteArray::fromHex("000F4240");
        QTest::newRow("2^24") << 16777216u << QByteArray::fromHex("01000000");
        QTest::newRow("2^32-1") << 4294967295u << QByteArray::fromHex("FFFFFFFF");
    }
    void codec()
    {
        QFETCH(quint32, value);
        QFETCH(QByteArray, word);
        QCOMPARE(DCCFileTransferSocket::LongToString(value), word);
        QCOMPARE(DCCFileTransferSocket::StringToLong(word), value);
    }

    // We receive; the scripted peer sends.
    void receive_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("peerCloses");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("whole file in pieces") << qint64(10) << QList<QByteArray>{"01234", "56789"} << false
                                              << "DCCFileComplete|1" << QByteArray("0123456789");
        QTest::newRow("peer closes right after the last byte")
            << qint64(5) << QList<QByteArray>{"01234"} << true << "DCCFileComplete|1" << QByteArray("01234");
        QTest::newRow("peer closes early: a short receive fails")
            << qint64(10) << QList<QByteArray>{"01234"} << true << "DCCFileSocketError|1|102" << QByteArray("01234");
        QTest::newRow("more than offered: nothing past the size")
            << qint64(4) << QList<QByteArray>{"0123456789"} << false << "DCCFileComplete|1" << QByteArray("0123");
        QTest::newRow("zero size: complete at once")
            << qint64(0) << QList<QByteArray>{} << false << "DCCFileComplete|1" << QByteArray();
        QTest::newRow("peer closes before any byte: the empty file goes")
            << qint64(10) << QList<QByteArray>{} << true << "DCCFileSocketError|1|102" << QByteArray("<missing>");
    }
    void receive()
    {
        QFETCH(qint64, size);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, peerCloses);
        QFETCH(QString, end);
        QFETCH(QByteArray, onDisk);
        ScriptedServer peer;
        TestSupport::TempDir dir;
        Connection c;
        c.offer("DCC SEND x.bin 2130706433 " + QByteArray::number(peer.port()) + ' ' + QByteArray::number(size));
        const QString target = dir.filePath("x.bin");
        c.sndDCCFileAccept(1, target, true);
        QVERIFY(peer.waitForConnection());
        peer.sendPieces(pieces);
        if (peerCloses)
            peer.close();
        QVERIFY2(c.waitEvent(end.section(u'|', 0, 0)), qPrintable(c.events.join(u'\n')));
        QCOMPARE(ends(c.events), QStringList{end});
        QCOMPARE(readFile(target), onDisk);
        QVERIFY(c.DCCFileSockets.isEmpty());
        if (!peerCloses && size > 0) {
            // Every answer is a 4-byte total; the last one is the whole size.
            QVERIFY(peer.waitForReceived(ack(size)));
            QCOMPARE(peer.received().size() % 4, 0);
            QVERIFY(peer.received().endsWith(ack(size)));
            QVERIFY(peer.waitForDisconnected());
        }
    }

    // We send (our passive offer, answered by the scripted peer); the peer acknowledges.
    void send_data()
    {
        QTest::addColumn<QList<QByteArray>>("acks");
        QTest::addColumn<bool>("peerCloses");
        QTest::addColumn<QString>("end");
        const QByteArray whole = ack(100000);
        QTest::newRow("last acknowledgement split across arrivals")
            << QList<QByteArray>{whole.left(1), whole.mid(1, 2), whole.mid(3)} << false << "DCCFileComplete|1";
        QTest::newRow("coalesced acknowledgements: the latest counts")
            << QList<QByteArray>{ack(8192) + ack(65536) + whole} << false << "DCCFileComplete|1";
        QTest::newRow("receiver closes after acknowledging everything")
            << QList<QByteArray>{whole} << true << "DCCFileComplete|1";
        QTest::newRow("receiver closes below the size")
            << QList<QByteArray>{ack(65536)} << true << "DCCFileSocketError|1|102";
        QTest::newRow("receiver closes without a word") << QList<QByteArray>{} << true << "DCCFileSocketError|1|102";
        QTest::newRow("a total above what was sent is no completion")
            << QList<QByteArray>{ack(100001)} << true << "DCCFileSocketError|1|102";
    }
    void send()
    {
        QFETCH(QList<QByteArray>, acks);
        QFETCH(bool, peerCloses);
        QFETCH(QString, end);
        TestSupport::TempDir dir;
        QByteArray data(100000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        const QString path = dir.writeFile("payload.bin", data);
        ScriptedServer peer;
        Connection c;
        c.sndDCCFileInvite("bob", "127.0.0.1", 0, path);
        QCOMPARE(c.takeWire(), QByteArray("PRIVMSG bob :\x01"
                                          "DCC SEND payload.bin 2130706433 0 100000 1\x01\r\n"));
        c.offer("DCC SEND payload.bin 2130706433 " + QByteArray::number(peer.port()) + " 100000 1");
        QVERIFY(peer.waitForConnection());
        QVERIFY(peer.waitForReceivedSize(data.size()));
        QCOMPARE(peer.received(), data);
        peer.sendPieces(acks);
        if (peerCloses)
            peer.close();
        QVERIFY2(c.waitEvent(end.section(u'|', 0, 0)), qPrintable(c.events.join(u'\n')));
        QCOMPARE(ends(c.events), QStringList{end});
        QVERIFY(c.DCCFileSockets.isEmpty());
    }

    void acknowledgementsWrapAt32Bits_data()
    {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::newRow("below 4 GiB") << 1000u << qint64(5000) << qint64(1000);
        QTest::newRow("just past 4 GiB") << 10u << qint64(4294967296LL + 100) << qint64(4294967296LL + 10);
        QTest::newRow("behind, before the wrap") << 4294967000u << qint64(4294967296LL + 100) << qint64(4294967000LL);
        QTest::newRow("6 GiB") << 2147483648u << qint64(6442450944LL) << qint64(6442450944LL);
    }
    void acknowledgementsWrapAt32Bits()
    {
        QFETCH(quint32, word);
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QCOMPARE(DCCFileTransferSocket::unwrapAcknowledgement(word, sent), total);
    }

    void receivedFileIsNeverReplacedNorWrittenThroughALink()
    {
        TestSupport::TempDir dir;
        const QString existing = dir.writeFile("existing.bin", "keep me");
        const QString outside = dir.writeFile("outside.txt", "untouched");
        const QString link = dir.filePath("link.bin");
        QVERIFY(QFile::link(outside, link));
        for (const QString& target : {existing, link}) {
            ScriptedServer peer;
            Connection c;
            c.offer("DCC SEND x 2130706433 " + QByteArray::number(peer.port()) + " 5");
            c.sndDCCFileAccept(1, target, true);
            QVERIFY(c.waitEvent("DCCFileSocketError"));
            QCOMPARE(ends(c.take()), QStringList{"DCCFileSocketError|1|100"});
            QCOMPARE(peer.connectionCount(), 0); // nothing was even asked of the peer
        }
        QCOMPARE(readFile(existing), QByteArray("keep me"));
        QCOMPARE(readFile(outside), QByteArray("untouched"));
    }

    // A receive that ends unfinished before a byte arrived leaves no empty file
    // behind; one that wrote something keeps it (the receive table above).
    void unfinishedReceiveLeavesNoEmptyFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("cancelled while connecting") << "cancelled";
        QTest::newRow("its connection gone") << "gone";
    }
    void unfinishedReceiveLeavesNoEmptyFile()
    {
        QFETCH(QString, how);
        TestSupport::TempDir dir;
        ScriptedServer peer;
        const int port = how == "refused" ? TestSupport::freeLoopbackPort() : peer.port();
        const QString target = dir.filePath("x.bin");
        auto c = std::make_unique<Connection>();
        c->offer("DCC SEND x.bin 2130706433 " + QByteArray::number(port) + " 10");
        c->sndDCCFileAccept(1, target, true);
        QVERIFY(QFile::exists(target));
        if (how == "refused") {
            QVERIFY(c->waitEvent("DCCFileSocketError|1|61"));
        } else {
            QVERIFY(peer.waitForConnection());
            if (how == "cancelled")
                c->sndDCCFileDisconnect(1);
            else
                c.reset();
        }
        QVERIFY(!QFile::exists(target));

        // A file that took the name meanwhile is not ours to remove.
        if (c) {
            c->offer("DCC SEND x.bin 2130706433 " + QByteArray::number(TestSupport::freeLoopbackPort()) + " 10");
            const qint64 uid = c->DCCFileSockets.first()->transferUID();
            c->sndDCCFileAccept(uid, target, true);
            QVERIFY(QFile::remove(target));
            QVERIFY(!dir.writeFile("x.bin", QByteArray()).isEmpty());
            QVERIFY(c->waitEvent(QStringLiteral("DCCFileSocketError|%1|61").arg(uid)));
            QVERIFY(QFile::exists(target));
        }
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        QTest::newRow("parent folder") << "../x"
                                       << "x";
        QTest::newRow("absolute path") << "/etc/x"
                                       << "x";
        QTest::newRow("backslashes") << "..\\..\\x.exe"
                                     << "x.exe";
        QTest::newRow("hidden file") << ".x"
                                     << "x";
        QTest::newRow("dots only") << ".."
                                   << "file";
        QTest::newRow("trailing slash") << "dir/"
                                        << "file";
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                             << "ab";
        QTest::newRow("CR and LF") << "a\rb\nc"
                                   << "abc";
        QTest::newRow("blanks kept") << "My Holiday.jpg"
                                     << "My Holiday.jpg";
        QTest::newRow("empty") << ""
                               << "file";

        // Names are written with joiners, variation selectors and tags: they stay.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QTest::newRow("ZWJ family") << "\u5BB6\u65CF" + family + ".txt"
                                    << "\u5BB6\u65CF" + family + ".txt";
        QTest::newRow("ZWJ with skin tone") << "\U0001F469\U0001F3FF\u200D\U0001F4BB notes.md"
                                            << "\U0001F469\U0001F3FF\u200D\U0001F4BB notes.md";
        QTest::newRow("ZWNJ in Persian") << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"
                                         << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt";
        const QString scotland = QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074"
                                                "\U000E007F");
        QTest::newRow("flag of tag characters") << scotland + ".png" << scotland + ".png";
        QTest::newRow("emoji variation selector") << "\u2764\uFE0F.txt"
                                                  << "\u2764\uFE0F.txt";
        QTest::newRow("ideographic variation selector") << "\u845B\U000E0100.txt"
                                                        << "\u845B\U000E0100.txt";
        QTest::newRow("Arabic number sign") << "\u0600\u0661\u0662.txt"
                                            << "\u0600\u0661\u0662.txt";

        // Every bidirectional control goes: each can make "gpj.exe" read "exe.jpg".
        for (const char16_t control : {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067',
                                       u'\u2068', u'\u2069', u'\u200E', u'\u200F', u'\u061C'})
            QTest::addRow("bidirectional control U+%04X", unsigned(control))
                << "photo" + QString(QChar(control)) + "gpj.exe"
                << "photogpj.exe";
        // So does every other format character that draws nothing.
        for (const char16_t invisible : {u'\u200B', u'\u2060', u'\u2061', u'\u2064', u'\u206A', u'\u206F', u'\uFEFF',
                                         u'\u00AD', u'\u180E', u'\uFFF9'})
            QTest::addRow("invisible U+%04X", unsigned(invisible)) << "re" + QString(QChar(invisible)) + "port.pdf"
                                                                   << "report.pdf";

        // Characters outside the Basic Multilingual Plane are judged as the
        // ones inside it.
        QTest::newRow("format character outside the BMP") << "re\U0001D173port.pdf"
                                                          << "report.pdf";
        QTest::newRow("shorthand format control") << "re\U0001BCA0port.pdf"
                                                  << "report.pdf";
        QTest::newRow("language tag") << "\U000E0001\U000E0065\U000E006Ereport.pdf"
                                      << "report.pdf";
        QTest::newRow("stray tags after a letter") << "re\U000E0041\U000E007Fport.pdf"
                                                   << "report.pdf";
        QTest::newRow("tags without their end") << "\U0001F3F4\U000E0067\U000E0062.png"
                                                << "\U0001F3F4.png";
        QTest::newRow("letters outside the BMP") << "\U0001D49C\U0001D4B7\U00020000.txt"
                                                 << "\U0001D49C\U0001D4B7\U00020000.txt";
        QTest::newRow("lone surrogate half") << "a" + QString(QChar(0xD83D)) + "b.txt"
                                             << "a\uFFFDb.txt";

        // Joiners and selectors that attach to nothing only hide where the
        // name starts or ends.
        QTest::newRow("joiner first") << "\u200Dreport.pdf"
                                      << "report.pdf";
        QTest::newRow("joiner last") << "report\u200C"
                                     << "report";
        QTest::newRow("selector before a dot") << "\uFE0F.bashrc"
                                               << "bashrc";
        QTest::newRow("line separators") << "a\u2028b\u2029c\u0085d"
                                         << "abcd";
    }
    void safeFileNames()
    {
        QFETCH(QString, offered);
        QFETCH(QString, safe);
        QCOMPARE(DCCSockets::safeFileName(offered), safe);
        // The offer is asked about and listed by its safe name, and saved by
        // the safe name of that: the same name.
        QCOMPARE(DCCSockets::safeFileName(safe), safe);
    }

    // A name cut to fit keeps whole characters as the reader sees them: a
    // surrogate pair, a letter with its mark, an emoji with its skin tone,
    // joiners or tags is kept or left out whole, and the extension stays.
    void longNamesKeepWholeCharacters_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("emoji") << "\U0001F600";
        QTest::newRow("skin tone") << "\U0001F44D\U0001F3FD";
        QTest::newRow("ZWJ family") << "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
        QTest::newRow("combining mark") << "e\u0301";
        QTest::newRow("two combining marks") << "a\u0308\u0301";
        QTest::newRow("flag of tags") << "\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073"
                                         "\U000E007F";
        QTest::newRow("Hangul jamo") << "\u1100\u1161\u11A8";
        QTest::newRow("Devanagari conjunct") << "\u0915\u094D\u0937";
    }
    void longNamesKeepWholeCharacters()
    {
        QFETCH(QString, unit);
        for (const QString& extension : {QStringLiteral(".txt"), QString()}) {
            const QString name = DCCSockets::safeFileName(unit.repeated(300) + extension);
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
            QVERIFY(name.endsWith(extension));
            const QString stem = name.left(name.size() - extension.size());
            const qsizetype whole = stem.size() / unit.size();
            QVERIFY(whole > 0);
            QCOMPARE(stem, unit.repeated(whole));
            // Not cut shorter than it had to be.
            QVERIFY(name.toUtf8().size() + unit.toUtf8().size() > 255);
        }
    }

    // Long names at random, of Latin, Thai, Devanagari, emoji sequences, tag
    // flags, marks, blanks and joiners: each safe name fits and is its own
    // safe name.
    void randomLongNamesAreTheirOwnSafeNames()
    {
        const QString pieces[] = {
            QStringLiteral("abc"),
            QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"),
            QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947"),
            QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"),
            QStringLiteral("\U0001F44D\U0001F3FD"),
            QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
            QStringLiteral("1\uFE0F\u20E3"),
            QStringLiteral("e\u0301\u0323"),
            QStringLiteral(" "),
            QStringLiteral("."),
            QStringLiteral("\u200D"),
        };
        QRandomGenerator random(20261214);
        for (int round = 0; round < 20000; ++round) {
            QString name;
            while (name.toUtf8().size() < 200 + random.bounded(100))
                name += pieces[random.bounded(int(std::size(pieces)))];
            if (random.bounded(2))
                name += QStringLiteral(".txt");
            const QString safe = DCCSockets::safeFileName(name);
            const QByteArray where = QStringLiteral("round %1: %2").arg(round).arg(name).toUtf8();
            QVERIFY2(safe.toUtf8().size() <= 255, where.constData());
            QVERIFY2(!TextCases::hasLoneSurrogate(safe), where.constData());
            QVERIFY2(DCCSockets::safeFileName(safe) == safe, where.constData());
        }
    }

    // Where the cut falls after a blank, or after a joiner that joins nothing
    // kept, the name does not end there: a cut name is its own safe name, so
    // the question, the row and the file show the same one.
    void cutNameIsItsOwnSafeName_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::newRow("blanks") << QStringLiteral("ab ").repeated(300);
        QTest::newRow("blanks before the extension") << QStringLiteral("ab ").repeated(300) + ".txt";
        QTest::newRow("joiners") << QStringLiteral("a\u200D").repeated(300);
        QTest::newRow("joiners before the extension") << QStringLiteral("a\u200D").repeated(300) + ".txt";
    }
    void cutNameIsItsOwnSafeName()
    {
        QFETCH(QString, offered);
        const QString name = DCCSockets::safeFileName(offered);
        QVERIFY(name.toUtf8().size() <= 255);
        QCOMPARE(DCCSockets::safeFileName(name), name);
        const QString stem = name.endsWith(".txt") ? name.chopped(4) : name;
        QVERIFY2(!stem.endsWith(u' ') && !stem.endsWith(QChar(0x200D)), qPrintable(stem.right(4)));
    }

    // A first character longer than a whole name leaves no stem to keep; the
    // extension alone would be a hidden file.
    void nameOfOneHugeCharacter()
    {
        const QString huge = "a" + QString(200, QChar(0x0301));
        QCOMPARE(DCCSockets::safeFileName(huge + ".txt"), QStringLiteral("file.txt"));
        QCOMPARE(DCCSockets::safeFileName(huge), QStringLiteral("file"));
    }

    void longNamesFitOneComponent()
    {
        const QString name = DCCSockets::safeFileName(QString(300, QChar(0x00E9)) + ".tar.gz");
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(name.endsWith(".gz"));
        QVERIFY(name.startsWith(QChar(0x00E9)));
        // Written into a real folder, it makes exactly one new file there.
        TestSupport::TempDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::NewOnly));
    }

    void autoAcceptOnlyRoutableUnicast_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("ok");
        // Each range at its first and last address, with its neighbours outside.
        const struct
        {
            const char* name;
            const char* first;
            const char* last;
            const char* before; // nullptr: none outside on that side
            const char* after;
        } notGlobal[] = {
            {"unspecified, this network", "0.0.0.0", "0.255.255.255", nullptr, "1.0.0.0"},
            {"private 10/8", "10.0.0.0", "10.255.255.255", "9.255.255.255", "11.0.0.0"},
            {"carrier-grade NAT", "100.64.0.0", "100.127.255.255", "100.63.255.255", "100.128.0.0"},
            {"loopback", "127.0.0.0", "127.255.255.255", "126.255.255.255", "128.0.0.0"},
            {"link-local", "169.254.0.0", "169.254.255.255", "169.253.255.255", "169.255.0.0"},
            {"private 172.16/12", "172.16.0.0", "172.31.255.255", "172.15.255.255", "172.32.0.0"},
            {"protocol assignments", "192.0.0.0", "192.0.0.255", "191.255.255.255", "192.0.1.0"},
            {"documentation 1", "192.0.2.0", "192.0.2.255", "192.0.1.255", "192.0.3.0"},
            {"6to4 relay anycast", "192.88.99.0", "192.88.99.255", "192.88.98.255", "192.88.100.0"},
            {"private 192.168/16", "192.168.0.0", "192.168.255.255", "192.167.255.255", "192.169.0.0"},
            {"benchmarking", "198.18.0.0", "198.19.255.255", "198.17.255.255", "198.20.0.0"},
            {"documentation 2", "198.51.100.0", "198.51.100.255", "198.51.99.255", "198.51.101.0"},
            {"documentation 3", "203.0.113.0", "203.0.113.255", "203.0.112.255", "203.0.114.0"},
            {"multicast", "224.0.0.0", "239.255.255.255", "223.255.255.255", nullptr},
            {"reserved", "240.0.0.0", "255.255.255.254", nullptr, nullptr},
        };
        for (const auto& r : notGlobal) {
            QTest::addRow("%s, first", r.name) << r.first << 5000 << false;
            QTest::addRow("%s, last", r.name) << r.last << 5000 << false;
            if (r.before)
                QTest::addRow("%s, just below", r.name) << r.before << 5000 << true;
            if (r.after)
                QTest::addRow("%s, just above", r.name) << r.after << 5000 << true;
        }
        QTest::newRow("broadcast") << "255.255.255.255" << 5000 << false;
        QTest::newRow("public") << "5.5.5.5" << 1024 << true;
        QTest::newRow("IPv6") << "2001:4860::8888" << 5000 << false;
        QTest::newRow("not an address") << "host.example" << 5000 << false;
        QTest::newRow("privileged port") << "5.5.5.5" << 1023 << false;
        QTest::newRow("passive offer (port 0)") << "5.5.5.5" << 0 << false;
    }
    void autoAcceptOnlyRoutableUnicast()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, ok);
        QCOMPARE(DCCSockets::mayAutoAccept(address, port), ok);
    }

    void listenerTakesOneConnectionThenTimesOut()
    {
        TestSupport::TempDir dir;
        const QString path = dir.writeFile("f.bin", QByteArray(10, 'x'));
        Connection c;
        DCCSockets::setListenTimeoutForTesting(500);
        DCCFileLink* t = c.sndDCCFileInvite("bob", "127.0.0.1", TestSupport::freeLoopbackPort(), path);
        const int port = t->listeningPort();
        QVERIFY(port > 0);
        QTcpSocket first;
        first.connectToHost("127.0.0.1", quint16(port));
        QVERIFY(first.waitForConnected(TestSupport::WaitLimitMs));
        QTRY_COMPARE(first.bytesAvailable(), qint64(10));
        // Only the first connection counts: nobody else is served.
        QTcpSocket second;
        second.connectToHost("127.0.0.1", quint16(port));
        QVERIFY(!second.waitForConnected(2000) || !second.waitForReadyRead(500));
        QVERIFY(!c.hasEvent(QStringLiteral("DCCFileSocketError|%1|60").arg(t->transferUID())));

        // An offer nobody takes stops listening and fails as a time-out.
        DCCFileLink* idle = c.sndDCCFileInvite("bob", "127.0.0.1", TestSupport::freeLoopbackPort(), path);
        const qint64 idleUid = idle->transferUID();
        const int idlePort = idle->listeningPort();
        QVERIFY(c.waitEvent(QStringLiteral("DCCFileSocketError|%1|60").arg(idleUid)));
        QVERIFY(!c.DCC_GetDCCFile(idleUid));
        QTcpSocket late;
        late.connectToHost("127.0.0.1", quint16(idlePort));
        QVERIFY(!late.waitForConnected(2000));
    }

    // Chat lines from the scripted peer, as the connection reports them.
    void chatLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two lines in one batch") << QList<QByteArray>{"a\nb\n"} << QStringList{"a", "b"};
        QTest::newRow("a line split across arrivals") << QList<QByteArray>{"hel", "lo\n"} << QStringList{"hello"};
        // CR LF ends a line as LF does; a CR anywhere else is the peer's text.
        QTest::newRow("CR LF") << QList<QByteArray>{"x\r\ny\r\n"} << QStringList{"x", "y"};
        QTest::newRow("CR LF split across arrivals") << QList<QByteArray>{"x\r", "\n"} << QStringList{"x"};
        QTest::newRow("other CRs are kept") << QList<QByteArray>{"\ra\rb\r\r\n"} << QStringList{"\ra\rb\r"};
        QTest::newRow("empty line") << QList<QByteArray>{"\n"} << QStringList{""};
        // Chat lines come in UTF-8 from most peers and in an 8-bit charset from
        // older ones: a line that is not UTF-8 is read as Windows-1252.
        QTest::newRow("ISO Latin 1") << QList<QByteArray>{"\xe9\n"} << QStringList{QString(QChar(0xE9))};
        QTest::newRow("UTF-8") << QList<QByteArray>{"caf\xc3\xa9\n"} << QStringList{QStringLiteral("caf\u00e9")};
        QTest::newRow("Windows-1252") << QList<QByteArray>{"\x93\xe9\x94\n"}
                                      << QStringList{QStringLiteral("\u201c\u00e9\u201d")};
        QTest::newRow("an overlong line goes alone")
            << QList<QByteArray>{QByteArray(70 * 1024, 'x'), "tail\nnext\n"} << QStringList{"next"};
        // The CR of a CR LF never counts toward the limit, however the reads
        // cut it: a line of exactly the limit is kept, one byte more goes alone.
        const QByteArray atLimit(DCCChatSocket::MaxLineBytes, 'x');
        QTest::newRow("65,536 bytes, CR and LF in separate reads")
            << QList<QByteArray>{atLimit + "\r", "\nnext\n"} << QStringList{QString::fromLatin1(atLimit), "next"};
        QTest::newRow("65,537 bytes, CR and LF in separate reads")
            << QList<QByteArray>{atLimit + "x\r", "\nnext\n"} << QStringList{"next"};
        // A CR of the line's own counts: with CR CR LF the line is one byte too
        // long, in one read or split after the CRs.
        QTest::newRow("65,536 bytes and CR CR LF in one read")
            << QList<QByteArray>{atLimit + "\r\r\nnext\n"} << QStringList{"next"};
        QTest::newRow("65,536 bytes and CR CR LF, split after the CRs")
            << QList<QByteArray>{atLimit + "\r\r", "\nnext\n"} << QStringList{"next"};
        // A line torn inside its last character (by a relay's cut) is UTF-8 with
        // one mark for the tear; a line not UTF-8 elsewhere is Windows-1252.
        QTest::newRow("torn 2-byte character")
            << QList<QByteArray>{"\xc3\xa9t\xc3\n"} << QStringList{QStringLiteral("\u00e9t\ufffd")};
        QTest::newRow("torn 3-byte character") << QList<QByteArray>{"\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1\xe0\xb8\r\n"}
                                               << QStringList{QStringLiteral("\u0e04\u0e23\u0e31\ufffd")};
        QTest::newRow("torn 4-byte character")
            << QList<QByteArray>{"hi \xf0\x9f\x8e\n"} << QStringList{QStringLiteral("hi \ufffd")};
        QTest::newRow("invalid in the middle, torn at the end")
            << QList<QByteArray>{"na\xefve \xe0\xb8\n"} << QStringList{QStringLiteral("na\u00efve \u00e0\u00b8")};
    }
    void chatLines()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, lines);
        ScriptedServer peer;
        Connection c;
        QVERIFY(c.chatWith(peer));
        peer.sendPieces(pieces);
        peer.send("end\n");
        QVERIFY(c.waitEvent("DCCchatMsgReceived|bob|end"));
        QStringList got;
        for (const QString& e : c.events.filter("DCCchatMsgReceived|bob|"))
            got << e.mid(QStringLiteral("DCCchatMsgReceived|bob|").size());
        got.removeLast();
        QCOMPARE(got, lines);

        // Our lines: one per line of the text, NUL dropped, UTF-8.
        c.sndDCCChatMsg("bob", QString("one\ntwo") + QChar(0) + "three\r\n" + QStringLiteral("\u00e9\u20ac\U0001F600"));
        QVERIFY(peer.waitForReceived("\x98\x80\n"));
        QCOMPARE(peer.received(), QByteArray("one\ntwothree\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n"));

        // The peer leaves: a disconnection, the chat is gone.
        peer.close();
        QVERIFY(c.waitEvent("DCCchatDisconnected|bob"));
        QVERIFY(c.DCCchatSockets.isEmpty());
    }

    // A name the file-server browser took from the peer's listing goes back in
    // the bytes the listing held it in: a line that was not UTF-8 was read as
    // Windows-1252, and the name is written back that way.
    void peerNamesGoBackInTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("Latin-1 name") << QByteArray("caf\xe9.mp3  4096\n") << QStringLiteral("caf\u00e9.mp3")
                                      << QByteArray("get caf\xe9.mp3\n");
        QTest::newRow("Windows-1252 letters")
            << QByteArray("\x93x\x94 \x80\x81.txt  1\n") << QStringLiteral("\u201cx\u201d \u20ac\u0081.txt")
            << QByteArray("get \x93x\x94 \x80\x81.txt\n");
        QTest::newRow("UTF-8 name") << QByteArray("caf\xc3\xa9.mp3  4096\n") << QStringLiteral("caf\u00e9.mp3")
                                    << QByteArray("get caf\xc3\xa9.mp3\n");
        QTest::newRow("a name in no line of the peer's goes as UTF-8")
            << QByteArray("caf\xe9.mp3  4096\n") << QStringLiteral("th\u00e9.txt")
            << QByteArray("get th\xc3\xa9.txt\n");
        // The same name in lines of both kinds: the newest line that holds it
        // is the listing it was taken from.
        QTest::newRow("UTF-8 listing after an 8-bit line that holds the name")
            << QByteArray("caf\xe9.mp3 was played\ncaf\xc3\xa9.mp3  4096\n") << QStringLiteral("caf\u00e9.mp3")
            << QByteArray("get caf\xc3\xa9.mp3\n");
        QTest::newRow("8-bit listing after a UTF-8 line that holds the name")
            << QByteArray("caf\xc3\xa9.mp3 was played\ncaf\xe9.mp3  4096\n") << QStringLiteral("caf\u00e9.mp3")
            << QByteArray("get caf\xe9.mp3\n");
        // A listing line torn at its end was read as UTF-8, and its names go back so.
        QTest::newRow("name from a torn UTF-8 line")
            << QByteArray("caf\xc3\xa9.mp3  \xe0\xb8\n") << QStringLiteral("caf\u00e9.mp3")
            << QByteArray("get caf\xc3\xa9.mp3\n");
    }
    void peerNamesGoBackInTheirBytes()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QString, name);
        QFETCH(QByteArray, sent);
        ScriptedServer peer;
        Connection c;
        QVERIFY(c.chatWith(peer));
        peer.send("mIRC32 v5.91 File Server\n" + listing + "end\n");
        QVERIFY(c.waitEvent("DCCchatMsgReceived|bob|end"));
        c.sndDCCChatNaming("bob", "get " + name, name);
        QVERIFY(peer.waitForReceived("\n"));
        QCOMPARE(peer.received(), sent);
    }

    // What a chat keeps of the peer's lines to find names in is bounded in bytes,
    // however many short 8-bit lines come: a million one-letter lines (2 MB on
    // the wire) leave it under its bound and the client's memory about flat,
    // and a listed name still goes back in its own bytes.
    void keptPeerLinesAreBounded()
    {
        constexpr int Lines = 1000000;
        ScriptedServer peer;
        Connection c;
        QVERIFY(c.chatWith(peer));
        auto* chat = dynamic_cast<DCCChatSocket*>(c.DCCchatSockets.value(0));
        QVERIFY(chat);
        int received = 0;
        c.on.DCCchatMsgReceived = [&](IRCSocket&, const QString&, const QString&) { ++received; };
        QByteArray burst;
        burst.reserve(Lines * 2 + 64);
        for (int i = 0; i < Lines; ++i)
            burst += "\xe9\n";
        // A listing: one name in Latin 1, then one in UTF-8 that every line of
        // the burst holds too.
        burst += "caf\xe9.mp3  4096\n\xc3\xa9  1\n";
        const qint64 before = TestSupport::memoryBytes("VmRSS");
        peer.send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(received, Lines + 2, TestSupport::WaitLimitMs);
        const qint64 grown = TestSupport::memoryBytes("VmRSS") - before;
        QVERIFY2(chat->keptPeerLineBytes() <= DCCChatSocket::PeerLineMemoryBytes,
                 qPrintable(QString::number(chat->keptPeerLineBytes())));
        // The burst itself is held twice in this process (the test's copy and
        // the scripted peer's); keeping the lines as text took some 50 MB more.
        QVERIFY2(before < 0 || grown < 24 * 1024 * 1024, qPrintable(QString::number(grown)));
        c.sndDCCChatNaming("bob", QStringLiteral("get caf\u00e9.mp3"), QStringLiteral("caf\u00e9.mp3"));
        QVERIFY(peer.waitForReceived("\n"));
        QCOMPARE(peer.received(), QByteArray("get caf\xe9.mp3\n"));
        peer.clearReceived();
        c.sndDCCChatNaming("bob", QStringLiteral("get \u00e9"), QStringLiteral("\u00e9"));
        QVERIFY(peer.waitForReceived("\n"));
        QCOMPARE(peer.received(), QByteArray("get \xc3\xa9\n"));
    }

    // A peer's burst of a million short lines, all buffered at once: read in
    // time linear in its size, a batch at a time, so the server connection
    // answers a PING that comes behind it while the burst is still being read.
    void chatBurstLeavesTheServerAnswered()
    {
        constexpr int Lines = 1000000;
        ScriptedServer server, peer;
        Connection c;
        c.live = true;
        c.Address = "127.0.0.1";
        c.Port = server.port();
        c.Connect();
        QVERIFY(server.waitForConnection());
        int received = 0, atPong = -1;
        server.onReceived = [&](int, const QByteArray& chunk) {
            if (chunk.contains("PONG :burst") && atPong < 0)
                atPong = received;
        };
        c.on.DCCchatMsgReceived = [&](IRCSocket&, const QString&, const QString&) {
            if (++received == 1) {
                // Held up on the first line (as by a prompt): the rest of the
                // burst is all there when it returns, and the PING behind it.
                QTest::qWait(500);
                server.send("PING :burst\r\n");
            }
        };
        server.send(":bob!b@h PRIVMSG me :\x01"
                    "DCC CHAT chat 2130706433 " +
                    QByteArray::number(peer.port()) + "\x01\r\n");
        QVERIFY(c.waitEvent("DCCchatInviteReceived|bob"));
        c.sndDCCChatAccept("bob", true);
        QVERIFY(c.waitEvent("DCCchatConnected|bob"));

        QByteArray burst;
        burst.reserve(Lines * 3);
        for (int i = 0; i < Lines; ++i)
            burst += "hi\n";
        peer.send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(received, Lines, TestSupport::WaitLimitMs);
        QVERIFY2(atPong > 0 && atPong < Lines, qPrintable(QString::number(atPong)));
    }

    // A peer that sends as fast as it can, with no line end at all or in
    // one-character lines: the chat socket never holds more unread bytes than
    // its read limit nor more of its own than a line and a batch, so the peer
    // is held back by TCP; the server connection's PING is answered while it
    // sends, and once it stops every line it sent is raised.
    void chatFloodIsHeldBack_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<qint64>("floodBytes"); // sent before the PING, at the least
        QTest::newRow("no line end") << QByteArray("x") << qint64(64) * 1024 * 1024;
        QTest::newRow("one-character lines") << QByteArray("x\n") << qint64(8) * 1024 * 1024;
    }
    void chatFloodIsHeldBack()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(qint64, floodBytes);
        ScriptedServer server;
        FloodPeer peer(pattern, "\nend\n");
        Connection c;
        c.live = true;
        c.Address = "127.0.0.1";
        c.Port = server.port();
        c.Connect();
        QVERIFY(server.waitForConnection());
        server.send(":bob!b@h PRIVMSG me :\x01"
                    "DCC CHAT chat 2130706433 " +
                    QByteArray::number(peer.port()) + "\x01\r\n");
        QVERIFY(c.waitEvent("DCCchatInviteReceived|bob"));
        // Counted from the first line on: the peer starts as soon as it is connected.
        qint64 lines = 0;
        QString last;
        QPointer<DCCChatSocket> alive;
        qint64 mostUnread = 0, mostInbox = 0;
        auto sample = [&] {
            if (!alive)
                return;
            mostUnread = qMax(mostUnread, alive->BytesAvailable());
            mostInbox = qMax<qint64>(mostInbox, alive->inboxBytes());
        };
        c.on.DCCchatMsgReceived = [&](IRCSocket&, const QString&, const QString& text) {
            if (++lines % 4096 == 0)
                sample();
            last = text;
        };
        alive = dynamic_cast<DCCChatSocket*>(c.DCCchatSockets.value(0));
        QVERIFY(alive);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, sample);
        sampler.start(1);
        c.sndDCCChatAccept("bob", true);
        QVERIFY(c.waitEvent("DCCchatConnected|bob"));
        bool ponged = false;
        server.onReceived = [&](int, const QByteArray& chunk) { ponged = ponged || chunk.contains("PONG :flood"); };

        QVERIFY2(TestSupport::spinUntil([&] { return peer.written() >= floodBytes || peer.finished(); },
                                        TestSupport::WorkLimitMs),
                 qPrintable(QString::number(peer.written())));
        QVERIFY(!peer.finished());
        server.send("PING :flood\r\n");
        QVERIFY(TestSupport::spinUntil([&] { return ponged; }, TestSupport::WaitLimitMs));
        QVERIFY(!peer.finished()); // answered while the peer was still sending
        peer.stop();
        QVERIFY(TestSupport::spinUntil([&] { return last == "end"; }, TestSupport::WorkLimitMs));
        QVERIFY(!peer.failed());
        sample();
        QVERIFY2(mostUnread <= DCCChatSocket::ReadBatchBytes, qPrintable(QString::number(mostUnread)));
        QVERIFY2(mostInbox <= DCCChatSocket::MaxLineBytes + 1 + DCCChatSocket::ReadBatchBytes,
                 qPrintable(QString::number(mostInbox)));
        // Every line the peer sent: its x lines (the overlong one goes whole),
        // an empty one before the trailer's, and "end".
        const qint64 expected = pattern.endsWith('\n') ? peer.written() / pattern.size() + 2 : 1;
        QCOMPARE(lines, expected);
    }

    void chatRefusedIsAnError()
    {
        Connection c;
        c.offer("DCC CHAT chat 2130706433 " + QByteArray::number(TestSupport::freeLoopbackPort()));
        c.sndDCCChatAccept("bob", true);
        QVERIFY(c.waitEvent("DCCchatSocketError|bob|61"));
        QVERIFY(c.DCCchatSockets.isEmpty());
    }

    void connectionGoneTakesItsSocketsAlong()
    {
        ScriptedServer peer;
        QPointer<QObject> chat;
        QPointer<QObject> file;
        {
            Connection c;
            c.offer("DCC CHAT chat 2130706433 " + QByteArray::number(peer.port()));
            c.offer("DCC SEND f 2130706433 " + QByteArray::number(peer.port()) + " 5");
            chat = dynamic_cast<QObject*>(c.DCCchatSockets[0]);
            file = dynamic_cast<QObject*>(c.DCCFileSockets[0]);
            c.sndDCCChatAccept("bob", true);
            QVERIFY(peer.waitForConnection());
        }
        QVERIFY(chat.isNull() && file.isNull());
        QVERIFY(peer.waitForDisconnected());
    }
};

QTEST_GUILESS_MAIN(TestDCCSockets)
#include "tst_dccsockets.moc"
