#include "support/xvfbdisplay.h"

#include "support/peerprocess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

namespace TestSupport {

namespace {
// Seconds any of these programs may live: longer than any test may run
// (tests/CMakeLists.txt).
constexpr const char* kLifetime = "1900";

void stopProcess(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p.reset();
}
} // namespace

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    stopProcess(clipboardOwner);
    stopProcess(wm);
    stopProcess(xvfb);
}

bool XvfbDisplay::available()
{
    return !findProgram(QStringLiteral("Xvfb")).isEmpty() && !findProgram(QStringLiteral("openbox")).isEmpty() &&
           !findProgram(QStringLiteral("xdotool")).isEmpty();
}

bool XvfbDisplay::start(const QSize& size)
{
    xvfb = std::make_unique<QProcess>();
    xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: Xvfb picks a free display and writes its number once ready.
    // -r: no key auto-repeat. xdotool presses and releases each key on its
    // own; on a busy machine the release can come later than the repeat delay,
    // and the key would then arrive twice.
    xvfb->start(QStringLiteral("timeout"),
                {QString::fromLatin1(kLifetime), findProgram(QStringLiteral("Xvfb")), QStringLiteral("-displayfd"),
                 QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-r")});
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains('\n') && !deadline.hasExpired() && xvfb->state() != QProcess::NotRunning) {
        xvfb->waitForReadyRead(100);
        out += xvfb->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        problem = QStringLiteral("Xvfb gave no display: %1").arg(QString::fromLocal8Bit(xvfb->readAllStandardError()));
        return false;
    }
    name = QStringLiteral(":%1").arg(number);

    wm = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    wm->setProcessEnvironment(env);
    wm->setProcessChannelMode(QProcess::MergedChannels);
    wm->start(QStringLiteral("timeout"), {QString::fromLatin1(kLifetime), findProgram(QStringLiteral("openbox"))});
    if (!wm->waitForStarted(TestSupport::WaitLimitMs)) {
        problem = QStringLiteral("openbox did not start");
        return false;
    }
    // Once openbox manages the screen it says which desktop is shown (without
    // a window manager, xdotool finds no answer to that). On a busy machine
    // that can take a while; an openbox that ended on the way, or that has not
    // taken the screen after a good while, is started afresh.
    QDeadlineTimer wmUp(90000);
    QDeadlineTimer restart(30000);
    QByteArray said;
    while (!xdotool({QStringLiteral("get_desktop")}, nullptr, 5000)) {
        said += wm->readAll();
        if (wmUp.hasExpired()) {
            problem = QStringLiteral("openbox did not take the screen (%1): %2")
                          .arg(wm->state() == QProcess::NotRunning ? QStringLiteral("it ended")
                                                                   : QStringLiteral("still running"),
                               QString::fromLocal8Bit(said));
            return false;
        }
        if (wm->state() == QProcess::NotRunning || restart.hasExpired()) {
            stopProcess(wm);
            wm = std::make_unique<QProcess>();
            wm->setProcessEnvironment(env);
            wm->setProcessChannelMode(QProcess::MergedChannels);
            wm->start(QStringLiteral("timeout"),
                      {QString::fromLatin1(kLifetime), findProgram(QStringLiteral("openbox"))});
            restart.setRemainingTime(30000);
        }
        QThread::msleep(100);
    }
    return true;
}

bool XvfbDisplay::xdotool(const QStringList& args, QString* output, int ms)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("timeout"),
            QStringList{QString::number(qMax(1, ms / 1000)), findProgram(QStringLiteral("xdotool"))} + args);
    if (!p.waitForFinished(ms + 2000)) {
        p.kill();
        p.waitForFinished(1000);
        problem = QStringLiteral("xdotool %1: no answer").arg(args.join(QLatin1Char(' ')));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        problem = QStringLiteral("xdotool %1: %2")
                      .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

bool XvfbDisplay::type(const QString& text)
{
    // A long text takes a while to type on a busy machine: the bound grows with it.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text}, nullptr,
                   15000 + int(text.size()) * 50);
}

bool XvfbDisplay::key(const QString& name)
{
    return xdotool({QStringLiteral("key"), name});
}

bool XvfbDisplay::activate(const QString& window)
{
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
}

QString XvfbDisplay::activeWindow()
{
    QString id;
    xdotool({QStringLiteral("getactivewindow")}, &id);
    return id;
}

bool XvfbDisplay::click(const QString& window, int x, int y)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                    QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

QStringList XvfbDisplay::visibleWindows(const QString& titlePattern)
{
    QString ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern},
                 &ids, 3000) ||
        ids.isEmpty())
        return {};
    return ids.split(QLatin1Char('\n'));
}

bool XvfbDisplay::answerWithReturn(const QString& window, const QString& titlePattern, int ms)
{
    // The event loop runs meanwhile: the test may read a client's log, or
    // serve it, as it waits.
    const auto gone = [&] { return !visibleWindows(titlePattern).contains(window); };
    return QTest::qWaitFor(
        [&] {
            if (gone())
                return true;
            activate(window);
            key(QStringLiteral("Return"));
            return QTest::qWaitFor(gone, 3000);
        },
        ms);
}

QString XvfbDisplay::waitForWindow(const QString& titlePattern, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (const QStringList ids = visibleWindows(titlePattern); !ids.isEmpty())
            return ids.last();
        QThread::msleep(100);
    }
    return QString();
}

QString XvfbDisplay::clipboardText(int ms)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("timeout"), {QString::number(qMax(1, ms / 1000)), QStringLiteral(KAVO_CLIPBOARD_TEXT)});
    if (!p.waitForFinished(ms + 2000)) {
        p.kill();
        p.waitForFinished(1000);
        problem = QStringLiteral("the clipboard gave no answer");
        return QString();
    }
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (text.isEmpty())
        problem = QStringLiteral("the clipboard holds no text: %1")
                      .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return text;
}

bool XvfbDisplay::setClipboardText(const QString& text)
{
    stopProcess(clipboardOwner);
    clipboardOwner = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    clipboardOwner->setProcessEnvironment(env);
    clipboardOwner->start(QStringLiteral("timeout"), {QString::fromLatin1(kLifetime),
                                                      QStringLiteral(KAVO_CLIPBOARD_TEXT), QStringLiteral("--set")});
    if (!clipboardOwner->waitForStarted(TestSupport::WaitLimitMs)) {
        problem = QStringLiteral("the clipboard program did not start");
        return false;
    }
    clipboardOwner->write(text.toUtf8());
    clipboardOwner->closeWriteChannel();
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("ready\n") && !deadline.hasExpired() && clipboardOwner->state() != QProcess::NotRunning) {
        clipboardOwner->waitForReadyRead(100);
        out += clipboardOwner->readAllStandardOutput();
    }
    if (!out.contains("ready\n")) {
        problem = QStringLiteral("the clipboard was not taken: %1")
                      .arg(QString::fromLocal8Bit(clipboardOwner->readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QString XvfbDisplay::copyAll(const QString& window, int x, int y, int ms)
{
    // A marker goes on the clipboard first, so that what an earlier copy left
    // there is never taken for this copy: the copy has arrived once the
    // clipboard holds something else.
    const QString marker = QStringLiteral("kavo test marker %1").arg(QRandomGenerator::global()->generate64());
    if (!setClipboardText(marker))
        return QString();

    QString text;
    if (activate(window) && click(window, x, y) && key(QStringLiteral("ctrl+a")) && key(QStringLiteral("ctrl+c"))) {
        // The marker comes back at once until the copy has arrived; the copy
        // itself may take what is left of the limit to come across.
        QDeadlineTimer copied(ms);
        for (;;) {
            text = clipboardText(int(qMax<qint64>(1000, copied.remainingTime())));
            if ((!text.isEmpty() && text != marker) || copied.hasExpired())
                break;
            QThread::msleep(50);
        }
        if (text == marker) {
            problem = QStringLiteral("the copy did not reach the clipboard");
            text.clear();
        }
    }
    stopProcess(clipboardOwner);
    return text;
}

void XvfbDisplay::saveScreenIfAsked()
{
    const QString shot = qEnvironmentVariable("KAVO_TEST_SCREENSHOT");
    if (shot.isEmpty())
        return;
    QThread::msleep(500); // what was drawn last has reached the screen
    QProcess::execute(QStringLiteral("xwd"),
                      {QStringLiteral("-root"), QStringLiteral("-display"), display(), QStringLiteral("-out"), shot});
}

} // namespace TestSupport
