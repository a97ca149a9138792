#include "platform/httpdownload.h"
#include "platform/socketerrors.h"
#include "platform/tcpsocket.h"
#include "platform/waiting.h"
#include "support/httpserver.h"
#include "support/ngircdfixture.h"
#include "support/tempdir.h"
#include "support/testpki.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

namespace {
constexpr int Limit = TestSupport::WaitLimitMs;
// The idle limit of downloads whose test is not about it: one that a busy
// machine's slow handshake or a starved test process cannot reach.
constexpr int Generous = 60000;
constexpr qint64 MaxBytes = 4 * 1024 * 1024;

struct Outcome
{
    QList<QPair<qint64, qint64>> progress;
    int status = -1;
    QString file;
    QList<int> errors;
    QString message; // of the last error
    bool ended() const { return status >= 0 || !errors.isEmpty(); }
};

void record(HTTPDownload& d, Outcome& o)
{
    d.handlers.ReceiveProgress = [&o](HTTPDownload&, qint64 r, qint64 t) { o.progress.append({r, t}); };
    d.handlers.DownloadComplete = [&o](HTTPDownload&, const QUrl&, int status, const QString& file) {
        o.status = status;
        o.file = file;
    };
    d.handlers.Error = [&o](HTTPDownload&, int code, const QString& message) {
        o.errors << code;
        o.message = message;
    };
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestHttpDownload : public QObject
{
    Q_OBJECT
private slots:
    void downloads_data();
    void downloads();
    void answersOfOtherShapes_data();
    void answersOfOtherShapes();
    void failureKeepsTheOldFile_data();
    void failureKeepsTheOldFile();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void cancelLeavesNothing();
    void handlersThatWait_data();
    void handlersThatWait();
};

void TestHttpDownload::downloads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QByteArray big(3 * 1024 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QTest::newRow("archive") << "plain" << 200 << big;
    QTest::newRow("empty") << "plain" << 200 << QByteArray();
    // An error page is still an answer: the caller looks at the status.
    QTest::newRow("not found") << "plain" << 404 << QByteArray("<html>no such update</html>");
    // Also the statuses that Qt reports by codes other than those of content
    // or server errors.
    QTest::newRow("bad request") << "plain" << 400 << QByteArray("<html>bad request</html>");
    QTest::newRow("proxy authentication required") << "plain" << 407 << QByteArray("<html>who are you</html>");
    QTest::newRow("a teapot") << "plain" << 418 << QByteArray("<html>short and stout</html>");
    QTest::newRow("chunked") << "chunked" << 200 << big;
    QTest::newRow("no length, ends with the connection") << "nolength" << 200 << big;
    // The file is what the server sent, never decoded into something larger.
    QTest::newRow("gzip body kept as sent") << "gzip" << 200 << TestHttpServer::gzip(big);
    // Nothing past the announced length is taken.
    QTest::newRow("longer than announced") << "longer" << 200 << big;
    QTest::newRow("exactly the ceiling") << "plain" << 200 << QByteArray(MaxBytes, 'c');
}

void TestHttpDownload::downloads()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Route route;
    route.status = status;
    route.body = body;
    route.chunked = kind == "chunked";
    if (kind == "nolength")
        route.announced = -2;
    if (kind == "longer")
        route.announced = body.size() / 2;
    if (kind == "gzip")
        route.headers = "Content-Encoding: gzip\r\n";
    server.setRoute(QStringLiteral("/KAVO.tar.bz2"), route);
    TestSupport::TempDir dir;
    const QString target = dir.path() + QStringLiteral("/update.tar.bz2");

    HTTPDownload d;
    Outcome o;
    record(d, o);
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/KAVO.tar.bz2"));
    d.Get(url, target, Generous, MaxBytes);
    QVERIFY(d.isRunning());
    QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
    QCOMPARE(o.errors, QList<int>());
    QCOMPARE(o.status, status);
    QCOMPARE(QFileInfo(o.file).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
    const QByteArray taken = kind == "longer" ? body.left(route.announced) : body;
    QCOMPARE(readFile(target), taken);
    QVERIFY(!d.isRunning());
    if (!body.isEmpty()) {
        QVERIFY(!o.progress.isEmpty());
        QCOMPARE(o.progress.last().first, qint64(taken.size()));
        QCOMPARE(o.progress.last().second, qint64(taken.size()));
    }
    // Only the finished file is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("update.tar.bz2")});
}

// Answers whose end the download itself tells from the header: a redirect
// that is followed, chunks beside a length that is not read, a status that
// has no body whatever the length says.
void TestHttpDownload::answersOfOtherShapes_data()
{
    QTest::addColumn<QByteArray>("answer"); // all the server sends, then it closes
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    const QByteArray body("the package");
    QTest::newRow("a redirect to a path of the same server")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: ../y\r\nContent-Length: 3\r\n\r\nold") << body << 200;
    QTest::newRow("chunks beside a length")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\n\r\n"
                      "4\r\nthe \r\n7\r\npackage\r\n0\r\n\r\n")
        << body << 200;
    QTest::newRow("no body for 204") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n")
                                     << QByteArray() << 204;
}

void TestHttpDownload::answersOfOtherShapes()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Route r;
    r.bare = true;
    r.body = answer;
    server.setRoute(QStringLiteral("/x/x"), r);
    server.setRoute(QStringLiteral("/y"), file);
    TestSupport::TempDir dir;
    const QString target = dir.path() + QStringLiteral("/update.tar.bz2");
    HTTPDownload d;
    Outcome o;
    record(d, o);
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/x/x"));
    d.Get(url, target, Generous, MaxBytes);
    QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
    QCOMPARE(o.message, QString());
    QCOMPARE(o.status, status);
    QCOMPARE(readFile(target), file);
}

void TestHttpDownload::failureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("nothing listens") << "closed" << int(SocketError::ConnectionRefused);
    // A redirect is no answer: where it leads fails as the first address would.
    QTest::newRow("redirect to where nothing listens") << "redirectclosed" << int(SocketError::ConnectionRefused);
    QTest::newRow("certificate not trusted") << "tls" << int(SocketError::TLSFailure);
    QTest::newRow("folder missing") << "nofolder" << int(SocketError::Other);
    // The server announces the whole file and closes halfway.
    QTest::newRow("cut short") << "cut" << int(SocketError::PeerClosed);
    // Cut after whole chunks: only the missing last (empty) chunk tells.
    QTest::newRow("chunked answer cut short") << "chunkedcut" << int(SocketError::PeerClosed);
    QTest::newRow("gzip body cut short") << "gzipcut" << int(SocketError::PeerClosed);
    // Past the ceiling: announced up front, or sent without an end.
    QTest::newRow("announced larger than the ceiling") << "announcedlarge" << int(SocketError::Other);
    QTest::newRow("endless answer") << "endless" << int(SocketError::Other);
    QTest::newRow("endless chunked answer") << "endlesschunked" << int(SocketError::Other);
}

void TestHttpDownload::failureKeepsTheOldFile()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    TestSupport::TempDir dir;
    QString target = dir.path() + QStringLiteral("/update.tar.bz2");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old package");
    }
    QUrl url;
    NgircdFixture::Options tlsOptions;
    tlsOptions.tls = true;
    NgircdFixture tlsPeer(tlsOptions);
    TestHttpServer cutter;
    if (kind == "closed" || kind == "redirectclosed") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
        if (kind == "redirectclosed") {
            QVERIFY(cutter.start());
            TestHttpServer::Route r;
            r.status = 302;
            r.headers = "Location: " + url.toEncoded() + "\r\n";
            cutter.setRoute(QStringLiteral("/x"), r);
            url = cutter.baseUrl();
            url.setPath(QStringLiteral("/x"));
        }
    } else if (kind == "tls") {
        // A real TLS server whose certificate comes from a CA nobody trusts here.
        QVERIFY2(tlsPeer.start(), qPrintable(tlsPeer.output()));
        url = QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(tlsPeer.tlsPort()));
    } else if (kind != "nofolder") {
        QVERIFY(cutter.start());
        TestHttpServer::Route r;
        r.body = QByteArray(512 * 1024, 'q');
        if (kind == "cut" || kind == "chunkedcut")
            r.cutAfter = r.body.size() / 2;
        r.chunked = kind == "chunkedcut" || kind == "endlesschunked";
        if (kind == "gzipcut") {
            r.body = TestHttpServer::gzip(QByteArray(4 * 1024 * 1024, 'q') + QByteArray(4096, 'r'));
            r.headers = "Content-Encoding: gzip\r\n";
            r.cutAfter = r.body.size() / 2;
        }
        if (kind == "announcedlarge")
            r.announced = MaxBytes + 1;
        if (kind.startsWith("endless")) {
            r.endless = true;
            r.announced = -2;
        }
        cutter.setRoute(QStringLiteral("/x"), r);
        url = cutter.baseUrl();
        url.setPath(QStringLiteral("/x"));
    } else {
        url = QUrl(QStringLiteral("http://127.0.0.1:9/x"));
        target = dir.path() + QStringLiteral("/no such folder/update.tar.bz2");
    }
    HTTPDownload d;
    Outcome o;
    record(d, o);
    d.Get(url, target, Generous, MaxBytes);
    QCOMPARE(o.errors.size(), 0); // never from inside the call
    QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
    QCOMPARE(o.errors, QList<int>{code});
    QCOMPARE(o.status, -1);
    QCOMPARE(readFile(dir.path() + QStringLiteral("/update.tar.bz2")), QByteArray("old package"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("update.tar.bz2")});
}

// Failures whose reason Qt's own text does not give ("Operation canceled",
// or a cut connection for a redirect) say what happened.
void TestHttpDownload::failuresSayWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("redirect to http://") << "insecure" << int(SocketError::Other)
                                         << "The server sent the download to an address that is not secure.";
    QTest::newRow("redirect loop") << "loop" << int(SocketError::Other)
                                   << "The server redirected the download too many times.";
    QTest::newRow("stall after 100 bytes") << "stall" << int(SocketError::TimedOut) << "The server stopped sending.";
    // A byte a second keeps the idle limit at bay, not the minimum rate.
    QTest::newRow("trickle of a byte a second")
        << "trickle" << int(SocketError::TimedOut) << "The server stopped sending.";
    QTest::newRow("no answer at all") << "silent" << int(SocketError::TimedOut) << "The server did not answer.";
    // The idle limit holds across a redirect, and a redirect is no answer yet.
    QTest::newRow("redirect to a server that never answers")
        << "redirect silent" << int(SocketError::TimedOut) << "The server did not answer.";
    QTest::newRow("redirect to a server that closes at once")
        << "redirect closes" << int(SocketError::PeerClosed) << "The server closed the connection without answering.";
    // Qt tells nothing of an answer before its whole header has come: a
    // header cut short, one that never ends or a status line that is not HTTP
    // reads as no answer.
    QTest::newRow("stall inside the headers")
        << "header stall" << int(SocketError::TimedOut) << "The server did not answer.";
    QTest::newRow("not HTTP") << "not http" << int(SocketError::PeerClosed)
                              << "The server closed the connection without answering.";
    QTest::newRow("a header without end")
        << "endless header" << int(SocketError::TimedOut) << "The server did not answer.";
    QTest::newRow("a header cut by the server")
        << "header cut" << int(SocketError::PeerClosed) << "The server closed the connection without answering.";
    // The bytes past a chunk's size are read as the next size line, which
    // asks for more than ever comes.
    QTest::newRow("a chunk longer than it says")
        << "long chunk" << int(SocketError::PeerClosed) << "The connection closed before the whole file arrived.";
    // An answer cut short is told as one whatever its status, also where Qt
    // shows none: it keeps a 401 or 407 to itself until the whole has come.
    const QString cutOff = QStringLiteral("The connection closed before the whole file arrived.");
    QTest::newRow("401 cut short by its length") << "401 length" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("407 cut short by its length") << "407 length" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("401 closed after its header") << "401 header" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("407 closed after its header") << "407 header" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("401 chunks cut short") << "401 chunks" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("407 chunks cut short") << "407 chunks" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("401 reset") << "401 reset" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("407 reset") << "407 reset" << int(SocketError::PeerClosed) << cutOff;
    QTest::newRow("200 reset") << "200 reset" << int(SocketError::PeerClosed) << cutOff;
    // The first connection closed before any answer: Qt sends the request
    // again, and the answer on the next connection is cut short. Qt's resend
    // hides which it was, the download still tells.
    for (const char* status : {"401", "407"}) {
        for (const char* how : {"length", "header", "chunks", "reset"}) {
            QTest::addRow("%s %s after a connection closed unanswered", status, how)
                << QStringLiteral("close, %1 %2").arg(QLatin1String(status), QLatin1String(how))
                << int(SocketError::PeerClosed) << cutOff;
        }
    }
    QTest::newRow("every connection closed unanswered")
        << "close, close" << int(SocketError::PeerClosed) << "The server closed the connection without answering.";
}

void TestHttpDownload::failuresSayWhy()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    // "close, <kind>": the first connection is closed, unanswered, once its
    // request has come; the next ones get <kind>.
    const bool closeFirst = kind.startsWith(QLatin1String("close, "));
    if (closeFirst)
        kind = kind.mid(7);
    TestSupport::TempDir dir;
    const QString target = dir.path() + QStringLiteral("/update.tar.bz2");
    // A redirect that loses TLS is refused only coming from an HTTPS address.
    static const TestSupport::TestPki pki;
    QVERIFY2(pki.ok, qPrintable(pki.notes));
    TCPSocket::setExtraCaCertificates(pki.ca());
    const auto trusted = qScopeGuard([] { TCPSocket::setExtraCaCertificates({}); });
    TestHttpServer server;
    QVERIFY(server.startTls(pki.serverConfig(QStringLiteral("good"))));
    QTcpServer silent; // connects, and never says a word
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/x"));
    TestHttpServer::Route r;
    r.body = QByteArray(64 * 1024, 'q');
    if (kind == "insecure" || kind == "loop") {
        QUrl to = url;
        if (kind == "insecure")
            to.setScheme(QStringLiteral("http"));
        r.status = 302;
        r.headers = "Location: " + to.toEncoded() + "\r\n";
    }
    if (kind == "stall") {
        r.cutAfter = 100;
        r.stall = true;
    }
    if (kind == "trickle") {
        r.body = QByteArray(100000, 't');
        r.chunk = 1;
        r.pauseMs = 1000;
    }
    if (kind.startsWith("redirect ")) {
        // To an address of the same server (still HTTPS), which says nothing.
        QUrl to = url;
        to.setPath(QStringLiteral("/y"));
        r.status = 302;
        r.headers = "Location: " + to.toEncoded() + "\r\n";
        TestHttpServer::Route target;
        target.bare = true;
        target.stall = kind == "redirect silent";
        server.setRoute(QStringLiteral("/y"), target);
    }
    if (kind == "header stall" || kind == "header cut") {
        r.bare = true;
        r.body = "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\nContent-Ty";
        r.stall = kind == "header stall";
    }
    if (kind == "not http") {
        r.bare = true;
        r.body = "SSH-2.0-OpenSSH_9.2\r\n";
    }
    if (kind == "endless header") {
        r.bare = true;
        r.body = "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(80 * 1024, 'a');
        r.stall = true;
    }
    if (kind.size() > 4 && kind.front().isDigit()) {
        // "<status> <how it is cut>"
        const QString how = kind.mid(4);
        r.status = kind.left(3).toInt();
        r.cutAfter = how == "header" ? 0 : 100;
        r.chunked = how == "chunks";
        r.reset = how == "reset";
    }
    if (kind == "long chunk") {
        r.bare = true;
        r.body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n";
    }
    TestHttpServer::Route unanswered;
    unanswered.bare = true;
    if (kind == "close")
        r = unanswered;
    if (closeFirst)
        server.setScript(QStringLiteral("/x"), {unanswered, r});
    else
        server.setRoute(QStringLiteral("/x"), r);
    if (kind == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort()));
    }
    HTTPDownload d;
    Outcome o;
    record(d, o);
    // A short idle limit where the row is about it, and a window for the
    // minimum rate where that is (long enough for the answer's header to come
    // on a busy machine, so that the server has answered when the rate is
    // judged); elsewhere limits that are never reached.
    if (kind == "trickle")
        d.setMinimumRate(1024, 15000);
    d.Get(url, target, code == SocketError::TimedOut && kind != "trickle" ? 3000 : Generous, MaxBytes);
    QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
    QCOMPARE(o.message, message);
    QCOMPARE(o.errors, QList<int>{code});
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestHttpDownload::cancelLeavesNothing()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.setRoute(QStringLiteral("/big"), QByteArray(8 * 1024 * 1024, 'z'));
    TestSupport::TempDir dir;
    HTTPDownload d;
    Outcome o;
    record(d, o);
    d.handlers.ReceiveProgress = [&](HTTPDownload& self, qint64 r, qint64) {
        o.progress.append({r, 0});
        self.Cancel();
    };
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/big"));
    d.Get(url, dir.path() + QStringLiteral("/big"), Generous);
    QVERIFY(QTest::qWaitFor([&] { return !o.progress.isEmpty(); }, Limit));
    QVERIFY(!d.isRunning());
    QTest::qWait(100);
    QVERIFY(!o.ended());
    QCOMPARE(o.progress.size(), 1);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A progress handler may wait as a box does (a nested loop under the waiting
// rule) or take its time; the download goes on, ends or is ended meanwhile,
// and its idle limit still holds.
void TestHttpDownload::handlersThatWait_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("waits, then the download goes on") << "wait";
    QTest::newRow("cancels while it waits") << "cancel";
    QTest::newRow("deletes the download while it waits") << "delete";
    QTest::newRow("takes 150 ms each time, then the server stalls") << "slow";
}

void TestHttpDownload::handlersThatWait()
{
    QFETCH(QString, kind);
    static const TestSupport::TestPki pki;
    QVERIFY2(pki.ok, qPrintable(pki.notes));
    TCPSocket::setExtraCaCertificates(pki.ca());
    const auto trusted = qScopeGuard([] { TCPSocket::setExtraCaCertificates({}); });
    TestHttpServer server;
    QVERIFY(server.startTls(pki.serverConfig(QStringLiteral("good"))));
    QByteArray body(8 * 1024 * 1024, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 13);
    TestHttpServer::Route r;
    r.body = body;
    // Where the download is ended while the handler waits, the server stalls
    // halfway, so that only the handler can have ended it.
    if (kind != "wait") {
        r.cutAfter = 2 * 1024 * 1024;
        r.stall = true;
    }
    server.setRoute(QStringLiteral("/x"), r);
    TestSupport::TempDir dir;
    const QString target = dir.path() + QStringLiteral("/update.tar.bz2");
    QPointer<HTTPDownload> d = new HTTPDownload;
    const auto gone = qScopeGuard([&] { delete d.data(); });
    Outcome o;
    record(*d, o);
    int waits = 0;
    d->handlers.ReceiveProgress = [&](HTTPDownload& self, qint64 received, qint64 total) {
        o.progress.append({received, total});
        if (kind == "slow") {
            QThread::msleep(150);
            return;
        }
        if (waits++ > 0)
            return;
        const Waiting::Scope waiting;
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        if (kind == "cancel")
            QTimer::singleShot(100, &self, [&self] { self.Cancel(); });
        if (kind == "delete")
            QTimer::singleShot(100, &self, [&self] { Waiting::deleteLater(&self); });
        loop.exec();
    };
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/x"));
    // The idle limit is what the slow handler's row is about.
    d->Get(url, target, kind == "slow" ? 2000 : Generous, 16 * 1024 * 1024);
    if (kind == "wait") {
        QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
        QCOMPARE(o.message, QString());
        QCOMPARE(o.status, 200);
        QCOMPARE(readFile(target), body);
    } else if (kind == "slow") {
        QVERIFY(QTest::qWaitFor([&] { return o.ended(); }, Limit));
        QCOMPARE(o.errors, QList<int>{SocketError::TimedOut});
        QCOMPARE(o.message, QStringLiteral("The server stopped sending."));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return waits > 0 && (kind == "cancel" || !d); }, Limit));
        QTest::qWait(500);
        QVERIFY(!o.ended());
        QCOMPARE(kind == "delete", d.isNull());
    }
    if (kind != "wait")
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

QTEST_MAIN(TestHttpDownload)
#include "tst_httpdownload.moc"
