// The info window of a started program, on a channel whose list is whole: the fixture of the
// info window's tests.
#pragma once

#include "app/gui/follower_model.h"
#include "followers/change_log.h"
#include "gui_support.h"

#include <QStringList>
#include <QTableView>
#include <gtest/gtest.h>
#include <string>

namespace lc::test {

struct InfoWindowFixture : ::testing::Test {
    Program p;
    MainState* s = nullptr;
    TFormINFO* w = nullptr;

    void SetUp() override {
        p.start();
        s = &p.win->state();
        w = p.info.get();
        s->sync.channel_name = "chan";
        s->sync.followers_complete = true;
    }

    void follower(const std::string& name, UserId id, const std::string& comment = "",
                  std::int64_t at = 0) {
        foll_create(s->sync.current_followers, name, id, comment).followed_at = at;
    }
    // The channel's change log holds `content`, opened as a sync leaves it.
    void change_log(const std::string& content, const std::string& channel = "chan") {
        s->sync.changes_file.close();
        p.tmp.write(channel + "changes.txt", content);
        s->sync.changes_file = File::open_unshared(changes_file_path(s->data_dir(), channel),
                                                   File::Mode::OpenOrCreate);
        s->sync.changes_file.seek_end();
    }
    void open() {
        p.win->show();
        p.win->ButtonInfoClick();
        ASSERT_TRUE(wait_until([&] { return w->isActiveWindow(); }));
    }
    QString cell(int row, int column) const {
        return w->LB_FOLLOWER->model()->index(row, column).data().toString();
    }
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < w->LB_FOLLOWER->model()->rowCount(); ++i)
            out << cell(i, gui::FollowerModel::NameColumn);
        return out;
    }
};

} // namespace lc::test
