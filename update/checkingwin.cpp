/*
 * Builds the small modal window shown while an update check runs: a centred message above a
 * progress bar that only signals activity. The constructor opens and centres it, and showNew makes
 * it application-modal without waiting; each accessor finds its control by the name it was built
 * under.
 */
#include "update/checkingwin.h"

#include "platform/controls.h"
#include "uisupport/methods.h"

void CheckingWIN::showNew(CheckingWIN& window)
{
    // Set before show(), since Qt applies a change of modality to a visible window only after it
    // is shown again.
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
}

CheckingWIN::CheckingWIN()
{
    Properties p;
    p.title = QStringLiteral("Software Update");
    p.frame = Frame::Modal;
    p.width = 300;
    p.height = 100;
    p.resizable = false;
    p.closeButton = false;
    p.minimizeButton = false;
    p.zoomButton = false;
    applyProperties(p);
    buildControls({
        {QStringLiteral("StaticText1"), Kind::Label, 20, 14, 260, 36},
        {QStringLiteral("ProgressBar1"), Kind::ProgressBar, 20, 62, 260, 20},
    });
    StaticText1()->setText(QStringLiteral("Checking for updates\u2026"));
    StaticText1()->setTextAlign(Qt::AlignHCenter);
    // No maximum: the bar shows that something is going on, not how much.
    ProgressBar1()->setMaximum(0);
    ProgressBar1()->setValue(0);
    openWindow();
    Methods::Center(this);
}

Label* CheckingWIN::StaticText1() const
{
    return control<Label>(QStringLiteral("StaticText1"));
}

ProgressBar* CheckingWIN::ProgressBar1() const
{
    return control<ProgressBar>(QStringLiteral("ProgressBar1"));
}
