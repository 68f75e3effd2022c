#include "info/info.h"

#include "app/gui/widget_helpers.h"
#include "app/info_logic.h"
#include "app/main_state.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

namespace {

using lc::gui::FixedRowHeight;
using lc::gui::qs;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Keeps the comment box to what the follower file can hold: no commas or line breaks, at
// most 127 bytes of UTF-8. Every change of the box's text passes here (typing, pasting,
// dropping, undo, and texts the program sets); it remembers the text it accepted last, so
// that only the part a change brought in is shortened.
class CommentValidator : public QValidator {
public:
    using QValidator::QValidator;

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
        accepted_ = result.text;
        return Acceptable;
    }

private:
    mutable std::string accepted_;
};

QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow) {
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameStyle(QFrame::Panel | shadow);
    p->setLineWidth(1);
    return p;
}

// A panel without bevel whose only content is its centred caption.
QLabel* caption_panel(QWidget* parent, const char* name, const char* caption) {
    auto* p = new QLabel(QString::fromLatin1(caption), parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setAlignment(Qt::AlignCenter);
    p->setFixedHeight(17);
    return p;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top,
              int width = 0) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    // Caption labels take the width of their text; value labels have a fixed width.
    l->setGeometry(left, top, width > 0 ? width : l->sizeHint().width(), 13);
    return l;
}

int right_of(const QWidget* w, int gap) {
    return w->geometry().right() + 1 + gap;
}

} // namespace

TFormINFO::TFormINFO(lc::MainState& mainwin, QWidget* parent)
    : QWidget(parent, lc::gui::kDialogLikeFrame), mainwin_(mainwin) {
    setObjectName(QStringLiteral("FormINFO"));
    setWindowTitle(QStringLiteral("Info"));
    setFont(lc::gui::window_font());
    create_components();
    connect(static_cast<QGuiApplication*>(QGuiApplication::instance()),
            &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focus_window_changed(window); });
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
    INFO_TOP = panel(this, "INFO_TOP", QFrame::Raised);
    INFO_TOP->setFixedHeight(26);
    Label1 = label(INFO_TOP, "Label1", "Channel:", 8, 7);
    INFO_CHANNELNAME = label(INFO_TOP, "INFO_CHANNELNAME", "", right_of(Label1, 6), 7, 106);
    Label3 = label(INFO_TOP, "Label3", "Followers:", right_of(INFO_CHANNELNAME, 12), 7);
    FOLLOWER = label(INFO_TOP, "FOLLOWER", "", right_of(Label3, 6), 7, 44);
    Label2 = label(INFO_TOP, "Label2", "Viewers:", right_of(FOLLOWER, 12), 7);
    VIEWERANZ = label(INFO_TOP, "VIEWERANZ", "0", right_of(Label2, 6), 7, 44);
    form->addWidget(INFO_TOP);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    form->addLayout(body, 1);

    // Left: the follower list.
    PanelLeft = panel(this, "PanelLeft", QFrame::Raised);
    PanelLeft->setFixedWidth(250);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(1, 1, 1, 1);
    left->setSpacing(0);
    PanelLeftTop = caption_panel(PanelLeft, "PanelLeftTop", "List of Followers");
    left->addWidget(PanelLeftTop);
    LB_FOLLOWER = new QListWidget(PanelLeft);
    LB_FOLLOWER->setObjectName(QStringLiteral("LB_FOLLOWER"));
    LB_FOLLOWER->setSortingEnabled(false);
    LB_FOLLOWER->setUniformItemSizes(true); // keeps a list of 61600 names quick
    LB_FOLLOWER->setItemDelegate(new FixedRowHeight(13, LB_FOLLOWER));
    left->addWidget(LB_FOLLOWER, 1);
    body->addWidget(PanelLeft);

    // Right: the picked follower above, the change log below.
    PanelRight = panel(this, "PanelRight", QFrame::Raised);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(1, 1, 1, 1);
    right->setSpacing(0);
    body->addWidget(PanelRight, 1);

    PanelRightTop = new QFrame(PanelRight);
    PanelRightTop->setObjectName(QStringLiteral("PanelRightTop"));
    PanelRightTop->setFixedHeight(211);
    right->addWidget(PanelRightTop);
    Label7 = label(PanelRightTop, "Label7", "Userinfo", 8, 8);
    PanelUserData = panel(PanelRightTop, "PanelUserData", QFrame::Sunken);
    PanelUserData->setGeometry(8, 24, 546, 180);

    constexpr int kValueLeft = 72;
    Label8 = label(PanelUserData, "Label8", "Username:", 12, 16);
    USERNAME = label(PanelUserData, "USERNAME", "", kValueLeft, 16, 457);
    Label9 = label(PanelUserData, "Label9", "ID:", 12, 40);
    ID = label(PanelUserData, "ID", "", kValueLeft, 40, 457);
    Label6 = label(PanelUserData, "Label6", "Comment:", 12, 66);
    BEMERKUNG = new QLineEdit(PanelUserData);
    BEMERKUNG->setObjectName(QStringLiteral("BEMERKUNG"));
    BEMERKUNG->setGeometry(kValueLeft, 62, 457, 21);
    BEMERKUNG->setValidator(new CommentValidator(BEMERKUNG));
    BEMERKUNG->setToolTip(QStringLiteral(
        "Your note on this follower: up to 127 bytes, no commas or line breaks (the follower "
        "file cannot hold them)"));
    SAVE = new QPushButton(QStringLiteral("SAVE"), PanelUserData);
    SAVE->setObjectName(QStringLiteral("SAVE"));
    SAVE->setGeometry(kValueLeft, 94, 75, 25);
    SAVE->setAutoDefault(false);
    SAVE->setEnabled(false);

    PanelRightBottom = panel(PanelRight, "PanelRightBottom", QFrame::Raised);
    auto* bottom = new QVBoxLayout(PanelRightBottom);
    bottom->setContentsMargins(1, 1, 1, 1);
    bottom->setSpacing(0);
    PanelRightBottomTop = caption_panel(PanelRightBottom, "PanelRightBottomTop", "Changes");
    bottom->addWidget(PanelRightBottomTop);
    CHANGES = new QTextEdit(PanelRightBottom);
    CHANGES->setObjectName(QStringLiteral("CHANGES"));
    CHANGES->setReadOnly(true);
    CHANGES->setAcceptRichText(false);
    CHANGES->setLineWrapMode(QTextEdit::NoWrap);
    CHANGES->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CHANGES->setPlainText(QStringLiteral("CHANGES"));
    bottom->addWidget(CHANGES, 1);
    right->addWidget(PanelRightBottom, 1);

    // A pick in the list by mouse (also of the item already picked) or by keyboard.
    connect(LB_FOLLOWER, &QListWidget::itemClicked, this,
            [this] { guarded([this] { LB_FOLLOWERClick(); }); });
    connect(LB_FOLLOWER, &QListWidget::itemSelectionChanged, this,
            [this] { guarded([this] { LB_FOLLOWERClick(); }); });
    connect(BEMERKUNG, &QLineEdit::textChanged, this, [this] { BEMERKUNGChange(); });
    connect(SAVE, &QPushButton::clicked, this, [this] { guarded([this] { SAVEClick(); }); });
}

void TFormINFO::FormCreate() {
    lc::WindowGeometry g{300, 0, 828, 740};
    if (mainwin_.settings) {
        const lc::IniFile& s = *mainwin_.settings;
        g.left = s.ReadInteger("INFO", "left", 300);
        g.top = s.ReadInteger("INFO", "top", 0);
        g.width = s.ReadInteger("INFO", "width", 828);
        g.height = s.ReadInteger("INFO", "height", 740);
    }
    frame_.set(*this, g);
}

void TFormINFO::FormActivate() {
    SAVE->setEnabled(false);
    INFO_CHANNELNAME->setText(qs(mainwin_.channel_name));
    VIEWERANZ->setText(QString::number(mainwin_.chatter_count));
    FOLLOWER->setText(QString::number(mainwin_.follower_total));
    LB_FOLLOWER->clear();
    const lc::foll_list& followers = mainwin_.current_followers;
    if (followers.empty())
        return;
    // One insertion for the whole list, with painting held back while it goes in.
    QStringList names;
    names.reserve(static_cast<qsizetype>(followers.count()));
    for (const lc::foll_entry& entry : followers)
        names.append(qs(entry.name));
    LB_FOLLOWER->setUpdatesEnabled(false);
    LB_FOLLOWER->addItems(names);
    LB_FOLLOWER->setUpdatesEnabled(true);

    CHANGES->clear();
    // Invalid UTF-8 shows as replacement characters. The newest lines, at the end, are the
    // ones looked for.
    CHANGES->setPlainText(qs(lc::read_change_log(mainwin_.changes_file)));
    CHANGES->moveCursor(QTextCursor::End);
    CHANGES->ensureCursorVisible();
}

void TFormINFO::LB_FOLLOWERClick() {
    const QList<QListWidgetItem*> picked = LB_FOLLOWER->selectedItems();
    if (picked.isEmpty())
        return;
    const lc::FollowerInfo follower =
        lc::follower_info(mainwin_.current_followers, utf8(picked.first()->text()));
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
}

void TFormINFO::focus_window_changed(QWindow* window) {
    // Another form of the program (the main window), not a dialog, menu or tool tip, and not
    // another program: coming back from it counts as an activation.
    if (window && window != windowHandle() && window->type() == Qt::Window)
        activation_due_ = true;
}

void TFormINFO::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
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
