// What happens to a file offered by a peer before any socket moves: the
// permission decision and where the file is saved.

#include "dcc/dccoffers.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "support/tempdir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace DCCOffers;

class TestDCCOffers : public QObject
{
    Q_OBJECT

private slots:
    void decisions_data()
    {
        QTest::addColumn<qint64>("permission");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("decision");
        const int ask = int(Decision::Ask), accept = int(Decision::Accept), decline = int(Decision::Decline);
        QTest::newRow("ask") << qint64(0) << "5.5.5.5" << 5000 << ask;
        QTest::newRow("accept all") << qint64(1) << "5.5.5.5" << 5000 << accept;
        QTest::newRow("accept all, lowest port") << qint64(1) << "5.5.5.5" << 1024 << accept;
        QTest::newRow("accept all, privileged port") << qint64(1) << "5.5.5.5" << 1023 << ask;
        QTest::newRow("accept all, port 0") << qint64(1) << "5.5.5.5" << 0 << ask;
        QTest::newRow("accept all, loopback") << qint64(1) << "127.0.0.1" << 5000 << ask;
        QTest::newRow("accept all, unspecified") << qint64(1) << "0.0.0.0" << 5000 << ask;
        QTest::newRow("accept all, multicast") << qint64(1) << "224.0.0.1" << 5000 << ask;
        QTest::newRow("accept all, broadcast") << qint64(1) << "255.255.255.255" << 5000 << ask;
        QTest::newRow("deny all") << qint64(2) << "5.5.5.5" << 5000 << decline;
        QTest::newRow("damaged value asks") << qint64(7) << "5.5.5.5" << 5000 << ask;
        QTest::newRow("negative value asks") << qint64(-1) << "5.5.5.5" << 5000 << ask;
    }
    void decisions()
    {
        QFETCH(qint64, permission);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(int, decision);
        QCOMPARE(int(decide(permission, address, port)), decision);
    }

    void saveLocation()
    {
        TestSupport::TempDir dir;
        const QString folder = dir.makeFolder(QStringLiteral("in"));
        QStringList prompts, suggested;
        QStringList answers;
        const SaveChooser choose = [&](const QString& prompt, const QString& name) {
            prompts << prompt;
            suggested << name;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        const auto reset = [&](const QStringList& script) {
            prompts.clear();
            suggested.clear();
            answers = script;
        };

        // A new name goes straight into the folder, without a question.
        reset({});
        QCOMPARE(saveTarget(folder, QStringLiteral("a.txt"), choose), folder + QStringLiteral("/a.txt"));
        QVERIFY(prompts.isEmpty());

        // A peer's path is reduced to one name inside the folder.
        QCOMPARE(saveTarget(folder, QStringLiteral("../../etc/passwd"), choose), folder + QStringLiteral("/passwd"));

        // An existing file is never the target: the user is asked until a free
        // name or a cancel, the dialog always starting in the save folder with
        // the safe name filled in.
        QVERIFY(!dir.writeFile(QStringLiteral("in/a.txt"), "old").isEmpty());
        QVERIFY(!dir.writeFile(QStringLiteral("in/b.txt"), "old").isEmpty());
        reset({folder + QStringLiteral("/b.txt"), folder + QStringLiteral("/c.txt")});
        QCOMPARE(saveTarget(folder, QStringLiteral("a.txt"), choose), folder + QStringLiteral("/c.txt"));
        QCOMPARE(prompts, QStringList(2, ExistsPrompt));
        QCOMPARE(suggested, QStringList(2, folder + QStringLiteral("/a.txt")));
        reset({});
        QCOMPARE(saveTarget(folder, QStringLiteral("dir/../a.txt"), choose), QString());
        QCOMPARE(suggested, QStringList{folder + QStringLiteral("/a.txt")});
        reset({folder + QStringLiteral("/b.txt")});
        QCOMPARE(saveTarget(folder, QStringLiteral("a.txt"), choose), QString());
        QCOMPARE(prompts.size(), 2);

        // A dangling link is an existing name too.
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/link.txt")));
        reset({});
        QCOMPARE(saveTarget(folder, QStringLiteral("link.txt"), choose), QString());
        QCOMPARE(prompts, QStringList{ExistsPrompt});

        // Never a relative path: with no usable folder, or for a relative
        // answer, the user is asked where to save.
        for (const QString& bad : {QString(), QStringLiteral("in"), dir.filePath(QStringLiteral("missing"))}) {
            reset({QStringLiteral("rel.txt"), folder + QStringLiteral("/d.txt")});
            QCOMPARE(saveTarget(bad, QStringLiteral("d.txt"), choose), folder + QStringLiteral("/d.txt"));
            QCOMPARE(prompts, (QStringList{WherePrompt, WherePrompt}));
            QCOMPARE(suggested.first(), QDir(Files::downloadsFolder()).filePath(QStringLiteral("d.txt")));
        }

        // A chooser that keeps answering an existing file ends in a decline.
        int asks = 0;
        QCOMPARE(saveTarget(folder, QStringLiteral("a.txt"),
                            [&](const QString&, const QString&) {
                                ++asks;
                                return folder + QStringLiteral("/a.txt");
                            }),
                 QString());
        QCOMPARE(asks, MaxAsks);
        QCOMPARE(QFile(folder + QStringLiteral("/a.txt")).size(), 3);
    }

    // The real chooser for a name that is taken: the user picks the same name
    // again. Its own prompt is the only question: no "replace?" box comes up,
    // and the chooser comes back once, saying the file exists; a new name
    // then ends it. The old file is untouched.
    void existingNameChosenAgainAsksOnlyTheChoosersPrompt()
    {
        TestSupport::TempDir dir;
        const QString folder = dir.makeFolder(QStringLiteral("in"));
        QVERIFY(!dir.writeFile(QStringLiteral("in/a.txt"), "old").isEmpty());

        QStringList choosers; // the title of each chooser, in turn
        QStringList otherBoxes;
        QSet<QWidget*> handled;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QDialog*>(w);
                if (!box || !box->isVisible() || handled.contains(box))
                    continue;
                handled.insert(box);
                QPointer<QDialog> guard(box);
                if (auto* chooser = qobject_cast<QFileDialog*>(box)) {
                    choosers << chooser->windowTitle();
                    // The first time the name filled in (the taken one), then a new one.
                    if (choosers.size() > 1)
                        chooser->selectFile(QStringLiteral("new.txt"));
                    // Accepting may open a question in a loop of its own.
                    QTimer::singleShot(0, chooser, [guard] {
                        if (guard)
                            guard->accept();
                    });
                } else {
                    auto* question = qobject_cast<QMessageBox*>(box);
                    otherBoxes << (question ? question->text() : box->windowTitle());
                    // Answered as a user who wants the file there would.
                    QTimer::singleShot(0, box, [guard] {
                        if (auto* q = qobject_cast<QMessageBox*>(guard.data()); q && q->button(QMessageBox::Yes))
                            q->button(QMessageBox::Yes)->click();
                        else if (guard)
                            guard->accept();
                    });
                }
                return;
            }
        });
        poll.start();
        // Bounded: a chooser that kept coming back would be cancelled.
        int asks = 0;
        const QString target =
            saveTarget(folder, QStringLiteral("a.txt"), [&](const QString& prompt, const QString& suggested) {
                if (++asks > 4)
                    return QString();
                return QtDialogs().chooseSaveFile(nullptr, prompt, suggested);
            });
        poll.stop();

        QCOMPARE(otherBoxes, QStringList());
        QCOMPARE(choosers, QStringList(2, ExistsPrompt));
        QCOMPARE(target, folder + QStringLiteral("/new.txt"));
        QFile old(folder + QStringLiteral("/a.txt"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
};

// The chooser row runs Qt's own file dialog.
QTEST_MAIN(TestDCCOffers)
#include "tst_dccoffers.moc"
