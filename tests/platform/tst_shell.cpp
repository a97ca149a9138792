#include "platform/shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void argumentsArePassedLiterally_data();
    void argumentsArePassedLiterally();
    void exitCodeAndErrorOutput();
    void programReadsEndOfInput();
    void missingProgram();
    void timeoutKillsTheProgram();
    void linesArriveWhole();
    void linesStopTheProgram_data();
    void linesStopTheProgram();
    void memoryLimitHoldsTheProgram_data();
    void memoryLimitHoldsTheProgram();
    void feedIsCountedOnItsWay_data();
    void feedIsCountedOnItsWay();
    void allowanceSeesWhatTheProgramSaid();
    void timeLimitHoldsWhileTheAllowanceReads();
};

void TestShell::argumentsArePassedLiterally_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("command separators") << QStringLiteral("a; touch %1/pwned && touch %1/pwned2 || x");
    QTest::newRow("substitution") << QStringLiteral("$(touch %1/pwned) `touch %1/pwned2` ${HOME}");
    QTest::newRow("redirection and glob") << QStringLiteral("> %1/pwned < /etc/passwd * ? [a]");
    QTest::newRow("quotes and newline") << QStringLiteral("'\"\\'\ntouch %1/pwned\n#");
}

void TestShell::argumentsArePassedLiterally()
{
    QFETCH(QString, argument);
    QTemporaryDir dir;
    const QString arg = argument.arg(dir.path());
    const ShellResult r = Shell::run(QStringLiteral("printf"), {QStringLiteral("%s|%s"), arg, QStringLiteral("two")});
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.output), arg + QStringLiteral("|two"));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestShell::exitCodeAndErrorOutput()
{
    const ShellResult r =
        Shell::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 7")});
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 7);
    QCOMPARE(r.output, QByteArray("out\n"));
    QCOMPARE(r.errorOutput, QByteArray("err\n"));
}

void TestShell::programReadsEndOfInput()
{
    // cat would wait forever if its standard input stayed open.
    const ShellResult r = Shell::run(QStringLiteral("cat"), {}, 60000);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.output.isEmpty());
}

void TestShell::missingProgram()
{
    const ShellResult r = Shell::run(QStringLiteral("kavo-no-such-program-here"), {QStringLiteral("x")});
    QVERIFY(!r.started);
    QCOMPARE(r.exitCode, -1);
    QVERIFY(r.output.isEmpty());
}

void TestShell::timeoutKillsTheProgram()
{
    const ShellResult r = Shell::run(QStringLiteral("sleep"), {QStringLiteral("60")}, 200);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, -1);
}

// Lines are handed over whole whatever pieces the pipe cuts them into, the
// last one also without its line feed, and the error output is not mixed in.
void TestShell::linesArriveWhole()
{
    QList<QByteArray> lines;
    const LinesResult r =
        Shell::runLines(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("seq 1 200000; echo noise >&2; printf 'last'; exit 3")},
                        64, [&lines](const QByteArray& line) {
                            lines << line;
                            return true;
                        });
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 3);
    QVERIFY(!r.stopped && !r.lineTooLong);
    QCOMPARE(lines.size(), 200001);
    for (int i = 0; i < 200000; ++i) {
        if (lines[i] != QByteArray::number(i + 1))
            QFAIL(qPrintable(QStringLiteral("line %1 is \"%2\"").arg(i + 1).arg(QString::fromUtf8(lines[i]))));
    }
    QCOMPARE(lines.last(), QByteArray("last"));
}

// A program that would print forever is killed as soon as the handler has
// had enough or a line passes the limit; one that prints nothing, at the
// time limit.
void TestShell::linesStopTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<int>("linesSeen");
    QTest::newRow("handler stops") << "yes" << 3 << 60000 << true << false << 3;
    QTest::newRow("endless line") << "cat /dev/zero" << 0 << 60000 << false << true << 0;
    QTest::newRow("a line at the limit, one past it")
        << "printf '%01000d\\n%01001d\\n'" << 0 << 60000 << false << true << 1;
    QTest::newRow("silent past the time limit") << "sleep 60" << 0 << 300 << false << false << 0;
}

void TestShell::linesStopTheProgram()
{
    QFETCH(QString, program);
    QFETCH(int, stopAfter);
    QFETCH(int, timeoutMs);
    QFETCH(bool, stopped);
    QFETCH(bool, tooLong);
    QFETCH(int, linesSeen);
    int seen = 0;
    QElapsedTimer clock;
    clock.start();
    const LinesResult r = Shell::runLines(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec ") + program}, 1000,
        [&](const QByteArray&) { return ++seen != stopAfter; }, timeoutMs);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, -1);
    QCOMPARE(r.stopped, stopped);
    QCOMPARE(r.lineTooLong, tooLong);
    QCOMPARE(r.timedOut, !stopped && !tooLong);
    QCOMPARE(seen, linesSeen);
}

// The limit holds the program and what it starts (dd runs under sh here, as
// bzip2 runs under tar): a buffer past it cannot be had, one below it can.
void TestShell::memoryLimitHoldsTheProgram_data()
{
    QTest::addColumn<qint64>("limitMB");
    QTest::addColumn<int>("bufferMB");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no limit") << qint64(0) << 128 << 0;
    QTest::newRow("under the limit") << qint64(64) << 8 << 0;
    QTest::newRow("past the limit") << qint64(64) << 128 << 1;
}

void TestShell::memoryLimitHoldsTheProgram()
{
    QFETCH(qint64, limitMB);
    QFETCH(int, bufferMB);
    QFETCH(int, exitCode);
    const QString dd = QStringLiteral("dd if=/dev/zero of=/dev/null bs=%1M count=1 2>/dev/null; exit $?").arg(bufferMB);
    const LinesResult r = Shell::runLines(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), dd}, 1000, [](const QByteArray&) { return true; }, 30000,
        limitMB * 1024 * 1024);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, exitCode);
}

// A feed's output reaches the program whole and counted; past its allowance
// both stop at once; a feed that fails fails the run; a feed the program no
// longer needs is stopped with it.
void TestShell::feedIsCountedOnItsWay_data()
{
    QTest::addColumn<QString>("feed");    // run by sh -c, its input the file "input"
    QTest::addColumn<QString>("program"); // likewise, reading the feed
    QTest::addColumn<qint64>("allowed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<QList<QByteArray>>("lines");
    const qint64 plenty = qint64(1) << 40;
    QTest::newRow("passed whole") << "cat"
                                  << "tr a-z A-Z" << plenty << 0 << false << QList<QByteArray>{"ONE", "TWO"};
    QTest::newRow("8 bytes allowed: all") << "cat"
                                          << "cat" << qint64(8) << 0 << false << QList<QByteArray>{"one", "two"};
    QTest::newRow("7 bytes allowed: stopped") << "cat"
                                              << "cat" << qint64(7) << -1 << true << QList<QByteArray>{};
    QTest::newRow("endless feed past 16 MB")
        << "cat /dev/zero"
        << "cat >/dev/null" << qint64(16) * 1024 * 1024 << -1 << true << QList<QByteArray>{};
    QTest::newRow("feed fails") << "cat; exit 2"
                                << "cat" << plenty << -1 << false << QList<QByteArray>{"one", "two"};
    QTest::newRow("program done before the endless feed")
        << "yes"
        << "head -n 1" << plenty << 0 << false << QList<QByteArray>{"y"};
}

void TestShell::feedIsCountedOnItsWay()
{
    QFETCH(QString, feed);
    QFETCH(QString, program);
    QFETCH(qint64, allowed);
    QFETCH(int, exitCode);
    QFETCH(bool, tooLong);
    QFETCH(QList<QByteArray>, lines);
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("input")));
    QVERIFY(input.open(QIODevice::WriteOnly) && input.write("one\ntwo\n") == 8);
    input.close();
    const Feed f{
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), feed}, input.fileName(), [allowed] { return allowed; }};
    QList<QByteArray> seen;
    QElapsedTimer clock;
    clock.start();
    const LinesResult r = Shell::runLines(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), program}, 1000,
        [&seen](const QByteArray& line) {
            seen << line;
            return true;
        },
        60000, 0, &f);
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.feedTooLong, tooLong);
    QVERIFY(!r.timedOut);
    QCOMPARE(seen, lines);
    if (tooLong)
        QVERIFY(r.fed > allowed);
    else if (exitCode == 0 && feed == QLatin1String("cat"))
        QCOMPARE(r.fed, qint64(8));
}

// A program that says how much it is about to read (as tar lists an entry
// before it reads the entry's data) and then reads it quickly: the allowance
// grows by what it said before the bytes fed are judged, however the two
// processes were scheduled. The program's input pipe holds 1 MiB, so writing
// to it never waits while the program keeps up; the feed gives 100 MiB
// against an allowance of 4 MiB past what the program announced (more than
// the pipe and the buffers on the way hold).
void TestShell::allowanceSeesWhatTheProgramSaid()
{
    constexpr qint64 announced = qint64(100) * 1024 * 1024;
    constexpr qint64 margin = qint64(4) * 1024 * 1024;
    // F_SETPIPE_SZ is 1031 on Linux.
    const QString reader = QStringLiteral("fcntl(STDIN, 1031, 1 << 20); $| = 1; print \"%1\\n\"; "
                                          "while (sysread(STDIN, my $b, 1 << 20)) {}")
                               .arg(announced);
    for (int run = 0; run < 5; ++run) {
        qint64 accounted = 0;
        const Feed f{QStringLiteral("head"),
                     {QStringLiteral("-c"), QString::number(announced)},
                     QStringLiteral("/dev/zero"),
                     [&accounted] { return accounted + margin; }};
        QList<QByteArray> seen;
        const LinesResult r = Shell::runLines(
            QStringLiteral("perl"), {QStringLiteral("-e"), reader}, 1000,
            [&](const QByteArray& line) {
                seen << line;
                accounted += line.toLongLong();
                return true;
            },
            60000, 0, &f);
        QVERIFY(r.started);
        QVERIFY2(!r.feedTooLong, qPrintable(QStringLiteral("run %1 refused after %2 bytes").arg(run).arg(r.fed)));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.fed, announced);
        QCOMPARE(seen, QList<QByteArray>{QByteArray::number(announced)});
    }
}

// Before the allowance judges the feed, everything the program has said is
// read; a program that writes without end never lets that reading finish by
// itself, and the time limit ends the run there too. The handler takes a
// tenth of a millisecond a line, so that the program has always written more
// by the time the pipe is looked at again. The feed gives a byte every 10 ms,
// so that it is judged again and again while the program writes, and never
// fills the program's input, which the program does not read. The allowance
// asks each time before it judges, as tar's does when the feed runs ahead,
// and then allows what was fed.
void TestShell::timeLimitHoldsWhileTheAllowanceReads()
{
    constexpr int timeLimitMs = 1000;
    constexpr qint64 plenty = qint64(1) << 40;
    int asked = 0;
    const Feed f{QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("while printf x; do sleep 0.01; done")},
                 QProcess::nullDevice(),
                 [&asked] { return ++asked % 2 ? 0 : plenty; }};
    QElapsedTimer clock;
    clock.start();
    // The handler gives up long after the limit, so that a run the limit does
    // not end still ends, and says so.
    const LinesResult r = Shell::runLines(
        QStringLiteral("yes"), {QString(100, u'y')}, 1000,
        [&clock](const QByteArray&) {
            QThread::usleep(100);
            return clock.elapsed() < 30000;
        },
        timeLimitMs, 0, &f);
    const qint64 took = clock.elapsed();
    QVERIFY(r.started);
    QVERIFY(asked > 0);
    QVERIFY2(!r.stopped, qPrintable(QStringLiteral("the handler ended the run after %1 ms").arg(took)));
    QVERIFY(r.timedOut);
    QVERIFY(!r.feedTooLong);
    QCOMPARE(r.exitCode, -1);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
