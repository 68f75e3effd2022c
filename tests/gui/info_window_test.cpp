/*
 * Drives the info window with mouse and key events and checks its labels, the follower table, the
 * comment box with SAVE and the change log. The cases put their data into the program's state, and
 * the window takes it over when it is activated; a case that alters the state later therefore goes
 * to the main window and back before it looks. A saved comment travels from the box to the list in
 * memory, to the follower file and to the saved list, and the cases follow it there. Each case has
 * a program of its own, so nothing carries over between them.
 */
#include "app/gui/change_log_model.h"
#include "app/gui/follower_model.h"
#include "followers/change_log.h"
#include "followers/follower_file.h"
#include "gui_support.h"
#include "info_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

namespace lc {
namespace {

using test::Program;

// The program started (INIT with stages that do nothing) on channel "chan", with the state
// the info window reads set by each test.
struct InfoWindow : test::InfoWindowFixture {
    // Replaces the whole list in the state. An open window is not told: its table keeps the old
    // rows until the next activation, which one case uses on purpose.
    void followers(std::initializer_list<std::tuple<const char*, int, const char*>> list) {
        foll_clr(s->sync.current_followers);
        for (const auto& [name, id, comment] : list)
            foll_create(s->sync.current_followers, name, id, comment);
    }
    // The user goes to the main window and comes back.
    void come_back() {
        // The window system changes the active window in its own time. Without the first wait the
        // info window might never lose its activation, and the return would then be no new one.
        p.win->activateWindow();
        ASSERT_TRUE(test::wait_until([&] { return p.win->isActiveWindow(); }));
        w->activateWindow();
        ASSERT_TRUE(test::wait_until([&] { return w->isActiveWindow(); }));
    }
    // An ASSERT in a helper leaves only the helper: the case goes on after an invalid row, already
    // marked as failed.
    void click(int row) {
        const QModelIndex item =
            w->LB_FOLLOWER->model()->index(row, gui::FollowerModel::NameColumn);
        ASSERT_TRUE(item.isValid());
        // Brings the row into view, as its rectangle must lie inside the viewport for the click to
        // hit it.
        w->LB_FOLLOWER->scrollTo(item);
        QTest::mouseClick(w->LB_FOLLOWER->viewport(), Qt::LeftButton, {},
                          w->LB_FOLLOWER->visualRect(item).center());
    }
    int rows() const { return w->LB_FOLLOWER->model()->rowCount(); }
    QString name(int row) const { return cell(row, gui::FollowerModel::NameColumn); }
    QStringList list() const { return names(); }
    // The change log's lines as shown, each with its line feed (marks aside).
    QString changes() const { return w->change_model().shown_text(); }
    // Joins the three fields so that one comparison covers them all: "bob|7|b" for a picked
    // follower, "||" when all are empty.
    std::string user() const {
        return (w->USERNAME->text() + "|" + w->ID->text() + "|" + w->BEMERKUNG->text())
            .toStdString();
    }
    // The name is fixed to the fixture's channel "chan"; a case that saves under another channel
    // would have to read another file.
    std::string file() const { return p.tmp.read("chanfollower.txt"); }
};

TEST_F(InfoWindow, FormHasItsComponentsWithTheirTextsAndSizes) {
    EXPECT_EQ(w->windowTitle(), "Info");
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(w->font(), QApplication::font()); // the desktop's, not one of its own
    // Object names with the texts they have before the first activation. The labels filled from
    // the state start empty, except the viewers with "0".
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Channel:"},
        {"INFO_CHANNELNAME", ""},
        {"Label3", "Followers:"},
        {"FOLLOWER", ""},
        {"Label2", "Viewers:"},
        {"VIEWERANZ", "0"},
        {"PanelLeftTop", "List of Followers"},
        {"Label7", "Userinfo"},
        {"Label8", "Username:"},
        {"USERNAME", ""},
        {"Label9", "ID:"},
        {"ID", ""},
        {"Label6", "Comment:"},
        {"PanelRightBottomTop", "Changes"},
    };
    for (const auto& [name, text] : labels) {
        // Looked up by object name, so renaming a component breaks this case even when the window
        // looks the same.
        auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), text) << name;
    }
    w->resize(812, 700);
    // Positions and sizes mean something only after the layout has run, so the window is shown and
    // waited for before they are compared.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The top row stands left to right in this order.
    const QWidget* row[] = {w->Label1,   w->INFO_CHANNELNAME, w->Label3,
                            w->FOLLOWER, w->Label2,           w->VIEWERANZ};
    // Starts at 1, as each widget is measured against the one before it: its left edge must lie
    // beyond that one's right edge.
    for (std::size_t i = 1; i < std::size(row); ++i)
        EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right()) << i;
    // The follower table's first columns side by side.
    const QHeaderView* columns = w->LB_FOLLOWER->horizontalHeader();
    // Wide enough for the first three columns, so they are readable without scrolling sideways.
    EXPECT_GE(w->PanelLeft->width(),
              columns->sectionSize(0) + columns->sectionSize(1) + columns->sectionSize(2));
    EXPECT_EQ(w->PanelUserData->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(w->BEMERKUNG->text(), "");
    EXPECT_EQ(w->SAVE->text(), "SAVE");
    EXPECT_FALSE(w->SAVE->isEnabled());
    // Sorted by a header click only; download order until then.
    EXPECT_EQ(w->LB_FOLLOWER->horizontalHeader()->sortIndicatorSection(), -1);
    // The placeholder the list holds until a log is loaded.
    EXPECT_EQ(changes(), "CHANGES\n");
    EXPECT_EQ(w->CHANGES->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(w->CHANGES->wordWrap());
    EXPECT_EQ(w->CHANGES->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Siblings: the column of user data, SAVE below it.
    EXPECT_LT(w->Label8->y(), w->Label9->y());
    EXPECT_LT(w->Label9->y(), w->Label6->y());
    EXPECT_GT(w->SAVE->y(), w->BEMERKUNG->geometry().bottom());
}

// The form drew every text 13 pixels high in its own 11-pixel font: in the desktop's font,
// also a large one, no text is cut and the window's rows stand in their order.
TEST(InfoWindowForm, ItsTextsAreWholeInTheDesktopFont) {
    const std::vector<QFont> fonts = test::desktop_fonts(); // the desktop's first
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.pointSize());
        // Set before the program is built, so that its windows are made with this font and lay
        // themselves out for it.
        QApplication::setFont(font);
        Program p;
        p.start();
        TFormINFO& w = *p.info;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.font(), font);
        // These two labels are filled from the state, which is not set here, and empty labels are
        // skipped below. Long sample values put them to the test as well.
        w.INFO_CHANNELNAME->setText(QStringLiteral("vardo_streams"));
        w.FOLLOWER->setText(QStringLiteral("1234567"));
        // The layout takes up the new texts only when its events are handled; measured before
        // that, the labels would still have their old widths.
        QCoreApplication::processEvents();
        for (const QLabel* label : w.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || label == w.EXPORT_STATUS)
                continue;
            SCOPED_TRACE(label->objectName().toStdString());
            // A wrapping label may be narrower than its text, so its height for the present width
            // counts. A single line must be as high as the font and as wide as its size hint.
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            } else {
                EXPECT_GE(label->height(), label->fontMetrics().height());
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
        }
        EXPECT_GE(w.SAVE->height(), w.SAVE->sizeHint().height());
        EXPECT_GE(w.BEMERKUNG->height(), w.BEMERKUNG->sizeHint().height());
        EXPECT_LT(w.Label8->y(), w.Label9->y());
        EXPECT_LT(w.Label9->y(), w.Label6->y());
        EXPECT_GT(w.SAVE->y(), w.BEMERKUNG->geometry().bottom());
        // The change log below the user data, not over it.
        EXPECT_GE(w.CHANGES->mapTo(&w, QPoint(0, 0)).y(),
                  w.PanelUserData->mapTo(&w, QPoint(0, w.PanelUserData->height())).y());
        // Ends this program before the next round changes the font and starts another.
        p.exit();
    }
    // The font belongs to the whole process, so the first one is put back for the cases that run
    // afterwards.
    QApplication::setFont(fonts.front());
}

TEST_F(InfoWindow, ActivationWithoutFollowersShowsTheLabelsAndKeepsTheChangeLogText) {
    s->poll.chatter_count = 5;
    // The follower label shows this total and not the number of rows; the two are set separately
    // throughout this case.
    s->sync.follower_total = 0;
    p.win->set_viewer_label("117"); // the stream's viewers: not what the info window shows
    change_log("Sunday 07.03.2027: New Follower anna,42\n");
    open();
    EXPECT_EQ(w->INFO_CHANNELNAME->text(), "chan");
    EXPECT_EQ(w->VIEWERANZ->text(), "5");
    EXPECT_EQ(w->FOLLOWER->text(), "0");
    EXPECT_EQ(rows(), 0);
    // The log already holds a line, but with no followers in the list it is not loaded and the
    // placeholder stays.
    EXPECT_EQ(changes(), "CHANGES\n"); // the first activation

    followers({{"anna", 42, ""}});
    s->sync.follower_total = 1;
    come_back();
    EXPECT_EQ(w->FOLLOWER->text(), "1");
    EXPECT_EQ(list(), QStringList{"anna"});
    // Now that the list has a follower, the same activation that fills the table loads the log
    // too.
    EXPECT_EQ(changes(), "Sunday 07.03.2027: New Follower anna,42\n");

    foll_clr(s->sync.current_followers);
    s->sync.follower_total = 0;
    s->poll.chatter_count = 3;
    // The log changes while the list is empty, so the window must keep the text it had. The labels
    // and the table follow the state all the same: 3 viewers and no rows.
    change_log("something else\n");
    come_back();
    EXPECT_EQ(w->VIEWERANZ->text(), "3");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(changes(), "Sunday 07.03.2027: New Follower anna,42\n");
}

TEST_F(InfoWindow, ComingBackFromADialogIsNoActivation) {
    followers({{"anna", 42, ""}, {"bob", 7, ""}});
    open();
    click(1);
    QTest::keyClicks(w->BEMERKUNG, "x");
    ASSERT_TRUE(w->SAVE->isEnabled());
    // Belongs to the main window, so the info window loses its activation to a dialog and not to
    // another window of the program.
    QDialog dialog(p.win.get()); // as the error dialog stands over the windows
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(test::wait_until([&] { return dialog.isActiveWindow(); }));
    dialog.hide();
    w->activateWindow();
    ASSERT_TRUE(test::wait_until([&] { return w->isActiveWindow(); }));
    // A real activation switches SAVE off and drops the selection. Both still standing shows that
    // the return from the dialog was not taken for one.
    EXPECT_TRUE(w->SAVE->isEnabled());
    EXPECT_EQ(w->LB_FOLLOWER->currentIndex().row(), 1);
}

TEST_F(InfoWindow, PickingTypingAndComingBackSwitchSave) {
    // The negative id must show with its sign.
    followers({{"anna", 42, ""}, {"bob", -7, "likes cats"}, {"carl", 9, ""}});
    open();
    EXPECT_EQ(list(), (QStringList{"anna", "bob", "carl"})); // list order, unsorted

    click(1);
    EXPECT_EQ(user(), "bob|-7|likes cats");
    // The pick changed the text of the box, but only a user's typing may switch SAVE on.
    EXPECT_FALSE(w->SAVE->isEnabled());
    click(0); // an empty comment empties the box
    EXPECT_EQ(user(), "anna|42|");
    EXPECT_FALSE(w->SAVE->isEnabled());

    QTest::keyClicks(w->BEMERKUNG, "nice");
    EXPECT_TRUE(w->SAVE->isEnabled());
    click(1); // the typed text goes without asking
    EXPECT_EQ(user(), "bob|-7|likes cats");
    EXPECT_FALSE(w->SAVE->isEnabled());

    w->LB_FOLLOWER->setFocus();
    // Goes down from row 1, picked by the click before, to row 2.
    QTest::keyClick(w->LB_FOLLOWER, Qt::Key_Down); // a pick by keyboard
    EXPECT_EQ(user(), "carl|9|");

    QTest::keyClicks(w->BEMERKUNG, "typed");
    ASSERT_TRUE(w->SAVE->isEnabled());
    come_back();
    EXPECT_FALSE(w->SAVE->isEnabled());
    EXPECT_EQ(user(), "carl|9|typed"); // kept over the activation
    // The activation drops the pick but leaves the user data as it was, so the fields can show a
    // follower that is no longer selected.
    EXPECT_TRUE(w->LB_FOLLOWER->selectionModel()->selectedRows().isEmpty());
    QTest::keyClicks(w->BEMERKUNG, "!");
    // One more character is enough to switch SAVE on again, even with no row selected.
    EXPECT_TRUE(w->SAVE->isEnabled());
}

TEST_F(InfoWindow, SaveStoresInTheListTheFileAndTheSavedList) {
    followers({{"anna", 42, ""}, {"bob", 7, "likes cats"}});
    open();
    click(1);
    // Moves the cursor to the end without selecting, so the typed text is added to the old comment
    // and does not replace it.
    w->BEMERKUNG->end(false);
    QTest::keyClicks(w->BEMERKUNG, " and dogs");
    QTest::mouseClick(w->SAVE, Qt::LeftButton);
    EXPECT_FALSE(w->SAVE->isEnabled());
    EXPECT_EQ(foll_find(s->sync.current_followers, "bob")->comment, "likes cats and dogs");
    // Each line is name, id and comment with a comma after each, so an empty comment leaves two
    // commas in a row. The whole list is written, not just the changed follower.
    EXPECT_EQ(file(), "anna,42,,\nbob,7,likes cats and dogs,\n");
    // The saved list was empty until now and receives both followers, so it matches the file just
    // written.
    ASSERT_EQ(s->sync.saved_followers.count(), 2u);
    EXPECT_EQ(foll_find(s->sync.saved_followers, "bob")->comment, "likes cats and dogs");
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST_F(InfoWindow, SaveWithNoFollowerPickedStoresNothing) {
    followers({{"anna", 42, ""}});
    open();
    // Nothing is picked, yet typing switches SAVE on, so the click below does reach the save.
    QTest::keyClicks(w->BEMERKUNG, "for nobody");
    QTest::mouseClick(w->SAVE, Qt::LeftButton);
    EXPECT_FALSE(w->SAVE->isEnabled());
    // Nothing may be created either: a save without a pick must not write the list as a side
    // effect.
    EXPECT_FALSE(p.tmp.exists("chanfollower.txt"));
    EXPECT_EQ(foll_find(s->sync.current_followers, "anna")->comment, "");
    EXPECT_TRUE(s->sync.saved_followers.empty());
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST_F(InfoWindow, SaveRefusedByTheFileShowsTheCommentAndKeepsSaveUsable) {
    followers({{"anna", 42, ""}});
    p.tmp.write("chanfollower.txt", "anna,42,,\n");
    // Holding the file open unshared makes the program's own attempt to open it fail, which stands
    // for another program using it.
    File other_copy = File::open_unshared(p.tmp.file("chanfollower.txt"), File::Mode::OpenExisting);
    ASSERT_TRUE(other_copy.is_open());
    open();
    click(0);
    QTest::keyClicks(w->BEMERKUNG, "remember me");
    QTest::mouseClick(w->SAVE, Qt::LeftButton);
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    // The message carries the typed comment, so the user's words are not lost with the failed
    // save.
    EXPECT_NE(p.dialogs.errors[0].find("remember me"), std::string::npos) << p.dialogs.errors[0];
    // SAVE stays on, so the user can try again without typing anything new.
    EXPECT_TRUE(w->SAVE->isEnabled());
    EXPECT_EQ(file(), "anna,42,,\n");

    // Releases the file, and the same click now succeeds: no second error is added.
    other_copy.close();
    QTest::mouseClick(w->SAVE, Qt::LeftButton); // the second try
    EXPECT_EQ(file(), "anna,42,remember me,\n");
    EXPECT_FALSE(w->SAVE->isEnabled());
    EXPECT_EQ(p.dialogs.errors.size(), 1u);
}

// Past 100,000 bytes the newest changes, the only ones a streamer looks for, were never shown
// again: the window shows the newest whole lines and stands at the end.
TEST_F(InfoWindow, ChangeLogShowsItsNewestLinesAtTheEndAndOnlyItsOwnText) {
    constexpr std::size_t kShown = 100000;
    followers({{"anna", 42, ""}});
    std::string log;
    // Adds lines until the log is past the limit, so the oldest ones have to be left out.
    for (int i = 0; log.size() <= kShown; ++i)
        log += "Sunday 07.03.2027: New Follower user" + std::to_string(i) + "," +
               std::to_string(i) + "\n";
    log += "Monday 08.03.2027: Follower lost user0,0\n";
    change_log(log);
    open();
    const std::string shown = changes().toStdString();
    EXPECT_LE(shown.size(), kShown);
    // A line here is about 46 bytes long, so cutting at the start of a line loses less than 100
    // bytes against the limit. More missing would mean that whole lines were dropped without need.
    EXPECT_GT(shown.size(), kShown - 100);
    // The shown text must equal the tail of the log byte for byte, which also rules out gaps and a
    // cut in the middle.
    EXPECT_EQ(shown, log.substr(log.size() - shown.size()));
    // The byte before the shown part ends the line before it. It exists, because the log is longer
    // than the limit.
    EXPECT_EQ(log[log.size() - shown.size() - 1], '\n'); // from the start of a line
    // At the end: the newest line picked and the view scrolled to it.
    EXPECT_EQ(w->CHANGES->currentIndex().row(), w->CHANGES->model()->rowCount() - 1);
    EXPECT_EQ(w->CHANGES->verticalScrollBar()->value(), w->CHANGES->verticalScrollBar()->maximum());

    // The bytes ff and fe are not valid UTF-8. They must show as replacement characters, with the
    // text after them intact and nothing left of the long log.
    change_log("short\n\xff\xfe broken\n", "other"); // a Refresh to another channel
    come_back();
    EXPECT_EQ(changes(), QString::fromUtf8("short\n\xff\xfe broken\n"));
}

TEST_F(InfoWindow, CommentBoxRefusesCommasAndLineBreaksAndKeepsWholeCharacters) {
    open();
    EXPECT_TRUE(w->BEMERKUNG->toolTip().contains("127 bytes"));
    EXPECT_TRUE(w->BEMERKUNG->toolTip().contains("no commas"));
    QTest::keyClicks(w->BEMERKUNG, "a,b");
    EXPECT_EQ(w->BEMERKUNG->text(), "ab");
    // Arrives as one piece, unlike typed keys: the comma and both line breaks are taken out and
    // the rest goes in.
    w->BEMERKUNG->insert("x,y\nz\r"); // as a paste inserts it
    EXPECT_EQ(w->BEMERKUNG->text(), "abxyz");

    w->BEMERKUNG->clear();
    const QString e = QString::fromUtf8("\xc3\xa9"); // 2 bytes
    w->BEMERKUNG->insert(e.repeated(70));
    // 63 of these characters make 126 bytes and a 64th would make 128, so it is left out whole and
    // one byte stays free instead of holding half a character.
    EXPECT_EQ(w->BEMERKUNG->text(), e.repeated(63)); // 126 bytes
    QTest::keyClicks(w->BEMERKUNG, "a");
    EXPECT_EQ(w->BEMERKUNG->text().toUtf8().size(), 127);
    // The box is full at 127 bytes, so nothing of the insert may get in.
    w->BEMERKUNG->insert(e);
    EXPECT_EQ(w->BEMERKUNG->text(), e.repeated(63) + "a");
    // Deleting the first character frees its 2 bytes, 127 - 2 = 125. The cursor stays at the
    // front, so the two accepted letters land there.
    w->BEMERKUNG->setCursorPosition(0);
    QTest::keyClick(w->BEMERKUNG, Qt::Key_Delete);
    QTest::keyClicks(w->BEMERKUNG, "zzz"); // two bytes free: the third z is refused
    EXPECT_EQ(w->BEMERKUNG->text(), "zz" + e.repeated(62) + "a");
}

TEST_F(InfoWindow, PickedNameGoneFromTheListEmptiesTheUserData) {
    followers({{"anna", 42, "a"}, {"bob", 7, "b"}});
    open();
    click(1);
    ASSERT_EQ(user(), "bob|7|b");
    // The table still shows bob in row 1, but the list no longer has him.
    followers({{"anna", 42, "a"}}); // changed after the window was filled
    // The click looks the shown name up in the present list. As it finds none, the fields are
    // emptied instead of keeping the old data.
    click(1);
    EXPECT_EQ(user(), "||");
    EXPECT_FALSE(w->SAVE->isEnabled());
}

TEST_F(InfoWindow, LargestListGoesInAsOneBatchInListOrder) {
    constexpr int kFollowers = 61600;
    for (int i = 0; i < kFollowers; ++i)
        foll_create(s->sync.current_followers, "user" + std::to_string(i), i, "");
    int resets = 0;
    int inserts = 0;
    // Connected before open(), so the signals of the first filling are counted.
    QObject::connect(w->LB_FOLLOWER->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(w->LB_FOLLOWER->model(), &QAbstractItemModel::rowsInserted,
                     [&] { ++inserts; });
    open();
    // One reset and no inserted rows: the table is told once about the whole list. A signal for
    // each of the 61,600 rows would make the view do its work that many times.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    ASSERT_EQ(rows(), kFollowers);
    EXPECT_EQ(name(0), "user0");
    EXPECT_EQ(name(kFollowers - 1), "user61599");
    // Picks the far end of the list, which shows that the row is scrolled to and still leads to
    // its own follower.
    click(kFollowers - 1);
    EXPECT_EQ(user(), "user61599|61599|");
}

} // namespace
} // namespace lc
