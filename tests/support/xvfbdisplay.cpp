#include "support/xvfbdisplay.h"

#include "support/peerprocess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

namespace TestSupport {

namespace {
constexpr const char* kLifetime = "300"; // seconds any of these programs may live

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
    stopProcess(wm);
    stopProcess(xvfb);
}

bool XvfbDisplay::available()
{
    return !findProgram(QStringLiteral("Xvfb")).isEmpty() && !findProgram(QStringLiteral("openbox")).isEmpty() &&
           !findProgram(QStringLiteral("xdotool")).isEmpty();
}

bool XvfbDisplay::start()
{
    xvfb = std::make_unique<QProcess>();
    xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: Xvfb picks a free display and writes its number once ready.
    xvfb->start(QStringLiteral("timeout"),
                {QString::fromLatin1(kLifetime), findProgram(QStringLiteral("Xvfb")), QStringLiteral("-displayfd"),
                 QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1440x900x24"),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray out;
    QDeadlineTimer deadline(15000);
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
    if (!wm->waitForStarted(10000)) {
        problem = QStringLiteral("openbox did not start");
        return false;
    }
    // Once openbox manages the screen it has made its (hidden) check window.
    QDeadlineTimer wmUp(10000);
    while (!wmUp.hasExpired() &&
           !xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Openbox$")}, nullptr, 2000))
        QThread::msleep(50);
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
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text});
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

QString XvfbDisplay::copyAll(const QString& window, int x, int y)
{
    if (!activate(window) || !click(window, x, y) || !key(QStringLiteral("ctrl+a")) || !key(QStringLiteral("ctrl+c")))
        return QString();
    QThread::msleep(200); // the copy has reached the clipboard
    return clipboardText();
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
