#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// The network's channel list as loaded from LIST, and which of its entries are
// on show under the filter.
//
// The whole list lives in three parallel arrays owned by the window (names as
// the server sent them, user counts, descriptions with their mIRC codes); the
// model refers to them and keeps the indices of the entries on show, in the
// order shown. The list control has a row per shown entry, so row r of the
// control is entry shown()[r]; it reads the row's texts from here when it
// draws the row.
//
// Filtering is one pass: a filter that extends the previous one only drops
// shown entries; any other change rebuilds from the arrays. Matching follows
// the program's one text rule (ASCII letters without regard to case), in the
// name or the description.
class ChannelListModel
{
public:
    ChannelListModel(QStringList& names, QList<qint64>& counts, QStringList& descs);

    // --- Loading ---
    // Forgets the list and what was shown.
    void clear();
    // Appends one entry; answers whether it is shown under filter (the whole
    // test: name or description).
    bool append(const QString& name, qint64 users, const QString& desc, const QString& filter);

    // --- Filtering ---
    enum class Pass
    {
        Narrowed,
        Rebuilt,
        ShowAll
    };
    // Brings the shown entries in line with filter, given the filter of the
    // previous pass. Answers which pass ran. After narrowing, dropped (when
    // given) marks the positions, in the order before the pass, that went.
    Pass applyFilter(const QString& filter, const QString& previous, std::vector<char>* dropped = nullptr);
    bool matches(int index, const QString& filter) const;

    // --- Sorting ---
    // The new order of the shown entries sorted by column (0 name, 1 users,
    // 2 description; direction 1 ascending, -1 descending), as positions in the
    // current order: order[k] is the position that moves to k. The sort is
    // stable; the shown vector is reordered the same way.
    std::vector<int> sortShown(int column, int direction);

    // --- Reading ---
    const std::vector<int>& shown() const { return shownIndices; }
    int shownCount() const { return int(shownIndices.size()); }
    int count() const { return int(names.size()); }
    // The entry behind a shown row; -1 outside.
    int entryAt(int row) const;
    // What a row shows: the name lowered (ASCII letters only; the name itself
    // stays as received, for joining), the count in decimal, the description.
    static QString displayName(const QString& name);
    // Column 0, 1 or 2 of the row of an entry; empty for other columns.
    QString cellText(int index, int column) const;

    QStringList& names;
    QList<qint64>& counts;
    QStringList& descs;

private:
    std::vector<int> shownIndices;
};
