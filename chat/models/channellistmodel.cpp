#include "chat/models/channellistmodel.h"

#include "irc/textcompare.h"

#include <algorithm>
#include <numeric>

namespace {

// Text order of the list: UTF-16 units with ASCII letters folded, the same
// order the list control uses for its own columns.
int compareFolded(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = TextCompare::foldAscii(pa[i]);
        const char16_t cb = TextCompare::foldAscii(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

ChannelListModel::ChannelListModel(QStringList& names, QList<qint64>& counts, QStringList& descs)
    : names(names), counts(counts), descs(descs)
{
}

void ChannelListModel::clear()
{
    names.clear();
    counts.clear();
    descs.clear();
    shownIndices.clear();
}

bool ChannelListModel::append(const QString& name, qint64 users, const QString& desc, const QString& filter)
{
    names.append(name);
    counts.append(users);
    descs.append(desc);
    const int index = int(names.size()) - 1;
    const bool show = filter.isEmpty() || matches(index, filter);
    if (show)
        shownIndices.push_back(index);
    return show;
}

bool ChannelListModel::matches(int index, const QString& filter) const
{
    return TextCompare::contains(names[index], filter) || TextCompare::contains(descs[index], filter);
}

ChannelListModel::Pass ChannelListModel::applyFilter(const QString& filter, const QString& previous,
                                                     std::vector<char>* dropped)
{
    if (filter.isEmpty()) {
        shownIndices.resize(names.size());
        std::iota(shownIndices.begin(), shownIndices.end(), 0);
        return Pass::ShowAll;
    }
    if (TextCompare::startsWith(filter, previous)) {
        // Whatever the longer text matches, the shorter one matched too: only the
        // rows on show need looking at.
        std::vector<char> drop(shownIndices.size());
        size_t out = 0;
        for (size_t k = 0; k < shownIndices.size(); ++k) {
            drop[k] = !matches(shownIndices[k], filter);
            if (!drop[k])
                shownIndices[out++] = shownIndices[k];
        }
        shownIndices.resize(out);
        if (dropped)
            dropped->swap(drop);
        return Pass::Narrowed;
    }
    shownIndices.clear();
    for (int i = 0; i < int(names.size()); ++i)
        if (matches(i, filter))
            shownIndices.push_back(i);
    return Pass::Rebuilt;
}

std::vector<int> ChannelListModel::sortShown(int column, int direction)
{
    std::vector<int> order(shownIndices.size());
    std::iota(order.begin(), order.end(), 0);
    const auto& idx = shownIndices;
    const bool down = direction < 0;
    if (column == 1) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const qint64 x = counts[idx[a]], y = counts[idx[b]];
            return down ? x > y : x < y;
        });
    } else {
        const QStringList& texts = column == 0 ? names : descs;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int r = compareFolded(texts[idx[a]], texts[idx[b]]);
            return down ? r > 0 : r < 0;
        });
    }
    std::vector<int> sorted(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        sorted[k] = idx[order[k]];
    shownIndices.swap(sorted);
    return order;
}

int ChannelListModel::entryAt(int row) const
{
    return row >= 0 && row < int(shownIndices.size()) ? shownIndices[row] : -1;
}

QString ChannelListModel::displayName(const QString& name)
{
    // Shared, not copied, when there is nothing to lower.
    qsizetype i = 0;
    const char16_t* p = reinterpret_cast<const char16_t*>(name.utf16());
    while (i < name.size() && !(p[i] >= u'A' && p[i] <= u'Z'))
        ++i;
    if (i == name.size())
        return name;
    QString lowered = name;
    char16_t* q = reinterpret_cast<char16_t*>(lowered.data());
    for (; i < lowered.size(); ++i)
        q[i] = TextCompare::foldAscii(q[i]);
    return lowered;
}

QString ChannelListModel::cellText(int index, int column) const
{
    switch (column) {
    case 0:
        return displayName(names[index]);
    case 1:
        return QString::number(counts[index]);
    case 2:
        return descs[index];
    default:
        return {};
    }
}
