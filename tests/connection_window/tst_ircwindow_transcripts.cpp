// Transcripts under a flood: a hostile server or DCC chat peer sends a million
// one-character lines into a room, a private conversation, the console or a
// direct chat. Each transcript keeps its newest lines at its bound instead of
// growing with every line, its view follows the end, and a line the user
// selected stays selected while it is kept and leaves no selection once it
// goes.

#include "connection_window/chatwindowfixture.h"
#include "conversations/privatemessagewindow.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

namespace {

constexpr int kPiece = 1000;

// A window's transcript and the way its lines arrive: send(text, count) sends
// count lines of text, in one read when they come from the server.
struct Flooded
{
    ExtendedField* field = nullptr;
    std::function<void(const QString& text, int count)> send;
};

// The direction the line of a transcript that starts at pos is drawn in: left
// to right when its first character is its leftmost, right to left when it is
// its rightmost.
QString drawnDirection(ExtendedField* f, int pos, int length)
{
    QTextDocument* doc = f->document();
    const QTextBlock block = doc->findBlock(pos);
    doc->documentLayout()->blockBoundingRect(block); // lays the block out
    const auto leftOf = [&](int at) {
        qreal left = 1e9;
        for (const QGlyphRun& run : block.layout()->glyphRuns(at - block.position(), 1))
            left = qMin(left, run.boundingRect().left());
        return left;
    };
    qreal least = 1e9;
    qreal most = -1e9;
    for (int at = pos; at < pos + length; ++at) {
        if (f->Text().at(at).isSpace())
            continue;
        least = qMin(least, leftOf(at));
        most = qMax(most, leftOf(at));
    }
    const qreal first = leftOf(pos);
    return first == least  ? QStringLiteral("left to right")
           : first == most ? QStringLiteral("right to left")
                           : QStringLiteral("mixed");
}

} // namespace

class TestIRCWindowTranscripts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChatWindowFixture> fx;

    // The server's lines for text, count times, fed in one read.
    std::function<void(const QString&, int)> fromServer(const QString& prefix)
    {
        return [this, prefix](const QString& text, int count) {
            const QByteArray line = (prefix + text + QStringLiteral("\r\n")).toUtf8();
            QByteArray bytes;
            bytes.reserve(line.size() * count);
            for (int i = 0; i < count; ++i)
                bytes += line;
            fx->sock->feed(bytes);
        };
    }

    Flooded flooded(const QString& where)
    {
        if (where == QLatin1String("room")) {
            fx->join(QStringLiteral("#flood"), QStringLiteral("me bob"));
            return {fx->view(QStringLiteral("#flood")), fromServer(QStringLiteral(":bob!b@h PRIVMSG #flood :"))};
        }
        if (where == QLatin1String("console"))
            return {fx->window->EditField3(), fromServer(QStringLiteral(":irc.test 372 me :- "))};
        if (where == QLatin1String("private conversation")) {
            Flooded f{nullptr, fromServer(QStringLiteral(":bob!b@h PRIVMSG me :"))};
            f.send(QStringLiteral("hello"), 1);
            if (PrivateMessageWindow* w = fx->window->FindPMsg(QStringLiteral("bob")))
                f.field = w->chat();
            return f;
        }
        // A direct chat bob offered and we accepted; its lines come as the
        // chat socket raises them.
        fx->dialogs.answerAcceptDeny(true);
        fx->sock->line(QStringLiteral(":bob!u@h PRIVMSG me :\x01"
                                      "DCC CHAT chat 2130706433 5001\x01"));
        if (fx->sock->dcc.chats.empty())
            return {};
        FakeDCCChat* link = fx->sock->dcc.chats.back().get();
        fx->sock->DCC_DCCchatConnected(link);
        PrivateMessageWindow* w = fx->window->FindDCCchat(QStringLiteral("bob"));
        if (!w)
            return {};
        return {w->chat(), [this, link](const QString& text, int count) {
                    for (int i = 0; i < count; ++i)
                        fx->sock->DCC_DCCchatReceived(link, text);
                }};
    }

    // count lines of "x" in pieces, the event loop running in between as it
    // does between reads.
    static void flood(Flooded& f, int count)
    {
        for (int sent = 0; sent < count; sent += kPiece) {
            f.send(QStringLiteral("x"), qMin(kPiece, count - sent));
            QCoreApplication::processEvents();
        }
    }

private slots:
    void init() { fx = std::make_unique<ChatWindowFixture>(); }
    void cleanup() { fx.reset(); }

    void floodKeepsTheNewestLines_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("lines");
        QTest::newRow("room") << "room" << 1000000;
        QTest::newRow("direct chat") << "direct chat" << 1000000;
        QTest::newRow("private conversation") << "private conversation" << 250000;
        QTest::newRow("console") << "console" << 250000;
    }
    void floodKeepsTheNewestLines()
    {
        QFETCH(QString, where);
        QFETCH(int, lines);

        fx->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->window));
        Flooded f = flooded(where);
        QVERIFY(f.field && f.send);
        if (PrivateMessageWindow* w = qobject_cast<PrivateMessageWindow*>(f.field->window())) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        const int limit = ExtendedField::kDefaultLineLimit;
        QCOMPARE(f.field->lineLimit(), limit);

        // A line selected a while into the chat is kept through the first cut,
        // which drops the lines before it...
        flood(f, limit / 5);
        f.send(QStringLiteral("keep me"), 1);
        QCoreApplication::processEvents();
        const int at = int(f.field->Text().lastIndexOf(QStringLiteral("keep me")));
        QVERIFY(at > 0);
        f.field->setSelection(at, 7);
        flood(f, limit - limit / 20);
        QVERIFY2(f.field->lineCount() <= limit + limit / 10, qPrintable(QString::number(f.field->lineCount())));
        QVERIFY(f.field->Text().contains(QStringLiteral("keep me")));
        QCOMPARE(f.field->SelText(), QStringLiteral("keep me"));

        // ... and goes with the lines after it; the transcript stays at its
        // bound, the newest lines kept.
        flood(f, lines - limit - limit / 5 + limit / 20);
        f.send(QStringLiteral("the last one"), 1);
        QCoreApplication::processEvents();
        const int kept = f.field->lineCount();
        QVERIFY2(kept >= limit && kept <= limit + limit / 10, qPrintable(QString::number(kept)));
        QVERIFY(f.field->Text().endsWith(QStringLiteral("the last one")));
        QVERIFY(!f.field->Text().contains(QStringLiteral("keep me")));
        QVERIFY(!f.field->textCursor().hasSelection());

        // The view follows the end again once nothing is selected.
        f.send(QStringLiteral("after"), 1);
        QCoreApplication::processEvents();
        QScrollBar* bar = f.field->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // A room and the console, where a line in Hebrew comes first: each later
    // line is drawn in its own direction, the Latin ones from the left.
    void eachLineInItsOwnDirection_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("received"); // the server's lines
        QTest::addColumn<QStringList>("shown");    // the transcript's lines
        QTest::addColumn<QStringList>("directions");

        const QString rtl = QStringLiteral("right to left");
        const QString ltr = QStringLiteral("left to right");
        QTest::newRow("room") << "#bidi"
                              << QStringList{QStringLiteral(":דני!d@h PRIVMSG #bidi :שלום"),
                                             QStringLiteral(":zoë!z@h PRIVMSG #bidi :Hello שלום"),
                                             QStringLiteral(":سامي!s@h PRIVMSG #bidi :مرحبا hello"),
                                             QStringLiteral(":zoë!z@h PRIVMSG #bidi :Hello مرحبا")}
                              << QStringList{QStringLiteral("דני: שלום"), QStringLiteral("zoë: Hello שלום"),
                                             QStringLiteral("سامي: مرحبا hello"), QStringLiteral("zoë: Hello مرحبا")}
                              << QStringList{rtl, ltr, rtl, ltr};
        QTest::newRow("console") << "console"
                                 << QStringList{QStringLiteral(":irc.test 372 me :- שלום עולם"),
                                                QStringLiteral(":irc.test 372 me :- Hello שלום"),
                                                QStringLiteral(":irc.test 372 me :- 12 34 users")}
                                 << QStringList{QStringLiteral("שלום עולם"), QStringLiteral("Hello שלום"),
                                                QStringLiteral("12 34 users")}
                                 << QStringList{rtl, ltr, ltr};
    }
    void eachLineInItsOwnDirection()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, received);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, directions);

        fx->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->window));
        if (where.startsWith(QLatin1Char('#')))
            fx->join(where, QStringLiteral("me"));
        ExtendedField* field = where.startsWith(QLatin1Char('#')) ? fx->view(where) : fx->window->EditField3();
        QVERIFY(field);
        const int start = field->textLength() > 0 ? field->textLength() + 1 : 0;
        QByteArray bytes;
        for (const QString& line : received)
            bytes += (line + QStringLiteral("\r\n")).toUtf8();
        fx->sock->feed(bytes);
        QTRY_VERIFY(field->Text().endsWith(shown.last()));
        field->flushAppends();
        QCOMPARE(field->Text().mid(start).split(QLatin1Char('\n')).mid(0, shown.size()), shown);

        QStringList drawn;
        int pos = start;
        for (const QString& line : shown) {
            drawn << drawnDirection(field, pos, int(line.size()));
            pos += int(line.size()) + 1;
        }
        QCOMPARE(drawn, directions);
    }
};

QTEST_MAIN(TestIRCWindowTranscripts)
#include "tst_ircwindow_transcripts.moc"
