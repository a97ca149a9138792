#pragma once

// A connection window over a socket without a network (TestIRCSocket): lines
// are fed in as the server would send them, and every byte the window writes
// is kept. The user is "me", registered and connected, with rooms shown as they
// are made.

#include "chat/extendedfield.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/irctestsocket.h"
#include "settings/preferences.h"
#include "support/fakedialogs.h"

#include <QPointer>
#include <QTest>

struct ChatWindowFixture
{
    FakeDialogs dialogs;
    TestIRCSocket* sock = new TestIRCSocket(false);
    QPointer<IRCWindow> window;

    ChatWindowFixture()
    {
        Preferences::switchToChans = true;
        Preferences::SoundsEnabled = false;
        window = new IRCWindow(sock);
        sock->readyAs(QStringLiteral("me"));
        sock->ircUser = QStringLiteral("me");
    }
    ~ChatWindowFixture() { delete window.data(); }
    ChatWindowFixture(const ChatWindowFixture&) = delete;
    ChatWindowFixture& operator=(const ChatWindowFixture&) = delete;

    // Our JOIN as the server answers it: the echo, the names and their end.
    void join(const QString& channel, const QString& names = QStringLiteral("me"))
    {
        sock->line(QStringLiteral(":me!me@127.0.0.1 JOIN :") + channel);
        sock->line(QStringLiteral(":irc.test 353 me = ") + channel + QStringLiteral(" :") + names);
        sock->line(QStringLiteral(":irc.test 366 me ") + channel + QStringLiteral(" :End of NAMES list"));
        QTest::qWait(1); // the member list is rebuilt once the read is over
        sock->wire.clear();
    }
    ChatRoomClass* room(const QString& channel) const { return window->FindChatRoom(channel); }
    ExtendedField* view(const QString& channel) const
    {
        ChatRoomClass* r = room(channel);
        return r ? dynamic_cast<ExtendedField*>(r->baseField) : nullptr;
    }
    QString transcript(const QString& channel) const
    {
        ExtendedField* v = view(channel);
        return v ? v->Text() : QString();
    }
    // The member list's rows, "@" before a bold (operator) row's text and "+"
    // before an italic (voiced) one.
    QStringList memberRows() const
    {
        QStringList rows;
        StripedListbox* list = window->ListBox1();
        for (int r = 0; r < list->ListCount(); ++r)
            rows << QString(list->CellBold(r, 0) ? QStringLiteral("@") : QString()) +
                        (list->CellItalic(r, 0) ? QStringLiteral("+") : QString()) + list->List(r);
        return rows;
    }
    // The member list's row that shows nick; -1 when none does.
    int memberRow(const QString& nick) const
    {
        StripedListbox* list = window->ListBox1();
        for (int r = 0; r < list->ListCount(); ++r)
            if (list->List(r) == nick)
                return r;
        return -1;
    }
};
