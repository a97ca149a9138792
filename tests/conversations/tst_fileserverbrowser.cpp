// The rules of file-server browsing on their own: which lines are greetings,
// the name under the pointer in a listing, the menu built from it and the
// commands each item sends.

#include "conversations/fileserverbrowser.h"

#include <QTest>

using namespace FileServerBrowser;

namespace {

// A transcript as a file server's listing leaves it: a greeting, then one entry
// per line, each line "nick: entry  size". Line breaks are "\n" as the
// transcript reads them back.
const QString Listing = QStringLiteral("srv: Welcome  to the server\n"
                                       "srv: song.mp3  4096\n"
                                       "srv: MUSIC  <DIR>\n"
                                       "srv: 1999  <DIR>\n"
                                       "srv: README.TXT  12\n"
                                       "srv: my song.ogg  77\n"
                                       "srv: say\"hi\".txt  5");

// The 1-based position of the k-th character (from 0) of the first occurrence
// of what in the listing.
int at(const QString& what, int k = 0)
{
    return int(Listing.indexOf(what)) + 1 + k;
}

} // namespace

class TestFileServerBrowser : public QObject
{
    Q_OBJECT

private slots:
    void greetings_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("greeting");
        QTest::newRow("mIRC32") << "Running mIRC32 v5.91 File Server, 3 slots" << true;
        QTest::newRow("mIRC") << "mIRC v6.35 File Server" << true;
        QTest::newRow("mIRC16") << "mIRC16 v4.7 File Server ready" << true;
        QTest::newRow("nice-server, underlined") << QString("\x1FWelcome to nice-server 1.2") << true;
        QTest::newRow("nice-server, not underlined") << "Welcome to nice-server 1.2" << false;
        QTest::newRow("File Server alone") << "My File Server" << false;
        QTest::newRow("version alone") << "mIRC32 v5.91" << false;
    }
    void greetings()
    {
        QFETCH(QString, line);
        QFETCH(bool, greeting);
        QCOMPARE(isGreeting(line), greeting);
    }

    // The name under the pointer and the items offered for it.
    void names_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        const QStringList fixed{"List current directory", "-", "Go back one directory",
                                "Go back one directory and list files"};
        QTest::newRow("file, second letter")
            << at("song.mp3", 1) << "song.mp3" << QStringList{"Download \"song.mp3\"", "-"} + fixed;
        QTest::newRow("file, last letter")
            << at("song.mp3", 7) << "song.mp3" << QStringList{"Download \"song.mp3\"", "-"} + fixed;
        QTest::newRow("capitals are a directory")
            << at("MUSIC", 2) << "MUSIC"
            << QStringList{"Enter directory \"MUSIC\"", "Enter directory \"MUSIC\" and list files", "-"} + fixed;
        QTest::newRow("digits are a directory")
            << at("1999", 1) << "1999"
            << QStringList{"Enter directory \"1999\"", "Enter directory \"1999\" and list files", "-"} + fixed;
        QTest::newRow("capitals with an extension")
            << at("README.TXT", 3) << "README.TXT"
            << QStringList{"Enter directory \"README.TXT\"", "Enter directory \"README.TXT\" and list files", "-"} +
                   fixed;
        QTest::newRow("one blank stays in the name")
            << at("my song", 4) << "my song.ogg" << QStringList{"Download \"my song.ogg\"", "-"} + fixed;
        // On the nick at a line's start the scan runs back into the line
        // before, but the name stops at that line's end.
        QTest::newRow("nick takes the previous line's entry, cut at its end")
            << at("srv: MUSIC", 1) << "4096"
            << QStringList{"Enter directory \"4096\"", "Enter directory \"4096\" and list files", "-"} + fixed;
        QTest::newRow("first line, no separator before")
            << 2 << "srv: Welcome" << QStringList{"Download \"srv: Welcome\"", "-"} + fixed;
        QTest::newRow("position 0 is outside") << 0 << "" << fixed;
        QTest::newRow("negative position") << -5 << "" << fixed;
        QTest::newRow("past the end") << int(Listing.size()) + 1 << "" << fixed;
        QTest::newRow("far past the end") << 100000 << "" << fixed;
    }
    void names()
    {
        QFETCH(int, position);
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QCOMPARE(nameAt(Listing, position), name);
        const Menu menu = menuAt(Listing, position);
        QVERIFY(menu.shows);
        QCOMPARE(menu.items, items);
    }

    void edges()
    {
        // A blank under the pointer shows no menu at all; position 1 is the
        // first character.
        QVERIFY(!menuAt(QStringLiteral(" x"), 1).shows);
        QVERIFY(menuAt(QStringLiteral(" x"), 2).shows);
        QVERIFY(!menuAt(Listing, at("song.mp3  ", 8)).shows);

        // At most 256 characters, no control characters, any line break cuts.
        const QString longName(300, u'a');
        QCOMPARE(nameAt(QStringLiteral("x: ") + longName, 10), QString(256, u'a'));
        QCOMPARE(nameAt(QStringLiteral("x: ab\x03"
                                       "4c\x1F"
                                       "d"),
                        5),
                 QStringLiteral("ab4cd"));
        for (const char16_t brk : {u'\r', u'\n', char16_t(0x0085), char16_t(0x2029), char16_t(0x2028)})
            QCOMPARE(nameAt(QStringLiteral("x: abc") + QChar(brk) + QStringLiteral("def"), 5), QStringLiteral("abc"));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("download") << "Download \"song.mp3\"" << QStringList{"get song.mp3"};
        QTest::newRow("name with a blank") << "Download \"my song.ogg\"" << QStringList{"get my song.ogg"};
        QTest::newRow("quote ends the name") << "Download \"say\"hi\".txt\"" << QStringList{"get say"};
        QTest::newRow("enter") << "Enter directory \"MUSIC\"" << QStringList{"cd MUSIC"};
        QTest::newRow("enter and list") << "Enter directory \"MUSIC\" and list files" << QStringList{"cd MUSIC", "ls"};
        QTest::newRow("list") << "List current directory" << QStringList{"ls"};
        QTest::newRow("back") << "Go back one directory" << QStringList{"cd .."};
        QTest::newRow("back and list") << "Go back one directory and list files" << QStringList{"cd ..", "ls"};
        QTest::newRow("separator") << "-" << QStringList{};
        QTest::newRow("other") << "Copy" << QStringList{};
    }
    void commands()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, sent);
        QCOMPARE(commandsFor(item), sent);
    }
};

QTEST_GUILESS_MAIN(TestFileServerBrowser)
#include "tst_fileserverbrowser.moc"
