#include "connection_window/view/ircwindow.h"

#include "chat/mirccolormodule.h"
#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "irc/ircsocket.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/dialogs.h"
#include "settings/preferences.h"
#include "uisupport/methods.h"
#include "uisupport/prompter.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QtNumeric>
#include <limits>

// The channel-list page: loading the network's list, its count, the filter,
// sorting, painting and joining.
//
// The channel-list model holds the list and the entries on show; the list
// control has one row per shown entry and reads its texts from the model when
// it draws the row (Channels_SourceText), so a list of 100,000 channels is not
// held twice. While a list loads, the rows of newly shown entries are added
// once per read (flushChannelRows, queued), not once per entry.

namespace {

constexpr int kListPage = 1;
// The count label is rewritten at most once per this many ticks while a list
// arrives.
constexpr qint64 kLabelTicks = 31;
const QString kCopyRawDescription = QStringLiteral("Copy Raw Description");

bool hasColourCodes(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x02 || u == 0x03 || u == 0x16 || u == 0x1F)
            return true;
    }
    return false;
}

} // namespace

// --- Loading ---

void IRCWindow::IRC_channelsListStart(IRCSocket&)
{
    Channels()->DeleteAllRows();
    NumChannels()->setText(QStringLiteral("Loading channels list\u2026"));
    DebugLog(QStringLiteral("Channels list: ") + NumChannels()->Text());
    channelModel.clear();
    EditField2()->setEnabled(false);
    TotUsers = 0;
    LastDataTicks = Clock::Ticks() - 30;
    AddStatusText(QStringLiteral("<list data excluded>"));
}

void IRCWindow::IRC_channelsListDataReceived(IRCSocket&, const QString& channel, qint64 users, const QString& topic,
                                             const QString&)
{
    // The name is kept as the server sent it (joins use it); rows show it in
    // lower case. A filter typed before the list came applies its whole test.
    if (channelModel.append(channel, users, topic, EditField2()->Text()) && !channelFlushQueued) {
        channelFlushQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { flushChannelRows(); }, Qt::QueuedConnection);
    }
    // Counts come from the server: the sum stops at the ends of its range.
    if (qAddOverflow(TotUsers, users, &TotUsers))
        TotUsers = users > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    const qint64 now = Clock::Ticks();
    if (now - LastDataTicks >= kLabelTicks) {
        UpdateChannelsNumText();
        LastDataTicks = now;
    }
}

void IRCWindow::IRC_channelsListEndReceived(IRCSocket&)
{
    EditField2()->setEnabled(true);
    UpdateChannelsNumText();
}

void IRCWindow::IRC_channelsListLoadError(IRCSocket&, IRCMethods::IRCError code)
{
    if (code == IRCMethods::IRCError::ServerLoadTooHeavy) {
        Methods::QuickSheet(QStringLiteral("The channels list can't be loaded at this time."),
                            QStringLiteral("The server load is too heavy. Please try again later."), this);
        NumChannels()->setText(QStringLiteral("Channels list is unavailable due to heavy load."));
    } else {
        NumChannels()->setText(QStringLiteral("Channels list is unavailable, try again momentarily."));
    }
}

void IRCWindow::flushChannelRows()
{
    channelFlushQueued = false;
    StripedListbox* list = Channels();
    list->AddSourcedRows(channelModel.shownCount() - list->ListCount());
}

void IRCWindow::UpdateChannelsNumText()
{
    flushChannelRows();
    const QString rows = QString::number(Channels()->ListCount());
    NumChannels()->setText(EditField2()->Text().isEmpty()
                               ? rows + QStringLiteral(" channels available.")
                               : rows + QStringLiteral(" channels shown, ") + QString::number(channelModel.count()) +
                                     QStringLiteral(" available."));
    // Drawn now: during a burst of entries the event loop does not get to it.
    NumChannels()->repaint();
    DebugLog(QStringLiteral("Channels list: ") + NumChannels()->Text());
}

void IRCWindow::PushButton2_Action(PushButton&)
{
    IRC()->sndList();
}

void IRCWindow::TabPanel1_Change(PagePanel& panel)
{
    if (panel.Value() != kListPage)
        return;
    flushChannelRows();
    if (ChannelsInfo()->Text().isEmpty() && Channels()->ListCount() == 0) {
        Dialogs::instance().beep();
        PushButton2()->Event_Action();
    }
}

// --- Filter ---

void IRCWindow::EditField2_TextChange(TextField& field)
{
    flushChannelRows();
    const QString text = field.Text();
    StripedListbox* list = Channels();
    std::vector<char> dropped;
    if (channelModel.applyFilter(text, LastText, &dropped) == ChannelListModel::Pass::Narrowed) {
        // Narrowing: only rows on show were tested, and only removed.
        list->RemoveRowsWhere([&](int r) { return dropped[size_t(r)] != 0; });
    } else {
        list->DeleteAllRows();
        flushChannelRows();
    }
    LastText = field.Text();
    UpdateChannelsNumText();
}

void IRCWindow::EditField2_Open(TextField&)
{
    // Nothing to set up.
}

// --- Columns, sorting and painting ---

void IRCWindow::Channels_Open(ListBox& list)
{
    list.setColumnAlignment(1, ListBox::Align::Center);
}

bool IRCWindow::Channels_CompareRows(ListBox& list, int row1, int row2, int column, int& result)
{
    if (column != 1)
        return false;
    const qint64 a = list.Cell(row1, 1).toLongLong();
    const qint64 b = list.Cell(row2, 1).toLongLong();
    result = a > b ? 1 : (a < b ? -1 : 0);
    return true;
}

bool IRCWindow::Channels_SortOrder(ListBox&, int column, int direction, std::vector<int>& order)
{
    // The model sorts its index vector (numbers by value, so 9 comes before 10)
    // and the rows follow; a compare call per pair of rows is far slower.
    flushChannelRows();
    order = channelModel.sortShown(column, direction);
    return true;
}

QString IRCWindow::Channels_SourceText(const ListBox&, int row, int column)
{
    const int entry = channelModel.entryAt(row);
    return entry < 0 ? QString() : channelModel.cellText(entry, column);
}

bool IRCWindow::Channels_CellTextPaint(ListBox& list, QPainter& g, int row, int column, int x, int y)
{
    if (column != 2)
        return false;
    const QString text = list.Cell(row, 2);
    if (!hasColourCodes(text))
        return false;
    // Colours are worked out here, for the rows being drawn only.
    mIRCPainterGraphics graphics(g, g.clipBoundingRect().toRect().width());
    mIRCColorModule::rendermIRCColors(text, graphics, x, y, Preferences::DisplayChannelColors);
    return true;
}

bool IRCWindow::Channels_ConstructContextualMenu(ListBox& list, QMenu& menu, int, int)
{
    if (list.ListIndex() < 0)
        return false;
    QAction* copy = menu.addAction(kCopyRawDescription);
    // The command is known by its data, not by a caption the platform may alter.
    copy->setData(kCopyRawDescription);
    return true;
}

bool IRCWindow::Channels_ContextualMenuAction(ListBox& list, QAction& item)
{
    if (item.data().toString() != kCopyRawDescription)
        return false;
    const int entry = channelModel.entryAt(list.ListIndex());
    if (entry >= 0)
        QGuiApplication::clipboard()->setText(RoomDescs[entry]);
    return true;
}

// --- Joining ---

bool IRCWindow::Channels_KeyDown(ListBox& list, const QString& key)
{
    if ((key == QStringLiteral("\r") || key == QStringLiteral("\x03")) && list.ListIndex() >= 0)
        ConnectToSelectedChannel();
    return false;
}

void IRCWindow::Channels_DoubleClick(ListBox&)
{
    ConnectToSelectedChannel();
}

void IRCWindow::ConnectToSelectedChannel()
{
    flushChannelRows();
    StripedListbox* list = Channels();
    bool shownOne = false;
    for (int row = 0; row < list->ListCount(); ++row) {
        if (!list->Selected(row))
            continue;
        const int entry = channelModel.entryAt(row);
        if (entry < 0)
            continue;
        // Joined and looked up by the name as the server sent it.
        const QString name = RoomChannels[entry];
        if (!FindChatRoom(name)) {
            IRC()->sndJoin(name, QString());
        } else if (!shownOne) {
            ShowChannel(name);
            shownOne = true;
        }
    }
}

void IRCWindow::PushButton4_Open(PushButton&)
{
    // Nothing to set up.
}

void IRCWindow::PushButton4_Action(PushButton&)
{
    QString name;
    if (!Methods::Prompt(QStringLiteral("Enter the name of the channel you wish to create/join."), QString(),
                         QStringLiteral("Create/Join Channel"), 32, name, false, this) ||
        isClosed())
        return;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // An empty answer names no channel: nothing is joined.
    if (name.isEmpty())
        return;
    if (!name.startsWith(QLatin1Char('#')))
        name.prepend(QLatin1Char('#'));
    if (FindChatRoom(name))
        ShowChannel(name);
    else
        IRC()->sndJoin(name, QString());
}
