/*
 * Tests that each picture and sound accessor loads its resource from the application package,
 * hands back the same object on later calls, and copes with a missing or unreadable file. The
 * table-driven tests walk the accessor arrays by index. The other tests build a throwaway package
 * with TempBundle, which points Files at its folder through the bundle override, and with
 * RecordingOpener, which swaps in a Sound opener that logs every open. init and cleanup reset the
 * Resources cache, the bundle override and the opener around every test, so each test starts from
 * first use.
 */
#include "platform/files.h"
#include "platform/media.h"
#include "support/tempdir.h"
#include "uisupport/resources.h"

#include <QFile>
#include <QStringList>
#include <QtTest>

namespace {

// Pairs a data row name with a picture accessor and the side of the square picture it must return;
// side is 64 unless an entry gives another.
struct PictureAccessor
{
    const char* name;
    QImage (*get)();
    int side = 64;
};

// Each entry becomes one data row of everyPictureLoadsFromThePackage, so adding an accessor here
// is all it takes to have it checked.
const PictureAccessor pictureAccessors[] = {
    // The application icon is drawn from a 128 x 128 picture scaled down.
    {"newappicon", newappicon, 128},
    {"icons8speechbubble64", icons8speechbubble64},
    {"icons8console", icons8console},
    {"icons8conference64", icons8conference64},
    {"icons8exit64", icons8exit64},
    {"comment_new", comment_new},
    {"spanner_red", spanner_red},
    {"sign_info", sign_info},
    {"icons8about64", icons8about64},
    {"icons8uploadtoftp64", icons8uploadtoftp64},
    {"icons8cancel64", icons8cancel64},
    {"icons8collaboration64", icons8collaboration64},
    {"icons8exchange64", icons8exchange64},
    {"icons8synchronize64", icons8synchronize64},
    {"reload", reload},
    {"icons8addnew64", icons8addnew64},
    {"icons8compose64", icons8compose64},
};

struct SoundAccessor
{
    const char* file;
    Sound& (*get)();
};

// Each entry becomes one data row of everySoundLoadsFromThePackage, named by its file.
const SoundAccessor soundAccessors[] = {
    {"ChatSound.aiff", ChatSound},
    {"LoggedIn.wav", LoggedIn},
    {"userjoin.wav", userjoin},
    {"userleave.wav", userleave},
};

// Records which files were opened as sounds and hands out silent players.
struct RecordingOpener
{
    struct SilentPlayer : Sound::Player
    {
        void play() override {}
        bool isPlaying() const override { return false; }
    };

    QStringList opened;

    void install()
    {
        // Only the file name is logged, so the comparisons don't depend on the temporary folder's
        // path. A silent player is returned, so nothing is ever played and the file's bytes are
        // never read.
        Sound::setOpener([this](const QString& path) {
            opened << QFileInfo(path).fileName();
            return std::make_shared<SilentPlayer>();
        });
    }
};

// A package with an empty resources folder.
class TempBundle
{
public:
    TempBundle()
    {
        // The package gets an .app folder with Contents/Resources inside, and files are put
        // straight into that resources folder.
        bundle = dir.makeFolder(QStringLiteral("KAVO IRC.app"));
        resources = bundle + QStringLiteral("/Contents/Resources");
        QDir().mkpath(resources);
        // Until the destructor clears the override, Files resolves the package to this temporary
        // folder.
        Files::setBundleFolderOverride(bundle);
    }
    ~TempBundle() { Files::setBundleFolderOverride(QString()); }

    // A failing QVERIFY here only returns from this helper, so callers check
    // QTest::currentTestFailed right after it.
    void put(const QString& name, const QByteArray& data) const
    {
        QFile f(resources + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void copyFromSource(const QString& sourcePath, const QString& name) const
    {
        // The source tree is located through KAVO_TEST_SOURCE_DIR.
        QVERIFY(QFile::copy(qEnvironmentVariable("KAVO_TEST_SOURCE_DIR") + QLatin1Char('/') + sourcePath,
                            resources + QLatin1Char('/') + name));
    }
    void remove(const QString& name) const { QVERIFY(QFile::remove(resources + QLatin1Char('/') + name)); }

private:
    TestSupport::TempDir dir;
    QString bundle;
    QString resources;
};

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Clearing what Resources holds makes every test see each picture and sound at its first
        // use.
        Resources::resetForTesting();
        Files::setBundleFolderOverride(QString());
        Sound::setOpener({});
    }
    void cleanup() { init(); }

    void everyPictureLoadsFromThePackage_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(pictureAccessors)); ++i)
            QTest::newRow(pictureAccessors[i].name) << i;
    }
    void everyPictureLoadsFromThePackage()
    {
        QFETCH(int, index);
        // These rows need the built package, whose folder KAVO_BUNDLE_DIR names.
        QVERIFY2(QFileInfo(qEnvironmentVariable("KAVO_BUNDLE_DIR")).isDir(), "the package has not been built");
        const QImage picture = pictureAccessors[index].get();
        QVERIFY(!picture.isNull());
        const int side = pictureAccessors[index].side;
        QCOMPARE(picture.size(), QSize(side, side));
        // Something is drawn, and not everywhere.
        int opaque = 0;
        // Counts pixels whose alpha is above 128.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                opaque += qAlpha(picture.pixel(x, y)) > 128;
        // For side 64 that is more than 4096 / 20 = 204 opaque pixels, and for the 128 icon more
        // than 819. Fewer than all pixels proves the picture is not a filled square.
        QVERIFY(opaque > side * side / 20);
        QVERIFY(opaque < side * side);
        // The same picture is handed out again.
        QCOMPARE(pictureAccessors[index].get().cacheKey(), picture.cacheKey());
    }

    void everySoundLoadsFromThePackage_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(soundAccessors)); ++i)
            QTest::newRow(soundAccessors[i].file) << i;
    }
    void everySoundLoadsFromThePackage()
    {
        QFETCH(int, index);
        QVERIFY2(QFileInfo(qEnvironmentVariable("KAVO_BUNDLE_DIR")).isDir(), "the package has not been built");
        Sound& sound = soundAccessors[index].get();
        QVERIFY(!sound.isEmpty());
        // A second call must hand back the very same Sound object.
        QCOMPARE(&soundAccessors[index].get(), &sound);
    }

    void aSoundIsOpenedOnceAndNotLookedForAgain()
    {
        TempBundle bundle;
        RecordingOpener opener;
        opener.install();
        // The content is irrelevant, since RecordingOpener never reads the file.
        bundle.put(QStringLiteral("ChatSound.aiff"), "x");
        if (QTest::currentTestFailed())
            return;

        Sound& chat = ChatSound();
        QVERIFY(!chat.isEmpty());
        QCOMPARE(&ChatSound(), &chat);
        QCOMPARE(&ChatSound(), &chat);
        // Three calls, and still only one open.
        QCOMPARE(opener.opened, QStringList{QStringLiteral("ChatSound.aiff")});

        // Missing at the first use: empty for the rest of the run, even once
        // the file is put back.
        QVERIFY(userjoin().isEmpty());
        // The file now exists, but the earlier miss is kept.
        bundle.put(QStringLiteral("userjoin.wav"), "x");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(userjoin().isEmpty());
        QCOMPARE(opener.opened, QStringList{QStringLiteral("ChatSound.aiff")});
    }

    void aSoundWithoutAPackageIsEmpty()
    {
        // A package path that doesn't exist: the opener is never even asked.
        Files::setBundleFolderOverride(QStringLiteral("/nonexistent/KAVO IRC.app"));
        RecordingOpener opener;
        opener.install();
        QVERIFY(LoggedIn().isEmpty());
        QVERIFY(opener.opened.isEmpty());
    }

    void anUnreadableSoundPlaysNothing()
    {
        TempBundle bundle;
        // No recording opener is installed, so the default opener tries these bytes and the sound
        // stays empty; playing it must then do nothing.
        bundle.put(QStringLiteral("userleave.wav"), QByteArray("not a sound at all"));
        if (QTest::currentTestFailed())
            return;
        Sound& sound = userleave();
        QVERIFY(sound.isEmpty());
        sound.play();
        QVERIFY(!sound.isPlaying());
    }

    void aMissingPictureIsLookedForAgainUntilFound()
    {
        TempBundle bundle;
        // Both calls come back null, and the miss is not held, so the next call looks again.
        QVERIFY(reload().isNull());
        QVERIFY(reload().isNull());

        bundle.copyFromSource(QStringLiteral("resources/pictures/reload.svg"), QStringLiteral("reload.svg"));
        if (QTest::currentTestFailed())
            return;
        const QImage found = reload();
        QVERIFY(!found.isNull());

        // Once found it is held: no further file access.
        bundle.remove(QStringLiteral("reload.svg"));
        // Removing the file proves the next call reads nothing from disk.
        if (QTest::currentTestFailed())
            return;
        // An equal cacheKey means the image held from the find is handed out again.
        QCOMPARE(reload().cacheKey(), found.cacheKey());
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
