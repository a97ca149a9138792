#pragma once

#include "support/waitlimits.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

namespace TestSupport {

// A scripted IRC user for tests: a plain line client of a real server
// (ngircd) on loopback that plays the other people in a channel.
//
//   IrcBot bob(QStringLiteral("bob"), irc.plainPort());
//   QVERIFY2(bob.connectAndRegister(), qPrintable(bob.transcript()));
//   QVERIFY(bob.join(QStringLiteral("#room")));
//   bob.privmsg(QStringLiteral("#room"), QStringLiteral("hello"));
//   QVERIFY(bob.waitForLine(QStringLiteral("PRIVMSG bob :hi")));
//
// It answers PING by itself and keeps every line it received. (ngircd puts a
// QUIT message in double quotes when it relays it: QUIT :"bye".) Waits run the
// event loop (so windows of the test process keep working) and are bounded.
class IrcBot : public QObject
{
    Q_OBJECT
public:
    IrcBot(QString nick, quint16 port, QString host = QStringLiteral("127.0.0.1"));
    ~IrcBot() override;

    QString nick() const { return botNick; }

    // Connects, sends NICK and USER and waits for the end of the MOTD (376
    // or 422), so the bot can join and talk at once.
    bool connectAndRegister(int ms = TestSupport::WaitLimitMs);
    bool isConnected() const;

    // Sends one raw line (CR LF is added).
    void send(const QString& line);
    // The same for a line that is not UTF-8 (another encoding's bytes).
    void sendBytes(const QByteArray& line);
    void privmsg(const QString& target, const QString& text);
    void notice(const QString& target, const QString& text);
    // A CTCP request ("VERSION", "PING 123") in a PRIVMSG.
    void ctcp(const QString& target, const QString& request);
    // Joins and waits for the server's end of NAMES for the channel.
    bool join(const QString& channel, int ms = TestSupport::WaitLimitMs);
    // Sends QUIT and waits (bounded) for the server to close.
    void quit(const QString& message = QString(), int ms = 5000);

    // Waits for a received line that contains text (or matches re). Lines
    // received before from() are not looked at; the found line's index is
    // put in *index.
    bool waitForLine(const QString& text, int ms = TestSupport::WaitLimitMs, int from = 0, int* index = nullptr);
    bool waitForMatch(const QRegularExpression& re, int ms = TestSupport::WaitLimitMs, int from = 0,
                      QString* found = nullptr);

    // Every line received, without CR LF, in order.
    const QStringList& lines() const { return received; }
    int lineCount() const { return received.size(); }
    // The texts of the messages (or notices) sender sent to target, from
    // line index from on, in order.
    QStringList textsFrom(const QString& sender, const QString& target, int from = 0,
                          const QString& command = QStringLiteral("PRIVMSG")) const;
    // Received and sent lines ("<< " and ">> "), for failure messages.
    QString transcript() const { return log.join(QLatin1Char('\n')); }

private:
    void readLines();

    QString botNick;
    quint16 serverPort;
    QString serverHost;
    QTcpSocket socket;
    QByteArray buffer;
    QStringList received;
    QStringList log;
};

} // namespace TestSupport
