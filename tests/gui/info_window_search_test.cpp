// The info window with thousands of followers: the search, the sortable table, the marked
// change log, the export and the keys.
#include "app/gui/change_log_model.h"
#include "app/gui/follower_model.h"
#include "followers/change_log.h"
#include "info_fixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace lc {
namespace {

using test::Program;

// The helpers send real mouse clicks, so a case passes through the same event handling as a user's
// click does.
struct InfoSearch : test::InfoWindowFixture {
    // Aims a few pixels inside the column's left edge, in the coordinates of the header's
    // viewport, so the point stays right when the table is scrolled sideways.
    void click_header(int column) {
        QHeaderView* h = w->LB_FOLLOWER->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    }
    // The row counts in the table as shown, after search and sort. Scrolling comes first: a row
    // out of view has its rectangle outside the viewport, and the click would miss it.
    void click_row(int row) {
        const QModelIndex i = w->LB_FOLLOWER->model()->index(row, gui::FollowerModel::NameColumn);
        w->LB_FOLLOWER->scrollTo(i);
        QTest::mouseClick(w->LB_FOLLOWER->viewport(), Qt::LeftButton, {},
                          w->LB_FOLLOWER->visualRect(i).center());
    }
};

TEST_F(InfoSearch, TypingFiltersByNameInAnyCaseWithTheCountBesideIt) {
    // The ids equal the numbers in the names, 0 to 1233, so a picked row can be checked by both.
    // With SkyFan that makes 1,235.
    for (int i = 0; i < 1234; ++i)
        follower(("viewer" + std::to_string(i)).c_str(), i, "");
    follower("SkyFan", 5000, "");
    open();
    EXPECT_EQ(w->SEARCH_COUNT->text(), "1,235 of 1,235");
    QTest::keyClicks(w->SEARCH, "SKY");
    EXPECT_EQ(names(), QStringList{"SkyFan"}); // at once: no wait, no Enter
    EXPECT_EQ(w->SEARCH_COUNT->text(), "1 of 1,235");
    // Typed keys are added to what the box holds, so it is emptied before the next search.
    w->SEARCH->clear();
    QTest::keyClicks(w->SEARCH, "viewer12");
    EXPECT_EQ(w->LB_FOLLOWER->model()->rowCount(), 1 + 10 + 34); // 12, 120-129, 1200-1233
    EXPECT_EQ(w->SEARCH_COUNT->text(), "45 of 1,235");

    // A pick in the filtered list is that follower, not the row of the whole list.
    click_row(0);
    // Row 0 of the whole list is viewer0 with id 0, so a mix-up of shown rows and list rows would
    // show here.
    EXPECT_EQ(w->USERNAME->text(), "viewer12");
    EXPECT_EQ(w->ID->text(), "12");

    // The search stays over a new activation, which fills the table again.
    follower("viewer12b", 6000, "");
    // The new follower is only in the state so far; the window takes it over on its next
    // activation. Waiting until the main window is active makes sure that the info window has
    // really lost the focus before it gets it back.
    p.win->activateWindow();
    ASSERT_TRUE(test::wait_until([&] { return p.win->isActiveWindow(); }));
    w->activateWindow();
    ASSERT_TRUE(test::wait_until([&] { return w->isActiveWindow(); }));
    // The new name matches the search too, so both numbers grow by one.
    EXPECT_EQ(w->SEARCH_COUNT->text(), "46 of 1,236");
}

TEST_F(InfoSearch, CtrlFGoesToTheSearchAndEscapeClearsIt) {
    follower("anna", 1, "");
    follower("bob", 2, "");
    open();
    // Puts the focus outside the search box first, so that Ctrl+F has something to change.
    w->LB_FOLLOWER->setFocus();
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::wait_until([&] { return w->SEARCH->hasFocus(); }));
    QTest::keyClicks(w->SEARCH, "bo");
    EXPECT_EQ(names(), QStringList{"bob"});
    QTest::keyClick(w->SEARCH, Qt::Key_Escape);
    EXPECT_EQ(w->SEARCH->text(), "");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(names(), (QStringList{"anna", "bob"}));
    EXPECT_TRUE(w->isVisible()); // Escape clears the search, it does not close the window
}

TEST_F(InfoSearch, HeaderClicksSortAndAThirdGoesBackToDownloadOrder) {
    follower("zed", 1, "", 1700000000);
    follower("Anna", 2, "likes cats");
    follower("bob", 3, "", 1600000000);
    open();
    EXPECT_EQ(names(), (QStringList{"zed", "Anna", "bob"}));
    EXPECT_EQ(cell(0, gui::FollowerModel::PositionColumn), "1");
    EXPECT_EQ(cell(1, gui::FollowerModel::FollowedColumn), "");        // not known
    // Only the length is compared, so the case does not depend on the time zone the date is shown
    // in.
    EXPECT_EQ(cell(0, gui::FollowerModel::FollowedColumn).size(), 16); // "2023-11-14 22:13"
    EXPECT_EQ(cell(1, gui::FollowerModel::CommentColumn), "likes cats");

    // The picked follower and the comment being typed survive a sort.
    click_row(2);
    ASSERT_EQ(w->USERNAME->text(), "bob");
    // The pick and the unsaved text are made before any sort, so the checks after the header
    // clicks cover both.
    QTest::keyClicks(w->BEMERKUNG, "typed");
    ASSERT_TRUE(w->SAVE->isEnabled());

    // The clicks on one header go round: ascending, descending, then no sort, where the header
    // reports section -1 and the rows stand as they were loaded.
    click_header(gui::FollowerModel::NameColumn);
    EXPECT_EQ(names(), (QStringList{"Anna", "bob", "zed"}));
    click_header(gui::FollowerModel::NameColumn);
    EXPECT_EQ(names(), (QStringList{"zed", "bob", "Anna"}));
    click_header(gui::FollowerModel::NameColumn);
    EXPECT_EQ(names(), (QStringList{"zed", "Anna", "bob"}));
    EXPECT_EQ(w->LB_FOLLOWER->horizontalHeader()->sortIndicatorSection(), -1);
    click_header(gui::FollowerModel::FollowedColumn);
    // Followed times ascending: bob 1600000000, zed 1700000000. Anna has no date, and its stored 0
    // must not put it in front.
    EXPECT_EQ(names(), (QStringList{"bob", "zed", "Anna"})); // unknown dates last

    EXPECT_EQ(w->BEMERKUNG->text(), "typed");
    EXPECT_TRUE(w->SAVE->isEnabled());
    // The selection went with the follower: bob was picked in row 2 and stands in row 0 now.
    const QModelIndexList picked = w->LB_FOLLOWER->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(cell(picked[0].row(), gui::FollowerModel::NameColumn), "bob");

    // A stored comment shows in the table at once.
    QTest::mouseClick(w->SAVE, Qt::LeftButton);
    // Row 0 is still bob, since the sort by follow date is in force.
    EXPECT_EQ(cell(0, gui::FollowerModel::CommentColumn), "typed");
}

TEST_F(InfoSearch, CommentRuleIsSaidUnderTheBoxWhenSomethingIsLeftOut) {
    follower("anna", 1, "");
    open();
    click_row(0);
    // Kept to compare with later: the label shows the rule at rest and the reason while something
    // was just left out.
    const QString rule = w->COMMENT_RULE->text();
    EXPECT_TRUE(rule.contains("127 bytes")) << rule.toStdString();
    QTest::keyClicks(w->BEMERKUNG, "a,");
    EXPECT_EQ(w->BEMERKUNG->text(), "a");
    EXPECT_TRUE(w->COMMENT_RULE->text().contains("Commas"))
        << w->COMMENT_RULE->text().toStdString();
    QTest::keyClicks(w->BEMERKUNG, "c");
    EXPECT_EQ(w->COMMENT_RULE->text(), rule); // a clean edit says the rule again
    // The box holds "ac", 2 bytes, so 125 of the 200 go in and the rest is cut off at 127. The
    // label then names the length, not the commas.
    w->BEMERKUNG->insert(QString(200, QLatin1Char('x')));
    EXPECT_EQ(w->BEMERKUNG->text().size(), 127);
    EXPECT_TRUE(w->COMMENT_RULE->text().contains("at most 127 bytes"))
        << w->COMMENT_RULE->text().toStdString();
}

TEST_F(InfoSearch, ChangeLogKindsAreMarkedFilteredAndEndAtTheNewest) {
    follower("anna", 1, "");
    // One line of each kind in the order of kinds[] below, and a last one that is none of them.
    change_log("Sunday 07.03.2027: Follower lost bob,7\n"
               "Sunday 07.03.2027: Follower carl renamed to carlos\n"
               "Sunday 07.03.2027: New Follower anna,1\n"
               "a line by hand\n");
    open();
    QAbstractItemModel* m = w->CHANGES->model();
    ASSERT_EQ(m->rowCount(), 4);
    const ChangeKind kinds[] = {ChangeKind::Lost, ChangeKind::Renamed, ChangeKind::New};
    // Sets drop duplicates, so three entries after three rows mean that no two kinds share a
    // symbol or a colour.
    QSet<QString> symbols;
    QSet<QRgb> colours;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex i = m->index(row, 0);
        EXPECT_EQ(i.data(gui::ChangeLogModel::KindRole).toInt(), static_cast<int>(kinds[row]));
        const QString shown = i.data().toString();
        // The shown text is the log's line with a mark before it, and the first character of that
        // mark tells the kind.
        EXPECT_TRUE(shown.endsWith(i.data(gui::ChangeLogModel::LineRole).toString()));
        symbols << shown.left(1);
        ASSERT_TRUE(i.data(Qt::ForegroundRole).canConvert<QBrush>()) << row;
        colours << i.data(Qt::ForegroundRole).value<QBrush>().color().rgb();
    }
    EXPECT_EQ(symbols.size(), 3);
    EXPECT_EQ(colours.size(), 3);
    EXPECT_FALSE(m->index(3, 0).data(Qt::ForegroundRole).isValid()); // the theme's colour
    // The view stands at the last line, which is the newest, as the log grows at its end.
    EXPECT_EQ(w->CHANGES->currentIndex().row(), 3);

    // On a dark theme the same kinds take light tones.
    QPalette dark = w->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    // The palette alone must switch the tones: the window is neither activated nor filled again
    // before the colours are read.
    w->setPalette(dark);
    for (int row = 0; row < 3; ++row) {
        ChangeColour c;
        // The result tells whether the kind has a colour at all; only then is c read. The true
        // asks for the tones of a dark theme.
        ASSERT_TRUE(change_colour(kinds[row], true, c));
        EXPECT_EQ(m->index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(c.red, c.green, c.blue))
            << row;
    }

    // All kinds are shown at first, so a click on a box takes its kind away. The line by hand
    // belongs to no kind and stays whatever the boxes say.
    QTest::mouseClick(w->SHOW_NEW, Qt::LeftButton);
    QTest::mouseClick(w->SHOW_RENAMED, Qt::LeftButton);
    EXPECT_EQ(w->change_model().shown_text(),
              "Sunday 07.03.2027: Follower lost bob,7\na line by hand\n");
    // Lost goes off and New comes back on, which shows that a hidden kind returns to its place in
    // the log.
    QTest::mouseClick(w->SHOW_LOST, Qt::LeftButton);
    QTest::mouseClick(w->SHOW_NEW, Qt::LeftButton);
    EXPECT_EQ(w->change_model().shown_text(),
              "Sunday 07.03.2027: New Follower anna,1\na line by hand\n");
}

TEST_F(InfoSearch, ExportWritesBothFilesWholeAndSaysAFailure) {
    // One follower with a follow time and one without, whose field must be empty in the export and
    // not a date from 1970.
    follower("anna", 42, "", 1653430928);
    follower("bob", 7, "");
    // A comment typed before the next sync may hold a comma in memory (the file keeps it up
    // to the comma); the export keeps it whole.
    foll_find(s->sync.current_followers, "bob")->comment = "fan, \"the\" best";
    change_log("Sunday 07.03.2027: New Follower anna,42\n"
               "Sunday 07.03.2027: Follower lost carl,9\n");
    open();
    QString answer;
    QStringList asked;
    // Returns whatever answer holds at the time of the call, so each step below picks its path by
    // setting that string first. The titles and suggested names are gathered for one check later.
    w->pick_save_file = [&](const QString& title, const QString& suggested) {
        asked << title + "|" + suggested;
        return answer;
    };

    answer = QString::fromStdString(p.tmp.file("f.csv"));
    w->export_followers();
    // A field with a comma or a quote is put in quotes and its own quotes are doubled. The last
    // column is empty because this window was given no account dates.
    EXPECT_EQ(p.tmp.read("f.csv"), "login,id,followed_at,comment,account_created_at\r\n"
                                   "anna,42,2022-05-24T22:22:08Z,,\r\n"
                                   "bob,7,,\"fan, \"\"the\"\" best\",\r\n");
    EXPECT_TRUE(w->EXPORT_STATUS->text().contains("2 followers"));

    answer = QString::fromStdString(p.tmp.file("c.csv"));
    w->export_changes();
    // The original line is kept whole in its own quoted field beside the parts read from it.
    // new_login stays empty without a rename, and followed_at because no follow date is stored for
    // carl.
    EXPECT_EQ(p.tmp.read("c.csv"),
              "date,change,login,id,new_login,line,iso_date,followed_at\r\n"
              "Sunday 07.03.2027,new,anna,42,,\"Sunday 07.03.2027: New Follower anna,42\","
              "2027-03-07,\r\n"
              "Sunday 07.03.2027,lost,carl,9,,\"Sunday 07.03.2027: Follower lost carl,9\","
              "2027-03-07,\r\n");
    EXPECT_EQ(asked, (QStringList{"Export followers|chan-followers.csv",
                                  "Export change log|chan-changes.csv"}));
    EXPECT_TRUE(p.dialogs.errors.empty());

    answer.clear(); // cancelled: nothing written, nothing said
    w->export_followers();
    EXPECT_TRUE(p.dialogs.errors.empty());

    // The directory "missing" is never made, so the file cannot be created. The error must name
    // the path, and the status must not read as if this export had been saved.
    answer = QString::fromStdString(p.tmp.file("missing/f.csv"));
    w->export_followers();
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    EXPECT_NE(p.dialogs.errors[0].find("missing/f.csv"), std::string::npos);
    EXPECT_FALSE(w->EXPORT_STATUS->text().startsWith("Saved"));

    // A list whose download failed is part of the list: not written as if it were all.
    s->sync.followers_complete = false;
    answer = QString::fromStdString(p.tmp.file("part.csv"));
    w->export_followers();
    // The refusal is told as a second error, and no file is left behind.
    EXPECT_EQ(p.dialogs.errors.size(), 2u);
    EXPECT_FALSE(p.tmp.exists("part.csv"));
}

TEST(MainWindowKeys, EnterInTheChannelBoxIsRefresh) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The start has already run the stages once; only those caused by the key are to be counted.
    p.stages->run.clear();
    w.CHANNEL->setFocus();
    w.CHANNEL->setText(QStringLiteral("other"));
    QTest::keyClick(w.CHANNEL, Qt::Key_Return);
    ASSERT_EQ(p.stages->run.size(), 7u); // the new name is looked up, then the six stages
    EXPECT_EQ(p.stages->run.front(), "lookup_id other");
    EXPECT_EQ(w.state().sync.channel_name, "other");
    // The new channel is also stored in the settings file, not only in the running state.
    EXPECT_NE(p.ini().find("NAME=other"), std::string::npos);

    // While the start-up sequence runs, Refresh is off, and so is Enter.
    int inside = 0;
    // The hook is called from inside a running stage, so the key arrives in the middle of the
    // sequence. It acts on one stage only, to press Enter once per run.
    p.stages->hook = [&](const std::string& stage) {
        if (stage != "getfollowers")
            return;
        ++inside;
        w.CHANNEL->setText(QStringLiteral("third"));
        QTest::keyClick(w.CHANNEL, Qt::Key_Return);
    };
    p.stages->run.clear();
    QTest::keyClick(w.CHANNEL, Qt::Key_Enter); // the keypad's Enter too
    // Shows that the hook did press the key; without this the next two checks could pass with
    // nothing tried.
    EXPECT_EQ(inside, 1);
    // Six, not seven: the channel is unchanged, so no lookup is made. A Refresh started from the
    // hook would have added its own stages and taken over "third".
    EXPECT_EQ(p.stages->run.size(), 6u);
    EXPECT_EQ(w.state().sync.channel_name, "other");
}

} // namespace
} // namespace lc
