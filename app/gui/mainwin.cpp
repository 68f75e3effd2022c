#include "app/gui/mainwin.h"

#include "app/gui/info_window.h"
#include "app/gui/signal_closer.h"
#include "app/gui/widget_helpers.h"
#include "app/gui/window_place.h"
#include "app/main/tray_text.h"
#include "app/main/view_colours.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#ifndef LUMACAST_SUPPORT_MAIL
#define LUMACAST_SUPPORT_MAIL ""
#endif

namespace lc::gui {

std::string support_mail() {
    return LUMACAST_SUPPORT_MAIL;
}

namespace {

template <class W> W* named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* panel_label(QWidget* parent, const char* name, const char* text) {
    auto* l = named<QLabel>(parent, name);
    l->setText(QString::fromLatin1(text));
    return l;
}

QCheckBox* check_box(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* c = named<QCheckBox>(parent, name);
    c->setText(QString::fromLatin1(text));
    c->setToolTip(QString::fromLatin1(hint));
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = named<QPushButton>(parent, name);
    b->setText(QString::fromLatin1(text));
    b->setAutoDefault(false);
    return b;
}

QFrame* raised_panel(QWidget* parent, const char* name) {
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setLineWidth(1);
    return p;
}

} // namespace
} // namespace lc::gui

using lc::CheckBox;

TMAINWIN::TMAINWIN(const lc::Options& options, const std::string& executable_path, Deps deps)
    : QMainWindow(nullptr, lc::gui::kDialogLikeFrame | Qt::WindowStaysOnTopHint),
      dialogs_(deps.dialogs ? deps.dialogs : &message_boxes_),
      sound_([] { QApplication::beep(); }) {
    const std::string mail = deps.support_mail.value_or(lc::gui::support_mail());
    create_components(mail);
    tray_ = std::make_unique<lc::gui::TrayIcon>(
        *this, deps.tray.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
    lc::Shell& shell = deps.shell ? *deps.shell : desktop_;
    state_ = std::make_unique<lc::MainState>(
        lc::MainState::Services{*this, shell, std::move(deps.stages), mail}, options,
        executable_path);
}

TMAINWIN::~TMAINWIN() {
    Timer1->stop();
    state_->FormDestroy();
}

void TMAINWIN::create_components(const std::string& support_mail) {
    using namespace lc::gui;
    setObjectName(QStringLiteral("MAINWIN"));
    setAttribute(Qt::WA_QuitOnClose, false); // closing ends the loop explicitly (closeEvent)
    // The desktop's font and size, as every other window of the desktop: the controls stand
    // in rows and columns that grow with the text instead of at pixel places made for one
    // font.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button)); // button face
    setPalette(pal);
    setAutoFillBackground(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    STATUS = new QStatusBar(this);
    STATUS->setObjectName(QStringLiteral("STATUS"));
    STATUS->setSizeGripEnabled(false);
    STATUS->setContentsMargins(0, 0, 0, 0);
    STATUS_panel0 = new ElidedLabel(STATUS);
    STATUS_panel1 = new ElidedLabel(STATUS);
    for (auto* panel : {STATUS_panel0, STATUS_panel1})
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STATUS_panel0->setObjectName(QStringLiteral("STATUS_panel0"));
    STATUS_panel0->setFixedWidth(
        std::max(30, STATUS_panel0->fontMetrics().horizontalAdvance(QStringLiteral("000")) +
                         2 * STATUS_panel0->frameWidth()));
    STATUS->addWidget(STATUS_panel0);
    // The latest status takes the rest of the bar; what is still too long for it is elided,
    // and whole in its tool tip.
    STATUS_panel1->setObjectName(QStringLiteral("STATUS_panel1"));
    STATUS_panel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    STATUS->addWidget(STATUS_panel1, 1);
    setStatusBar(STATUS);

    Panel1 = raised_panel(this, "Panel1");
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    // The form's rows: channel; viewers; followers; the buttons; Notify under them.
    Panel2 = raised_panel(Panel1, "Panel2");
    Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(Panel2);
    grid->setContentsMargins(6, 2, 6, 3);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    Label1 = panel_label(Panel2, "Label1", "Channel:");
    CHANNEL = named<QLineEdit>(Panel2, "CHANNEL");
    CHANNEL->setToolTip(QStringLiteral("Twitch channel to monitor"));
    SAVENAME = button(Panel2, "SAVENAME", "Refresh");
    SAVENAME->setToolTip(QStringLiteral(
        "Use this if u changed the channelname or if you made changes on the Botlist"));
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(CHANNEL, 0, 1, 1, 2);
    grid->addWidget(SAVENAME, 0, 3);

    // Wide enough for a seven-digit count, in the font it is shown in.
    const int count_width = fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
    Label2 = panel_label(Panel2, "Label2", "Viewer:");
    VIEWERANZ = panel_label(Panel2, "VIEWERANZ", "0");
    VIEWERANZ->setMinimumWidth(count_width);
    StatusSound = check_box(Panel2, "StatusSound", "StatusSound", "Sound if viewers add/leave");
    OnTop = check_box(Panel2, "OnTop", "OnTop", "Program is always on Top");
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(VIEWERANZ, 1, 1);
    grid->addWidget(StatusSound, 1, 2);
    grid->addWidget(OnTop, 1, 3);

    Label3 = panel_label(Panel2, "Label3", "Follower:");
    FOLLOWER = panel_label(Panel2, "FOLLOWER", "");
    FOLLOWER->setMinimumWidth(count_width);
    ChatSound =
        check_box(Panel2, "ChatSound", "ChatSound", "Sound if something is written in chat");
    HideBots = check_box(Panel2, "HideBots", "Hide Bots", "Disable/Enable Bot filtering");
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(FOLLOWER, 2, 1);
    grid->addWidget(ChatSound, 2, 2);
    grid->addWidget(HideBots, 2, 3);

    ButtonInfo = button(Panel2, "ButtonInfo", "Info");
    ButtonInfo->setToolTip(
        QStringLiteral("Edit follower comments and show changes in ur followerlist"));
    ButtonInfo->setEnabled(false);
    MAILTO = button(Panel2, "MAILTO", "Mail me");
    QFont bold = MAILTO->font();
    bold.setBold(true);
    MAILTO->setFont(bold);
    MAILTO->setToolTip(
        QStringLiteral("Tell the maker what you think of Lumacast, or ask for a feature.\n"
                       "No mail program? Write to %1")
            .arg(QString::fromStdString(support_mail)));
    // A build without a support mailbox has nobody to write to.
    if (support_mail.empty())
        MAILTO->hide();
    BOTLIST = button(Panel2, "BOTLIST", "Edit Botlist");
    grid->addWidget(ButtonInfo, 3, 0);
    grid->addWidget(MAILTO, 3, 1, 1, 2, Qt::AlignHCenter);
    grid->addWidget(BOTLIST, 3, 3);
    // A row of its own under the buttons, so the form's controls keep their places.
    Notify = check_box(Panel2, "Notify", "Notify",
                       "Desktop notification when followers come, go or are renamed");
    grid->addWidget(Notify, 4, 2);
    grid->setColumnStretch(2, 1);
    column->addWidget(Panel2);

    RichEdit1 = new QTextEdit(Panel1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setPlainText(QStringLiteral("Followerliste abfragen..."));
    column->addWidget(RichEdit1, 1);

    // Thirteen chat lines, each as high as the font needs (13 pixels at the form's font).
    LB = new QListWidget(Panel1);
    LB->setObjectName(QStringLiteral("LB"));
    const int row = std::max(13, LB->fontMetrics().height());
    LB->setFixedHeight(13 * row + 2 * LB->frameWidth());
    LB->setUniformItemSizes(true);
    LB->setItemDelegate(new FixedRowHeight(row, LB));
    column->addWidget(LB);

    setCentralWidget(Panel1);
    resize(261, 813); // the design size (or what the font needs), until the settings place it

    connect(SAVENAME, &QPushButton::clicked, this, [this] { SAVENAMEClick(); });
    // Enter after typing a channel is what the user means by Refresh; not while it is off
    // (a start-up sequence is running).
    connect(CHANNEL, &QLineEdit::returnPressed, this, [this] {
        if (SAVENAME->isEnabled())
            SAVENAMEClick();
    });
    connect(ButtonInfo, &QPushButton::clicked, this, [this] { ButtonInfoClick(); });
    connect(MAILTO, &QPushButton::clicked, this, [this] { MAILTOClick(); });
    connect(BOTLIST, &QPushButton::clicked, this, [this] { BOTLISTClick(); });
    // A box changed by the user; changes made by the program are shown with signals blocked
    // (show_check) and run their handler in the logic, so no change is handled twice.
    for (auto which : {CheckBox::StatusSound, CheckBox::ChatSound, CheckBox::OnTop,
                       CheckBox::HideBots, CheckBox::Notify})
        connect(box(which), &QCheckBox::toggled, this,
                [this, which](bool on) { CheckBoxClick(which, on); });
}

QCheckBox* TMAINWIN::box(CheckBox which) const {
    switch (which) {
    case CheckBox::StatusSound:
        return StatusSound;
    case CheckBox::ChatSound:
        return ChatSound;
    case CheckBox::OnTop:
        return OnTop;
    case CheckBox::HideBots:
        return HideBots;
    case CheckBox::Notify:
        return Notify;
    }
    return StatusSound;
}

void TMAINWIN::FormCreate() {
    guarded([this] { after_init(state_->FormCreate()); });
}

void TMAINWIN::after_init(lc::InitResult result) {
    if (result == lc::InitResult::Completed)
        synced();
    if (result != lc::InitResult::ExitProcess)
        return;
    // The channel has no id: the process ends with the status, and says why before the
    // window goes, so that it does not vanish without a word.
    if (!closing())
        dialogs_->error(this, lc::gui::qs(state_->exit_reason() +
                                          " Lumacast ends: start it with --channel NAME, or "
                                          "correct NAME= under [CHANNEL] in Lumacast.INI."));
    hide();
    QCoreApplication::exit(*state_->exit_status());
}

void TMAINWIN::synced() {
    last_sync_ = std::time(nullptr);
    ticked_since_sync_ = false;
    update_tray();
}

void TMAINWIN::SAVENAMEClick() {
    guarded([this] { after_init(state_->SAVENAMEClick()); });
    if (on_refreshed)
        guarded(on_refreshed);
}

void TMAINWIN::ButtonInfoClick() {
    guarded([this] {
        if (!info_)
            return;
        info_->show();
        info_->raise();
        info_->activateWindow();
    });
}

void TMAINWIN::MAILTOClick() {
    guarded([this] { state_->MAILTOClick(); });
}

void TMAINWIN::BOTLISTClick() {
    guarded([this] { state_->BOTLISTClick(); });
}

void TMAINWIN::run_on_gui_thread(std::function<void()> task) {
    // Queued to this window: a task still waiting when the window goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, task = std::move(task)] { guarded(task); }, Qt::QueuedConnection);
}

std::size_t TMAINWIN::add_item(std::string_view text) {
    LB->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return static_cast<std::size_t>(LB->count() - 1);
}

void TMAINWIN::select_item(std::size_t index) {
    // Selecting scrolls to the item, which lays out every row of LB again after each added
    // one. A run of chat lines handled in one go is therefore selected once, at its last
    // item, when the window's thread is next free: the list shows the same, but lays out
    // once per run instead of once per line.
    pending_select_ = static_cast<int>(index);
    if (select_queued_)
        return;
    select_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            select_queued_ = false;
            LB->setCurrentRow(pending_select_);
        },
        Qt::QueuedConnection);
}

void TMAINWIN::remove_first_items(std::size_t count) {
    const int rows = static_cast<int>(std::min<std::size_t>(count, std::size_t(LB->count())));
    LB->model()->removeRows(0, rows);
    // A selection still queued names a row counted before the removal.
    if (select_queued_)
        pending_select_ = std::max(pending_select_ - rows, 0);
}

void TMAINWIN::Timer1Timer() {
    guarded([this] { state_->Timer1Timer(); });
    ticked_since_sync_ = last_sync_.has_value();
    update_tray();
}

void TMAINWIN::update_tray() {
    tray_->set_tooltip(lc::tray_tooltip(
        state_->sync.channel_name,
        ticked_since_sync_ ? std::optional<std::int32_t>(state_->poll.chatter_count) : std::nullopt,
        last_sync_));
}

void TMAINWIN::CheckBoxClick(CheckBox which, bool checked) {
    guarded([&] { state_->set_checked(which, checked); });
}

void TMAINWIN::closeEvent(QCloseEvent* event) {
    closing_ = true;
    event->accept();
    QCoreApplication::quit(); // also when the info window is still open
}

void TMAINWIN::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    frame_.update(*this);
}

void TMAINWIN::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    frame_.update(*this);
}

void TMAINWIN::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    frame_.update(*this);
}

// --- Screen ---

void TMAINWIN::set_view_text(std::string_view text) {
    RichEdit1->setPlainText(lc::gui::qs(text));
}

void TMAINWIN::set_view_colour(lc::ViewColour colour) {
    // The text colour goes with the background, so a dark theme's light text never stands on
    // yellow; the plain view takes the theme's own pair back.
    QPalette pal = RichEdit1->palette();
    const QPalette theme = QApplication::palette(RichEdit1);
    if (const auto c = lc::view_colours(colour)) {
        pal.setColor(QPalette::Base,
                     QColor(c->background.red, c->background.green, c->background.blue));
        pal.setColor(QPalette::Text, QColor(c->text.red, c->text.green, c->text.blue));
    } else {
        pal.setColor(QPalette::Base, theme.color(QPalette::Base));
        pal.setColor(QPalette::Text, theme.color(QPalette::Text));
    }
    RichEdit1->setPalette(pal);
}

void TMAINWIN::set_status(int panel, std::string_view text) {
    (panel == 0 ? STATUS_panel0 : STATUS_panel1)->set_whole_text(lc::gui::qs(text));
}

void TMAINWIN::set_follower_label(std::string_view text) {
    FOLLOWER->setText(lc::gui::qs(text));
}

void TMAINWIN::set_viewer_label(std::string_view text) {
    VIEWERANZ->setText(lc::gui::qs(text));
}

void TMAINWIN::show_error(std::string_view message) {
    if (!closing())
        dialogs_->error(this, lc::gui::qs(message));
}

void TMAINWIN::pump_messages() {
    QCoreApplication::processEvents();
    if (closing())
        throw lc::StopRequested();
}

void TMAINWIN::set_timer_running(bool running) {
    if (running)
        Timer1->start();
    else
        Timer1->stop();
}

void TMAINWIN::beep(lc::Sound sound) {
    sound_.play(sound);
}

// --- MainView ---

void TMAINWIN::set_caption(std::string_view caption) {
    setWindowTitle(lc::gui::qs(caption));
}

void TMAINWIN::set_stay_on_top(bool on_top) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on_top)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on_top); // hides a shown window
    if (visible)
        show();
}

lc::WindowGeometry TMAINWIN::outer_geometry() const {
    return frame_.get(*this);
}

void TMAINWIN::set_outer_geometry(const lc::WindowGeometry& geometry) {
    frame_.set(*this, lc::gui::clamp_to_screens(lc::gui::at_least(geometry, *this),
                                                lc::gui::available_screens()));
}

std::optional<lc::WindowGeometry> TMAINWIN::info_geometry() const {
    if (!info_)
        return std::nullopt;
    return info_->outer_geometry();
}

std::string TMAINWIN::channel_text() const {
    return CHANNEL->text().toStdString();
}

void TMAINWIN::set_channel_text(std::string_view text) {
    CHANNEL->setText(lc::gui::qs(text));
}

void TMAINWIN::show_check(CheckBox which, bool checked) {
    QCheckBox* b = box(which);
    const QSignalBlocker quiet(b);
    b->setChecked(checked);
}

void TMAINWIN::set_info_enabled(bool enabled) {
    ButtonInfo->setEnabled(enabled);
    tray_->set_info_enabled(enabled);
}

void TMAINWIN::set_refresh_enabled(bool enabled) {
    SAVENAME->setEnabled(enabled);
    tray_->set_refresh_enabled(enabled);
}

void TMAINWIN::show_window() {
    if (!isVisible() && !closing())
        show();
}

bool TMAINWIN::closing() const {
    return closing_ || lc::gui::SignalCloser::stop_flag();
}
