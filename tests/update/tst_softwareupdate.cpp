/*
 * Tests the update check. The first part covers the helpers that read a tag's value and parse
 * version numbers. The rest runs GetUpdateInfo against local HTTPS servers, covering the results
 * it stores, certificate checks, timeouts, size and transfer limits, redirects, the checking
 * window and the framework digest. initTestCase builds a test PKI, starts the shared TLS server
 * with the "good" certificate, trusts the PKI's CA through TCPSocket, and points SoftwareUpdate at
 * that server with a long timeout. Most tests that change the server, the CA list or the timeout
 * put them back before comparing. That way a failed comparison doesn't leave later tests pointed
 * elsewhere. Results live in SoftwareUpdate's static members and in Preferences::secsAtLastCheck.
 * So tests clear the results and set the timestamp to a marker value, and whether the marker
 * survives shows whether the check counted as done.
 */
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/tcpsocket.h"
#include "settings/preferences.h"
#include "support/fakeclock.h"
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "update/checkingwin.h"
#include "update/softwareupdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

namespace {
// The overall limit of a fetch whose test is not about it: one that a busy
// machine's slow handshake cannot reach.
constexpr int GenerousFetchMs = 60000;
} // namespace

class TestSoftwareUpdate : public QObject
{
    Q_OBJECT

    TestSupport::TestPki* pki = nullptr;
    // Shared by every check test; each test swaps its docPath route to serve the document it
    // needs.
    TestHttpServer http; // HTTPS, as the check only fetches that
    const QString docPath = QStringLiteral("/dedidez/currentversion.txt");

    // Clears the up-to-date flags, the notes and both update addresses, so a test reads only what
    // its own check wrote to them.
    void resetResults()
    {
        SoftwareUpdate::isUpToDate = false;
        SoftwareUpdate::isFrameworkUpToDate = false;
        SoftwareUpdate::blurbText.clear();
        SoftwareUpdate::update.clear();
        SoftwareUpdate::fullUpdate.clear();
    }

private slots:
    void initTestCase()
    {
        pki = new TestSupport::TestPki;
        QVERIFY2(pki->ok, qPrintable(pki->notes));
        // Served with the "good" certificate, which the rows of httpsChecksTheCertificate treat as
        // the one matching the right host.
        QVERIFY(http.startTls(pki->serverConfig(QStringLiteral("good"))));
        // Without this CA added, the client would refuse the test server's chain.
        TCPSocket::setExtraCaCertificates(pki->ca());
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        // Keeps slow TLS handshakes on a busy machine from failing tests that are not about
        // timeouts.
        SoftwareUpdate::setFetchTimeoutForTesting(GenerousFetchMs);
    }

    void cleanupTestCase()
    {
        // Clears the extra CAs so nothing trusts the test PKI after the run.
        TCPSocket::setExtraCaCertificates({});
        delete pki;
    }

    void tagValues_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("value");
        // A value runs from just after the tag up to the next '<', or to the end of the document
        // when there is none.
        QTest::newRow("closing tag") << "<version>60300</version>"
                                     << "<version>"
                                     << "60300";
        QTest::newRow("to end") << "x<update>http://a/b.tbz"
                                << "<update>"
                                << "http://a/b.tbz";
        // Only the first occurrence of a tag counts.
        QTest::newRow("first occurrence") << "<version>1<version>2"
                                          << "<version>"
                                          << "1";
        // A tag that isn't there gives an empty value.
        QTest::newRow("missing") << "<version>1"
                                 << "<blurbText>"
                                 << "";
        QTest::newRow("note ends at <") << "<blurbText>a < b"
                                        << "<blurbText>"
                                        << "a ";
        // These two rows show that each tag finds its own value whichever comes first; "<update>"
        // with its '<' is not found inside "<fullupdate>".
        QTest::newRow("fullupdate before update") << "<fullupdate>F<update>U"
                                                  << "<update>"
                                                  << "U";
        QTest::newRow("update before fullupdate") << "<update>U<fullupdate>F"
                                                  << "<fullupdate>"
                                                  << "F";
    }
    void tagValues()
    {
        QFETCH(QString, doc);
        QFETCH(QString, tag);
        QFETCH(QString, value);
        QCOMPARE(SoftwareUpdate::tagValue(doc, tag), value);
    }

    void versionNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        // Only the leading digits count: a fraction or trailing text is dropped, no digits give 0,
        // and leading blanks are skipped.
        QTest::newRow("plain") << "60200" << qint64(60200);
        QTest::newRow("fraction truncated") << "60300.9" << qint64(60300);
        QTest::newRow("trailing text") << "60201abc" << qint64(60201);
        QTest::newRow("none") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("blank first") << "  70000\n" << qint64(70000);
    }
    void versionNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(SoftwareUpdate::versionNumberOf(text), number);
    }

    // The program's own version numbers 0, 6, 2 and 0 give 60200, the value the check rows compare
    // the served version against.
    void localVersion() { QCOMPARE(SoftwareUpdate::localVersionNumber(0, 6, 2, 0), qint64(60200)); }

    // One check against the local server: what it returns and what it leaves.
    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("upToDate");
        // fetched is what GetUpdateInfo returns. upToDate holds when the served version is not
        // above 60200, so 60200 and 50000 are current, while 60201 and 60300.9 (read as 60300) are
        // newer.
        QTest::newRow("same version") << 200 << QByteArray("<version>60200</version>") << true << true;
        QTest::newRow("older") << 200 << QByteArray("<version>50000</version>") << true << true;
        QTest::newRow("newer") << 200
                               << QByteArray("<version>60201</version><blurbText>Notes</blurbText>"
                                             "<update>https://u/s.tbz</update><fullupdate>https://u/f.tbz<")
                               << true << false;
        QTest::newRow("newer with fraction") << 200 << QByteArray("<version>60300.9<") << true << false;
        // An error status fails even with a valid tag, and so do a document without a version tag
        // and an empty body.
        QTest::newRow("error page") << 500 << QByteArray("<version>99999</version>") << false << false;
        QTest::newRow("missing tag") << 200 << QByteArray("<html>hello</html>") << false << false;
        QTest::newRow("empty document") << 200 << QByteArray() << false << false;
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, doc);
        QFETCH(bool, fetched);
        QFETCH(bool, upToDate);
        resetResults();
        // The fake clock makes a successful check store 1'800'000'000 as its time.
        FakeClock clock(0, 1'800'000'000.0);
        // The marker is -1'200'000'000, a time no check could store, so it shows whether the check
        // wrote the timestamp.
        Preferences::secsAtLastCheck = 1'800'000'000.0 - 3'000'000'000.0;
        http.setRoute(docPath, doc, status);

        QCOMPARE(SoftwareUpdate::GetUpdateInfo(), fetched);
        if (!fetched) {
            // A failed check leaves the results and the set-back time alone.
            QCOMPARE(Preferences::secsAtLastCheck, 1'800'000'000.0 - 3'000'000'000.0);
            QVERIFY(!SoftwareUpdate::isUpToDate);
            QVERIFY(SoftwareUpdate::update.isEmpty());
            return;
        }
        // Success stores the clock's time.
        QCOMPARE(Preferences::secsAtLastCheck, 1'800'000'000.0);
        QCOMPARE(SoftwareUpdate::isUpToDate, upToDate);
        if (upToDate) {
            // An up-to-date answer also marks the framework current and carries no notes.
            QVERIFY(SoftwareUpdate::isFrameworkUpToDate);
            QVERIFY(SoftwareUpdate::blurbText.isEmpty());
        }
    }

    void newerVersionKeepsNotesAndAddresses()
    {
        resetResults();
        // The tags come in an unusual order, fullupdate first, to show that each value is taken by
        // its tag, not by its place.
        http.setRoute(docPath, "<fullupdate>https://u/f.tbz</fullupdate><version>60201</version>"
                               "<blurbText>Fixes</blurbText><update>https://u/s.tbz</update>"
                               "<updateSHA256>abc</updateSHA256>");
        QVERIFY(SoftwareUpdate::GetUpdateInfo());
        QVERIFY(!SoftwareUpdate::isUpToDate);
        QCOMPARE(SoftwareUpdate::blurbText, QStringLiteral("Fixes"));
        QCOMPARE(SoftwareUpdate::update, QStringLiteral("https://u/s.tbz"));
        QCOMPARE(SoftwareUpdate::fullUpdate, QStringLiteral("https://u/f.tbz"));
        QCOMPARE(SoftwareUpdate::updateSHA256, QStringLiteral("abc"));
    }

    void unreachableServer()
    {
        resetResults();
        QTcpServer probe;
        // Listening on port 0 gets a free port; closing the server right away leaves a port on
        // which nothing answers.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        SoftwareUpdate::setUpdateServerForTesting(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closedPort)));
        Preferences::secsAtLastCheck = 5;
        QVERIFY(!SoftwareUpdate::GetUpdateInfo());
        // A failed connection leaves the timestamp as it was.
        QCOMPARE(Preferences::secsAtLastCheck, 5.0);
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
    }

    // The built-in server is reached over HTTPS at the document's path.
    void builtInServerIsHttps()
    {
        // An empty server URL selects the built-in one; the URL is read and the test server
        // restored before any comparison can return early.
        SoftwareUpdate::setUpdateServerForTesting(QUrl());
        const QUrl url = SoftwareUpdate::versionDocumentUrl();
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), QStringLiteral("/dedidez/currentversion.txt"));
    }

    // Over HTTPS the server's certificate is checked: a chain the client does
    // not trust, or a certificate for another host, is a failed check.
    void httpsChecksTheCertificate_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("fetched");
        // Only a trusted chain with a certificate for the right host gives a fetched check.
        QTest::newRow("trusted, right host") << "good" << true << true;
        QTest::newRow("unknown CA") << "good" << false << false;
        QTest::newRow("certificate of another host") << "other" << true << false;
    }
    void httpsChecksTheCertificate()
    {
        QFETCH(QString, cert);
        QFETCH(bool, trustCa);
        QFETCH(bool, fetched);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS support in this Qt");
        TestHttpServer server;
        server.setRoute(docPath, "<version>60200</version>");
        QVERIFY(server.startTls(pki->serverConfig(cert)));
        SoftwareUpdate::setUpdateServerForTesting(server.baseUrl());
        // An empty list removes the test CA, so the "unknown CA" row sees a chain nobody trusts.
        TCPSocket::setExtraCaCertificates(trustCa ? pki->ca() : QList<QSslCertificate>());
        resetResults();
        Preferences::secsAtLastCheck = 7;

        const bool result = SoftwareUpdate::GetUpdateInfo();
        // Restored before comparing, so a failure can't leave later tests untrusting.
        TCPSocket::setExtraCaCertificates(pki->ca());
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        QCOMPARE(result, fetched);
        QCOMPARE(SoftwareUpdate::isUpToDate, fetched);
        // The timestamp changes exactly when the check succeeded.
        QCOMPARE(Preferences::secsAtLastCheck != 7, fetched);
    }

    // A server that takes the connection and then never answers does not hold
    // the check forever.
    void silentServerEndsTheCheck()
    {
        // The server listens but never reads or writes, so the handshake never completes.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        SoftwareUpdate::setUpdateServerForTesting(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(mute.serverPort())));
        // A 300 ms limit must end the check with a failure instead of waiting on the server.
        SoftwareUpdate::setFetchTimeoutForTesting(300);
        resetResults();
        Preferences::secsAtLastCheck = 7;
        const bool result = SoftwareUpdate::GetUpdateInfo();
        SoftwareUpdate::setFetchTimeoutForTesting(GenerousFetchMs);
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        QVERIFY(!result);
        QCOMPARE(Preferences::secsAtLastCheck, 7.0);
    }

    // What the check takes from a broken or hostile server: at most 64 KB,
    // only over HTTPS, only whole. Anything else is a failed check.
    void fetchRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("fetched");
        // 64 * 1024 bytes exactly is accepted; one byte more already fails.
        QTest::newRow("64 KB document") << "plain" << qsizetype(64 * 1024) << true;
        QTest::newRow("a byte over 64 KB") << "plain" << qsizetype(64 * 1024 + 1) << false;
        QTest::newRow("1 MB document") << "plain" << qsizetype(1024 * 1024) << false;
        // For nolength and endless the route's announced value is set to -2, and endless keeps
        // sending.
        QTest::newRow("1 MB, no length") << "nolength" << qsizetype(1024 * 1024) << false;
        QTest::newRow("endless") << "endless" << qsizetype(100) << false;
        // A chunked body that arrives whole is accepted, but one cut halfway fails, as does a
        // plain cut body.
        QTest::newRow("chunked, whole") << "chunked" << qsizetype(40000) << true;
        QTest::newRow("chunked, cut short") << "chunkedcut" << qsizetype(40000) << false;
        QTest::newRow("cut short") << "cut" << qsizetype(40000) << false;
        // A plain HTTP address, or a redirect to one, fails without a request reaching that
        // server; a redirect to HTTPS is followed.
        QTest::newRow("plain HTTP address") << "http" << qsizetype(100) << false;
        QTest::newRow("redirect to plain HTTP") << "tohttp" << qsizetype(100) << false;
        QTest::newRow("redirect to HTTPS") << "tohttps" << qsizetype(100) << true;
    }
    void fetchRules()
    {
        QFETCH(QString, kind);
        QFETCH(qsizetype, size);
        QFETCH(bool, fetched);
        QByteArray doc = "<version>60200</version><blurbText>";
        // The body is padded with 'n' to exactly size bytes, the version tag first. For size 100
        // the prefix is 35 bytes, so 65 'n' follow.
        doc += QByteArray(size - doc.size(), 'n');
        TestHttpServer plain;
        // A server without TLS, used as the plain HTTP target and to count requests that must
        // never arrive.
        QVERIFY(plain.start());
        plain.setRoute(docPath, doc);
        TestHttpServer::Route r;
        r.body = doc;
        r.chunked = kind.startsWith(QLatin1String("chunked"));
        if (kind == QLatin1String("chunkedcut") || kind == QLatin1String("cut"))
            r.cutAfter = doc.size() / 2;
        if (kind == QLatin1String("nolength") || kind == QLatin1String("endless"))
            r.announced = -2;
        r.endless = kind == QLatin1String("endless");
        if (kind.startsWith(QLatin1String("to"))) {
            r.status = 302;
            // The redirect leads either to the plain server or back to the HTTPS one.
            const QUrl to = kind == QLatin1String("tohttp") ? plain.baseUrl() : http.baseUrl();
            r.headers = "Location: " + to.toString().toLatin1() + "/elsewhere\r\n";
            // Both servers serve /elsewhere, so only the scheme of the redirect decides the
            // outcome.
            plain.setRoute(QStringLiteral("/elsewhere"), doc);
            http.setRoute(QStringLiteral("/elsewhere"), doc);
        }
        http.setRoute(docPath, r);
        // Only the "http" row points the check straight at the plain server.
        if (kind == QLatin1String("http"))
            SoftwareUpdate::setUpdateServerForTesting(plain.baseUrl());
        resetResults();
        Preferences::secsAtLastCheck = 7;
        const bool result = SoftwareUpdate::GetUpdateInfo();
        // Restored before the comparisons, so a failing row doesn't leave the next one on the
        // plain server.
        SoftwareUpdate::setUpdateServerForTesting(http.baseUrl());
        QCOMPARE(result, fetched);
        QCOMPARE(SoftwareUpdate::isUpToDate, fetched);
        QCOMPARE(Preferences::secsAtLastCheck != 7, fetched);
        // Nothing was asked of a plain HTTP server.
        QCOMPARE(plain.requestCount(docPath) + plain.requestCount(QStringLiteral("/elsewhere")), 0);
    }

    // The window shown while a check runs: one at a time, busy bar, no close
    // button; closing it twice leaves nothing open.
    void checkingWindow()
    {
        QVERIFY(!CheckingWIN::exists());
        // A second instance() call returns the same window.
        CheckingWIN* w = CheckingWIN::instance();
        QCOMPARE(CheckingWIN::instance(), w);
        QVERIFY(w->isVisible());
        QVERIFY(w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("Software Update"));
        QCOMPARE(w->contentSize(), QSize(300, 100));
        QVERIFY(!w->isResizable());
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(w->StaticText1()->text(), QStringLiteral("Checking for updates\u2026"));
        QCOMPARE(w->StaticText1()->geometry(), QRect(20, 14, 260, 36));
        QCOMPARE(w->ProgressBar1()->geometry(), QRect(20, 62, 260, 20));
        // The busy bar is shown through a maximum of 0.
        QCOMPARE(w->ProgressBar1()->Maximum(), 0);

        CheckingWIN::closeIfOpen();
        // The second close finds nothing open and does nothing.
        CheckingWIN::closeIfOpen();
        // Running pending deferred deletions first lets exists() report the window's deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!CheckingWIN::exists());
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!top->isVisible());
    }

    // The digest covers each file of the Frameworks folder in name order; a
    // folder with only sub-folders gives an empty digest.
    void frameworkDigest()
    {
        TestSupport::TempDir dir;
        // An empty folder, and one holding only a sub-folder, both give an empty digest.
        QCOMPARE(SoftwareUpdate::frameworkDigest(dir.path()), QString());
        dir.makeFolder(QStringLiteral("sub"));
        QCOMPARE(SoftwareUpdate::frameworkDigest(dir.path()), QString());
        // b.so is written first, yet a.so comes first in the digest, because files are taken in
        // name order.
        dir.writeFile(QStringLiteral("b.so"), "bbb");
        dir.writeFile(QStringLiteral("a.so"), "aaa");
        const QString md5a = QString::fromLatin1(QCryptographicHash::hash("aaa", QCryptographicHash::Md5).toHex());
        const QString md5b = QString::fromLatin1(QCryptographicHash::hash("bbb", QCryptographicHash::Md5).toHex());
        // The digest is the lower-case hex MD5 of each file's contents, joined in order.
        QCOMPARE(SoftwareUpdate::frameworkDigest(dir.path()), md5a + md5b);
    }

    void frameworkUpToDateComparesDigest()
    {
        TestSupport::TempDir bundle;
        // Builds Contents/Frameworks inside the temporary package, holding one library file.
        const QString fw = bundle.makeFolder(QStringLiteral("Contents"));
        QDir(fw).mkpath(QStringLiteral("Frameworks"));
        const QString lib = fw + QStringLiteral("/Frameworks");
        QFile f(lib + QStringLiteral("/libkavoplatform.so"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("runtime");
        f.close();
        Files::setBundleFolderOverride(bundle.path());
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("runtime", QCryptographicHash::Md5).toHex()).toUpper();
        // Version 70000 is newer than the running program, yet the check still succeeds and
        // reports on the framework digest.
        http.setRoute(docPath, "<version>70000<frameworkMD5>" + digest.toLatin1() + "<");
        QVERIFY(SoftwareUpdate::GetUpdateInfo());
        QVERIFY(SoftwareUpdate::isFrameworkUpToDate);
        // A digest that differs marks the framework out of date.
        http.setRoute(docPath, "<version>70000<frameworkMD5>0123<");
        QVERIFY(SoftwareUpdate::GetUpdateInfo());
        QVERIFY(!SoftwareUpdate::isFrameworkUpToDate);
        Files::setBundleFolderOverride(QString());
    }
};

QTEST_MAIN(TestSoftwareUpdate)
#include "tst_softwareupdate.moc"
