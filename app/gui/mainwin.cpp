#include "app/gui/mainwin.h"

#include "app/gui/info_window.h"
#include "app/gui/signal_closer.h"
#include "app/gui/widget_helpers.h"
#include "app/gui/window_place.h"
#include "app/tray_text.h"
#include "app/view_colours.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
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
#define LUMACAST_SUPPORT_MAIL "support@lumacast.invalid"
#endif

namespace lc::gui {

std::string support_mail() {
    return LUMACAST_SUPPORT_MAIL;
}

namespace {

template <class W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width,
              int height) {
    auto* l = place<QLabel>(parent, name, left, top, width, height);
    l->setText(QString::fromLatin1(text));
    return l;
}

// A label that takes the width of its text, as the form's captions do.
QLabel* caption_label(QWidget* parent, const char* name, const char* text, int left, int top,
                      int width, int height) {
    auto* l = label(parent, name, text, left, top, width, height);
    l->resize(std::max(width, l->sizeHint().width()), height);
    return l;
}

QCheckBox* check_box(QWidget* parent, const char* name, const char* text, const char* hint,
                     int left, int top, int width, int height) {
    auto* c = place<QCheckBox>(parent, name, left, top, width, height);
    c->setText(QString::fromLatin1(text));
    c->setToolTip(QString::fromLatin1(hint));
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int left, int top,
                    int width, int height) {
    auto* b = place<QPushButton>(parent, name, left, top, width, height);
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
    const std::string mail =
        deps.support_mail.empty() ? lc::gui::support_mail() : deps.support_mail;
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
    setFont(window_font());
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
    STATUS->setFixedHeight(19);
    STATUS->setContentsMargins(0, 0, 0, 0);
    STATUS_panel0 = new QLabel(STATUS);
    STATUS_panel1 = new QLabel(STATUS);
    for (auto [panel, name, width] : {std::tuple{STATUS_panel0, "STATUS_panel0", 30},
                                      std::tuple{STATUS_panel1, "STATUS_panel1", 150}}) {
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(width);
        STATUS->addWidget(panel);
    }
    setStatusBar(STATUS);

    Panel1 = raised_panel(this, "Panel1");
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    Panel2 = raised_panel(Panel1, "Panel2");
    Panel2->setFixedHeight(106);
    Label1 = caption_label(Panel2, "Label1", "Channel:", 6, 4, 43, 13);
    CHANNEL = place<QLineEdit>(Panel2, "CHANNEL", 55, 1, 120, 21);
    CHANNEL->setText(QStringLiteral("vardo"));
    CHANNEL->setToolTip(QStringLiteral("Twitch channel to monitor"));
    SAVENAME = button(Panel2, "SAVENAME", "Refresh", 181, 2, 71, 19);
    SAVENAME->setToolTip(QStringLiteral(
        "Use this if u changed the channelname or if you made changes on the Botlist"));
    Label2 = caption_label(Panel2, "Label2", "Viewer:", 6, 28, 36, 13);
    VIEWERANZ = label(Panel2, "VIEWERANZ", "0", 55, 28, 44, 13);
    StatusSound = check_box(Panel2, "StatusSound", "StatusSound", "Sound if viewers add/leave", 105,
                            25, 80, 17);
    OnTop = check_box(Panel2, "OnTop", "OnTop", "Program is always on Top", 191, 25, 97, 17);
    Label3 = caption_label(Panel2, "Label3", "Follower:", 6, 45, 44, 13);
    FOLLOWER = label(Panel2, "FOLLOWER", "", 55, 45, 44, 13);
    ChatSound = check_box(Panel2, "ChatSound", "ChatSound", "Sound if something is written in chat",
                          105, 45, 84, 17);
    HideBots =
        check_box(Panel2, "HideBots", "Hide Bots", "Disable/Enable Bot filtering", 191, 44, 97, 17);
    ButtonInfo = button(Panel2, "ButtonInfo", "Info", 6, 64, 50, 20);
    ButtonInfo->setToolTip(
        QStringLiteral("Edit follower comments and show changes in ur followerlist"));
    ButtonInfo->setEnabled(false);
    MAILTO = button(Panel2, "MAILTO", "Mail me", 80, 64, 75, 20);
    QFont bold = MAILTO->font();
    bold.setBold(true);
    MAILTO->setFont(bold);
    MAILTO->setToolTip(
        QStringLiteral("Tell the maker what you think of Lumacast, or ask for a feature.\n"
                       "No mail program? Write to %1")
            .arg(QString::fromStdString(support_mail)));
    BOTLIST = button(Panel2, "BOTLIST", "Edit Botlist", 181, 64, 71, 20);
    // A row of its own under the buttons, so the form's controls keep their places.
    Notify =
        check_box(Panel2, "Notify", "Notify",
                  "Desktop notification when followers come, go or are renamed", 105, 86, 80, 17);
    column->addWidget(Panel2);

    RichEdit1 = new QTextEdit(Panel1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setPlainText(QStringLiteral("Followerliste abfragen..."));
    column->addWidget(RichEdit1, 1);

    LB = new QListWidget(Panel1);
    LB->setObjectName(QStringLiteral("LB"));
    LB->setFixedHeight(173);
    LB->setUniformItemSizes(true);
    LB->setItemDelegate(new FixedRowHeight(13, LB));
    column->addWidget(LB);

    setCentralWidget(Panel1);
    resize(261, 813); // the design size, until the settings place the window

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
    // The channel has no id: the process ends at once with the status, nothing more shown.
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
    // The panels keep their widths; a longer text ("No bot file yet: create PATH", a file
    // that was not saved) is cut with an ellipsis and shown whole as the panel's tool tip.
    QLabel* label = panel == 0 ? STATUS_panel0 : STATUS_panel1;
    const QString whole = lc::gui::qs(text);
    const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
    const QString shown = label->fontMetrics().elidedText(whole, Qt::ElideRight, room);
    label->setText(shown);
    label->setToolTip(shown == whole ? QString() : whole);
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
    std::vector<lc::WindowGeometry> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    frame_.set(*this, lc::gui::clamp_to_screens(geometry, screens));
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
