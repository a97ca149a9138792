#include "chat/models/chatroomclass.h"

#include "irc/textcompare.h"

#include <QStringView>
#include <algorithm>

namespace {

constexpr RGBColor kOwnColor = 0xFF0000;
constexpr RGBColor kOtherColor = 0x0000FF;
constexpr RGBColor kTextColor = 0x000000;

// Orders names the way TextCompare matches them: ASCII letters folded, every
// other character by its code.
int compareNames(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = TextCompare::foldAscii(a[i].unicode());
        const char16_t cb = TextCompare::foldAscii(b[i].unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

MemberRow rowFor(const ChatRoomUserClass& m)
{
    return MemberRow{m.Name(), m.Operator(), m.Voiced()};
}

} // namespace

ChatRoomClass::ChatRoomClass(ChatRoomHost& window, ChatTranscript* transcript)
    : roomwindow(&window), baseField(transcript)
{
}

ChatRoomClass::~ChatRoomClass()
{
    qDeleteAll(ordered);
    qDeleteAll(unmerged);
}

QString ChatRoomClass::keyOf(const QString& nick)
{
    QString key = nick;
    for (QChar& c : key)
        c = QChar(TextCompare::foldAscii(c.unicode()));
    return key;
}

bool ChatRoomClass::shown() const
{
    return roomwindow && roomwindow->isShownRoom(*this);
}

bool ChatRoomClass::rowsLive() const
{
    return shown() && !rebuildPending;
}

bool ChatRoomClass::sortsBefore(const ChatRoomUserClass& a, const ChatRoomUserClass& b)
{
    if (a.group() != b.group())
        return a.group() < b.group();
    return compareNames(a.name, b.name) < 0;
}

// --- Lines ---

void ChatRoomClass::noteLine()
{
    if (!shown()) {
        ++unreadMsgs;
        roomwindow->showUnreadCount(*this);
    } else if (roomwindow->soundsEnabled()) {
        roomwindow->chatSound().playChatSound();
    }
}

void ChatRoomClass::AddChat(const QString& nick, const QString& text, bool isOwn)
{
    noteLine();
    if (baseField)
        AddChatToField(*baseField, nick, text, isOwn);
}

void ChatRoomClass::AddEmote(const QString& nick, const QString& text, bool isOwn)
{
    noteLine();
    if (baseField)
        AddEmoteToField(*baseField, nick, text, isOwn);
}

void ChatRoomClass::AddChatToField(ChatTranscript& field, const QString& nick, const QString& text, bool isOwn)
{
    field.appendStyled(nick + QStringLiteral(": "), isOwn ? kOwnColor : kOtherColor, true, true);
    field.appendStyled(text, kTextColor, false, false);
}

void ChatRoomClass::AddEmoteToField(ChatTranscript& field, const QString& nick, const QString& text, bool isOwn)
{
    field.appendStyled(nick + QLatin1Char(' ') + text, isOwn ? kOwnColor : kOtherColor, true, true);
}

void ChatRoomClass::PopulateWindow()
{
    if (!shown())
        return;
    roomwindow->showRoomPage(*this);
    PopulateUsersListbox(roomwindow->memberList());
    unreadMsgs = 0;
    roomwindow->showUnreadCount(*this);
}

// --- Members ---

ChatRoomUserClass* ChatRoomClass::findMember(const QString& nick) const
{
    return byKey.value(keyOf(nick), nullptr);
}

int ChatRoomClass::insertionPoint(const ChatRoomUserClass& m) const
{
    const auto it =
        std::upper_bound(ordered.begin(), ordered.end(), &m,
                         [](const ChatRoomUserClass* a, const ChatRoomUserClass* b) { return sortsBefore(*a, *b); });
    return int(it - ordered.begin());
}

int ChatRoomClass::rowOf(const ChatRoomUserClass* member) const
{
    if (!member || member->mom != this)
        return -1;
    mergeNames();
    // Members are unique by name, so the first one not sorting before the
    // member is the member itself.
    const auto it =
        std::lower_bound(ordered.begin(), ordered.end(), member,
                         [](const ChatRoomUserClass* a, const ChatRoomUserClass* b) { return sortsBefore(*a, *b); });
    return (it != ordered.end() && *it == member) ? int(it - ordered.begin()) : -1;
}

void ChatRoomClass::insertOrdered(ChatRoomUserClass* m)
{
    ordered.insert(ordered.begin() + insertionPoint(*m), m);
}

int ChatRoomClass::takeOrdered(ChatRoomUserClass* m)
{
    const int row = rowOf(m);
    if (row >= 0)
        ordered.erase(ordered.begin() + row);
    return row;
}

ChatRoomUserClass* ChatRoomClass::addMember(const QString& nick, bool isOperator, bool isVoiced)
{
    if (ChatRoomUserClass* existing = findMember(nick))
        return existing;
    auto* m = new ChatRoomUserClass(this);
    m->name = nick;
    m->op = isOperator;
    m->voiced = isVoiced;
    byKey.insert(keyOf(nick), m);
    mergeNames();
    insertOrdered(m);
    if (rowsLive())
        m->PlaceUserInList();
    return m;
}

bool ChatRoomClass::removeMember(const QString& nick)
{
    ChatRoomUserClass* m = byKey.take(keyOf(nick));
    if (!m)
        return false;
    mergeNames();
    const int row = takeOrdered(m);
    if (rowsLive() && row >= 0 && row < roomwindow->memberList().rowCount())
        roomwindow->memberList().removeRow(row);
    delete m;
    return true;
}

QList<ChatRoomUserClass*> ChatRoomClass::applyNames(const QString& names, const QString& prefixes)
{
    QList<ChatRoomUserClass*> named;
    const QList<QStringView> words = QStringView(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    named.reserve(words.size());
    // New and re-marked members wait in `unmerged` until the list is next
    // read; a member waiting there is simply re-marked again.
    for (QStringView word : words) {
        bool isOperator = false;
        bool isVoiced = false;
        qsizetype start = 0;
        while (start < word.size() && prefixes.contains(word[start])) {
            const QChar c = word[start];
            if (c == QLatin1Char('+'))
                isVoiced = true;
            else if (c == u'~' || c == u'&' || c == u'@' || c == u'%')
                isOperator = true;
            ++start;
        }
        const QString nick = word.sliced(start).toString();
        if (nick.isEmpty())
            continue;
        // One look-up finds the member or makes the place for a new one.
        ChatRoomUserClass*& slot = byKey[keyOf(nick)];
        ChatRoomUserClass* m = slot;
        if (!m) {
            m = slot = new ChatRoomUserClass(this);
            m->name = nick;
            m->op = isOperator;
            m->voiced = isVoiced;
            m->unmerged = true;
            unmerged.push_back(m);
        } else if (m->op != isOperator || m->voiced != isVoiced) {
            if (!m->unmerged) {
                takeOrdered(m);
                m->unmerged = true;
                unmerged.push_back(m);
            }
            m->op = isOperator;
            m->voiced = isVoiced;
        }
        if (TextCompare::equals(nick, roomwindow->ownNick())) {
            selfOperator = isOperator;
            selfVoiced = isVoiced;
        }
        named.append(m);
    }
    if (shown()) {
        rebuildPending = true;
        roomwindow->requestMemberListRebuild(*this);
    }
    return named;
}

void ChatRoomClass::mergeNames() const
{
    if (unmerged.empty())
        return;
    const auto before = [](const ChatRoomUserClass* a, const ChatRoomUserClass* b) { return sortsBefore(*a, *b); };
    std::sort(unmerged.begin(), unmerged.end(), before);
    for (ChatRoomUserClass* m : unmerged)
        m->unmerged = false;
    // Block copies between the insertion points, found by binary search:
    // names are compared only a few times per new member.
    std::vector<ChatRoomUserClass*> merged;
    merged.reserve(ordered.size() + unmerged.size());
    auto from = ordered.begin();
    for (ChatRoomUserClass* m : unmerged) {
        const auto at = std::upper_bound(from, ordered.end(), m, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(m);
        from = at;
    }
    merged.insert(merged.end(), from, ordered.end());
    ordered.swap(merged);
    unmerged.clear();
    unmerged.shrink_to_fit();
}

void ChatRoomClass::PopulateUsersListbox(MemberListView& list)
{
    mergeNames();
    QList<MemberRow> rows;
    rows.reserve(qsizetype(ordered.size()));
    for (const ChatRoomUserClass* m : ordered)
        rows.append(rowFor(*m));
    list.setRows(rows);
    rebuildPending = false;
}

template <class F> void ChatRoomClass::reorder(ChatRoomUserClass* m, F change)
{
    mergeNames();
    const bool live = rowsLive();
    MemberListView* list = live ? &roomwindow->memberList() : nullptr;
    const int oldRow = takeOrdered(m);
    bool wasSelected = false;
    if (list && oldRow >= 0 && oldRow < list->rowCount()) {
        wasSelected = list->selectedRow() == oldRow;
        list->removeRow(oldRow);
    }
    change();
    insertOrdered(m);
    if (list) {
        m->PlaceUserInList();
        if (wasSelected)
            list->selectRow(rowOf(m));
    }
}

void ChatRoomClass::SetOperator(const QString& nick, bool on)
{
    ChatRoomUserClass* m = findMember(nick);
    if (!m)
        return;
    reorder(m, [&] { m->op = on; });
    if (TextCompare::equals(nick, roomwindow->ownNick()))
        selfOperator = on;
}

void ChatRoomClass::SetVoiced(const QString& nick, bool on)
{
    ChatRoomUserClass* m = findMember(nick);
    if (!m)
        return;
    reorder(m, [&] { m->voiced = on; });
    if (TextCompare::equals(nick, roomwindow->ownNick()))
        selfVoiced = on;
}

void ChatRoomClass::SetUserNick(const QString& oldNick, const QString& newNick)
{
    ChatRoomUserClass* m = findMember(oldNick);
    if (!m || newNick.isEmpty())
        return;
    // A rename onto another member's nick would leave two members of one name;
    // the server never sends it, and the other member is the one kept.
    if (ChatRoomUserClass* other = findMember(newNick); other && other != m)
        return;
    byKey.remove(keyOf(oldNick));
    reorder(m, [&] { m->name = newNick; });
    byKey.insert(keyOf(newNick), m);
}
