#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

#include <QUrl>
#include <functional>
#include <memory>

class Canvas;
class HTTPDownload;
class Label;
class ProgressBar;
class PushButton;
class QPainter;
class TextArea;
class UpdateInstaller;

// "Updates": shown modally when the update check found a newer version. It
// shows the release notes and, on "Update", downloads the archive the check
// chose, installs it in place of the running package, starts the new version
// and quits. Any failure is reported in an alert and leaves the running
// version as it was; the window then offers "Update" again.
class SoftwareUpdateWIN : public KWindow, public SingleWindow<SoftwareUpdateWIN>
{
    Q_OBJECT
    friend class SingleWindow<SoftwareUpdateWIN>;

public:
    // --- The one window ---
    // instance() makes the window without showing it: the caller shows it modally.
    static void showNew(SoftwareUpdateWIN&) {}

    ~SoftwareUpdateWIN() override;

    // --- Controls ---
    Canvas* Canvas1() const;
    Label* StaticText1() const;
    Label* StaticText2() const;
    TextArea* EditField1() const;
    PushButton* PushButton1() const;
    PushButton* PushButton2() const;
    ProgressBar* ProgressBar1() const;
    Label* StaticText3() const;
    HTTPDownload* TCPSocket1() const { return download; }

    // --- Handlers ---
    void Canvas1_Paint(Canvas& canvas, QPainter& p);
    void EditField1_Open(TextArea& field);
    void PushButton1_Action(PushButton& button);
    void PushButton2_Action(PushButton& button);
    void TCPSocket1_ReceiveProgress(HTTPDownload& socket, qint64 received, qint64 total);
    void TCPSocket1_DownloadComplete(HTTPDownload& socket, const QUrl& url, int status, const QString& file);
    void TCPSocket1_Error(HTTPDownload& socket, int code, const QString& message);

    void Event_Close() override;

    // --- Texts shown ---
    static QString HintText();
    // The label while downloading; total below 0 when the size is not known.
    static QString ProgressText(qint64 received, qint64 total);
    static QString SuccessText();
    static QString FailureText(const QString& reason);

    // What ends the program after a successful install: the application sets
    // it when it makes the window, tests set their own. Empty ends the event
    // loop.
    static void setQuit(std::function<void()> quit);
    // What runs just before the new version is started (pause) and, when it
    // could not be started, after that (resume): the application stops taking
    // hand-overs from later starts there, so that the new version runs instead
    // of handing its start to this one, and takes them again on a failure.
    static void setLaunchHooks(std::function<void()> pause, std::function<void()> resume);
    // The window in which a download must bring at least 1 KB (0: the real
    // 30 seconds).
    static void setRateWindowForTesting(int ms);

private:
    SoftwareUpdateWIN();
    // Reports a failed attempt and goes back to offering "Update".
    void fail(const QString& reason);

    HTTPDownload* download = nullptr;
    // The attempt under way: its private folder holds the download.
    std::unique_ptr<UpdateInstaller> attempt;
};
