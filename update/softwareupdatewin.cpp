/*
 * Builds the Updates window and runs one update attempt through it. Pressing Update makes an
 * UpdateInstaller, whose private folder receives the archive that the HTTPDownload fetches. The
 * completion handler then asks the installer to check, unpack and swap the package; on success it
 * reports, asks to move the old package to the Trash and quits. Every failure goes through fail(),
 * which drops the download and the attempt and restores the controls so Update can be pressed
 * again. The quit hook, the launch hooks and the rate window are process-wide statics, so they
 * must be set before an install runs.
 */
#include "update/softwareupdatewin.h"

#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/httpdownload.h"
#include "platform/rtfreader.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/resources.h"
#include "update/softwareupdate.h"
#include "update/updateinstaller.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <exception>
#include <new>

// ---------------------------------------------------------------- building

namespace {

// A function-local static, so it exists before its first use whatever the order of static
// initialisation; quitAfterInstall falls back to QCoreApplication::quit while it is empty.
std::function<void()>& quitHook()
{
    static std::function<void()> quit;
    return quit;
}

struct LaunchHooks
{
    std::function<void()> pause;
    std::function<void()> resume;
};
// Either member may be empty; each is called only when set.
LaunchHooks& launchHooks()
{
    static LaunchHooks hooks;
    return hooks;
}

void quitAfterInstall()
{
    if (quitHook())
        quitHook()();
    else
        QCoreApplication::quit();
}

// A download with no bytes for this long has stalled, and so has one that
// takes fewer than kMinimumBytes in a window of kRateWindowMs: a server that
// sends a byte now and then to keep the idle limit at bay.
constexpr int kIdleTimeoutMs = 30000;
// At least this many bytes per rateWindowMs(), handed to the download at each press of Update.
constexpr qint64 kMinimumBytes = 1024;
constexpr int kRateWindowMs = 30000;

// Read when Update is pressed, so a new value from setRateWindowForTesting applies to the next
// download, not to one already running.
int& rateWindowMs()
{
    static int ms = kRateWindowMs;
    return ms;
}

} // namespace

SoftwareUpdateWIN::SoftwareUpdateWIN()
{
    Properties p;
    p.title = QStringLiteral("Updates");
    p.frame = Frame::Modal;
    p.width = 512;
    p.height = 412;
    p.resizable = false;
    p.minimizeButton = false;
    p.zoomButton = false;
    applyProperties(p);

    // The names given here are the keys the control accessors below look up; a renamed control
    // must change in both places.
    buildControls({
        {QStringLiteral("Canvas1"), Kind::Canvas, 24, 20, 64, 64},
        {QStringLiteral("StaticText1"), Kind::Label, 106, 23, 386, 20},
        {QStringLiteral("StaticText2"), Kind::Label, 106, 49, 386, 32},
        {QStringLiteral("EditField1"), Kind::TextArea, 20, 100, 472, 242},
        {QStringLiteral("PushButton1"), Kind::PushButton, 413, 372, 79, 20},
        {QStringLiteral("PushButton2"), Kind::PushButton, 322, 372, 79, 20},
        {QStringLiteral("ProgressBar1"), Kind::ProgressBar, 20, 374, 240, 20},
        {QStringLiteral("StaticText3"), Kind::Label, 20, 354, 240, 14},
    });

    Canvas* icon = Canvas1();
    icon->setAcceptFocus(false);
    // The handlers capture this, so they call into this window for as long as the controls live.
    icon->Paint = [this](Canvas& c, QPainter& painter) { Canvas1_Paint(c, painter); };

    Label* headline = StaticText1();
    headline->setFontNamed(QStringLiteral("System"), 0, true);
    headline->setText(QStringLiteral("A new version of KAVO IRC is available."));

    Label* hint = StaticText2();
    hint->setFontNamed(QStringLiteral("SmallSystem"));
    hint->setMultiline(true);
    hint->setText(HintText());

    TextArea* notes = EditField1();
    notes->setFontNamed(QStringLiteral("System"));
    notes->setReadOnly(true);
    notes->setStyled(true);
    notes->setBorder(true);
    notes->setScrollBars(true, false);
    notes->Open = [this](TextArea& t) { EditField1_Open(t); };

    PushButton* update = PushButton1();
    update->setText(QStringLiteral("Update"));
    update->setDefault(true);
    update->Action = [this](PushButton& b) { PushButton1_Action(b); };

    PushButton* cancel = PushButton2();
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setCancel(true);
    cancel->Action = [this](PushButton& b) { PushButton2_Action(b); };

    ProgressBar* bar = ProgressBar1();
    // A maximum of 0 shows the bar busy; it stays hidden until Update is pressed.
    bar->setMaximum(0);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->hide();

    Label* status = StaticText3();
    status->setFontNamed(QStringLiteral("SmallSystem"));
    status->setText(QStringLiteral("Downloading\u2026"));
    status->hide();

    // The download socket: not a control, no proxy.
    download = new HTTPDownload(this);
    download->handlers.ReceiveProgress = [this](HTTPDownload& s, qint64 received, qint64 total) {
        TCPSocket1_ReceiveProgress(s, received, total);
    };
    download->handlers.DownloadComplete = [this](HTTPDownload& s, const QUrl& url, int status, const QString& file) {
        TCPSocket1_DownloadComplete(s, url, status, file);
    };
    download->handlers.Error = [this](HTTPDownload& s, int code, const QString& message) {
        TCPSocket1_Error(s, code, message);
    };

    openWindow();
    Methods::Center(this);
}

// Defined here, where UpdateInstaller is a complete type, as std::unique_ptr needs to destroy it.
// Destroying the attempt removes its private folder.
SoftwareUpdateWIN::~SoftwareUpdateWIN() = default;

// ---------------------------------------------------------------- controls

Canvas* SoftwareUpdateWIN::Canvas1() const
{
    return control<Canvas>(QStringLiteral("Canvas1"));
}

Label* SoftwareUpdateWIN::StaticText1() const
{
    return control<Label>(QStringLiteral("StaticText1"));
}

Label* SoftwareUpdateWIN::StaticText2() const
{
    return control<Label>(QStringLiteral("StaticText2"));
}

TextArea* SoftwareUpdateWIN::EditField1() const
{
    return control<TextArea>(QStringLiteral("EditField1"));
}

PushButton* SoftwareUpdateWIN::PushButton1() const
{
    return control<PushButton>(QStringLiteral("PushButton1"));
}

PushButton* SoftwareUpdateWIN::PushButton2() const
{
    return control<PushButton>(QStringLiteral("PushButton2"));
}

ProgressBar* SoftwareUpdateWIN::ProgressBar1() const
{
    return control<ProgressBar>(QStringLiteral("ProgressBar1"));
}

Label* SoftwareUpdateWIN::StaticText3() const
{
    return control<Label>(QStringLiteral("StaticText3"));
}

// ---------------------------------------------------------------- texts

QString SoftwareUpdateWIN::HintText()
{
    return QStringLiteral("If you're not ready to update now, you can do so later by choosing \"Check for Updates\" "
                          "from the applicaton menu.");
}

QString SoftwareUpdateWIN::ProgressText(qint64 received, qint64 total)
{
    // Kilobytes, rounded to the nearest: received 1536 and total 10240 give "Downloading (2K of
    // 10K received)…". A total of -1 gives "Downloading (2K received)…".
    const QString r = QString::number(qRound64(double(received) / 1024.0));
    if (total < 0)
        return QStringLiteral("Downloading (%1K received)\u2026").arg(r);
    const QString t = QString::number(qRound64(double(total) / 1024.0));
    return QStringLiteral("Downloading (%1K of %2K received)\u2026").arg(r, t);
}

QString SoftwareUpdateWIN::SuccessText()
{
    return QStringLiteral("The update has been successful!\n\nThe new version will now launch.");
}

QString SoftwareUpdateWIN::FailureText(const QString& reason)
{
    return QStringLiteral("The update could not be installed.\n\n") + reason +
           QStringLiteral("\n\nThis version of KAVO IRC has not been changed.");
}

void SoftwareUpdateWIN::setQuit(std::function<void()> quit)
{
    // Replaces any earlier hook; an empty function makes quitAfterInstall end the event loop.
    quitHook() = std::move(quit);
}

void SoftwareUpdateWIN::setLaunchHooks(std::function<void()> pause, std::function<void()> resume)
{
    launchHooks() = {std::move(pause), std::move(resume)};
}

void SoftwareUpdateWIN::setRateWindowForTesting(int ms)
{
    // Zero or a negative value restores the real 30 seconds.
    rateWindowMs() = ms > 0 ? ms : kRateWindowMs;
}

// ---------------------------------------------------------------- handlers

void SoftwareUpdateWIN::Canvas1_Paint(Canvas& canvas, QPainter& p)
{
    Q_UNUSED(canvas);
    const QImage icon = newappicon();
    // Without an image the canvas stays blank; otherwise the image is scaled to the canvas's 64 by
    // 64 points.
    if (icon.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, 64, 64), icon);
}

void SoftwareUpdateWIN::EditField1_Open(TextArea& field)
{
    const QString& notes = SoftwareUpdate::blurbText;
    // The release notes may be RTF or plain text, and each kind goes to its own setter.
    if (Rtf::looksLikeRtf(notes))
        field.setRTFText(notes);
    else
        field.setText(notes);
}

void SoftwareUpdateWIN::PushButton1_Action(PushButton& button)
{
    // Disabled so that no second download starts while one runs; fail() enables it again.
    button.setEnabled(false);
    ProgressBar1()->setMaximum(0);
    ProgressBar1()->setValue(0);
    ProgressBar1()->show();
    StaticText3()->setText(QStringLiteral("Downloading\u2026"));
    StaticText3()->show();

    // A current runtime picks the smaller archive, which lacks the runtime.
    // TCPSocket1_DownloadComplete makes the same choice to pick the digest, so both must stay in
    // step.
    const bool small = SoftwareUpdate::isFrameworkUpToDate;
    const QUrl address(small ? SoftwareUpdate::update : SoftwareUpdate::fullUpdate);
    // Replacing an earlier attempt destroys it, and its private folder goes with it.
    attempt = std::make_unique<UpdateInstaller>();
    if (!attempt->isValid()) {
        fail(QStringLiteral("No private temporary folder could be made for the download."));
        return;
    }
    // The digest protects the archive, and TLS with a checked certificate
    // keeps the download itself from being tampered with or watched.
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || address.host().isEmpty()) {
        fail(QStringLiteral("The update's address is not a secure (HTTPS) address."));
        return;
    }
    // Set before Get so that the rate check covers the whole download.
    download->setMinimumRate(kMinimumBytes, rateWindowMs());
    // The archive lands inside the attempt's private folder.
    download->Get(address, attempt->archivePath(), kIdleTimeoutMs, HTTPDownload::DefaultMaximumSize);
}

void SoftwareUpdateWIN::PushButton2_Action(PushButton& button)
{
    Q_UNUSED(button);
    // Closing runs Event_Close, which stops any download and drops the attempt.
    close();
}

void SoftwareUpdateWIN::TCPSocket1_ReceiveProgress(HTTPDownload& socket, qint64 received, qint64 total)
{
    Q_UNUSED(socket);
    ProgressBar* bar = ProgressBar1();
    // The maximum first: the bar ignores a value outside its range. An unknown
    // or zero size leaves the maximum at 0, which shows the bar busy.
    bar->setMaximum(total > 0 ? int(qMin<qint64>(total / 35, INT_MAX)) : 0);
    bar->setValue(int(qMin<double>(double(received) / 35.0, INT_MAX)));
    StaticText3()->setText(ProgressText(received, total));
}

void SoftwareUpdateWIN::TCPSocket1_DownloadComplete(HTTPDownload& socket, const QUrl& url, int status,
                                                    const QString& file)
{
    Q_UNUSED(socket);
    Q_UNUSED(url);
    Q_UNUSED(file);
    // A completion that arrives after fail() or Event_Close has dropped the attempt is ignored.
    if (!attempt)
        return;
    if (status < 200 || status > 299) {
        fail(QStringLiteral("The update could not be downloaded (HTTP status %1).").arg(status));
        return;
    }
    // Whatever goes wrong while installing, also an exception, ends in the
    // failure alert with the window ready to try again.
    UpdateInstaller::Outcome outcome;
    // Records whether beforeLaunch ran, so resume is called only after pause and never on a
    // failure before the launch.
    bool paused = false;
    auto beforeLaunch = [&paused] {
        // Saved before the new version is started, since this process quits right after.
        Preferences::SavePreferences();
        paused = true;
        if (launchHooks().pause)
            launchHooks().pause();
    };
    try {
        StaticText3()->setText(QStringLiteral("Installing update\u2026"));
        ProgressBar1()->setMaximum(0);
        // The checks and the unpacking hold the interface; show the state first.
        repaint();
        const bool small = SoftwareUpdate::isFrameworkUpToDate;
        const QString digest = small ? SoftwareUpdate::updateSHA256 : SoftwareUpdate::fullUpdateSHA256;
        // A small update is installed with this version's runtime carried over into the new
        // package, since its archive holds none.
        outcome = attempt->install(Files::bundleFolder(), digest, small, beforeLaunch);
    } catch (const std::bad_alloc&) {
        outcome.failure = QStringLiteral("There was not enough memory to install the update.");
    } catch (const std::exception& e) {
        outcome.failure =
            QStringLiteral("An unexpected error stopped the installation: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        outcome.failure = QStringLiteral("An unexpected error stopped the installation.");
    }
    // Once paused for the launch, anything short of a started new version
    // (an exception included) resumes before the user hears of it.
    if (paused && !outcome.ok && launchHooks().resume)
        launchHooks().resume();
    attempt.reset(); // the private folder and the download go now
    if (!outcome.ok) {
        fail(outcome.failure);
        return;
    }
    // The message comes before the old package is moved and the program quits.
    Dialogs::instance().message(SuccessText(), this);
    // The new version is running; the old package is no longer needed. Where
    // there is no Trash, it stays next to the new one under its new name.
    QFile::moveToTrash(outcome.oldPackage);
    quitAfterInstall();
}

void SoftwareUpdateWIN::TCPSocket1_Error(HTTPDownload& socket, int code, const QString& message)
{
    Q_UNUSED(socket);
    // For example, code 5 and "Timed out" give "The update could not be downloaded (error 5: Timed
    // out)."
    fail(QStringLiteral("The update could not be downloaded (error %1: %2).").arg(code).arg(message));
}

void SoftwareUpdateWIN::Event_Close()
{
    // A download still running is stopped, and what it fetched goes with it.
    download->Cancel();
    // Dropping the attempt removes its private folder and whatever the cancelled download left in
    // it.
    attempt.reset();
    KWindow::Event_Close();
}

void SoftwareUpdateWIN::fail(const QString& reason)
{
    download->Cancel();
    // The attempt goes before the alert, so its folder is removed while the user reads the
    // message.
    attempt.reset();
    ProgressBar1()->hide();
    StaticText3()->hide();
    // Restored because ProgressText and "Installing update…" replaced it during the attempt.
    StaticText3()->setText(QStringLiteral("Downloading\u2026"));
    PushButton1()->setEnabled(true);
    DebugLog(QStringLiteral("Update failed: ") + reason);
    // Shown last, once the window is already back to offering Update.
    Dialogs::instance().alert(FailureText(reason), this);
}
