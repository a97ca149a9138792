// Figures for the list box at the sizes the windows meet: a channel list of
// 100,000 rows (filled, sorted, filtered, repainted) and a member list of 5,000
// rows placed one by one in sorted order. Prints the times; never fails on them.
#include "platform/listbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <cstdio>

namespace {
void report(const char* what, qint64 ns, int rows)
{
    std::printf("%-58s %9.2f ms  (%d rows)\n", what, ns / 1e6, rows);
}

QString channelName(int i)
{
    static const char* words[] = {"mac", "linux", "help", "chat", "dev", "music", "games", "news"};
    return QStringLiteral("#%1-%2").arg(QLatin1String(words[i % 8])).arg(i);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int N = 100000;

    QStringList names, counts, topics;
    for (int i = 0; i < N; ++i) {
        names << channelName(i);
        counts << QString::number((i * 7919) % 5000);
        topics << QStringLiteral("Welcome to channel %1, be nice \x03"
                                 "4colour")
                      .arg(i);
    }

    ListBox list;
    list.setColumnCount(3);
    list.setColumnWidths("100,31,491");
    list.setHasHeading(true);
    list.setInitialValue("Channel\t #\tDescription");
    list.setDefaultRowHeight(18);
    list.setSelectionType(ListBox::Selection::Multiple);
    list.resize(622, 397);
    list.CompareRows = [](ListBox& l, int a, int b, int column, int& result) {
        if (column != 1)
            return false;
        const qint64 x = l.Cell(a, 1).toLongLong();
        const qint64 y = l.Cell(b, 1).toLongLong();
        result = x > y ? 1 : (x < y ? -1 : 0);
        return true;
    };
    list.show();

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < N; ++i) {
        list.AddRow(names[i]);
        list.setCell(list.LastIndex(), 1, counts[i]);
        list.setCell(list.LastIndex(), 2, topics[i]);
    }
    report("channel list: AddRow + 2 x setCell", t.nsecsElapsed(), list.ListCount());

    t.restart();
    QCoreApplication::processEvents();
    list.viewport()->grab();
    report("channel list: layout and first paint", t.nsecsElapsed(), list.ListCount());

    t.restart();
    list.DeleteAllRows();
    for (int i = 0; i < N; ++i)
        list.AddRow(QStringList{names[i], counts[i], topics[i]});
    report("channel list: DeleteAllRows + AddRow(cells)", t.nsecsElapsed(), list.ListCount());

    t.restart();
    list.setSortedColumn(1);
    list.Sort();
    report("channel list: sort by user count (CompareRows hook)", t.nsecsElapsed(), list.ListCount());

    t.restart();
    list.setSortedColumn(0);
    list.Sort();
    report("channel list: sort by name (text order)", t.nsecsElapsed(), list.ListCount());

    t.restart();
    list.verticalScrollBar()->setValue(N / 2);
    list.viewport()->grab();
    report("channel list: scroll to the middle and paint", t.nsecsElapsed(), list.ListCount());

    t.restart();
    const QString filter = QStringLiteral("mac");
    list.RemoveRowsWhere([&](int r) {
        return !list.Cell(r, 0).contains(filter, Qt::CaseInsensitive) &&
               !list.Cell(r, 2).contains(filter, Qt::CaseInsensitive);
    });
    report("channel list: narrow to \"mac\" (RemoveRowsWhere)", t.nsecsElapsed(), list.ListCount());

    // The same narrowing row by row, from the last row to the first.
    list.DeleteAllRows();
    for (int i = 0; i < N; ++i)
        list.AddRow(QStringList{names[i], counts[i], topics[i]});
    t.restart();
    for (int r = list.ListCount() - 1; r >= 0; --r)
        if (!list.Cell(r, 0).contains(filter, Qt::CaseInsensitive) &&
            !list.Cell(r, 2).contains(filter, Qt::CaseInsensitive))
            list.RemoveRow(r);
    report("channel list: narrow to \"mac\" (RemoveRow, last to first)", t.nsecsElapsed(), list.ListCount());

    t.restart();
    for (int r = list.ListCount() - 1; r >= 0; --r)
        if (r % 2)
            list.RemoveRow(r);
    report("channel list: remove every other row (RemoveRow)", t.nsecsElapsed(), list.ListCount());

    // A member list: rows placed one by one at their sorted place, then rebuilt.
    ListBox members;
    members.setDefaultRowHeight(20);
    members.setColumnWidths("118");
    members.resize(150, 366);
    members.show();
    const int M = 5000;
    QStringList nicks;
    for (int i = 0; i < M; ++i)
        nicks << QStringLiteral("nick%1").arg((i * 7919) % 100000);
    t.restart();
    for (const QString& nick : nicks) {
        int lo = 0, hi = members.ListCount();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (members.Cell(mid, 0).compare(nick, Qt::CaseInsensitive) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        members.InsertRow(lo, nick);
    }
    report("member list: InsertRow at the sorted place", t.nsecsElapsed(), members.ListCount());

    t.restart();
    members.DeleteAllRows();
    QStringList sorted = nicks;
    sorted.sort(Qt::CaseInsensitive);
    members.AddRows(sorted);
    QCoreApplication::processEvents();
    members.viewport()->grab();
    report("member list: rebuild with AddRows and paint", t.nsecsElapsed(), members.ListCount());

    QStringList big;
    for (int i = 0; i < N; ++i)
        big << QStringLiteral("member%1").arg(i);
    t.restart();
    members.DeleteAllRows();
    members.AddRows(big);
    QCoreApplication::processEvents();
    members.viewport()->grab();
    report("member list: rebuild with AddRows and paint", t.nsecsElapsed(), members.ListCount());
    return 0;
}
