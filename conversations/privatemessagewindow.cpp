/*
 * Makes and runs one conversation window, either through the server or over a direct chat (isDCC).
 * The window has a read-only transcript, a typing field and a toolbar. Typed lines go through
 * TypedInput; commands go to the owner (Mom), and chat goes either through the owner's paced
 * sender or to sendDCCLine. The owner's lists hold the window from creation, and leaveOwner takes
 * it out exactly once, from whichever comes first of a close or destruction. Toolbar, menu and
 * drop commands are handed to the owner with this window passed along.
 */
#include "conversations/privatemessagewindow.h"

#include "chat/extendedfield.h"
#include "chat/models/chatroomclass.h"
#include "irc/ircsocket.h"
#include "platform/dialogs.h"
#include "platform/keyboard.h"
#include "platform/media.h"
#include "platform/menus.h"
#include "platform/timer.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "uisupport/menu.h"
#include "uisupport/methods.h"
#include "uisupport/resources.h"
#include "uisupport/typedinput.h"

#include <QPixmap>

// The window has no parent, so it is a top-level document window.
PrivateMessageWindow::PrivateMessageWindow() : KWindow(nullptr)
{
    // The window starts at 427 by 300 and cannot be made smaller than 200 by 150.
    Properties p;
    p.frame = Frame::Document;
    p.width = 427;
    p.height = 300;
    p.minWidth = 200;
    p.minHeight = 150;
    applyProperties(p);
    setMenuBar(Menu::instance().buildMenuBar(this));

    // Both fields start at x -1 and are 429 wide, so each extends one pixel past either side of
    // the 427-wide window. The transcript covers y -1 to 259 and follows all edges; the typing
    // field covers y 268 to 301 and stays at the bottom.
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
    // Keys typed into the transcript are redirected by chat_KeyDown.
    transcript->KeyDown = [this](TextArea&, const QString& key) { return chat_KeyDown(key); };
    ExtendedField* input = EditField1();
    input->setMultiline(true);
    input->setStyled(false);
    input->setScrollBars(false, false);
    input->setFontNamed(QStringLiteral("SmallSystem"));
    input->KeyDown = [this](TextArea&, const QString& key) { return EditField1_KeyDown(key); };
    // The typing field grows upwards for lines taller than its font's; the
    // transcript gives it the rows.
    giveWayTo(transcript, input);
    // Tab moves from the typing field to the transcript.
    setTabOrder(input, transcript);
    for (ExtendedField* f : {transcript, input})
        f->BindEditMenu();

    // The timer fires every 30000 ms, that is 30 seconds, and runs DenyTimer_Action.
    denyTimer = new Timer(this);
    denyTimer->Period = 30000;
    denyTimer->Action = [this](Timer&) { DenyTimer_Action(); };

    // The toolbar is added with zero geometry. Its buttons come from Toolbar1_Open.
    auto* bar = static_cast<Toolbar*>(addControl({QStringLiteral("Toolbar1"), Kind::Toolbar, 0, 0, 0, 0}));
    bar->Open = [this](Toolbar& t) { Toolbar1_Open(t); };
    bar->Action = [this](Toolbar& t, ToolButton& item) { Toolbar1_Action(t, item); };
    AddMenuHandlers();
    openWindow();
    input->setFocus();
}

// This covers a window deleted without being closed. leaveOwner ignores a second call.
PrivateMessageWindow::~PrivateMessageWindow()
{
    leaveOwner();
}

// The control is looked up by the name given in buildControls on every call.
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

// For example, nick bob on server irc.example gives "Message: bob on irc.example", or "DCC: bob on
// irc.example" for a direct chat. Without an owner the server part is empty.
void PrivateMessageWindow::SetTitle()
{
    const QString server = Mom ? Mom->IRC()->ircServer : QString();
    setTitle((isDCC ? QStringLiteral("DCC: ") : QStringLiteral("Message: ")) + PrivNick + QStringLiteral(" on ") +
             server);
}

// Later sends use PrivNick, so they go to the new nick.
void PrivateMessageWindow::RenameNick(const QString& newNick)
{
    PrivNick = newNick;
    SetTitle();
}

// A conversation's lines look like a room's: the room model draws both.
void PrivateMessageWindow::AddChat(const QString& nick, const QString& text, bool mine)
{
    noteLine(mine);
    ChatRoomClass::AddChatToField(*chat(), nick, text, mine);
}

void PrivateMessageWindow::AddEmote(const QString& nick, const QString& text, bool mine)
{
    noteLine(mine);
    ChatRoomClass::AddEmoteToField(*chat(), nick, text, mine);
}

// A sound plays only for the peer's lines, and only when sounds are enabled.
void PrivateMessageWindow::noteLine(bool mine)
{
    if (!mine && Preferences::SoundsEnabled)
        Methods::PlayChatSound();
}

void PrivateMessageWindow::SendMessage(const QString& text)
{
    sendTypedLine(text, TypedTextSender::Kind::Message);
}

// With no owner, the line is dropped without any notice.
void PrivateMessageWindow::sendTypedLine(const QString& line, TypedTextSender::Kind kind)
{
    if (!Mom)
        return;
    // Through the connection's one sender: cut to fit the server's limit,
    // paced with everything else typed on the connection, each piece shown as
    // it goes out; what waits is dropped when this window closes.
    Mom->typedText()->sendLine(this, PrivNick, line, kind, [this, kind](const QString& piece) {
        // The echo can run after the call returns, so the owner is tested again. The nick shown is
        // the connection's nick at the moment the piece goes out.
        if (!Mom)
            return;
        if (kind == TypedTextSender::Kind::Action)
            AddEmote(Mom->IRC()->ircNick, piece, true);
        else
            AddChat(Mom->IRC()->ircNick, piece, true);
    });
}

// Items are added in the order Whois, Send File, space, Disconnect. Disconnect is therefore item
// 3, the one GetPMsg removes for conversations through the server. It starts out disabled.
void PrivateMessageWindow::Toolbar1_Open(Toolbar& bar)
{
    wb = bar.addButton(QStringLiteral("Whois"), Pictures::icon(icons8about64()));
    sfb = bar.addButton(QStringLiteral("Send File"), Pictures::icon(icons8uploadtoftp64()));
    bar.addFlexibleSpace();
    dcb = bar.addButton(QStringLiteral("Disconnect"), Pictures::icon(icons8cancel64()));
    dcb->setEnabled(false);
}

// Buttons are told apart by Name(), compared with the captions used in Toolbar1_Open. Nothing
// happens without an owner.
void PrivateMessageWindow::Toolbar1_Action(Toolbar&, ToolButton& item)
{
    if (!Mom)
        return;
    const QString name = item.Name();
    if (name == QLatin1String("Whois")) {
        if (!PrivNick.isEmpty())
            Mom->IRC()->sndWhois(PrivNick);
    } else if (name == QLatin1String("Send File")) {
        // Passing this lets the owner send the file, after any prompt, to whoever this window
        // names at that time.
        Mom->SendDCCFileToNick(PrivNick, this);
    } else if (name == QLatin1String("Disconnect")) {
        disconnectDCC();
    }
}

// Only Return and character code 3 send. For other keys, or for an empty field, false leaves the
// key to the field. A true result with the text left in place means the key is swallowed and
// nothing is sent.
bool PrivateMessageWindow::EditField1_KeyDown(const QString& key)
{
    if (key != QLatin1String("\r") && key != QString(QChar(3)))
        return false;
    ExtendedField* input = EditField1();
    const QString text = input->Text();
    if (text.isEmpty())
        return false;
    if (!Mom)
        return true;
    // A line that cannot go out stays in the field instead of being echoed as
    // sent (a direct chat has its own connection and keeps its input disabled
    // while that is down).
    if (!isDCC && !Mom->IRC()->Connected) {
        Dialogs::instance().beep();
        return true;
    }
    // A pasted text of several lines goes out as one message per line; the
    // writer would otherwise run the lines together.
    const bool notice = !isDCC && Keyboard::OptionKey();
    TypedInput::Handlers handlers;
    handlers.command = [this](const QString& line) {
        if (Mom)
            Mom->HandleGlobalCommand(line);
    };
    handlers.say = [this, notice](const QString& line, bool action) {
        if (isDCC)
            sendDCCLine(line, action);
        else if (action)
            sendTypedLine(line, TypedTextSender::Kind::Action);
        else
            sendTypedLine(line, notice ? TypedTextSender::Kind::Notice : TypedTextSender::Kind::Message);
    };
    // The field is cleared only when carryOut reports that the text was taken.
    if (TypedInput::carryOut(text, chat(), handlers))
        input->setText(QString());
    return true;
}

// Control characters other than 13 stay with the transcript. Typing "a" there moves focus to the
// input and inserts "a"; Return inserts "\n".
bool PrivateMessageWindow::chat_KeyDown(const QString& key)
{
    if (key.isEmpty())
        return false;
    const char16_t code = key.at(0).unicode();
    if (code < 32 && code != 13)
        return false;
    // Typing into the transcript types into the input line; Return becomes a
    // line break there and sends nothing.
    ExtendedField* input = EditField1();
    input->setFocus();
    input->insertText(code == 13 ? QStringLiteral("\n") : key);
    return true;
}

// The false result is what the menu binding passes on.
bool PrivateMessageWindow::FileClose_Action()
{
    close();
    return false;
}

void PrivateMessageWindow::AddMenuHandlers()
{
    // The guard makes the menu item do nothing and answer false once the window is destroyed.
    QPointer<PrivateMessageWindow> self(this);
    Menus::instance().bind(this, QStringLiteral("fileclose"), [self] { return self && self->FileClose_Action(); });
}

void PrivateMessageWindow::Event_Open()
{
    // File drops are accepted from the window's opening on. Event_DropObject then offers them.
    setAcceptFileDrops(true);
    KWindow::Event_Open();
}

void PrivateMessageWindow::Event_DropObject(const QStringList& files)
{
    // Only the first of several dropped files is offered.
    if (Mom && !files.isEmpty())
        Mom->SendDCCFileToNick(PrivNick, this, files.first());
    // The base handler runs whether or not a file was offered.
    KWindow::Event_DropObject(files);
}

// leaveOwner runs before the base close, so the owner's Remove still finds the window in its list.
// The close the owner then calls is ignored because the window is already closing.
void PrivateMessageWindow::Event_Close()
{
    if (isDCC)
        closeDCC();
    leaveOwner();
    KWindow::Event_Close();
}

void PrivateMessageWindow::leaveOwner()
{
    if (leftOwner)
        return;
    // The flag is set before the owner test, so a window without an owner is also handled only
    // once.
    leftOwner = true;
    if (!Mom)
        return;
    // The list is chosen by isDCC. Only GetDCCchat sets it, so this matches the list the window
    // was added to.
    if (isDCC)
        Mom->RemoveDCCchat(this);
    else
        Mom->RemovePMsg(this);
}
