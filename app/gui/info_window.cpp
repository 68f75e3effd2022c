#include "app/gui/info_window.h"

#include "app/gui/change_log_model.h"
#include "app/gui/follower_model.h"
#include "app/gui/growth_chart.h"
#include "app/gui/widget_helpers.h"
#include "app/gui/window_place.h"
#include "app/main/info_logic.h"
#include "app/main/main_state.h"
#include "info/csv_export.h"
#include "info/insight/insight.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

namespace {

using lc::gui::qs;

// Wide enough for the follower table beside the user data.
constexpr int kDefaultWidth = 1000;
// The follower table's width at the form's font: its columns side by side.
constexpr int kListWidth = 420;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Keeps the comment box to what the follower file can hold: no commas or line breaks, at
// most 127 bytes of UTF-8. Every change of the box's text passes here (typing, pasting,
// dropping, undo, and texts the program sets); it remembers the text it accepted last, so
// that only the part a change brought in is shortened. What it leaves out is told to
// `filtered`, so the window can say why.
class CommentValidator : public QValidator {
public:
    CommentValidator(QObject* parent, std::function<void(bool, bool)> filtered)
        : QValidator(parent), filtered_(std::move(filtered)) {}

    State validate(QString& input, int& pos) const override {
        const QByteArray edited = input.toUtf8();
        const auto cursor = static_cast<std::size_t>(QStringView(input).left(pos).toUtf8().size());
        const lc::CommentEdit result = lc::filter_comment_edit(
            accepted_,
            std::string_view(edited.constData(), static_cast<std::size_t>(edited.size())), cursor);
        if (result.text !=
            std::string_view(edited.constData(), static_cast<std::size_t>(edited.size()))) {
            input = qs(result.text);
            pos =
                static_cast<int>(qs(std::string_view(result.text).substr(0, result.cursor)).size());
        }
        // Only a change counts: Qt also asks again about the text it holds.
        if (result.text != accepted_ || result.refused_dropped || result.cut)
            filtered_(result.refused_dropped, result.cut);
        accepted_ = result.text;
        return Acceptable;
    }

private:
    std::function<void(bool, bool)> filtered_;
    mutable std::string accepted_;
};

const char* const kCommentRule = "Up to 127 bytes; no commas or line breaks.";

QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow) {
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameStyle(QFrame::Panel | shadow);
    p->setLineWidth(1);
    return p;
}

// A panel without bevel whose only content is its centred caption, as high as its font needs.
QLabel* caption_panel(QWidget* parent, const char* name, const char* caption) {
    auto* p = new QLabel(QString::fromLatin1(caption), parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setAlignment(Qt::AlignCenter);
    p->setContentsMargins(0, 1, 0, 1);
    return p;
}

// Caption labels take the width of their text; value labels at least `min_width`.
QLabel* label(QWidget* parent, const char* name, const char* text, int min_width = 0) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    if (min_width > 0)
        l->setMinimumWidth(min_width);
    return l;
}

} // namespace

TFormINFO::TFormINFO(lc::MainState& mainwin, QWidget* parent)
    : QWidget(parent, lc::gui::kDialogLikeFrame), mainwin_(mainwin) {
    setObjectName(QStringLiteral("FormINFO"));
    setWindowTitle(QStringLiteral("Info"));
    create_components();
    connect(static_cast<QGuiApplication*>(QGuiApplication::instance()),
            &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focus_window_changed(window); });
    pick_save_file = [this](const QString& title, const QString& suggested) {
        return QFileDialog::getSaveFileName(this, title, QDir::home().filePath(suggested),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    FormCreate();
}

void TFormINFO::create_components() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button)); // button face
    setPalette(pal);
    setAutoFillBackground(true);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    // The top row: channel, follower total and the chatter count of the moment of activation.
    // The widths follow the desktop's font.
    const QFontMetrics metrics = fontMetrics();
    const int count_width = metrics.horizontalAdvance(QStringLiteral("0000000"));
    INFO_TOP = panel(this, "INFO_TOP", QFrame::Raised);
    auto* top = new QHBoxLayout(INFO_TOP);
    top->setContentsMargins(8, 2, 8, 2);
    top->setSpacing(6);
    Label1 = label(INFO_TOP, "Label1", "Channel:");
    INFO_CHANNELNAME =
        label(INFO_TOP, "INFO_CHANNELNAME", "", std::max(106, metrics.averageCharWidth() * 18));
    Label3 = label(INFO_TOP, "Label3", "Followers:");
    FOLLOWER = label(INFO_TOP, "FOLLOWER", "", count_width);
    Label2 = label(INFO_TOP, "Label2", "Viewers:");
    VIEWERANZ = label(INFO_TOP, "VIEWERANZ", "0", count_width);
    EXPORT = new QPushButton(QStringLiteral("Export..."), INFO_TOP);
    EXPORT->setObjectName(QStringLiteral("EXPORT"));
    EXPORT->setAutoDefault(false);
    EXPORT->setToolTip(QStringLiteral("Save the follower list or the change log as a CSV file"));
    auto* export_menu = new QMenu(EXPORT);
    export_menu->setObjectName(QStringLiteral("EXPORT_MENU"));
    connect(export_menu->addAction(QStringLiteral("Followers as CSV...")), &QAction::triggered,
            this, [this] { guarded([this] { export_followers(); }); });
    connect(export_menu->addAction(QStringLiteral("Change log as CSV...")), &QAction::triggered,
            this, [this] { guarded([this] { export_changes(); }); });
    EXPORT->setMenu(export_menu);
    EXPORT_STATUS = label(INFO_TOP, "EXPORT_STATUS", "");
    // A long path must not widen the window: it is cut, and whole in the tool tip.
    EXPORT_STATUS->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(Label1);
    top->addWidget(INFO_CHANNELNAME);
    top->addSpacing(6);
    top->addWidget(Label3);
    top->addWidget(FOLLOWER);
    top->addSpacing(6);
    top->addWidget(Label2);
    top->addWidget(VIEWERANZ);
    top->addSpacing(6);
    top->addWidget(EXPORT);
    top->addSpacing(2);
    top->addWidget(EXPORT_STATUS, 1);
    form->addWidget(INFO_TOP);

    // The user may give the list more room or less; the right side takes what a resize of
    // the window changes.
    auto* body = BODY = new QSplitter(Qt::Horizontal, this);
    body->setObjectName(QStringLiteral("BODY"));
    body->setChildrenCollapsible(false);
    form->addWidget(body, 1);

    // Left: the follower list.
    PanelLeft = panel(this, "PanelLeft", QFrame::Raised);
    PanelLeft->setMinimumWidth(250);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(1, 1, 1, 1);
    left->setSpacing(0);
    PanelLeftTop = caption_panel(PanelLeft, "PanelLeftTop", "List of Followers");
    left->addWidget(PanelLeftTop);
    auto* search_row = new QHBoxLayout;
    search_row->setContentsMargins(2, 2, 2, 2);
    search_row->setSpacing(6);
    SEARCH = new QLineEdit(PanelLeft);
    SEARCH->setObjectName(QStringLiteral("SEARCH"));
    SEARCH->setPlaceholderText(QStringLiteral("Search names (Ctrl+F)"));
    SEARCH->setClearButtonEnabled(true);
    SEARCH->setMaxLength(255); // no login is longer
    search_row->addWidget(SEARCH, 1);
    SEARCH_COUNT = new QLabel(QStringLiteral("0 of 0"), PanelLeft);
    SEARCH_COUNT->setObjectName(QStringLiteral("SEARCH_COUNT"));
    search_row->addWidget(SEARCH_COUNT);
    MARK_FILTER = new QComboBox(PanelLeft);
    MARK_FILTER->setObjectName(QStringLiteral("MARK_FILTER"));
    MARK_FILTER->addItems(
        {QStringLiteral("All"), QStringLiteral("Wave"), QStringLiteral("Young accounts")});
    MARK_FILTER->setToolTip(QStringLiteral(
        "Show every follower, those who followed in a follow-bot wave, or those whose account "
        "was young when they followed (tinted rows)"));
    search_row->addWidget(MARK_FILTER);
    left->addLayout(search_row);
    WAVE_LINE = new QLabel(PanelLeft);
    WAVE_LINE->setObjectName(QStringLiteral("WAVE_LINE"));
    WAVE_LINE->setWordWrap(true);
    WAVE_LINE->setContentsMargins(4, 2, 4, 2);
    WAVE_LINE->setTextFormat(Qt::PlainText);
    WAVE_LINE->hide();
    left->addWidget(WAVE_LINE);

    followers_ = new lc::gui::FollowerModel(this);
    LB_FOLLOWER = new QTableView(PanelLeft);
    LB_FOLLOWER->setObjectName(QStringLiteral("LB_FOLLOWER"));
    LB_FOLLOWER->setModel(followers_);
    LB_FOLLOWER->setSelectionBehavior(QAbstractItemView::SelectRows);
    LB_FOLLOWER->setSelectionMode(QAbstractItemView::SingleSelection);
    LB_FOLLOWER->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LB_FOLLOWER->setWordWrap(false);
    LB_FOLLOWER->setShowGrid(false);
    LB_FOLLOWER->setTabKeyNavigation(false);
    // Rows of one fixed height: the view then never measures sixty thousand rows.
    QHeaderView* rows = LB_FOLLOWER->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(LB_FOLLOWER->fontMetrics().height() + 4);
    QHeaderView* columns = LB_FOLLOWER->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // The form's widths, or what the font needs for a place, a login and a date.
    const int pad = 2 * metrics.averageCharWidth();
    columns->resizeSection(lc::gui::FollowerModel::PositionColumn,
                           std::max(48, metrics.horizontalAdvance(QStringLiteral("000000")) + pad));
    columns->resizeSection(lc::gui::FollowerModel::NameColumn,
                           std::max(130, metrics.averageCharWidth() * 18 + pad));
    columns->resizeSection(
        lc::gui::FollowerModel::FollowedColumn,
        std::max(108, metrics.horizontalAdvance(QStringLiteral("2022-05-24 22:22")) + pad));
    list_width_ =
        std::max(kListWidth, columns->sectionSize(0) + columns->sectionSize(1) +
                                 columns->sectionSize(2) + 12 * metrics.averageCharWidth());
    // No sort indicator at first: download order. A third click on a header clears it again.
    columns->setSortIndicatorClearable(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    LB_FOLLOWER->setSortingEnabled(true);
    left->addWidget(LB_FOLLOWER, 1);
    body->addWidget(PanelLeft);
    body->setStretchFactor(0, 0);

    // Right: the picked follower above, the change log below.
    PanelRight = panel(this, "PanelRight", QFrame::Raised);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(1, 1, 1, 1);
    right->setSpacing(0);
    body->addWidget(PanelRight);
    body->setStretchFactor(1, 1);

    // The picked follower: a column of captions with their values, SAVE under them.
    PanelRightTop = new QFrame(PanelRight);
    PanelRightTop->setObjectName(QStringLiteral("PanelRightTop"));
    PanelRightTop->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    right->addWidget(PanelRightTop);
    auto* user_column = new QVBoxLayout(PanelRightTop);
    user_column->setContentsMargins(8, 6, 8, 6);
    user_column->setSpacing(2);
    Label7 = label(PanelRightTop, "Label7", "Userinfo");
    user_column->addWidget(Label7);
    PanelUserData = panel(PanelRightTop, "PanelUserData", QFrame::Sunken);
    user_column->addWidget(PanelUserData);
    auto* user = new QGridLayout(PanelUserData);
    user->setContentsMargins(12, 10, 12, 10);
    user->setHorizontalSpacing(8);
    user->setVerticalSpacing(6);
    Label8 = label(PanelUserData, "Label8", "Username:");
    USERNAME = label(PanelUserData, "USERNAME", "");
    Label9 = label(PanelUserData, "Label9", "ID:");
    ID = label(PanelUserData, "ID", "");
    Label6 = label(PanelUserData, "Label6", "Comment:");
    BEMERKUNG = new QLineEdit(PanelUserData);
    BEMERKUNG->setObjectName(QStringLiteral("BEMERKUNG"));
    // 127 bytes of a comment are about 60 characters to see at once.
    BEMERKUNG->setMinimumWidth(metrics.averageCharWidth() * 40);
    BEMERKUNG->setValidator(new CommentValidator(
        BEMERKUNG, [this](bool refused, bool cut) { comment_filtered(refused, cut); }));
    BEMERKUNG->setToolTip(QStringLiteral(
        "Your note on this follower: up to 127 bytes, no commas or line breaks (the follower "
        "file cannot hold them)"));
    COMMENT_RULE = label(PanelUserData, "COMMENT_RULE", kCommentRule);
    COMMENT_RULE->setWordWrap(true);
    SAVE = new QPushButton(QStringLiteral("SAVE"), PanelUserData);
    SAVE->setObjectName(QStringLiteral("SAVE"));
    SAVE->setAutoDefault(false);
    SAVE->setEnabled(false);
    user->addWidget(Label8, 0, 0);
    user->addWidget(USERNAME, 0, 1);
    user->addWidget(Label9, 1, 0);
    user->addWidget(ID, 1, 1);
    user->addWidget(Label6, 2, 0);
    user->addWidget(BEMERKUNG, 2, 1);
    user->addWidget(COMMENT_RULE, 3, 1);
    user->addWidget(SAVE, 4, 1, Qt::AlignLeft);
    user->setColumnStretch(1, 1);

    PanelRightBottom = panel(PanelRight, "PanelRightBottom", QFrame::Raised);
    auto* bottom = new QVBoxLayout(PanelRightBottom);
    bottom->setContentsMargins(1, 1, 1, 1);
    bottom->setSpacing(0);
    PanelRightBottomTop = caption_panel(PanelRightBottom, "PanelRightBottomTop", "Changes");
    bottom->addWidget(PanelRightBottomTop);
    auto* kinds = new QHBoxLayout;
    kinds->setContentsMargins(4, 0, 4, 2);
    kinds->setSpacing(12);
    const auto kind_box = [this, kinds](const char* name, const char* text, const char* tip) {
        auto* box = new QCheckBox(QString::fromUtf8(text), PanelRightBottom);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        box->setToolTip(QString::fromUtf8(tip));
        connect(box, &QCheckBox::toggled, this, [this] { change_filter_changed(); });
        kinds->addWidget(box);
        return box;
    };
    SHOW_LOST = kind_box("SHOW_LOST", "\xe2\x88\x92 Lost", "Show the followers who left");
    SHOW_RENAMED =
        kind_box("SHOW_RENAMED", "\xe2\x86\x92 Renamed", "Show the followers who took a new name");
    SHOW_NEW = kind_box("SHOW_NEW", "+ New", "Show the new followers");
    kinds->addStretch(1);
    bottom->addLayout(kinds);
    changes_ = new lc::gui::ChangeLogModel(this);
    changes_->set_text("CHANGES");
    CHANGES = new QListView(PanelRightBottom);
    CHANGES->setObjectName(QStringLiteral("CHANGES"));
    CHANGES->setModel(changes_);
    CHANGES->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CHANGES->setUniformItemSizes(true);
    CHANGES->setWordWrap(false);
    CHANGES->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QColor base = palette().color(QPalette::Base);
    changes_->set_dark_background(lc::is_dark(base.red(), base.green(), base.blue()));
    bottom->addWidget(CHANGES, 1);
    create_insight_tabs(PanelRight);
    right->addWidget(INSIGHT_TABS, 1);

    // A pick in the list by mouse (also of the row already picked) or by keyboard.
    connect(LB_FOLLOWER, &QTableView::clicked, this,
            [this] { guarded([this] { LB_FOLLOWERClick(); }); });
    // A sort moves the picked row; the selection that follows it is no pick of the user's.
    connect(followers_, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { relayout_ = true; });
    connect(followers_, &QAbstractItemModel::layoutChanged, this, [this] { relayout_ = false; });
    connect(LB_FOLLOWER->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { guarded([this] { follower_selection_changed(); }); });
    connect(SEARCH, &QLineEdit::textChanged, this, [this](const QString& text) {
        guarded([this, &text] {
            followers_->set_filter(text);
            SEARCH_COUNT->setText(
                qs(lc::shown_count_text(followers_->shown(), followers_->total())));
        });
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        SEARCH->setFocus(Qt::ShortcutFocusReason);
        SEARCH->selectAll();
    });
    auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), SEARCH);
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, SEARCH, &QLineEdit::clear);
    connect(MARK_FILTER, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { mark_filter_changed(); }); });
    connect(BEMERKUNG, &QLineEdit::textChanged, this, [this] { BEMERKUNGChange(); });
    connect(SAVE, &QPushButton::clicked, this, [this] { guarded([this] { SAVEClick(); }); });
}

void TFormINFO::FormCreate() {
    lc::WindowGeometry g{300, 0, kDefaultWidth, 740};
    if (mainwin_.settings) {
        const lc::IniFile& s = *mainwin_.settings;
        g.left = s.ReadInteger("INFO", "left", 300);
        g.top = s.ReadInteger("INFO", "top", 0);
        g.width = s.ReadInteger("INFO", "width", kDefaultWidth);
        g.height = s.ReadInteger("INFO", "height", 740);
    }
    // The default is wider than a small screen (1000 from 300 on 1280 pixels): the close
    // button and the change log's scroll bar would be out of reach.
    frame_.set(*this, lc::gui::clamp_to_screens(lc::gui::at_least(g, *this),
                                                lc::gui::available_screens()));
    // Wide enough for login, follow date and the start of the comment side by side; set
    // once the window has its size, or the splitter would share out a size it does not have.
    layout()->activate();
    BODY->setSizes({list_width_, std::max(0, BODY->width() - list_width_)});
}

void TFormINFO::FormActivate() {
    SAVE->setEnabled(false);
    INFO_CHANNELNAME->setText(qs(mainwin_.sync.channel_name));
    VIEWERANZ->setText(QString::number(mainwin_.poll.chatter_count));
    FOLLOWER->setText(QString::number(mainwin_.sync.follower_total));
    // One reset for the whole list; the search and the order the user chose stay.
    followers_->assign(mainwin_.sync.current_followers);
    update_search_count();
    if (mainwin_.sync.current_followers.empty())
        return;
    // A background sync's thread holds the change log while it stores the list (a moment):
    // the change log and the insight views keep what they show until the next activation.
    if (mainwin_.sync_owner().staging())
        return;
    refresh_insight();

    // Invalid UTF-8 shows as replacement characters. The newest lines, at the end, are the
    // ones looked for.
    changes_->set_text(lc::read_change_log(mainwin_.sync.changes_file));
    CHANGES->scrollToBottom();
    if (const int rows = changes_->rowCount(); rows > 0)
        // Current, not selected: a selection would paint over the line's colour.
        CHANGES->selectionModel()->setCurrentIndex(changes_->index(rows - 1),
                                                   QItemSelectionModel::NoUpdate);
}

void TFormINFO::create_insight_tabs(QWidget* parent) {
    INSIGHT_TABS = new QTabWidget(parent);
    INSIGHT_TABS->setObjectName(QStringLiteral("INSIGHT_TABS"));
    INSIGHT_TABS->setDocumentMode(true);
    INSIGHT_TABS->addTab(PanelRightBottom, QStringLiteral("C&hanges"));

    auto* growth = new QWidget(INSIGHT_TABS);
    growth->setObjectName(QStringLiteral("GROWTH_PAGE"));
    auto* growth_column = new QVBoxLayout(growth);
    growth_column->setContentsMargins(4, 4, 4, 4);
    auto* span_row = new QHBoxLayout;
    auto* span_label = new QLabel(QStringLiteral("Followers over"), growth);
    GROWTH_SPAN = new QComboBox(growth);
    GROWTH_SPAN->setObjectName(QStringLiteral("GROWTH_SPAN"));
    GROWTH_SPAN->addItems({QStringLiteral("all the time known"), QStringLiteral("the last year"),
                           QStringLiteral("the last 90 days"), QStringLiteral("the last 30 days")});
    span_row->addWidget(span_label);
    span_row->addWidget(GROWTH_SPAN);
    span_row->addStretch(1);
    growth_column->addLayout(span_row);
    GROWTH = new lc::gui::GrowthChart(growth);
    GROWTH->setToolTip(QString()); // the chart says each day's or week's figures itself
    growth_column->addWidget(GROWTH, 1);
    INSIGHT_TABS->addTab(growth, QStringLiteral("&Growth"));
    connect(GROWTH_SPAN, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { refresh_insight(); }); });

    auto* churn = new QWidget(INSIGHT_TABS);
    churn->setObjectName(QStringLiteral("CHURN_PAGE"));
    auto* churn_column = new QVBoxLayout(churn);
    churn_column->setContentsMargins(4, 4, 4, 4);
    CHURN_SUMMARY = new QLabel(churn);
    CHURN_SUMMARY->setObjectName(QStringLiteral("CHURN_SUMMARY"));
    CHURN_SUMMARY->setWordWrap(true);
    CHURN_SUMMARY->setTextFormat(Qt::PlainText);
    churn_column->addWidget(CHURN_SUMMARY);
    CHURN_LIST = new QListWidget(churn);
    CHURN_LIST->setObjectName(QStringLiteral("CHURN_LIST"));
    CHURN_LIST->setUniformItemSizes(true);
    churn_column->addWidget(CHURN_LIST, 1);
    INSIGHT_TABS->addTab(churn, QStringLiteral("Ch&urn"));
}

void TFormINFO::set_insight(const lc::Insight* insight) {
    insight_ = insight;
    followers_->set_marks(insight);
    update_search_count();
    const bool wave = insight && !insight->waves.empty();
    WAVE_LINE->setVisible(wave);
    if (wave) {
        // The line with its first logins; every login in the tool tip and the Wave filter.
        const lc::Wave& latest = insight->waves.back();
        WAVE_LINE->setText(qs(lc::wave_line(latest, insight->settings, 6)));
        WAVE_LINE->setToolTip(qs(lc::wave_line(latest, insight->settings)));
    }
}

void TFormINFO::mark_filter_changed() {
    const int at = MARK_FILTER->currentIndex();
    followers_->set_mark_filter(at == 1   ? lc::MarkFilter::Wave
                                : at == 2 ? lc::MarkFilter::Young
                                          : lc::MarkFilter::All);
    update_search_count();
}

void TFormINFO::update_search_count() {
    SEARCH_COUNT->setText(qs(lc::shown_count_text(followers_->shown(), followers_->total())));
}

void TFormINFO::refresh_insight() {
    const std::int64_t now = std::time(nullptr);
    constexpr std::int64_t kDay = 86400;
    const std::int64_t spans[] = {0, 365 * kDay, 90 * kDay, 30 * kDay};
    const int at = std::clamp(GROWTH_SPAN->currentIndex(), 0, 3);
    const std::int64_t from = spans[at] ? now - spans[at] + kDay : 0;
    lc::InsightView view = lc::read_insight(mainwin_, now, from);
    GROWTH->set_series(std::move(view.growth));

    const lc::Churn& c = view.churn;
    const std::size_t dated = c.day + c.week + c.month + c.longer;
    QString summary =
        QStringLiteral("Of %1 followers who left with a known follow date: %2 within a day, "
                       "%3 within a week, %4 within a month, %5 after longer.")
            .arg(dated)
            .arg(c.day)
            .arg(c.day + c.week)
            .arg(c.day + c.week + c.month)
            .arg(c.longer);
    if (c.unknown > 0)
        summary += QStringLiteral(" %1 more left whose follow date is not known.").arg(c.unknown);
    if (!c.within_day.empty())
        summary += QStringLiteral("\nLeft within a day (follow for follow?), newest first:");
    CHURN_SUMMARY->setText(summary);
    CHURN_LIST->clear();
    for (const lc::LostFollower& f : c.within_day)
        CHURN_LIST->addItem(QStringLiteral("%1 \u2014 followed %2, left after %3")
                                .arg(qs(f.login), qs(lc::followed_at_text(f.followed_at)),
                                     qs(lc::followed_for_text(f.lost_at - f.followed_at))));
    if (!view.error.empty())
        CHURN_LIST->addItem(QStringLiteral("Not read: ") + qs(view.error));
}

void TFormINFO::LB_FOLLOWERClick() {
    const QModelIndexList picked = LB_FOLLOWER->selectionModel()->selectedRows();
    if (picked.isEmpty())
        return;
    const lc::FollowerInfo follower = lc::follower_info(mainwin_.sync.current_followers,
                                                        followers_->name_at(picked.first().row()));
    // A name no longer in the list (it changed after the window was filled) empties all three.
    BEMERKUNG->setText(qs(follower.comment));
    USERNAME->setText(qs(follower.name));
    ID->setText(qs(follower.id));
    SAVE->setEnabled(false); // last: setting the comment box enabled it
}

void TFormINFO::BEMERKUNGChange() {
    SAVE->setEnabled(true);
}

void TFormINFO::SAVEClick() {
    const lc::CommentStoreResult result =
        lc::store_comment(mainwin_, utf8(USERNAME->text()), utf8(BEMERKUNG->text()));
    if (result.outcome == lc::CommentStored::Busy ||
        result.outcome == lc::CommentStored::Incomplete ||
        result.outcome == lc::CommentStored::NotInFile) {
        // Not in the follower file: SAVE stays usable for another try.
        SAVE->setEnabled(true);
        mainwin_.view().show_error(result.message);
        return;
    }
    SAVE->setEnabled(false);
    if (result.outcome == lc::CommentStored::Stored)
        if (const lc::foll_entry* e =
                lc::foll_find(mainwin_.sync.current_followers, utf8(USERNAME->text())))
            followers_->set_comment_of(e->name, e->comment);
}

void TFormINFO::follower_selection_changed() {
    // A pick by keyboard. A sort moving the picked row is none: it must not throw away the
    // comment being typed.
    if (!relayout_)
        LB_FOLLOWERClick();
}

void TFormINFO::change_filter_changed() {
    changes_->set_filter(lc::ChangeKindFilter{SHOW_LOST->isChecked(), SHOW_RENAMED->isChecked(),
                                              SHOW_NEW->isChecked()});
    CHANGES->scrollToBottom();
}

void TFormINFO::comment_filtered(bool refused_dropped, bool cut) {
    QString text = QString::fromLatin1(kCommentRule);
    if (refused_dropped && cut)
        text = QStringLiteral("Commas and line breaks were left out, and the text was cut "
                              "at 127 bytes.");
    else if (refused_dropped)
        text = QStringLiteral("Commas and line breaks cannot be kept in a comment: left out.");
    else if (cut)
        text = QStringLiteral("A comment holds at most 127 bytes: the rest was left out.");
    COMMENT_RULE->setText(text);
    COMMENT_RULE->setProperty("warning", refused_dropped || cut);
    COMMENT_RULE->setStyleSheet(refused_dropped || cut ? QStringLiteral("font-weight: bold")
                                                       : QString());
}

void TFormINFO::export_followers() {
    if (mainwin_.init_running() || !mainwin_.sync.followers_complete) {
        mainwin_.view().show_error(
            "Not exported: the follower list in memory is not complete (a download is running "
            "or the latest one failed). Wait for it, or press Refresh.");
        return;
    }
    write_export(QStringLiteral("Export followers"),
                 qs(mainwin_.sync.channel_name) + QStringLiteral("-followers.csv"),
                 lc::followers_csv(mainwin_.sync.current_followers,
                                   insight_ ? insight_->accounts : lc::AccountDates{}),
                 QStringLiteral("%1 followers")
                     .arg(qs(lc::grouped_number(mainwin_.sync.current_followers.count()))));
}

void TFormINFO::export_changes() {
    if (mainwin_.sync_owner().staging()) { // the sync's thread holds the log for a moment
        mainwin_.view().show_error("Not exported: a background sync is storing the change log "
                                   "right now. Try again in a moment.");
        return;
    }
    if (!mainwin_.sync.changes_file.is_open()) {
        mainwin_.view().show_error("Not exported: no change log is open yet (it opens with the "
                                   "first follower download of the channel).");
        return;
    }
    std::string log;
    if (const lc::Status read = mainwin_.sync.changes_file.read_all(log); !read) {
        mainwin_.view().show_error("Not exported: " + read.error());
        return;
    }
    // The follow dates of lost followers, where the lost-follower file has them; without
    // it the column stays empty.
    std::vector<lc::LostRecord> lost;
    if (!lc::load_lost_records(mainwin_.data_dir(), mainwin_.sync.channel_name, lost))
        lost.clear();
    write_export(QStringLiteral("Export change log"),
                 qs(mainwin_.sync.channel_name) + QStringLiteral("-changes.csv"),
                 lc::changes_csv(log, lost), QStringLiteral("the change log"));
}

void TFormINFO::write_export(const QString& title, const QString& suggested,
                             const std::string& content, const QString& what) {
    const QString path = pick_save_file(title, suggested);
    if (path.isEmpty())
        return; // cancelled
    const lc::ExportResult result = lc::write_export_file(path.toStdString(), content);
    if (!result) {
        EXPORT_STATUS->setText(QStringLiteral("Export failed"));
        EXPORT_STATUS->setToolTip(QString::fromStdString(result.error));
        mainwin_.view().show_error(result.error);
        return;
    }
    EXPORT_STATUS->setText(QStringLiteral("Saved %1 to %2").arg(what, path));
    EXPORT_STATUS->setToolTip(EXPORT_STATUS->text()); // a long path is cut off in the row
}

void TFormINFO::focus_window_changed(QWindow* window) {
    // Another form of the program (the main window), not a dialog, menu or tool tip, and not
    // another program: coming back from it counts as an activation.
    if (window && window != windowHandle() && window->type() == Qt::Window)
        activation_due_ = true;
}

void TFormINFO::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && CHANGES) {
        // The desktop switched between a light and a dark theme. The window's own palette:
        // its children hear of the change after it.
        const QColor base = palette().color(QPalette::Base);
        changes_->set_dark_background(lc::is_dark(base.red(), base.green(), base.blue()));
    }
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !activation_due_)
        return;
    activation_due_ = false;
    guarded([this] { FormActivate(); });
}

void TFormINFO::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frame_.update(*this);
}

void TFormINFO::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    activation_due_ = true; // shown again, it is activated again
}

void TFormINFO::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frame_.update(*this);
}

void TFormINFO::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame_.update(*this);
}

template <class Handler> void TFormINFO::guarded(Handler&& handler) noexcept {
    lc::gui::run_guarded(std::forward<Handler>(handler), [this](const char* what) {
        mainwin_.view().show_error(what ? what : "An unexpected error ended the action.");
    });
}
