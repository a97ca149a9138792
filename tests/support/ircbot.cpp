/*
 * Drives a scripted IRC client over a plain QTcpSocket. readLines runs on readyRead: it splits the
 * incoming bytes into lines, appends them to received and log, and answers PING. Every wait polls
 * received through QTest::qWaitFor, which runs the event loop, so readLines keeps filling received
 * during the wait. Positions in received act as cursors. join notes the size before it sends, so
 * older replies are not matched, and textsFrom and the waits scan from a given index. Each send is
 * written and flushed at once and logged with ">> ".
 */
#include "support/ircbot.h"

#include <QtTest>

namespace TestSupport {

IrcBot::IrcBot(QString nick, quint16 port, QString host)
    : botNick(std::move(nick)), serverPort(port), serverHost(std::move(host))
{
    // Connected in the constructor, so lines that arrive during any wait are collected.
    connect(&socket, &QTcpSocket::readyRead, this, &IrcBot::readLines);
}

IrcBot::~IrcBot()
{
    // abort drops the connection at once, without sending QUIT.
    socket.abort();
}

bool IrcBot::connectAndRegister(int ms)
{
    socket.connectToHost(serverHost, serverPort);
    // connectToHost is asynchronous, so the connected state is polled within ms.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, ms)) {
        log << QStringLiteral("[no connection to %1:%2: %3]").arg(serverHost).arg(serverPort).arg(socket.errorString());
        return false;
    }
    send(QStringLiteral("NICK %1").arg(botNick));
    send(QStringLiteral("USER %1 0 * :Test bot %1").arg(botNick));
    // Either 376 (end of MOTD) or 422 (no MOTD) marks the end of registration.
    static const QRegularExpression endOfMotd(QStringLiteral("^:\\S+ (376|422) "));
    return waitForMatch(endOfMotd, ms);
}

bool IrcBot::isConnected() const
{
    return socket.state() == QAbstractSocket::ConnectedState;
}

void IrcBot::send(const QString& line)
{
    log << QStringLiteral(">> ") + line;
    socket.write(line.toUtf8() + "\r\n");
    socket.flush();
}

void IrcBot::sendBytes(const QByteArray& line)
{
    log << QStringLiteral(">> ") + QString::fromLatin1(line);
    socket.write(line + "\r\n");
    socket.flush();
}

void IrcBot::privmsg(const QString& target, const QString& text)
{
    send(QStringLiteral("PRIVMSG %1 :%2").arg(target, text));
}

void IrcBot::notice(const QString& target, const QString& text)
{
    send(QStringLiteral("NOTICE %1 :%2").arg(target, text));
}

void IrcBot::ctcp(const QString& target, const QString& request)
{
    // For example, ctcp("alice", "VERSION") sends PRIVMSG alice with the text VERSION between two
    // 0x01 bytes.
    privmsg(target, QLatin1Char('\x01') + request + QLatin1Char('\x01'));
}

bool IrcBot::join(const QString& channel, int ms)
{
    // Taken before JOIN is sent, so a 366 reply left over from an earlier join cannot satisfy this
    // wait.
    const int from = received.size();
    send(QStringLiteral("JOIN %1").arg(channel));
    // Escaped because channel names contain characters such as '#'. Case-insensitive because IRC
    // channel names compare without case.
    const QRegularExpression endOfNames(QStringLiteral("^:\\S+ 366 \\S+ %1 ").arg(QRegularExpression::escape(channel)),
                                        QRegularExpression::CaseInsensitiveOption);
    return waitForMatch(endOfNames, ms, from);
}

void IrcBot::quit(const QString& message, int ms)
{
    if (!isConnected())
        return;
    send(message.isEmpty() ? QStringLiteral("QUIT") : QStringLiteral("QUIT :%1").arg(message));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms))
        log << QStringLiteral("[the server did not close after QUIT]");
    // Aborts whatever the wait returned, so the socket always ends unconnected.
    socket.abort();
}

bool IrcBot::waitForLine(const QString& text, int ms, int from, int* index)
{
    // next lives outside the lambda, so each poll resumes where the last one stopped instead of
    // scanning from the start again.
    int next = from;
    const bool found = QTest::qWaitFor(
        [&] {
            for (; next < received.size(); ++next) {
                if (received.at(next).contains(text)) {
                    if (index)
                        *index = next;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

bool IrcBot::waitForMatch(const QRegularExpression& re, int ms, int from, QString* found)
{
    int next = from;
    return QTest::qWaitFor(
        [&] {
            for (; next < received.size(); ++next) {
                if (re.match(received.at(next)).hasMatch()) {
                    if (found)
                        *found = received.at(next);
                    return true;
                }
            }
            return false;
        },
        ms);
}

void IrcBot::readLines()
{
    // Bytes are appended, so a partial line waits in buffer until its newline arrives.
    buffer += socket.readAll();
    int end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        QByteArray raw = buffer.left(end);
        buffer.remove(0, end + 1);
        // A trailing CR is dropped, and a line that ends in a bare LF is accepted too.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        received << line;
        log << QStringLiteral("<< ") + line;
        if (line.startsWith(QLatin1String("PING ")))
            send(QStringLiteral("PONG ") + line.mid(5));
    }
}

QStringList IrcBot::textsFrom(const QString& sender, const QString& target, int from, const QString& command) const
{
    // The '!' after the nick stops "al" from matching "alice". ":alice!a@h PRIVMSG #room :hi" with
    // middle " PRIVMSG #room :" yields "hi".
    const QString head = QLatin1Char(':') + sender + QLatin1Char('!');
    const QString middle = QLatin1Char(' ') + command + QLatin1Char(' ') + target + QStringLiteral(" :");
    QStringList texts;
    for (int i = from; i < received.size(); ++i) {
        const QString& line = received.at(i);
        const qsizetype at = line.indexOf(middle);
        if (line.startsWith(head) && at > 0)
            texts << line.mid(at + middle.size());
    }
    return texts;
}

} // namespace TestSupport
