#include "platform/files.h"
#include "support/ordinaryuser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// Files::removeTree as an ordinary user meets it: run as root, the test goes on
// as "nobody", with a few folders of root's in its tree that it cannot empty.
namespace {

// Made by root before the test starts, owned by the test's user; inside,
// "tree" holds folders of root's: "m/locked" and, 40 levels down,
// "deep/d01/.../d40/locked", each with a file "stays" that the test's user
// cannot remove. Empty when not run as root.
QString& preparedRoot()
{
    static QString path;
    return path;
}

QString deepChain()
{
    QStringList levels;
    for (int i = 1; i <= 40; ++i)
        levels << QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
    return QStringLiteral("deep/") + levels.join(QLatin1Char('/'));
}

bool makeLocked(const QString& folder)
{
    QFile stays(folder + QStringLiteral("/stays"));
    return QDir().mkpath(folder) && stays.open(QIODevice::WriteOnly) && stays.write("root's") == 6;
}

void prepare(uid_t uid, gid_t gid)
{
    QByteArray base = QDir::tempPath().toUtf8() + "/kavo-removetree-XXXXXX";
    if (!mkdtemp(base.data()))
        return;
    const QString tree = QString::fromUtf8(base) + QStringLiteral("/tree");
    const QStringList ours = {QStringLiteral("m"), deepChain()};
    for (const QString& folder : ours) {
        if (!makeLocked(tree + QLatin1Char('/') + folder + QStringLiteral("/locked")))
            return;
        // Every folder above "locked" is the test user's.
        for (QString at = folder; at != QStringLiteral("."); at = QFileInfo(at).path()) {
            if (chown(QFile::encodeName(tree + QLatin1Char('/') + at).constData(), uid, gid) != 0)
                return;
        }
    }
    for (const QString& mine : {QString::fromUtf8(base), tree}) {
        if (chown(QFile::encodeName(mine).constData(), uid, gid) != 0)
            return;
    }
    preparedRoot() = QString::fromUtf8(base);
}

// Every entry under folder, by its path relative to it, sorted.
QStringList entriesUnder(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(folder).relativeFilePath(it.next());
    all.sort();
    return all;
}

bool writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions mode)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) && f.write(data) == data.size() &&
           f.setPermissions(mode);
}

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

class TestRemoveTree : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        TestSupport::continueAsOrdinaryUser(prepare, [] {
            if (!preparedRoot().isEmpty())
                QDir(preparedRoot()).removeRecursively();
        });
    }

private slots:
    void linkSwappedInBeforeOpen_data();
    void linkSwappedInBeforeOpen();
    void unremovableEntryLeavesOnlyItself();
    void topIsTheEntryNamed_data();
    void topIsTheEntryNamed();
};

// Someone who can write in the tree puts a link where a folder was, between the
// moment it was looked at and its opening: nothing outside changes, not even
// a mode.
void TestRemoveTree::linkSwappedInBeforeOpen_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("link to a file outside") << "outside/secret";
    QTest::newRow("link to a folder outside") << "outside/folder";
}

void TestRemoveTree::linkSwappedInBeforeOpen()
{
    QFETCH(QString, target);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString outside = base.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/secret"), "secret", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeFile(outside + QStringLiteral("/folder/kept"), "kept", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(outside + QStringLiteral("/folder"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup));
    const QString tree = base.filePath(QStringLiteral("tree"));
    // A folder its owner may not write: removing its entries would open it up.
    QVERIFY(writeFile(tree + QStringLiteral("/a/f"), "f", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(tree + QStringLiteral("/a"), QFile::ReadOwner | QFile::ExeOwner));
    const QStringList outsideBefore = entriesUnder(outside);
    const mode_t secretMode = modeOf(outside + QStringLiteral("/secret"));
    const mode_t folderMode = modeOf(outside + QStringLiteral("/folder"));

    bool swapped = false;
    Files::setRemoveTreeOpenHook([&](const QByteArray& name) {
        if (name != "a" || swapped)
            return;
        swapped = QFile::rename(tree + QStringLiteral("/a"), tree + QStringLiteral("/a-moved")) &&
                  QFile::link(base.filePath(target), tree + QStringLiteral("/a"));
    });
    // What the swap moved aside is removed once nothing swaps any more.
    const auto tidy = qScopeGuard([&] {
        Files::setRemoveTreeOpenHook({});
        Files::removeTree(tree);
    });
    Files::removeTree(tree);
    QVERIFY(swapped);
    QCOMPARE(entriesUnder(outside), outsideBefore);
    QCOMPARE(modeOf(outside + QStringLiteral("/secret")), secretMode);
    QCOMPARE(modeOf(outside + QStringLiteral("/folder")), folderMode);
}

// What can be removed goes, also past entries that cannot and deeper than the
// folders whose handles stay open; only those entries and the folders that
// hold them stay.
void TestRemoveTree::unremovableEntryLeavesOnlyItself()
{
    if (preparedRoot().isEmpty())
        QSKIP("Only a test started as root has folders that its user cannot empty.");
    QVERIFY(geteuid() != 0);
    const QString tree = preparedRoot() + QStringLiteral("/tree");
    QStringList stay = {QStringLiteral("m"), QStringLiteral("m/locked"), QStringLiteral("m/locked/stays")};
    for (QString at = deepChain(); at != QStringLiteral("."); at = QFileInfo(at).path())
        stay << at;
    stay << deepChain() + QStringLiteral("/locked") << deepChain() + QStringLiteral("/locked/stays");
    stay.sort();
    QCOMPARE(entriesUnder(tree), stay);
    // Siblings all around them, some in folders their owner has closed.
    const QFileDevice::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    for (const char* file : {"a", "m/a", "m/z", "deep/a", "deep/d01/x", "deep/d01/d02/d03/x"})
        QVERIFY(writeFile(tree + QLatin1Char('/') + file, "gone", rw));
    QVERIFY(writeFile(tree + QLatin1Char('/') + deepChain() + QStringLiteral("/x/y"), "gone", rw));
    for (const char* folder : {"closed", "m/closed", "deep/d01/d02/closed"}) {
        QVERIFY(writeFile(tree + QLatin1Char('/') + folder + QStringLiteral("/inner/f"), "gone", rw));
        QVERIFY(QFile::setPermissions(tree + QLatin1Char('/') + folder, {}));
    }
    QVERIFY(!Files::removeTree(tree));
    QCOMPARE(entriesUnder(tree), stay);
}

// The top is the entry named: a link there is refused and left, and the folder
// it points to keeps everything; a folder named with a slash goes.
void TestRemoveTree::topIsTheEntryNamed_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<bool>("removed");
    QTest::newRow("link/") << "link/" << false;
    QTest::newRow("link//") << "link//" << false;
    QTest::newRow("link") << "link" << false;
    QTest::newRow("folder/") << "target/" << true;
}

void TestRemoveTree::topIsTheEntryNamed()
{
    QFETCH(QString, top);
    QFETCH(bool, removed);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(writeFile(target + QStringLiteral("/sub/file"), "kept", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(target, base.filePath(QStringLiteral("link"))));
    const QStringList before = entriesUnder(target);
    QCOMPARE(Files::removeTree(base.path() + QLatin1Char('/') + top), removed);
    if (removed) {
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QVERIFY(QFileInfo(base.filePath(QStringLiteral("link"))).isSymLink());
    QCOMPARE(entriesUnder(target), before);
}

QTEST_GUILESS_MAIN(TestRemoveTree)
#include "tst_removetree.moc"
