// An update-sized download over HTTPS on loopback, from a server on a thread
// of its own that sends without end: the rate up to the download's ceiling,
// how often progress is told, and the peak resident memory (the file is
// streamed, never held whole).
#include "platform/httpdownload.h"
#include "platform/tcpsocket.h"
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr qint64 Size = qint64(256) << 20;

void measure(const char* what, HttpServerThread& server, const QString& path, const QString& folder)
{
    HTTPDownload d;
    qint64 reports = 0;
    QString outcome;
    bool ended = false;
    d.handlers.ReceiveProgress = [&](HTTPDownload&, qint64, qint64) { ++reports; };
    d.handlers.DownloadComplete = [&](HTTPDownload&, const QUrl&, int status, const QString&) {
        outcome = QStringLiteral("status %1").arg(status);
        ended = true;
    };
    d.handlers.Error = [&](HTTPDownload&, int code, const QString& message) {
        outcome = QStringLiteral("error %1: %2").arg(code).arg(message);
        ended = true;
    };
    QUrl url = server.baseUrl();
    url.setPath(path);
    QElapsedTimer clock;
    clock.start();
    d.Get(url, folder + path, 30000, Size);
    // The event loop runs without pauses between rounds, as the program's does.
    if (!TestSupport::spinUntil([&] { return ended; }))
        outcome = QStringLiteral("no end in 10 minutes");
    const double s = clock.elapsed() / 1000.0;
    // The download ends at its ceiling: the file goes with it.
    const qint64 size = Size;
    std::printf("%-20s %7.2f s  %7.1f MiB/s  %6lld progress reports  peak resident %lld KiB  (%s)\n", what, s,
                size / 1048576.0 / qMax(s, 0.001), (long long)reports,
                (long long)(TestSupport::memoryBytes("VmHWM") / 1024), qPrintable(outcome));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const TestSupport::TestPki pki;
    if (!pki.ok) {
        std::printf("no test certificates: %s\n", qPrintable(pki.notes));
        return 1;
    }
    TCPSocket::setExtraCaCertificates(pki.ca());
    HttpServerThread server(pki.serverConfig(QStringLiteral("good")));
    if (!server.ok()) {
        std::printf("the HTTPS server did not start\n");
        return 1;
    }
    TestHttpServer::Route route;
    route.endless = true;
    route.announced = -2;
    server.setRoute(QStringLiteral("/plain"), route);
    TestSupport::TempDir dir;
    std::printf("HTTPS download of %lld MiB over loopback\n", (long long)(Size >> 20));
    measure("plain", server, QStringLiteral("/plain"), dir.path());
    return 0;
}
