// The file-transfers window and the transfers model behind it: rows of several
// connections, the status line's amounts, Cancel, Reveal, coalesced repaints,
// rows that follow their connection, hiding on close and the placement.
#include "dcc/dcctransfers.h"
#include "dcc/window/dccfiletransferswin.h"
#include "irc/irctestsocket.h"
#include "platform/menus.h"
#include "support/tempdir.h"
#include "uisupport/menu.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest>

namespace {
const QString D = QString(QChar(1));

// A connection with one received offer (transfer 1) and one offer of ours (2).
struct Connection : TestIRCSocket
{
    explicit Connection(const QString& peer)
    {
        readyAs("me");
        line(":" + peer + "!u@h PRIVMSG me :" + D + "DCC SEND in.bin 16843009 5000 1048576" + D);
        sndDCCFileInvite(peer, "10.0.0.1", 40000, "/tmp/out.bin");
    }
    FakeDCCFile* transfer(qint64 uid) { return FakeDCCMaker::file(DCC_GetDCCFile(uid)); }
};
} // namespace

class TestDCCFileTransfersWIN : public QObject
{
    Q_OBJECT

    DCCFileTransfersWIN* win = nullptr;
    StripedListbox* list = nullptr;

    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 8; ++c)
            cells << list->Cell(r, c);
        return cells;
    }
    void settle()
    {
        DCCTransfers::instance().flush();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        win = DCCFileTransfersWIN::instance();
        list = win->foo();
    }
    void init()
    {
        DCCTransfers::instance().clear();
        settle();
        win->show();
    }

    void layoutAndPlacement()
    {
        QCOMPARE(win->Title(), QString("File Transfers"));
        QCOMPARE(win->contentSize(), QSize(400, 157));
        QCOMPARE(win->BevelButton1()->text(), QString("Cancel"));
        QCOMPARE(win->BevelButton2()->text(), QString("Reveal"));
        QCOMPARE(list->ColumnCount(), 8);
        QCOMPARE(list->DefaultRowHeight(), 42);
        QVERIFY(!list->HasHeading());
        // In the bottom-left corner: the frame, title bar included, stands on the
        // bottom of the screen's available area.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = Placement::frameRect(win);
        QCOMPARE(frame.left(), available.left() + 20);
        QCOMPARE(frame.bottom(), available.bottom());
    }

    void amounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 KB";
        QTest::newRow("one block") << qint64(8192) << "8 KB";
        QTest::newRow("a million bytes") << qint64(1000000) << "976 KB";
        QTest::newRow("last in KB") << qint64(1023999) << "999 KB";
        QTest::newRow("first in MB") << qint64(1024000) << "1.0 MB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("grouped") << qint64(5000000000LL) << "4,768.4 MB";
    }
    void amounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DCCTransfers::amountText(bytes), text);
    }

    void rowsOfTwoConnections()
    {
        Connection a("alice");
        Connection b("bob");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        win->AddNewListing(&b, 1, b.DCC_GetDCCFile(1));
        win->AddNewListing(&b, 2, b.DCC_GetDCCFile(2));
        QVERIFY(!list->ListCount()); // the list follows on the next turn of the event loop
        settle();
        QCOMPARE(list->ListCount(), 3);
        // Newest on top; "Connecting…" and no amounts until the transfer is up.
        QCOMPARE(row(0), (QStringList{"", "out.bin", "Connecting\u2026", "bob", "2", "", " to ", "/tmp/out.bin"}));
        QCOMPARE(row(1), (QStringList{"", "in.bin", "Connecting\u2026", "bob", "1", "", " from ", ""}));
        QCOMPARE(row(2), (QStringList{"", "in.bin", "Connecting\u2026", "alice", "1", "", " from ", ""}));
        QCOMPARE(win->ListingIndex(&a, 1), 2);
        QCOMPARE(win->ListingIndex(&a, 2), -1);

        // Progress of alice's transfer 1 reaches her row only, with its file.
        FakeDCCFile* t = a.transfer(1);
        t->up = true;
        t->pos = 8192;
        t->path = "/downloads/in.bin";
        win->UpdateListing(&a, 1, t);
        settle();
        QCOMPARE(row(2), (QStringList{"", "in.bin", "8 KB of 1.0 MB", "alice", "1", "8192/1048576", " from ",
                                      "/downloads/in.bin"}));
        QCOMPARE(list->Cell(1, 2), QString("Connecting\u2026"));
        QCOMPARE(list->Cell(1, 7), QString());

        win->RemoveListing(&b, 1);
        win->RemoveListing(&b, 1); // twice, or for a row never added: nothing
        win->UpdateListing(&b, 7, t);
        settle();
        QCOMPARE(list->ListCount(), 2);
        QCOMPARE(list->Cell(1, 3), QString("alice"));
    }

    void progressBurstsRepaintOnce()
    {
        Connection a("alice");
        FakeDCCFile* t = a.transfer(1);
        win->AddNewListing(&a, 1, t);
        settle();
        const qint64 before = DCCTransfers::instance().notificationCount();
        t->up = true;
        for (qint64 done = 0; done <= 1048576; done += 8192) {
            t->pos = done;
            win->UpdateListing(&a, 1, t);
        }
        QCOMPARE(DCCTransfers::instance().notificationCount(), before); // nothing yet
        QTRY_COMPARE(list->Cell(0, 2), QString("1.0 MB of 1.0 MB"));
        QCOMPARE(DCCTransfers::instance().notificationCount(), before + 1);
        // A report that changes nothing shown notifies nobody.
        win->UpdateListing(&a, 1, t);
        QTest::qWait(150);
        QCOMPARE(DCCTransfers::instance().notificationCount(), before + 1);
    }

    void cancelAndReveal()
    {
        QStringList revealed;
        DCCFileTransfersWIN::setRevealForTesting([&](const QString& path) { revealed << path; });
        Connection a("alice");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        win->AddNewListing(&a, 2, a.DCC_GetDCCFile(2));
        settle();
        QVERIFY(!win->BevelButton1()->isEnabled() && !win->BevelButton2()->isEnabled());

        // Reveal: the file of the selected row; a row whose file is not known yet does nothing.
        list->setListIndex(0);
        QVERIFY(win->BevelButton1()->isEnabled() && win->BevelButton2()->isEnabled());
        win->BevelButton2()->click();
        list->setListIndex(1);
        win->BevelButton2()->click();
        QCOMPARE(revealed, QStringList{"/tmp/out.bin"});

        // Cancel: the transfer is closed and dropped, with no event, and its row goes.
        FakeDCCFile* t = a.transfer(1);
        win->BevelButton1()->click();
        QVERIFY(t->closed);
        QVERIFY(!a.DCC_GetDCCFile(1));
        QVERIFY(a.take().filter("DCCFile").isEmpty());
        QCOMPARE(list->ListCount(), 1);
        QCOMPARE(list->Cell(0, 4), QString("2"));
        QVERIFY(!win->BevelButton1()->isEnabled());
        win->BevelButton1()->click(); // nothing selected: nothing happens
        QCOMPARE(list->ListCount(), 1);
        // A late progress report for the cancelled transfer changes nothing.
        win->UpdateListing(&a, 1, t);
        settle();
        QCOMPARE(list->ListCount(), 1);
        DCCFileTransfersWIN::setRevealForTesting(nullptr);
    }

    // The list shows the model up to a tenth of a second late: Cancel and
    // Reveal act on the transfer the selected row shows, whatever the model
    // did meanwhile.
    void buttonsActOnTheRowShown_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("cancelled");
        QTest::addColumn<QStringList>("revealed");
        const QStringList selected{"alice 2"}, itsFile{"/tmp/out.bin"};
        QTest::newRow("nothing changed") << "" << selected << itsFile;
        QTest::newRow("a row added on top") << "add bob 2" << selected << itsFile;
        QTest::newRow("a row above removed") << "remove bob 1" << selected << itsFile;
        QTest::newRow("a row below removed") << "remove alice 1" << selected << itsFile;
        QTest::newRow("the row's own transfer removed") << "remove alice 2" << QStringList{} << QStringList{};
    }
    void buttonsActOnTheRowShown()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, cancelled);
        QFETCH(QStringList, revealed);
        QStringList shown;
        DCCFileTransfersWIN::setRevealForTesting([&](const QString& path) { shown << path; });
        Connection a("alice"), b("bob");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        win->AddNewListing(&a, 2, a.DCC_GetDCCFile(2));
        win->AddNewListing(&b, 1, b.DCC_GetDCCFile(1));
        settle();
        QCOMPARE(list->ListCount(), 3);
        list->setListIndex(1); // alice's transfer 2
        QCOMPARE(list->Cell(1, 3) + u' ' + list->Cell(1, 4), QString("alice 2"));

        const std::pair<QString, FakeDCCFile*> transfers[] = {
            {"alice 1", a.transfer(1)}, {"alice 2", a.transfer(2)}, {"bob 1", b.transfer(1)}, {"bob 2", b.transfer(2)}};

        // The model changes; the list has not caught up when the buttons are pressed.
        const QStringList words = change.split(u' ');
        Connection& who = words.value(1) == "alice" ? a : b;
        const qint64 uid = words.value(2).toLongLong();
        if (words[0] == "add")
            win->AddNewListing(&who, uid, who.DCC_GetDCCFile(uid));
        else if (words[0] == "remove")
            win->RemoveListing(&who, uid);
        win->BevelButton2()->click();
        QCOMPARE(shown, revealed);
        win->BevelButton1()->click();
        QStringList closed;
        for (const auto& [name, transfer] : transfers)
            if (transfer->closed)
                closed << name;
        QCOMPARE(closed, cancelled);
        DCCFileTransfersWIN::setRevealForTesting(nullptr);
    }

    // Everything the window offers works from the keyboard: Tab goes from the
    // list to Cancel and Reveal, which Space and Return press, and Delete on a
    // row cancels its transfer as Cancel does.
    void keyboardCancelsAndReveals_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("cancelled");
        QTest::addColumn<QStringList>("revealed");
        const QStringList none, out{"/tmp/out.bin"}, mine{"alice 2"};
        QTest::newRow("Delete on the row") << QStringList{"Delete"} << mine << none;
        QTest::newRow("Tab to Cancel, Space") << QStringList{"Tab", "Space"} << mine << none;
        QTest::newRow("Tab to Cancel, Return") << QStringList{"Tab", "Return"} << mine << none;
        QTest::newRow("Tab to Reveal, Return") << QStringList{"Tab", "Tab", "Return"} << none << out;
        QTest::newRow("Tab to Reveal, Space") << QStringList{"Tab", "Tab", "Space"} << none << out;
        QTest::newRow("Tab round to the list, Delete") << QStringList{"Tab", "Tab", "Tab", "Delete"} << mine << none;
    }
    void keyboardCancelsAndReveals()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, cancelled);
        QFETCH(QStringList, revealed);
        QStringList shown;
        DCCFileTransfersWIN::setRevealForTesting([&](const QString& path) { shown << path; });
        Connection a("alice");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        win->AddNewListing(&a, 2, a.DCC_GetDCCFile(2));
        settle();
        const std::pair<QString, FakeDCCFile*> transfers[] = {{"alice 1", a.transfer(1)}, {"alice 2", a.transfer(2)}};
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_Down); // the top row: the newest, our own offer
        QCOMPARE(list->Cell(list->ListIndex(), 4), QString("2"));
        const QHash<QString, Qt::Key> named{
            {"Tab", Qt::Key_Tab}, {"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Delete", Qt::Key_Delete}};
        for (const QString& k : keys) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused && focused->window() == win);
            QTest::keyClick(focused, named.value(k));
        }
        QStringList closed;
        for (const auto& [name, transfer] : transfers)
            if (transfer->closed)
                closed << name;
        QCOMPARE(closed, cancelled);
        QCOMPARE(shown, revealed);
        QCOMPARE(list->ListCount(), 2 - int(cancelled.size()));
        DCCFileTransfersWIN::setRevealForTesting(nullptr);
    }

    void rowsFollowTheirConnection()
    {
        auto a = std::make_unique<Connection>("alice");
        Connection b("bob");
        win->AddNewListing(a.get(), 1, a->DCC_GetDCCFile(1));
        win->AddNewListing(&b, 1, b.DCC_GetDCCFile(1));
        win->AddNewListing(&b, 2, b.DCC_GetDCCFile(2));
        settle();
        QCOMPARE(list->ListCount(), 3);
        // A transfer its connection dropped without anyone removing the row.
        b.DCC_RemoveDCCFile(2);
        // A connection that closes takes its rows along.
        a.reset();
        settle();
        QCOMPARE(list->ListCount(), 1);
        QCOMPARE(list->Cell(0, 3), QString("bob"));
        QCOMPARE(list->Cell(0, 4), QString("1"));
    }

    // A row's file icon is drawn whole, as large as its cell's height, at the
    // cell's left: not sized from the whole list (which showed a corner).
    void rowIconFitsItsCell()
    {
        TestSupport::TempDir dir;
        const QString file = dir.writeFile(QStringLiteral("notes.txt"), "some notes");
        QVERIFY(!file.isEmpty());
        const QIcon icon = QFileIconProvider().icon(QFileInfo(file));
        QVERIFY(!icon.isNull());
        Connection a("alice");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        settle();
        const QRect cell = list->CellRect(0, 0);
        QVERIFY(!cell.isEmpty());
        // The cell's own background, before the row knows its file.
        const QPoint inViewport = list->viewport()->mapFrom(list, cell.topLeft());
        const auto cellPicture = [&] { return list->viewport()->grab(QRect(inViewport, cell.size())).toImage(); };
        const QImage empty = cellPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        FakeDCCFile* t = a.transfer(1);
        t->path = file;
        win->UpdateListing(&a, 1, t);
        QTRY_COMPARE(list->Cell(0, 7), file);
        list->Refresh();
        const QImage shown = cellPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage expected = empty;
        const int side = qMin(cell.width(), cell.height());
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(QRect(0, 0, side, side), icon.pixmap(QSize(side, side)));
        }
        QVERIFY(shown != empty);
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
                worst = qMax(worst, qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                                         qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b)))));
            }
        QVERIFY2(worst <= 3,
                 qPrintable(QStringLiteral("differs by up to %1 from the icon at %2 px").arg(worst).arg(side)));
    }

    // The row's first line is the name upright and " to bob" in italics: the
    // blank between them stays on screen, whatever the italic font's widths.
    void rowNameKeepsItsBlank()
    {
        Connection a("alice");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        settle();
        list->setCell(0, 1, QStringLiteral("holiday photos.txt"));
        // Without the focus ring along the list's top edge, which is no ink of the row.
        list->clearFocus();
        list->Refresh();
        const QRect cell = list->CellRect(0, 1);
        QVERIFY(!cell.isEmpty());
        const QPoint inViewport = list->viewport()->mapFrom(list, cell.topLeft());
        // The upper half of the cell, where the first line is drawn.
        const auto firstLine = [&] {
            return list->viewport()->grab(QRect(inViewport, QSize(cell.width(), cell.height() / 2))).toImage();
        };
        const QImage whole = firstLine();
        QVERIFY(list->Cell(0, 6).startsWith(QLatin1Char(' ')));
        list->setCell(0, 6, QString());
        list->setCell(0, 3, QString());
        list->Refresh();
        const QImage nameOnly = firstLine();
        QCOMPARE(whole.size(), nameOnly.size());
        const QRgb background = nameOnly.pixel(nameOnly.width() - 1, 0);
        int nameEnd = -1;     // the name's rightmost ink
        int italicStart = -1; // where the two pictures first differ
        for (int x = 0; x < whole.width(); ++x)
            for (int y = 0; y < whole.height(); ++y) {
                if (nameOnly.pixel(x, y) != background)
                    nameEnd = x;
                if (italicStart < 0 && whole.pixel(x, y) != nameOnly.pixel(x, y))
                    italicStart = x;
            }
        QVERIFY(nameEnd > 0 && italicStart > 0);
        QVERIFY2(italicStart > nameEnd + 1,
                 qPrintable(QStringLiteral("the name ends at %1, \" to\" begins at %2").arg(nameEnd).arg(italicStart)));
    }

    void closingHidesUntilQuit()
    {
        Connection a("alice");
        win->AddNewListing(&a, 1, a.DCC_GetDCCFile(1));
        settle();
        QVERIFY(!win->close());
        QVERIFY(!win->isVisible());
        QVERIFY(DCCFileTransfersWIN::exists());
        QCOMPARE(list->ListCount(), 1);
        // A row added while hidden does not bring the window back.
        win->AddNewListing(&a, 2, a.DCC_GetDCCFile(2));
        settle();
        QVERIFY(!win->isVisible());
        QCOMPARE(list->ListCount(), 2);

        DCCFileTransfersWIN::setAppQuitting(true);
        QPointer<DCCFileTransfersWIN> gone(win);
        win->show();
        QVERIFY(win->close());
        DCCFileTransfersWIN::setAppQuitting(false);
        QTRY_VERIFY(gone.isNull());
        QVERIFY(!DCCFileTransfersWIN::exists());
        // The next use makes a new window that shows the same transfers.
        win = DCCFileTransfersWIN::instance();
        list = win->foo();
        QCOMPARE(list->ListCount(), 2);
    }

    // Close closes the window from the keyboard (Ctrl+W, Escape) and from
    // File > Close, as the Window menu's item does, and the keyboard goes back
    // to the window the user came from.
    void closeGivesTheKeyboardBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+W") << "ctrl+w";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("File > Close") << "menu";
    }
    void closeGivesTheKeyboardBack()
    {
        QFETCH(QString, how);
        Menu::instance(); // the menu bar, with File > Close and its shortcut
        KWindow before;
        before.resize(200, 100);
        before.show();
        before.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&before));
        win->show();
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : win;
        if (how == "ctrl+w") {
            QTest::keyClick(keys, Qt::Key_W, Qt::ControlModifier);
        } else if (how == "escape") {
            QTest::keyClick(keys, Qt::Key_Escape);
        } else {
            MenuItem* close = Menus::instance().item(QStringLiteral("FileClose"));
            QVERIFY(close);
            Menus::instance().runEnablingPass(win);
            QVERIFY(close->isEnabled());
            close->trigger();
        }
        QTRY_VERIFY(!win->isVisible());
        QVERIFY(DCCFileTransfersWIN::exists());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&before));
    }
};

QTEST_MAIN(TestDCCFileTransfersWIN)
#include "tst_dccfiletransferswin.moc"
