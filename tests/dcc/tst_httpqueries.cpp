// The outside address for DCC offers: fetched over HTTPS with the certificate
// checked, taken only when it is an IPv4 address a peer can reach, and
// otherwise the server connection's local address or the machine's own
// network address; never a loopback address.
#include "dcc/httpqueries.h"
#include "platform/tcpsocket.h"
#include "support/httpserver.h"
#include "support/testpki.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

// Runs each case against a local page through two testing hooks: the lookup URL with its time
// limit, and the extra CA certificates that the TLS sockets accept.
class TestHTTPQueries : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs cleanup after every test function and after every data row, so clearing both
    // hooks here stops one row's URL or trusted CA from reaching the next row.
    void cleanup()
    {
        HTTPQueries::setLookupUrlForTesting({});
        TCPSocket::setExtraCaCertificates({});
    }

    // The rows show the two reply shapes that are read: the whole reply, or the text between ": "
    // and the next "<". Any result that is not an offerable IPv4 address gives an empty string.
    void addressFromReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("address");
        QTest::newRow("plain address") << QByteArray("203.0.113.7\n") << "203.0.113.7";
        QTest::newRow("after ': ', before '<'")
            << QByteArray("<html><body>Current IP Address: 203.0.113.7</body></html>") << "203.0.113.7";
        QTest::newRow("no ': '") << QByteArray("<html>203.0.113.7x</html>") << "";
        QTest::newRow("'<' right after ': '") << QByteArray("Address: <b>") << "";
        QTest::newRow("IPv6 is not used") << QByteArray("2001:db8::1") << "";
        QTest::newRow("loopback never") << QByteArray("127.0.0.1") << "";
        QTest::newRow("unspecified") << QByteArray("0.0.0.0") << "";
        // Only the four-part dotted form is taken, so the short form "203.7" gives an empty
        // result.
        QTest::newRow("short form is no address") << QByteArray("203.7") << "";
        QTest::newRow("text") << QByteArray("Address: rm -rf /<") << "";
    }
    void addressFromReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, address);
        QCOMPARE(HTTPQueries::addressFromReply(reply), address);
    }

    // A non-loopback connection address is returned as it is. An empty address is handled like a
    // loopback one.
    void fallbackIsNeverLoopback()
    {
        QCOMPARE(HTTPQueries::fallbackAddress("192.168.7.9"), QString("192.168.7.9"));
        // Behind the local proxy relay the connection's address is loopback:
        // the machine's own network address stands in.
        const QString own = HTTPQueries::fallbackAddress("127.0.0.1");
        // The machine's own address may be missing, so the check accepts an empty result and
        // otherwise requires an offerable address.
        QVERIFY(own.isEmpty() || HTTPQueries::isOfferable(own));
        QCOMPARE(HTTPQueries::fallbackAddress(""), own);
    }

    // "fallback" in the result column stands for the address passed to GetExternalIP, so those
    // rows expect the lookup's answer to be thrown away.
    void lookup_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("result");
        QTest::newRow("the page's address") << "good" << QByteArray("203.0.113.7") << false << true << "203.0.113.7";
        QTest::newRow("a reply that is no address")
            << "good" << QByteArray("<html>busy</html>") << false << true << "fallback";
        QTest::newRow("a loopback answer") << "good" << QByteArray("127.0.0.1") << false << true << "fallback";
        QTest::newRow("certificate for another host")
            << "other" << QByteArray("203.0.113.7") << false << true << "fallback";
        QTest::newRow("certificate from an unknown CA")
            << "good" << QByteArray("203.0.113.7") << false << false << "fallback";
        QTest::newRow("a page that never answers") << "good" << QByteArray("203.0.113.7") << true << true << "fallback";
    }
    void lookup()
    {
        QFETCH(QString, cert);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        QFETCH(bool, trusted);
        QFETCH(QString, result);
        // Static, so the test CA and its certificates are built once and shared by all six rows.
        static const TestSupport::TestPki pki;
        QVERIFY2(pki.ok, qPrintable(pki.notes));
        TestHttpServer page;
        page.setRoute("/", body);
        QVERIFY(page.startTls(pki.serverConfig(cert)));
        // A page that takes the connection and never says a word.
        QTcpServer mute;
        // The OS completes the TCP handshake for mute, but nothing ever answers the TLS handshake,
        // so only the 1500 ms limit ends the lookup.
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        const QUrl url = silent ? QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(mute.serverPort()))
                                : QUrl(page.baseUrl().toString() + "/");
        if (trusted)
            TCPSocket::setExtraCaCertificates(pki.ca());
        HTTPQueries::setLookupUrlForTesting(url, 1500);
        QElapsedTimer waited;
        waited.start();
        const QString address = HTTPQueries::GetExternalIP("10.1.2.3");
        QCOMPARE(address, result == "fallback" ? QString("10.1.2.3") : result);
        QVERIFY(waited.elapsed() < 10000); // bounded even when the page hangs
    }
};

QTEST_GUILESS_MAIN(TestHTTPQueries)
#include "tst_httpqueries.moc"
