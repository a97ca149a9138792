#include "conversations/privatemessagewindow.h"

#include "app/menu.h"
#include "app/preferences.h"
#include "app/resources.h"
#include "chat/extendedfield.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/timer.h"
#include "platform/toolbar.h"

#include <QColor>
#include <QPixmap>

PrivateMessageWindow::PrivateMessageWindow() : KWindow(nullptr)
{
    Properties p;
    p.frame = Frame::Document;
    p.width = 427;
    p.height = 300;
    p.minWidth = 200;
    p.minHeight = 150;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));

    buildControls({
        {QStringLiteral("chat"), ControlMaker::of<ExtendedField>(), -1, -1, 429, 260, Edge::All},
        {QStringLiteral("EditField1"), ControlMaker::of<ExtendedField>(), -1, 268, 429, 33,
         Edge::L | Edge::R | Edge::B},
    });
    ExtendedField* transcript = chat();
    transcript->setReadOnly(true);
    transcript->setMultiline(true);
    transcript->setStyled(true);
    transcript->setScrollBars(true, false);
    transcript->setBackgroundColor(Qt::white);
    transcript->setTextColor(Qt::black);
    transcript->setFontNamed(QStringLiteral("SmallSystem"));
    ExtendedField* input = EditField1();
    input->setMultiline(true);
    input->setStyled(false);
    input->setScrollBars(false, false);
    input->setFontNamed(QStringLiteral("SmallSystem"));
    input->KeyDown = [this](TextArea&, const QString& key) { return EditField1_KeyDown(key); };
    setTabOrder(input, transcript);
    for (ExtendedField* f : {transcript, input})
        f->BindEditMenu();

    denyTimer = new Timer(this);
    denyTimer->Period = 30000;
    denyTimer->Action = [this](Timer&) { DenyTimer_Action(); };

    auto* bar = static_cast<Toolbar*>(addControl({QStringLiteral("Toolbar1"), Kind::Toolbar, 0, 0, 0, 0}));
    bar->Open = [this](Toolbar& t) { Toolbar1_Open(t); };
    bar->Action = [this](Toolbar& t, ToolButton& item) { Toolbar1_Action(t, item); };
    openWindow();
}

PrivateMessageWindow::~PrivateMessageWindow()
{
    leaveOwner();
}

ExtendedField* PrivateMessageWindow::chat() const
{
    return control<ExtendedField>(QStringLiteral("chat"));
}

ExtendedField* PrivateMessageWindow::EditField1() const
{
    return control<ExtendedField>(QStringLiteral("EditField1"));
}

Toolbar* PrivateMessageWindow::Toolbar1() const
{
    return toolbar();
}

void PrivateMessageWindow::SetTitle()
{
    const QString server = Mom ? Mom->IRC()->ircServer : QString();
    setTitle((isDCC ? QStringLiteral("DCC: ") : QStringLiteral("Message: ")) + PrivNick + QStringLiteral(" on ") +
             server);
}

void PrivateMessageWindow::AddChat(const QString& nick, const QString& text, bool mine)
{
    ExtendedField* transcript = chat();
    transcript->SmartAppendStyled(nick + QStringLiteral(": "), QColor(mine ? 0xFF0000 : 0x0000FF), true, true, false,
                                  false, true, false);
    if (!mine && Preferences::SoundsEnabled)
        ChatSound().play();
    transcript->SmartAppend(text, Qt::black, false);
}

void PrivateMessageWindow::SendMessage(const QString& text)
{
    if (!Mom)
        return;
    IRCSocket* irc = Mom->IRC();
    irc->sndPrivMsg(PrivNick, text);
    AddChat(irc->ircNick, text, true);
}

void PrivateMessageWindow::Toolbar1_Open(Toolbar& bar)
{
    wb = bar.addButton(QStringLiteral("Whois"), QIcon(QPixmap::fromImage(icons8about64())));
    sfb = bar.addButton(QStringLiteral("Send File"), QIcon(QPixmap::fromImage(icons8uploadtoftp64())));
    bar.addFlexibleSpace();
    dcb = bar.addButton(QStringLiteral("Disconnect"), QIcon(QPixmap::fromImage(icons8cancel64())));
    dcb->setEnabled(false);
}

void PrivateMessageWindow::Toolbar1_Action(Toolbar&, ToolButton&)
{
    // The toolbar's commands come with the conversation window's behaviour.
}

bool PrivateMessageWindow::EditField1_KeyDown(const QString&)
{
    // Sending typed lines comes with the conversation window's behaviour.
    return false;
}

void PrivateMessageWindow::DenyTimer_Action()
{
    // Withdrawing an unanswered direct-chat request comes with the DCC handlers.
}

void PrivateMessageWindow::Event_Open()
{
    setAcceptFileDrops(true);
    KWindow::Event_Open();
}

void PrivateMessageWindow::Event_Close()
{
    leaveOwner();
    KWindow::Event_Close();
}

void PrivateMessageWindow::leaveOwner()
{
    if (leftOwner)
        return;
    leftOwner = true;
    if (!Mom)
        return;
    if (isDCC)
        Mom->RemoveDCCchat(this);
    else
        Mom->RemovePMsg(this);
}
