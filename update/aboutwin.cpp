#include "update/aboutwin.h"

#include "platform/controls.h"
#include "platform/menus.h"
#include "settings/appversion.h"
#include "uisupport/resources.h"

#include <QPainter>
#include <QPointer>

QPoint AboutWIN::placement(const QSize& screen, const QSize& window)
{
    // int() cuts toward zero, also for a window larger than the screen.
    const int left = int(screen.width() * 0.5 - window.width() * 0.5);
    const int top = int(screen.height() / 3.1 - window.height() * 0.5);
    return QPoint(left, top);
}

AboutWIN::AboutWIN() : KWindow(nullptr)
{
    Properties props;
    props.frame = Frame::Document;
    props.width = 284;
    props.height = 188;
    props.resizable = false;
    props.closeButton = true;
    props.minimizeButton = false;
    props.zoomButton = false;
    applyProperties(props);

    buildControls({
        {QStringLiteral("Canvas1"), Kind::Canvas, 110, 7, 64, 64},
        {QStringLiteral("StaticText1"), Kind::Label, 20, 84, 244, 20},
        {QStringLiteral("StaticText2"), Kind::Label, 20, 107, 244, 20},
    });

    Canvas* icon = Canvas1();
    icon->setAcceptFocus(false);
    icon->Paint = [this](Canvas& c, QPainter& p) { Canvas1_Paint(c, p); };

    Label* name = StaticText1();
    name->setFontNamed(QStringLiteral("System"), 14, true);
    name->setTextAlign(Qt::AlignHCenter);
    name->setText(QStringLiteral("KAVO IRC"));

    Label* version = StaticText2();
    version->setFontNamed(QStringLiteral("System"), 10);
    version->setTextAlign(Qt::AlignHCenter);
    version->Open = [this](Label& l) { StaticText2_Open(l); };

    // No menu bar of its own (it is too narrow for one); Ctrl+W and Ctrl+Q
    // still reach it as window shortcuts.
    AddMenuHandlers();
    openWindow();
}

Canvas* AboutWIN::Canvas1() const
{
    return control<Canvas>(QStringLiteral("Canvas1"));
}

Label* AboutWIN::StaticText1() const
{
    return control<Label>(QStringLiteral("StaticText1"));
}

Label* AboutWIN::StaticText2() const
{
    return control<Label>(QStringLiteral("StaticText2"));
}

void AboutWIN::Canvas1_Paint(Canvas& canvas, QPainter& p)
{
    const QImage icon = newappicon();
    if (icon.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, canvas.width(), canvas.height()), icon);
}

void AboutWIN::StaticText2_Open(Label& label)
{
    label.setText(QString::fromLatin1(AppVersion::ShortVersion));
}

void AboutWIN::AddMenuHandlers()
{
    QPointer<AboutWIN> self(this);
    Menus::instance().bind(this, QStringLiteral("FileClose"), [self] { return self && self->FileClose_Action(); });
}

bool AboutWIN::FileClose_Action()
{
    close();
    return false;
}

void AboutWIN::Event_Open()
{
    // The frame stands where the placement puts a window of its size.
    Placement::place(this, [](const QRect& screen, const QRect&, const QSize& frame) {
        return screen.topLeft() + placement(screen.size(), frame);
    });
    KWindow::Event_Open();
}

void AboutWIN::Event_Close()
{
    // From now on the accessor makes a new window; this one is on its way out.
    forgetInstance(this);
    KWindow::Event_Close();
}

void AboutWIN::Event_EnableMenuItems()
{
    if (MenuItem* item = Menus::instance().item(QStringLiteral("FileClose")))
        item->setEnabled(true);
    KWindow::Event_EnableMenuItems();
}
