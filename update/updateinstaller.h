#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Installs one downloaded update archive in place of the running application
// package, or leaves everything as it was.
//
// An attempt owns a private folder (mode 0700) in the temporary folder: the
// archive is downloaded into it and unpacked there, and the folder goes with the
// object whatever the outcome. Nothing outside it is touched until the archive
// has passed every check: its SHA-256 equals the published digest; its listing
// holds only plain files and folders, all inside "KAVO IRC.app", with no
// absolute path and no "..", with names the system can hold under the unpack
// folder, and not more of them or of their bytes than an update can hold (the
// listing is read as tar writes it and stopped at the first limit passed); it
// unpacks without error to exactly that package. Only then is the running
// package renamed aside and the new one moved to its place; any failure from
// there on puts the running package back under its name.
//
// The archive is decompressed into a pipe that counts what comes out, stopped
// at the ceiling (tar's own headers count too); every run of tar and the
// decompressor is bounded in time and memory. The archive's file modes are not
// kept: folders and executable files get 0755, other files 0644, whatever the
// archive and the umask say.
//
// The attempt holds a lock on its private folder while it lives. A folder of a
// client that died mid-attempt holds none: removeStaleFolders removes those of
// this user, and every new attempt calls it first.
class UpdateInstaller
{
public:
    // The most address space a run of tar, or of the decompressor that feeds
    // it, may take: far above what a real package needs, far below what an archive
    // may declare for a name or header that tar keeps in memory.
    static constexpr qint64 TarMemoryLimit = qint64(256) * 1024 * 1024;

    // The package name an archive must hold, and the one installed.
    static QString packageName() { return QStringLiteral("KAVO IRC.app"); }
    // The program inside a package, started after the install.
    static QString executableIn(const QString& package);
    // The runtime pieces a small archive leaves out, carried over from the
    // running package: its Contents/Frameworks folder and this file of
    // Contents/MacOS.
    static QString legacyRuntimeName();

    UpdateInstaller();
    ~UpdateInstaller();
    UpdateInstaller(const UpdateInstaller&) = delete;
    UpdateInstaller& operator=(const UpdateInstaller&) = delete;

    // False when the private folder could not be made.
    bool isValid() const { return work && work->isValid(); }
    QString workFolder() const { return work ? work->path() : QString(); }

    // Removes this user's private folders of attempts in the temporary folder
    // that no running attempt holds (left by a client that was killed, or a
    // machine that lost power). Answers how many were removed.
    static int removeStaleFolders();
    // Where the archive is to be downloaded: "update<digits>.tbz" in the folder.
    QString archivePath() const { return archive; }

    struct Outcome
    {
        bool ok = false;
        QString failure;    // why not, for the user (plain text)
        QString oldPackage; // on success: the running package under its new name
    };

    // Checks and installs the downloaded archive in place of runningPackage.
    // An exception (a lack of memory) passes through, with the running
    // package back under its name.
    // expectedSha256 is the digest published for the archive (hex).
    // carryRuntime: a small archive, which takes the running package's runtime.
    // beforeLaunch runs once the new package is in place, just before it is
    // started (the settings are saved there). On success the new package has
    // been started and the old one waits, renamed, next to it.
    Outcome install(const QString& runningPackage, const QString& expectedSha256, bool carryRuntime,
                    const std::function<void()>& beforeLaunch);

    // The pieces of install, in their order. Each answers an empty text when
    // all is well, else the reason for the user.
    static QString verifyDigest(const QString& file, const QString& expectedSha256);
    // unpackInto: the folder the archive is to be unpacked into; no path
    // under it may pass the system's limit.
    // spaceNeeded: the disk space the unpacked entries take at the least.
    static QString checkListing(const QString& archive, const QString& unpackInto, qint64* spaceNeeded = nullptr);
    QString unpack(); // into the private folder; the result is unpackedPackage()
    QString unpackedPackage() const;

    // Tests make install throw at a step, as a lack of memory would there:
    // while the listing is read, or once the new package is in place.
    enum class Step
    {
        Listing,
        Launch,
    };
    static void setFaultForTesting(std::function<void(Step)> fault);
    // The time each run of tar may take (0: the real limit of 5 minutes).
    static void setTimeLimitForTesting(int ms);

private:
    QString unpackFolder() const;

    std::unique_ptr<QTemporaryDir> work;
    int lock = -1; // held open, and locked, while the attempt lives
    QString archive;
    qint64 spaceNeeded = -1; // from the listing, once checked
};

// Random digits for file names: the fraction part of a fresh random number.
QString RandomDigits();
