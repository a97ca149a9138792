#include "connection_window/view/ircwindow.h"

#include "chat/mirccolormodule.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/toolbar.h"
#include "uisupport/menu.h"
#include "uisupport/prompter.h"

#include <QVariantMap>

// The connection window's menu commands and their enabling rules.
//
// The per-member items name the selected member in their captions ("Kick
// "alice""). The nick, and for the operator and voice items which way the
// command goes, travel in the item's data, set by the same enabling pass that
// sets the caption: a caption is for reading only, as the platform may add
// mnemonic markers to it and a nick may itself hold quotation marks.

namespace {

const QString kNick = QStringLiteral("nick");
const QString kUndo = QStringLiteral("undo");

// The caption and data of one per-member item. Without a selection the item
// gets its fixed caption and an empty nick, so the command prompts for one.
void setMemberItem(MenuItem* item, bool selected, const QString& nick, const QString& prefix, const QString& suffix,
                   const QString& plain, bool undo = false)
{
    item->setText(selected ? prefix + QLatin1Char('"') + nick + QLatin1Char('"') + suffix : plain);
    item->setData(QVariantMap{{kNick, selected ? nick : QString()}, {kUndo, selected && undo}});
}

QString nickOf(const MenuItem* item)
{
    return item->data().toMap().value(kNick).toString();
}

bool undoOf(const MenuItem* item)
{
    return item->data().toMap().value(kUndo).toBool();
}

} // namespace

void IRCWindow::AddMenuHandlers()
{
    Menus& menus = Menus::instance();
    const struct
    {
        const char* name;
        bool (IRCWindow::*handler)();
    } bindings[] = {
        {"FileClose", &IRCWindow::FileClose_Action},
        {"ServerDisconnect", &IRCWindow::ServerDisconnect_Action},
        {"ServerGetWhois", &IRCWindow::ServerGetWhois_Action},
        {"ServerDirectDCCMessage", &IRCWindow::ServerDirectDCCMessage_Action},
        {"ServerSendFile", &IRCWindow::ServerSendFile_Action},
        {"ServerSendMessage", &IRCWindow::ServerSendMessage_Action},
        {"ServerGoToChannel", &IRCWindow::ServerGoToChannel_Action},
        {"ServerChannelslist", &IRCWindow::ServerChannelslist_Action},
        {"ServerServerMessages", &IRCWindow::ServerServerMessages_Action},
        {"ChannelChangeTopic", &IRCWindow::ChannelChangeTopic_Action},
        {"ChannelExitChannel", &IRCWindow::ChannelExitChannel_Action},
        {"ChannelMakeOperator", &IRCWindow::ChannelMakeOperator_Action},
        {"ChannelGiveVoice", &IRCWindow::ChannelGiveVoice_Action},
        {"ChannelKick", &IRCWindow::ChannelKick_Action},
    };
    for (const auto& b : bindings) {
        auto handler = b.handler;
        menus.bind(this, QString::fromLatin1(b.name), [this, handler] { return (this->*handler)(); });
    }
}

void IRCWindow::Event_EnableMenuItems()
{
    KWindow::Event_EnableMenuItems();

    ServerDisconnect()->setText(irc->Connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    ServerServerMessages()->setEnabled(ConsoleButton && ConsoleButton->Enabled());
    ServerChannelslist()->setEnabled(ChannelsButton && ChannelsButton->Enabled());

    StripedListbox* members = ListBox1();
    const int row = members->ListIndex();
    const bool selected = row >= 0;
    const QString nick = selected ? members->Text() : QString();
    const bool isOperator = selected && members->CellBold(row, 0);
    const bool isVoiced = selected && members->CellItalic(row, 0);

    // Commands that go to the server also need the socket to be up: after a lost
    // connection the flag of a finished registration may still be set.
    if (irc->weAreGood && irc->Connected) {
        ServerGoToChannel()->setEnabled(true);
        setMemberItem(ServerSendFile(), selected, nick, QStringLiteral("Send File to "), QString(),
                      QStringLiteral("Send File\u2026"));
        setMemberItem(ServerSendMessage(), selected, nick, QStringLiteral("Send Message to "), QString(),
                      QStringLiteral("Send Message"));
        setMemberItem(ServerGetWhois(), selected, nick, QStringLiteral("Get Whois on "), QString(),
                      QStringLiteral("Get Whois\u2026"));
        setMemberItem(ServerDirectDCCMessage(), selected, nick, QStringLiteral("Direct (DCC) Message "), QString(),
                      QStringLiteral("Direct (DCC) Message\u2026"));
        for (MenuItem* item : {ServerSendFile(), ServerSendMessage(), ServerGetWhois(), ServerDirectDCCMessage()})
            item->setEnabled(true);
    }

    if (!Visibleroom.isEmpty()) {
        ChannelChangeTopic()->setEnabled(true);
        ChannelExitChannel()->setEnabled(true);
        // Found, never created: a stale name enables no operator item.
        const ChatRoomClass* room = shownRoom();
        if (room && room->selfOperator) {
            ChannelMakeOperator()->setEnabled(true);
            ChannelGiveVoice()->setEnabled(true);
            ChannelKick()->setEnabled(true);
        }
        if (isOperator)
            setMemberItem(ChannelMakeOperator(), selected, nick, QStringLiteral("Demote "),
                          QStringLiteral(" From Operator"), QStringLiteral("Make Operator\u2026"), true);
        else
            setMemberItem(ChannelMakeOperator(), selected, nick, QStringLiteral("Promote "),
                          QStringLiteral(" To Operator"), QStringLiteral("Make Operator\u2026"));
        if (isVoiced)
            setMemberItem(ChannelGiveVoice(), selected, nick, QStringLiteral("Remove "), QStringLiteral(" Voice"),
                          QStringLiteral("Give Voice\u2026"), true);
        else
            setMemberItem(ChannelGiveVoice(), selected, nick, QStringLiteral("Give "), QStringLiteral(" Voice"),
                          QStringLiteral("Give Voice\u2026"));
        setMemberItem(ChannelKick(), selected, nick, QStringLiteral("Kick "), QString(), QStringLiteral("Kick\u2026"));
    }
}

bool IRCWindow::FileClose_Action()
{
    close();
    return false;
}

bool IRCWindow::ServerDisconnect_Action()
{
    Disconnect();
    return false;
}

bool IRCWindow::ServerGetWhois_Action()
{
    WhoisUser(nickOf(ServerGetWhois()));
    return false;
}

bool IRCWindow::ServerDirectDCCMessage_Action()
{
    DCCMsgUser(nickOf(ServerDirectDCCMessage()), this);
    return false;
}

bool IRCWindow::ServerSendFile_Action()
{
    SendDCCFileToNick(nickOf(ServerSendFile()), this);
    return false;
}

bool IRCWindow::ServerSendMessage_Action()
{
    PMsgUser(nickOf(ServerSendMessage()));
    return false;
}

bool IRCWindow::ServerGoToChannel_Action()
{
    PushButton4()->Event_Action();
    return false;
}

bool IRCWindow::ServerChannelslist_Action()
{
    if (ChannelsButton)
        IRCToolbar_Action(*IRCToolbar(), *ChannelsButton);
    return false;
}

bool IRCWindow::ServerServerMessages_Action()
{
    if (ConsoleButton)
        IRCToolbar_Action(*IRCToolbar(), *ConsoleButton);
    return false;
}

bool IRCWindow::ChannelChangeTopic_Action()
{
    const ChatRoomClass* shown = shownRoom();
    if (!shown)
        return false;
    // The room is held by its name across the prompt: a KICK or PART while it
    // waits ends the room, and another room may be shown by then.
    const QString channel = shown->channel;
    QString text;
    if (!Methods::Prompt(QStringLiteral("Change the topic below. Existing colors/formatting will be stripped!"),
                         mIRCColorModule::StripmIRCStyles(shown->chatTopic, true), QString(), 400, text, false,
                         this))
        return false;
    const ChatRoomClass* room = roomAfterWait(channel);
    if (!room)
        return false;
    // Sent as typed, also when empty (which clears the topic) or unchanged.
    irc->sndTopic(room->channel, text);
    return false;
}

bool IRCWindow::ChannelExitChannel_Action()
{
    LeaveVisibleChannel();
    return false;
}

bool IRCWindow::ChannelMakeOperator_Action()
{
    OpUser(nickOf(ChannelMakeOperator()), undoOf(ChannelMakeOperator()));
    return false;
}

bool IRCWindow::ChannelGiveVoice_Action()
{
    VoiceUser(nickOf(ChannelGiveVoice()), undoOf(ChannelGiveVoice()));
    return false;
}

bool IRCWindow::ChannelKick_Action()
{
    KickUser(nickOf(ChannelKick()));
    return false;
}
