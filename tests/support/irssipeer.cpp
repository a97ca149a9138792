#include "support/irssipeer.h"

#include "support/freeport.h"
#include "support/peerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {
// Longer than any test may run (tests/CMakeLists.txt).
constexpr int IrssiLifeSeconds = 1900;
constexpr int CommandLimitMs = TestSupport::WaitLimitMs;
int instances = 0;
} // namespace

IrssiPeer::IrssiPeer(QString nick) : who(std::move(nick))
{
    socketName = QStringLiteral("kavo-irssi-%1-%2").arg(QCoreApplication::applicationPid()).arg(++instances);
}

IrssiPeer::~IrssiPeer()
{
    stop();
}

bool IrssiPeer::available()
{
    return !TestSupport::findProgram(QStringLiteral("irssi")).isEmpty() &&
           !TestSupport::findProgram(QStringLiteral("tmux")).isEmpty();
}

QString IrssiPeer::downloadFolder() const
{
    return home.filePath(QStringLiteral("downloads"));
}

QString IrssiPeer::logFolder() const
{
    return home.filePath(QStringLiteral("logs"));
}

QByteArray IrssiPeer::log(const QString& target) const
{
    // irssi picks the folder (the network's tag) and may lower the name's case.
    const QString name = target + QStringLiteral(".log");
    QDirIterator it(logFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().compare(name, Qt::CaseInsensitive) == 0) {
            QFile f(it.filePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    }
    return {};
}

bool IrssiPeer::waitForLog(const QString& target, const QByteArray& bytes, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return log(target).contains(bytes); }, timeoutMs);
}

bool IrssiPeer::tmux(const QStringList& args, QByteArray* out) const
{
    QProcess p;
    p.start(TestSupport::findProgram(QStringLiteral("tmux")), QStringList{QStringLiteral("-L"), socketName} + args);
    if (!p.waitForFinished(CommandLimitMs)) {
        p.kill();
        p.waitForFinished(CommandLimitMs);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool IrssiPeer::start(quint16 ircPort)
{
    stop();
    home.makeFolder(QStringLiteral("downloads"));
    // A run of DCC ports that nothing listens on now.
    const QList<quint16> ports = TestSupport::freeLoopbackPorts(1);
    const quint16 base = ports.value(0);
    const QStringList settings{
        QStringLiteral("/set settings_autosave OFF"),
        // Lines typed in quick succession are what a test sends, not a paste
        // for irssi to hold back and ask about.
        QStringLiteral("/set paste_detect_time 0"),
        QStringLiteral("/set dcc_autoget ON"),
        QStringLiteral("/set dcc_autoget_max_size 0"),
        QStringLiteral("/set dcc_download_path ") + downloadFolder(),
        QStringLiteral("/set dcc_autochat_masks *!*@127.0.0.1"),
        QStringLiteral("/set dcc_own_ip 127.0.0.1"),
        QStringLiteral("/set dcc_port %1-%2").arg(base).arg(base + 20),
        QStringLiteral("/set dcc_timeout 60"),
        // Our passive offers carry port 0, which irssi otherwise only asks about.
        QStringLiteral("/set dcc_autoaccept_lowports ON"),
        // Every window logged, so a test can read what irssi received.
        QStringLiteral("/set autolog ON"),
        // "$$" is a "$" that irssi does not expand while it runs this file.
        QStringLiteral("/set autolog_path ") + logFolder() + QStringLiteral("/$$tag/$$0.log"),
    };
    home.writeFile(QStringLiteral("startup"), settings.join(u'\n').toUtf8() + '\n');
    const QString timeoutTool = TestSupport::findProgram(QStringLiteral("timeout"));
    // irssi shows and logs text in the locale's character set: without a
    // UTF-8 locale (a minimal system sets none) it writes "caf?" for "café".
    const QString command = QStringLiteral("%1 LC_ALL=C.UTF-8 %2 %3 irssi --home=%4 -n %5 -c 127.0.0.1 -p %6")
                                .arg(TestSupport::findProgram(QStringLiteral("env")), timeoutTool,
                                     QString::number(IrssiLifeSeconds), home.path(), who)
                                .arg(ircPort);
    if (!tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("peer"),
               QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("50"), command})) {
        notes += QStringLiteral("tmux did not start irssi\n");
        return false;
    }
    QByteArray pid;
    if (tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pid}")}, &pid))
        serverPid = pid.trimmed().toLongLong();
    if (!waitForScreen(QStringLiteral("End of MOTD"), TestSupport::WaitLimitMs) &&
        !waitForScreen(QStringLiteral("MOTD"), 1000)) {
        notes += QStringLiteral("irssi did not reach the end of the MOTD\n");
        return false;
    }
    return true;
}

void IrssiPeer::stop()
{
    if (serverPid > 0) {
        ::kill(pid_t(serverPid), SIGTERM);
        if (!QTest::qWaitFor([&] { return ::kill(pid_t(serverPid), 0) != 0; }, 5000))
            ::kill(pid_t(serverPid), SIGKILL);
        serverPid = 0;
    }
}

void IrssiPeer::type(const QString& line)
{
    tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("peer"), QStringLiteral("-l"), line});
    tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("peer"), QStringLiteral("Enter")});
}

QString IrssiPeer::screen() const
{
    QByteArray out;
    tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-J"), QStringLiteral("-S"),
          QStringLiteral("-200"), QStringLiteral("-t"), QStringLiteral("peer")},
         &out);
    return QString::fromUtf8(out);
}

bool IrssiPeer::waitForScreen(const QString& text, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return screen().contains(text); }, timeoutMs);
}

QString IrssiPeer::output() const
{
    return notes + QStringLiteral("--- irssi's screen:\n") + screen();
}
