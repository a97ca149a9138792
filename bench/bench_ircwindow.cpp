// Figures for the connection window's rooms at the sizes big channels reach, on
// a shown window: a NAMES burst of 10,000 members into the shown room's member
// list, 1,000 lines into a hidden room with its unread badge redrawn each time,
// and 2,000 quits over 10 rooms of 5,000 members each. Prints the times; never
// fails on them.
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "settings/preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

void report(const char* what, qint64 ns, const char* target)
{
    std::printf("%-58s %9.2f ms  (target %s)\n", what, ns / 1e6, target);
}

QString nick(int i)
{
    static const char* stems[] = {"alice", "Bob", "carol", "dave", "Eve", "mallory", "trent", "peggy"};
    return QStringLiteral("%1%2").arg(QLatin1String(stems[i % 8])).arg(i);
}

// NAMES lines of 40 names, about one in ten an operator and one in ten voiced.
QStringList namesLines(int members, int offset = 0)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < members; ++i) {
        const QString prefix = i % 10 == 0 ? QStringLiteral("@") : (i % 10 == 1 ? QStringLiteral("+") : QString());
        line += prefix + nick(offset + i) + QLatin1Char(' ');
        if ((i + 1) % 40 == 0) {
            lines << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    Preferences::switchToChans = false;
    Preferences::SoundsEnabled = false;

    auto* window = new IRCWindow;
    window->IRC()->ircServer = QStringLiteral("irc.bench");
    window->IRC()->ircNick = QStringLiteral("me");
    window->show();
    QCoreApplication::processEvents();
    QElapsedTimer t;

    // 1. A NAMES burst for the shown room: the lines are read, then the list is
    // rebuilt once and painted.
    {
        ChatRoomClass* room = window->GetChatRoom(QStringLiteral("#big"));
        window->ShowChannel(QStringLiteral("#big"));
        const QStringList lines = namesLines(10000);
        QCoreApplication::processEvents();
        t.start();
        for (const QString& line : lines)
            room->applyNames(line);
        while (window->ListBox1()->ListCount() < 10000)
            QCoreApplication::processEvents();
        window->ListBox1()->repaint();
        report("10,000 NAMES members shown in the member list", t.nsecsElapsed(), "300 ms");
    }

    // 2. Lines into a hidden room, each redrawing the room button's badge.
    {
        ChatRoomClass* hidden = window->GetChatRoom(QStringLiteral("#hidden"));
        t.start();
        for (int i = 0; i < 1000; ++i)
            hidden->AddChat(nick(i), QStringLiteral("line %1 of the burst, with http://kavo.test/%1").arg(i), false);
        QCoreApplication::processEvents();
        report("1,000 lines into a hidden room, badge redrawn", t.nsecsElapsed(), "200 ms");
    }

    // 3. 2,000 quits over 10 rooms of 5,000 members each (every quitter is in
    // every room; one room is shown, so its rows go too).
    {
        std::vector<ChatRoomClass*> rooms;
        for (int r = 0; r < 10; ++r) {
            ChatRoomClass* room = window->GetChatRoom(QStringLiteral("#room%1").arg(r));
            for (const QString& line : namesLines(5000))
                room->applyNames(line);
            rooms.push_back(room);
        }
        window->ShowChannel(QStringLiteral("#room0"));
        QCoreApplication::processEvents();
        t.start();
        int removed = 0;
        for (int q = 0; q < 2000; ++q) {
            const QString who = nick(q * 2);
            for (ChatRoomClass* room : rooms)
                removed += room->removeMember(who);
        }
        QCoreApplication::processEvents();
        const qint64 ns = t.nsecsElapsed();
        report("2,000 quits over 10 rooms of 5,000 members", ns, "1 s");
        std::printf("   (%d memberships removed, %d rows left in the shown list)\n", removed,
                    window->ListBox1()->ListCount());
    }

    delete window;
    return 0;
}
