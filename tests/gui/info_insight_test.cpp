// The info window's follow-bot wave marks and filter, growth chart and churn view, fed as the
// wiring feeds them; the last case also saves pictures of them, light and dark.
#include "app/gui/follower_model.h"
#include "app/gui/growth_chart.h"
#include "base/time_text.h"
#include "followers/change_log.h"
#include "followers/lost_dates.h"
#include "info/change_lines.h"
#include "info/insight/insight.h"
#include "info_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

namespace lc {
namespace {

// The times in this file are Unix seconds, so a shift by days is a plain multiple of this.
constexpr std::int64_t kDay = 86400;

// The waves and account dates stay in the fixture and reach the window by address, through
// set_insight. The clock is read once per case, so the distances between a case's times are exact
// even when a second passes while it runs.
struct InfoInsight : test::InfoWindowFixture {
    Insight insight;
    const std::int64_t now = std::time(nullptr);

    // A follower without a comment who followed at `at`.
    void follower(const std::string& name, UserId id, std::int64_t at) {
        // The qualified name is needed: this three-argument version hides the fixture's own, so an
        // unqualified call with four arguments would not compile.
        InfoWindowFixture::follower(name, id, "", at);
    }
};

TEST_F(InfoInsight, TheWavesFollowersAreMarkedAndFilteredAndTheirAccountDatesExported) {
    follower("botone", 1, now - 600);
    follower("bottwo", 2, now - 590);
    follower("realfan", 3, now - 580);     // in the wave's minutes, an old account
    follower("newbie", 4, now - 5 * kDay); // young, but no wave
    follower("veteran", 5, now - 900 * kDay);
    // Filled by hand, not by find_waves, so the marks tested here depend on these ids alone.
    Wave wave;
    wave.count = 3;
    wave.first_at = now - 600;
    wave.last_at = now - 580;
    // All three are in the wave, but realfan is missing from the young ones: its account is set to
    // 3000 days below.
    wave.ids = {1, 2, 3};
    wave.young_ids = {1, 2};
    wave.young_logins = {"botone", "bottwo"};
    insight.add_wave(wave);
    // Four of the five followers get an account date. The veteran gets none, which the count of
    // dates in the export relies on.
    insight.accounts.set(1, now - 600 - kDay);
    insight.accounts.set(2, now - 590 - kDay);
    insight.accounts.set(3, now - 3000 * kDay);
    insight.accounts.set(4, now - 6 * kDay);
    open();
    EXPECT_FALSE(w->WAVE_LINE->isVisible());
    w->set_insight(&insight);
    EXPECT_TRUE(w->WAVE_LINE->isVisible());
    // 20 s is last_at less first_at: (now - 580) - (now - 600). The start and the end of the line
    // are compared separately, so what stands between them is left open.
    EXPECT_TRUE(w->WAVE_LINE->text().startsWith("Follow wave: 3 follows in 20 s ("));
    EXPECT_TRUE(
        w->WAVE_LINE->text().endsWith("2 from accounts younger than 7 days: botone, bottwo"));

    // Row 0 is botone, a member of the wave. Row 4 is veteran, neither in the wave nor known to be
    // young, and must have no background of its own.
    const QModelIndex first = w->LB_FOLLOWER->model()->index(0, gui::FollowerModel::NameColumn);
    EXPECT_TRUE(first.data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(first.data(Qt::ToolTipRole).toString().contains("follow-bot wave"));
    EXPECT_FALSE(w->LB_FOLLOWER->model()
                     ->index(4, gui::FollowerModel::NameColumn)
                     .data(Qt::BackgroundRole)
                     .isValid());

    // Filter 1 keeps the wave's members, old account or not. Filter 2 keeps the young accounts, in
    // a wave or not, so newbie comes in and realfan falls out. Filter 0 comes last and must bring
    // back all five in list order.
    const struct {
        int filter;
        QStringList shown;
        const char* count;
    } cases[] = {
        {1, {"botone", "bottwo", "realfan"}, "3 of 5"},
        {2, {"botone", "bottwo", "newbie"}, "3 of 5"},
        {0, {"botone", "bottwo", "realfan", "newbie", "veteran"}, "5 of 5"},
    };
    for (const auto& c : cases) {
        w->MARK_FILTER->setCurrentIndex(c.filter);
        EXPECT_EQ(names(), c.shown) << c.filter;
        EXPECT_EQ(w->SEARCH_COUNT->text(), c.count) << c.filter;
    }
    // The search and the mark filter together.
    w->MARK_FILTER->setCurrentIndex(1);
    // Only bottwo is both in the wave and matched by "two". Both filters stay set for the export
    // below.
    QTest::keyClicks(w->SEARCH, "two");
    EXPECT_EQ(names(), QStringList{"bottwo"});

    // Takes the place of the save dialog, which would wait for a user: the window asks it for a
    // path and gets one in the test's own directory.
    w->pick_save_file = [&](const QString&, const QString&) {
        return QString::fromStdString(p.tmp.file("f.csv"));
    };
    w->export_followers();
    const std::string csv = p.tmp.read("f.csv");
    // The filter and the search hide newbie at this point, so finding it shows that the export
    // writes the whole list and not the rows on view.
    EXPECT_NE(csv.find("newbie,4,"), std::string::npos);
    // The logins and the header hold no capital Z, so each one in the file ends a UTC time.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), 'Z'), 5 + 4) << csv; // 5 follows, 4 accounts
}

TEST_F(InfoInsight, GrowthAndChurnComeFromTheFollowDatesTheLogAndTheLostFollowerFile) {
    // The follows run from 200 days ago (i = 0) to 151 days ago (i = 49), one a day.
    for (int i = 0; i < 50; ++i)
        follower("f" + std::to_string(i), 100 + i, now - (200 - i) * kDay);
    const std::string today = change_date_text(now);
    // The log names three lost followers, but the lost records below cover only ids 7 and 8.
    // Nothing tells when olden followed.
    change_log(today + ": Follower lost quick,7\n" + today + ": Follower lost stayed,8\n" + today +
               ": Follower lost olden,9\n");
    // Log and records must both be in place before open(), as the window fills its views when it
    // is activated.
    ASSERT_TRUE(append_lost_records(
                    s->data_dir(), "chan",
                    {{7, "quick", now - 3 * 3600, now}, {8, "stayed", now - 20 * kDay, now}})
                    .ok());
    open();
    // A reference into the chart, so it is read only before the span is changed further down.
    const GrowthSeries& g = w->GROWTH->series();
    ASSERT_FALSE(g.points.empty());
    // Over the 200 days of this channel the chart steps by weeks. All three losses carry today's
    // date and so fall into the last point.
    EXPECT_EQ(g.step, GrowthStep::Week);
    EXPECT_EQ(g.points.back().count, 50);
    EXPECT_EQ(g.points.back().lost, 3);
    EXPECT_TRUE(
        w->GROWTH->point_text(static_cast<int>(g.points.size()) - 1).contains("50 followers"));
    w->GROWTH_SPAN->setCurrentIndex(3); // the last 30 days: by days
    EXPECT_EQ(w->GROWTH->series().step, GrowthStep::Day);

    // The spans are cumulative: quick left after 3 hours and counts within a day, a week and a
    // month, stayed left after 20 days and counts within a month only. That gives 1, 1, 2 and 0,
    // with olden as the one without a date.
    EXPECT_TRUE(w->CHURN_SUMMARY->text().startsWith(
        "Of 2 followers who left with a known follow date: 1 within a day, 1 within a week, 2 "
        "within a month, 0 after longer. 1 more left whose follow date is not known."));
    // Only quick gets a row. The 20 days of stayed are counted in the summary but not listed.
    ASSERT_EQ(w->CHURN_LIST->count(), 1);
    EXPECT_TRUE(w->CHURN_LIST->item(0)->text().startsWith("quick \u2014 followed "));
    EXPECT_TRUE(w->CHURN_LIST->item(0)->text().endsWith("left after 3 h 0 min"));

    w->pick_save_file = [&](const QString&, const QString&) {
        return QString::fromStdString(p.tmp.file("c.csv"));
    };
    w->export_changes();
    const std::string csv = p.tmp.read("c.csv");
    // The log line holds a comma and is therefore quoted, hence the quote after the 7. The two
    // fields behind it are the line's day in ISO form and the follow time from the lost record.
    EXPECT_NE(csv.find("Follower lost quick,7\"," + iso_date(today) + "," +
                       format_rfc3339_utc(now - 3 * 3600) + "\r\n"),
              std::string::npos)
        << csv;
}

// Pictures for the README (docs/): a channel of two years with a wave today, light and dark.
TEST_F(InfoInsight, PicturesOfTheMarksTheChartAndTheChurnView) {
    // A fixed seed gives the same logins on every run; the dates still move with the clock.
    std::uint64_t rng = 42;
    const auto next = [&rng] {
        rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        return rng >> 33;
    };
    const char* const parts[] = {"luna", "fox", "kai", "mo", "zen", "rex", "pix", "nova", "sky"};
    std::vector<NewFollow> wave_follows;
    // Forty follows 3 s apart, 117 s from first to last. Where i % 10 is 3 (3, 13, 23, 33) the
    // account is 900 days old at the follow, elsewhere one day, which leaves 36 young ones.
    for (int i = 0; i < 40; ++i) {
        const std::string login =
            std::string(parts[next() % 9]) + parts[next() % 9] + "_" + std::to_string(1000 + i);
        const std::int64_t at = now - 3600 - 120 + i * 3;
        follower(login, 90000 + i, at);
        wave_follows.push_back({90000 + i, login, at, i % 10 == 3 ? at - 900 * kDay : at - kDay});
        insight.accounts.set(90000 + i, wave_follows.back().created_at);
    }
    // Two years of follows, more of them lately.
    for (int i = 0; i < 640; ++i) {
        // The square root crowds the follows towards the present: i = 0 lies 730 days back, i =
        // 160 lies 365, so a quarter falls into the first year and three quarters into the second.
        const auto back = static_cast<std::int64_t>(730.0 * kDay * (1.0 - std::sqrt(i / 640.0)));
        follower(std::string(parts[next() % 9]) + parts[next() % 9] + std::to_string(i), 1000 + i,
                 now - 2 * kDay - back);
    }
    std::string log;
    std::vector<LostRecord> lost;
    // Counts down so that the log runs from the oldest line to the newest, as a log that is
    // appended to does: 200, 197 and so on to 2.
    for (int d = 200; d > 0; d -= 3) {
        const std::string login = std::string("fan") + std::to_string(d);
        log += change_date_text(now - d * kDay) + ": Follower lost " + login + "," +
               std::to_string(500 + d) + "\n";
        // Every d divisible by 4 left 5 hours after following, the others after 18 to 54 days: d =
        // 197 gives (2 + 2) * 9 = 36 days.
        const std::int64_t followed =
            d % 4 == 0 ? now - d * kDay - 5 * 3600 : now - d * kDay - (d % 5 + 2) * 9 * kDay;
        lost.push_back({500 + d, login, followed, now - d * kDay});
    }
    change_log(log);
    ASSERT_TRUE(append_lost_records(s->data_dir(), "chan", lost).ok());
    // Here the waves are found in the follows with the insight's own settings, unlike the
    // hand-made one above.
    for (const Wave& wv : find_waves(wave_follows, insight.settings))
        insight.add_wave(wv);
    open();
    w->set_insight(&insight);
    w->resize(1100, 640);
    QDir().mkpath(LUMACAST_BINARY_DIR "/insight-shots");
    const auto shoot = [&](const char* name) {
        // Lets pending layout and paint events run first, so the picture shows the tab and filter
        // just set.
        QCoreApplication::processEvents();
        const QString path = QStringLiteral(LUMACAST_BINARY_DIR "/insight-shots/%1.png").arg(name);
        EXPECT_TRUE(w->grab().save(path)) << name;
    };
    // Light goes first, because the dark palette stays on the window once it is set.
    for (const bool dark : {false, true}) {
        if (dark) {
            QPalette pal = w->palette();
            const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe0, 0xe0, 0xe0);
            for (auto role : {QPalette::Window, QPalette::Button})
                pal.setColor(role, window);
            pal.setColor(QPalette::Base, base);
            pal.setColor(QPalette::AlternateBase, window);
            for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                pal.setColor(role, text);
            pal.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
            pal.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
            w->setPalette(pal);
        }
        const std::string suffix = dark ? "-dark" : "";
        w->MARK_FILTER->setCurrentIndex(1);
        w->INSIGHT_TABS->setCurrentIndex(1);
        shoot(("insight-wave-growth" + suffix).c_str());
        w->MARK_FILTER->setCurrentIndex(0);
        w->INSIGHT_TABS->setCurrentIndex(2);
        shoot(("insight-churn" + suffix).c_str());
    }
    EXPECT_TRUE(w->WAVE_LINE->text().contains("36 from accounts younger than 7 days: "));
    // Six of the 36 logins are spelled out in the line; the tooltip holds all of them.
    EXPECT_TRUE(w->WAVE_LINE->text().endsWith(" and 30 more"));
    EXPECT_EQ(w->WAVE_LINE->toolTip().count(", "), 35 + 1); // every login, and one before them
}

} // namespace
} // namespace lc
