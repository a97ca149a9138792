#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
