#include "chat/models/chatroomuserclass.h"

#include "chat/models/chatroomclass.h"

#include <QDateTime>
#include <QLocale>

ChatRoomUserClass::ChatRoomUserClass(ChatRoomClass* room) : mom(room) {}

void ChatRoomUserClass::GotMsg()
{
    // A busy channel notes thousands of lines a second; the local time and its
    // formatting are worked out once per second of the clock and shared.
    static qint64 shownSecond = -1;
    static QString shown;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != shownSecond) {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale;
        shown = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                locale.toString(now.time(), QLocale::ShortFormat);
        shownSecond = second;
    }
    lastmsg = shown;
}

void ChatRoomUserClass::PlaceUserInList()
{
    if (!mom || !mom->roomwindow)
        return;
    const int row = mom->rowOf(this);
    if (row < 0)
        return;
    mom->roomwindow->memberList().insertRow(row, MemberRow{name, op, voiced});
}
