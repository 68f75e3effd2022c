// The info window: the followers of the channel as the latest start-up sequence downloaded
// them (searchable and sortable), the user id and comment of the one picked, storing that
// comment, the change log with its kinds of lines marked, and the export of both as CSV.
// It holds no data of its own beyond the copy it shows: it shows and changes the main
// window's state.
#pragma once

#include "app/gui/window_frame.h"
#include "app/main/main_view.h"

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QListWidget;
class QTabWidget;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QTableView;
class QWindow;

namespace lc::gui {
class ChangeLogModel;
class FollowerModel;
class GrowthChart;
} // namespace lc::gui

namespace lc {
class MainState;
struct Insight;
} // namespace lc

class TFormINFO : public QWidget {
    Q_OBJECT
public:
    // Created after the main window, whose state holds the settings it reads.
    explicit TFormINFO(lc::MainState& mainwin, QWidget* parent = nullptr);

    lc::WindowGeometry outer_geometry() const { return frame_.get(*this); }

    // The handlers (also what the events run).
    void FormActivate();
    void LB_FOLLOWERClick();
    void BEMERKUNGChange();
    void SAVEClick();
    // Ask for a file and write the follower list or the whole change log to it as CSV.
    void export_followers();
    void export_changes();

    // What the run learnt of its new followers (account dates, waves): the follower table's
    // marks and filter, the latest wave's line, the CSV's account dates. Owned by the
    // wiring, which calls this again (or FormActivate runs) when it changed; nullptr: none.
    void set_insight(const lc::Insight* insight);
    // Fills the growth chart and the churn view from the follow dates, the change log and
    // the lost-follower file (FormActivate does, and a change of the chart's span).
    void refresh_insight();

    // Asks where to save an export: the file name, empty when the user cancelled. Tests
    // answer it themselves; the program asks with a file dialog.
    std::function<QString(const QString& title, const QString& suggested)> pick_save_file;

    // Components, under the names of the form.
    QFrame* INFO_TOP = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* INFO_CHANNELNAME = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* FOLLOWER = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* VIEWERANZ = nullptr;
    QSplitter* BODY = nullptr; // the list on the left, the rest on the right
    QFrame* PanelLeft = nullptr;
    QLabel* PanelLeftTop = nullptr;
    QLineEdit* SEARCH = nullptr;    // filters the list by name as it is typed
    QLabel* SEARCH_COUNT = nullptr; // "1,234 of 61,600"
    QTableView* LB_FOLLOWER = nullptr;
    QFrame* PanelRight = nullptr;
    QFrame* PanelRightTop = nullptr;
    QLabel* Label7 = nullptr; // "Userinfo"
    QFrame* PanelUserData = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* USERNAME = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* ID = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* BEMERKUNG = nullptr;
    QLabel* COMMENT_RULE = nullptr; // what the follower file lets a comment hold
    QPushButton* SAVE = nullptr;
    QFrame* PanelRightBottom = nullptr;
    QLabel* PanelRightBottomTop = nullptr;
    QCheckBox* SHOW_LOST = nullptr;
    QCheckBox* SHOW_RENAMED = nullptr;
    QCheckBox* SHOW_NEW = nullptr;
    QListView* CHANGES = nullptr;
    QPushButton* EXPORT = nullptr;
    QLabel* EXPORT_STATUS = nullptr;    // what the latest export wrote
    QComboBox* MARK_FILTER = nullptr;   // all followers, the wave's, the young accounts'
    QLabel* WAVE_LINE = nullptr;        // the latest follow-bot wave, when there was one
    QTabWidget* INSIGHT_TABS = nullptr; // Changes, Growth, Churn
    QComboBox* GROWTH_SPAN = nullptr;   // all, a year, 90 days, 30 days
    lc::gui::GrowthChart* GROWTH = nullptr;
    QLabel* CHURN_SUMMARY = nullptr;   // how many left within a day, a week, a month
    QListWidget* CHURN_LIST = nullptr; // those who left within a day

    lc::gui::FollowerModel& follower_model() { return *followers_; }
    lc::gui::ChangeLogModel& change_model() { return *changes_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void create_components();
    void FormCreate();
    void focus_window_changed(QWindow* window);
    template <class Handler> void guarded(Handler&& handler) noexcept;
    void follower_selection_changed();
    void change_filter_changed();
    void comment_filtered(bool refused_dropped, bool cut);
    void write_export(const QString& title, const QString& suggested, const std::string& content,
                      const QString& what);

    void create_insight_tabs(QWidget* parent);
    void mark_filter_changed();
    void update_search_count();

    lc::MainState& mainwin_;
    const lc::Insight* insight_ = nullptr;
    lc::gui::WindowFrame frame_;
    lc::gui::FollowerModel* followers_ = nullptr;
    lc::gui::ChangeLogModel* changes_ = nullptr;
    // The window became active since another window of the program was, or since it was
    // hidden: the next activation is one the form reports.
    bool activation_due_ = true;
    bool relayout_ = false; // the follower table is being sorted
    int list_width_ = 0;    // the follower table's first width: its columns side by side
};
