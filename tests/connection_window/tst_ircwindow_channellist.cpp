// The channel-list page on a real window: loading with its throttled count
// label, refusals, the filter (narrowing and rebuilding), sorting, coloured
// descriptions, copying, and joining from the list or the "Other Channel..."
// prompt. Server lines go straight into the socket's dispatch; what the client
// sends is read off the wire.

#include "chat/models/chatroomclass.h"
#include "chat/stripedlistbox.h"
#include "connection_window/view/ircwindow.h"
#include "irc/ircsocket.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/toolbar.h"
#include "settings/preferences.h"
#include "support/drawntext.h"
#include "support/fakeclock.h"
#include "support/fakedialogs.h"
#include "support/textcases.h"
#include "support/typing.h"
#include "uisupport/prompter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <limits>

namespace {

class WireSocket : public IRCSocket
{
public:
    WireSocket()
    {
        Connected = true;
        ircNick = QStringLiteral("me");
    }
    QByteArray wire;

protected:
    void writeBytes(const QByteArray& bytes) override { wire += bytes; }
};

// Ticks are 1/60 s.
constexpr qint64 kTickMs = 17;

} // namespace

class TestIRCWindowChannelList : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        clock = std::make_unique<FakeClock>();
        socket = new WireSocket;
        window = new IRCWindow(socket);
        list = window->Channels();
    }
    void cleanup()
    {
        delete window;
        clock.reset();
        dialogs.reset();
    }

    // Labels through a load, the throttle of the running count, names kept as
    // received (lower case only in the rows, ASCII letters only).
    void loadingAndCount()
    {
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("Press \"Reload\" to load the channels list."));
        line(":srv 321 me Channel :Users  Name");
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("Loading channels list\u2026"));
        QVERIFY(!window->EditField2()->isEnabled());
        // The first entry in the same tick as the start leaves the label alone.
        line(":srv 322 me #Mac 12 :hello");
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("Loading channels list\u2026"));
        clock->advanceMs(kTickMs);
        line(":srv 322 me #CAF\u00c9 3 :caf\u00e9");
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("2 channels available."));
        // Under 31 ticks later: no rewrite.
        clock->advanceMs(30 * kTickMs);
        line(":srv 322 me #x 9 :\x03"
             "04red");
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("2 channels available."));
        clock->advanceMs(2 * kTickMs);
        line(":srv 322 me #y 10 :ten");
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("4 channels available."));
        line(":srv 323 me :End of LIST");
        QVERIFY(window->EditField2()->isEnabled());
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("4 channels available."));
        QCOMPARE(window->RoomChannels, (QStringList{"#Mac", "#CAF\u00c9", "#x", "#y"}));
        QCOMPARE(window->RoomCounts, (QList<qint64>{12, 3, 9, 10}));
        QCOMPARE(window->TotUsers, qint64(34));
        QCOMPARE(rows(), (QStringList{"#mac|12|hello", "#caf\u00c9|3|caf\u00e9",
                                      "#x|9|\x03"
                                      "04red",
                                      "#y|10|ten"}));
        QCOMPARE(list->ColumnAlignment(1), ListBox::Align::Center);

        // A second list clears the first.
        line(":srv 321 me Channel :Users  Name");
        QCOMPARE(list->ListCount(), 0);
        QVERIFY(window->RoomChannels.isEmpty() && window->RoomDescs.isEmpty());
        load({{"#only", 1, "one"}});
        QCOMPARE(rows(), QStringList{"#only|1|one"});
    }

    // Counts beyond the 64-bit range (from a hostile server) make the total stop
    // at the end of the range, upward and downward, instead of wrapping.
    void totalUsersSaturate()
    {
        line(":srv 321 me Channel :Users  Name");
        line(":srv 322 me #a 99999999999999999999 :huge");
        line(":srv 322 me #b 99999999999999999999 :huge");
        QCOMPARE(window->TotUsers, std::numeric_limits<qint64>::max());
        line(":srv 322 me #c 5 :five");
        QCOMPARE(window->TotUsers, std::numeric_limits<qint64>::max());
        line(":srv 321 me Channel :Users  Name");
        line(":srv 322 me #a -99999999999999999999 :huge");
        line(":srv 322 me #b -99999999999999999999 :huge");
        QCOMPARE(window->TotUsers, std::numeric_limits<qint64>::min());
    }

    // A filter typed before the list came applies its whole test while the list
    // loads: the description counts too.
    void filterWhileLoading()
    {
        window->EditField2()->setText(QStringLiteral("mac"));
        load({{"#Mac", 12, "hello"}, {"#other", 5, "about MAC stuff"}, {"#none", 1, "nothing"}});
        QCOMPARE(rows(), (QStringList{"#mac|12|hello", "#other|5|about MAC stuff"}));
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("2 channels shown, 3 available."));
        QCOMPARE(window->RoomChannels.size(), 3);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<QString>("label");
        QTest::newRow("263") << ":srv 263 me LIST :Server load is temporarily too heavy" << 1
                             << "Channels list is unavailable due to heavy load.";
        QTest::newRow("421") << ":srv 421 me LIST :Unknown command" << 0
                             << "Channels list is unavailable, try again momentarily.";
    }
    void refusals()
    {
        QFETCH(QString, reply);
        QFETCH(int, sheets);
        QFETCH(QString, label);
        load({{"#kept", 2, "old"}});
        line(reply);
        QCOMPARE(window->NumChannels()->Text(), label);
        QCOMPARE(dialogs->count(FakeDialogs::Sheet), sheets);
        if (sheets) {
            QCOMPARE(dialogs->last().message, QStringLiteral("The channels list can't be loaded at this time."));
            QCOMPARE(dialogs->last().explanation,
                     QStringLiteral("The server load is too heavy. Please try again later."));
            QCOMPARE(dialogs->beeps(), 1);
        }
        QCOMPARE(rows(), QStringList{"#kept|2|old"});
    }

    // Keystrokes that extend the filter only narrow (a selected row that still
    // matches stays selected, which a rebuild would not keep); deleting
    // rebuilds from the whole list, names and descriptions alike.
    void filterNarrowsAndRebuilds()
    {
        QList<Entry> entries;
        for (int i = 0; i < 100; ++i)
            entries.append({QStringLiteral("#chan%1").arg(i), i, QStringLiteral("topic %1").arg(i)});
        entries[7] = {"#Machines", 7, "gears"};
        entries[42] = {"#food", 42, "big MAC and fries"};
        entries[60] = {"#mat", 60, "mats"};
        load(entries);
        list->setListIndex(42);
        QStringList counts;
        for (const char* text : {"m", "ma", "mac"}) {
            type(QString::fromLatin1(text));
            counts << QString::number(list->ListCount());
        }
        QCOMPARE(counts, (QStringList{"3", "3", "2"}));
        QCOMPARE(rows(), (QStringList{"#machines|7|gears", "#food|42|big MAC and fries"}));
        QCOMPARE(list->Text(), QStringLiteral("#food"));
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("2 channels shown, 100 available."));

        type(QStringLiteral("ma"));
        QCOMPARE(list->ListCount(), 3);
        QCOMPARE(list->ListIndex(), -1);
        type(QStringLiteral("FRIES"));
        QCOMPARE(rows(), QStringList{"#food|42|big MAC and fries"});
        type(QString());
        QCOMPARE(list->ListCount(), 100);
        QCOMPARE(window->NumChannels()->Text(), QStringLiteral("100 channels available."));
    }

    // Sorting by " #" goes by number (9 before 10) in both directions, and rows
    // stay tied to their entries: joining after a sort joins the row's channel.
    void sortByCount()
    {
        load({{"#ten", 10, "a"}, {"#nine", 9, "b"}, {"#hundred", 100, "c"}, {"#B", 9, "d"}});
        list->setSortedColumn(1);
        list->Sort();
        QCOMPARE(column(0), (QStringList{"#nine", "#b", "#ten", "#hundred"}));
        list->setColumnSortDirection(1, -1);
        list->Sort();
        QCOMPARE(column(0), (QStringList{"#hundred", "#ten", "#nine", "#b"}));
        list->setSortedColumn(0);
        list->setColumnSortDirection(0, 1);
        list->Sort();
        QCOMPARE(column(0), (QStringList{"#b", "#hundred", "#nine", "#ten"}));
        list->setListIndex(0);
        QVERIFY(!window->Channels_KeyDown(*list, QStringLiteral("\r")));
        QCOMPARE(socket->wire, QByteArray("JOIN #B \r\n"));
    }

    // Descriptions with colour codes are drawn in colour when the setting is
    // on and plain without it; the codes never show.
    void colouredDescriptions()
    {
        const bool saved = Preferences::DisplayChannelColors;
        window->resize(620, 400);
        window->show();
        window->TabPanel1()->setValue(1);
        load({{"#red", 1,
               "\x03"
               "04,04XXXXXXXX"},
              {"#plain", 2,
               "\x1d"
               "italic only"}});
        Preferences::DisplayChannelColors = true;
        QVERIFY(redPixels() > 50);
        Preferences::DisplayChannelColors = false;
        QCOMPARE(redPixels(), 0);
        Preferences::DisplayChannelColors = saved;
        window->hide();
    }

    // A description is one line of words: each line break in it is drawn as a
    // blank, plain or with colour codes, never dropped so that the words
    // either side run together ("Prefilledtopic").
    void lineBreaksInDescriptionsAreBlanks_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("shown");
        const auto& breaks = TextCases::kLineBreaks;
        const struct
        {
            const char* name;
            QString prefix;
        } paths[] = {{"plain", QString()},
                     {"colour code", "\x03"
                                     "1,8"}};
        for (const auto& path : paths) {
            for (const auto& b : breaks)
                QTest::addRow("%s, %s", path.name, b.name)
                    << path.prefix + "Pre" + QString::fromUtf16(b.brk) + "filled topic"
                    << path.prefix + "Pre filled topic";
            QTest::addRow("%s, every break", path.name)
                << path.prefix + "a\nb\rc\r\nd\u0085e\u2028f\u2029g" << path.prefix + "a b c d e f g";
        }
    }
    void lineBreaksInDescriptionsAreBlanks()
    {
        QFETCH(QString, desc);
        QFETCH(QString, shown);
        const bool saved = Preferences::DisplayChannelColors;
        Preferences::DisplayChannelColors = true;
        window->resize(620, 400);
        window->show();
        window->TabPanel1()->setValue(1);
        // The same row drawn with the blanks, and then with the breaks.
        load({{"#lab", 3, shown}});
        const QImage expected = list->grab(list->CellRect(0, 2)).toImage();
        load({{"#lab", 3, desc}});
        QCOMPARE(list->Cell(0, 2), desc); // the text itself is kept as received
        const QImage drawn = list->grab(list->CellRect(0, 2)).toImage();
        Preferences::DisplayChannelColors = saved;
        window->hide();
        QCOMPARE(drawn, expected);
    }

    // An emoji sequence with a U+FE0F inside is one glyph of the colour font
    // in a row's description, plain or with colour codes (drawn run by run).
    void emojiSequenceIsOneGlyph_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("sequence");
        for (const auto& [name, sequence] : DrawnText::sequencesWithSelector()) {
            QTest::addRow("%s, plain", name)
                << QStringLiteral("we say ") + sequence + QStringLiteral(" here") << sequence;
            QTest::addRow("%s, colour code", name)
                << QChar(0x03) + QStringLiteral("4we say") + QChar(0x03) + u' ' + sequence + QStringLiteral(" here")
                << sequence;
        }
    }
    void emojiSequenceIsOneGlyph()
    {
        QFETCH(QString, desc);
        QFETCH(QString, sequence);
        const bool saved = Preferences::DisplayChannelColors;
        Preferences::DisplayChannelColors = true;
        window->resize(620, 400);
        window->show();
        window->TabPanel1()->setValue(1);
        load({{"#emoji", 3, desc}});
        const QList<DrawnText::Run> runs = DrawnText::runsOf(list);
        Preferences::DisplayChannelColors = saved;
        window->hide();
        const QString why = DrawnText::whyNotOneGlyph(runs, sequence);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void copyRawDescription()
    {
        load({{"#a", 1,
               "\x02"
               "bold\x02 and \x03"
               "4red"}});
        QMenu menu;
        QVERIFY(!window->Channels_ConstructContextualMenu(*list, menu, 0, 0));
        QVERIFY(menu.actions().isEmpty());
        list->setListIndex(0);
        QVERIFY(window->Channels_ConstructContextualMenu(*list, menu, 0, 0));
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(menu.actions()[0]->text(), QStringLiteral("Copy Raw Description"));
        QVERIFY(window->Channels_ContextualMenuAction(*list, *menu.actions()[0]));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\x02"
                                                                      "bold\x02 and \x03"
                                                                      "4red"));
    }

    // Return joins every selected row that is no room yet, in row order; rows
    // that are rooms show the first of them only.
    void joiningSelectedRows()
    {
        load({{"#One", 1, ""}, {"#two", 2, ""}, {"#three", 3, ""}, {"#four", 4, ""}});
        QVERIFY(!window->Channels_KeyDown(*list, QStringLiteral("\r")));
        QVERIFY(socket->wire.isEmpty());
        list->setSelected(0, true);
        list->setSelected(2, true);
        window->Channels_KeyDown(*list, QStringLiteral("\r"));
        QCOMPARE(socket->wire, QByteArray("JOIN #One \r\nJOIN #three \r\n"));

        socket->wire.clear();
        window->GetChatRoom(QStringLiteral("#two"));
        window->GetChatRoom(QStringLiteral("#four"));
        list->setListIndex(1);
        list->setSelected(3, true);
        window->Channels_DoubleClick(*list);
        QVERIFY(socket->wire.isEmpty());
        QCOMPARE(window->Visibleroom, QStringLiteral("#two"));
    }

    void otherChannel_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("blank") << true << "my channel" << QByteArray("JOIN #my_channel \r\n");
        QTest::newRow("hash") << true << "#Kept" << QByteArray("JOIN #Kept \r\n");
        QTest::newRow("empty") << true << "" << QByteArray();
        QTest::newRow("cancel") << false << "x" << QByteArray();
        QTest::newRow("room") << true << "room" << QByteArray();
    }
    void otherChannel()
    {
        QFETCH(bool, confirmed);
        QFETCH(QString, answer);
        QFETCH(QByteArray, sent);
        window->GetChatRoom(QStringLiteral("#room"));
        dialogs->answerPrompt(confirmed, answer);
        window->PushButton4()->Event_Action();
        const FakeDialogs::Call prompt = dialogs->callsOf(FakeDialogs::Prompt).value(0);
        QCOMPARE(prompt.message, QStringLiteral("Enter the name of the channel you wish to create/join."));
        QCOMPARE(prompt.title, QStringLiteral("Create/Join Channel"));
        QCOMPARE(prompt.maxLength, 32);
        QCOMPARE(socket->wire, sent);
        QCOMPARE(window->Visibleroom, QString(answer == "room" ? "#room" : ""));
    }

    // Go To Channel's real prompt holds 32 characters: an emoji, one with a
    // skin tone, a family joined by ZWJ or a letter with its marks at the
    // limit goes to the server whole, the next is left out whole, and the
    // JOIN line is UTF-8 with no "?" for half a character.
    void otherChannelKeepsCharactersWhole_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("c");
        for (const char* way : {"typed", "pasted"}) {
            for (const auto& [name, c, lead] : TextCases::kHardCharacters)
                QTest::addRow("%s, %s", way, name) << QString::fromLatin1(way) << lead << c;
        }
    }
    void otherChannelKeepsCharactersWhole()
    {
        QFETCH(QString, way);
        QFETCH(QString, lead);
        QFETCH(QString, c);
        dialogs.reset();
        const QString name = QLatin1Char('#') + TextCases::lettersThen(30, lead);
        bool driven = false;
        QTimer::singleShot(0, qApp, [&] {
            auto* prompt = qobject_cast<Prompter*>(QApplication::activeModalWidget());
            if (!prompt)
                return;
            driven = true;
            QWidget* f = prompt->field();
            const QString entered = name + c + c;
            if (way == QLatin1String("pasted")) {
                QGuiApplication::clipboard()->setText(entered);
                QTest::keySequence(f, QKeySequence::Paste);
            } else {
                typeCharacters(f, entered);
            }
            QTest::keyClick(f, Qt::Key_Return);
            if (prompt->isVisible())
                prompt->close();
        });
        Menus::instance().dispatch(QStringLiteral("ServerGoToChannel"), window);
        QVERIFY(driven);
        const QByteArray expected = "JOIN " + (name + c).toUtf8() + " \r\n";
        QCOMPARE(socket->wire, expected);
        QVERIFY(!socket->wire.contains('?'));
    }

    // Entering the page with nothing loaded beeps and asks for the list; with
    // rows, with the users line shown, or on another page, nothing happens.
    void enteringThePage()
    {
        window->TabPanel1()->setValue(2);
        window->TabPanel1()->setValue(1);
        QCOMPARE(dialogs->beeps(), 1);
        QCOMPARE(socket->wire, QByteArray("LIST\r\n"));
        socket->wire.clear();
        window->TabPanel1()->setValue(0);
        window->ChannelsInfo()->setText(QStringLiteral("There are 3 users"));
        window->TabPanel1()->setValue(1);
        window->ChannelsInfo()->setText(QString());
        load({{"#a", 1, ""}});
        window->TabPanel1()->setValue(0);
        window->TabPanel1()->setValue(1);
        QCOMPARE(dialogs->beeps(), 1);
        QVERIFY(socket->wire.isEmpty());
        window->PushButton2()->Event_Action();
        QCOMPARE(socket->wire, QByteArray("LIST\r\n"));
    }

    // Reload reached by Tab from the list is pressed by Return or Enter as by
    // Space: the list is asked for again.
    void reloadFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void reloadFromTheKeyboard()
    {
        QFETCH(int, key);
        load({{"#a", 1, ""}});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->ChannelsButton->setEnabled(true);
        QVERIFY(window->IRCToolbar()->click(window->ChannelsButton));
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->PushButton2()));
        socket->wire.clear();
        QTest::keyClick(window->PushButton2(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(socket->wire, QByteArray("LIST\r\n"));
    }

    // With KAVO_SHOT_DIR set and a real display: the page with 300 channels and
    // a filter, then with the Network menu open, captured for looking at.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KAVO_SHOT_DIR");
        if (dir.isEmpty() || QGuiApplication::platformName() == QStringLiteral("offscreen"))
            QSKIP("set KAVO_SHOT_DIR and run on a display to capture the page");
        socket->weAreGood = true;
        Preferences::DisplayChannelColors = true;
        socket->ircServer = QStringLiteral("irc.kavo.test");
        window->ChannelsInfo()->setText(QStringLiteral("There are 312 users and 4 services on 1 server"));
        QList<Entry> entries;
        for (int i = 0; i < 300; ++i)
            entries.append({QStringLiteral("#Room%1").arg(i, 3, 10, QLatin1Char('0')), (i * 37) % 250,
                            i % 3 ? QStringLiteral("plain topic number %1").arg(i)
                                  : QStringLiteral("\x03"
                                                   "4,1red on black\x03 then \x02"
                                                   "bold\x02 and \x03"
                                                   "12blue %1")
                                        .arg(i)});
        // Descriptions with line breaks and several scripts, each break a blank.
        const QString mixed =
            QStringLiteral("Hello \u4F60\u597D \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 "
                           "\U0001F600\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467");
        entries[0].desc = QStringLiteral("Pre\u2028filled\u2029topic\u0085") + mixed;
        entries[3].desc = QStringLiteral("\x02Pre\u2028filled\x02 topic\u2029") + mixed;
        window->resize(620, 400);
        window->show();
        window->IRCToolbar_Action(*window->IRCToolbar(), *window->ChannelsButton);
        load(entries);
        QTest::qWait(300);
        window->grab().save(dir + QStringLiteral("/channellist.png"));
        type(QStringLiteral("room01"));
        QTest::qWait(300);
        window->grab().save(dir + QStringLiteral("/channellist-filtered.png"));
        type(QString());
        list->setSortedColumn(1);
        list->Sort();
        QTest::qWait(300);
        window->grab().save(dir + QStringLiteral("/channellist-sorted.png"));

        // A room with a selected operator, and the Channel menu open over it.
        ChatRoomClass* room = window->GetChatRoom(QStringLiteral("#Room007"));
        room->applyNames(QStringLiteral("@alice +bob carol me"));
        room->selfOperator = true;
        room->chatTopic = QStringLiteral("Pre\u2028filled\u0085topic\u2029") + mixed;
        window->ShowChannel(QStringLiteral("#Room007"));
        QTest::qWait(200);
        window->grab().save(dir + QStringLiteral("/room-topic.png"));
        window->ListBox1()->setListIndex(0);
        Menus::instance().setFrontWindowSource([this]() -> QWidget* { return window; });
        for (const char* title : {"Network", "Channel"}) {
            QMenu* menu = nullptr;
            for (QAction* a : window->menuBar()->actions())
                if (a->text() == QLatin1String(title))
                    menu = a->menu();
            QVERIFY(menu);
            Menus::instance().runEnablingPass(window);
            menu->popup(window->mapToGlobal(QPoint(title[0] == 'N' ? 60 : 120, 0)));
            QTest::qWait(400);
            window->screen()->grabWindow(0).save(dir + QStringLiteral("/menu-%1.png").arg(QLatin1String(title)));
            menu->hide();
        }
        Menus::instance().setFrontWindowSource({});
    }

private:
    struct Entry
    {
        QString name;
        qint64 users;
        QString desc;
    };

    void line(const QString& text) { socket->dispatchLine(text); }
    void load(const QList<Entry>& entries)
    {
        line(":srv 321 me Channel :Users  Name");
        for (const Entry& e : entries)
            line(QStringLiteral(":srv 322 me %1 %2 :%3").arg(e.name).arg(e.users).arg(e.desc));
        line(":srv 323 me :End of LIST");
    }
    void type(const QString& text) { window->EditField2()->setText(text); }
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < list->ListCount(); ++r)
            out << list->Cell(r, 0) + "|" + list->Cell(r, 1) + "|" + list->Cell(r, 2);
        return out;
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < list->ListCount(); ++r)
            out << list->Cell(r, c);
        return out;
    }
    int redPixels() const
    {
        const QImage shot = list->grab(list->CellRect(0, 2)).toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return red;
    }

    std::unique_ptr<FakeDialogs> dialogs;
    std::unique_ptr<FakeClock> clock;
    WireSocket* socket = nullptr;
    IRCWindow* window = nullptr;
    StripedListbox* list = nullptr;
};

QTEST_MAIN(TestIRCWindowChannelList)
#include "tst_ircwindow_channellist.moc"
