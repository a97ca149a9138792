#include "chat/models/chatroomuserclass.h"

#include "chat/models/chatroomclass.h"

#include <QDateTime>
#include <QLocale>

ChatRoomUserClass::ChatRoomUserClass(ChatRoomClass* room) : mom(room) {}

void ChatRoomUserClass::GotMsg()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    lastmsg = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
              locale.toString(now.time(), QLocale::ShortFormat);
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
