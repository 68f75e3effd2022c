/*
 * Walks the user through a device-code sign-in. WindowSignIn first makes sure a client id is
 * known, then builds the flow and runs a SignInDialog over it; begin() has to succeed before the
 * modal run, since it fetches the code and arms the timers. From then on a single-shot timer
 * drives a loop of poll_when_due(), poll_now() and schedule(), until finish() or fail() ends it.
 * done_ and failure_ record those two ends, and the poll methods check both before they do
 * anything.
 */
#include "app/gui/sign_in_dialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace lc::gui {

ClientIdDialog::ClientIdDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Lumacast: client id"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Lumacast signs in to Twitch as an application that you register once: at "
           "dev.twitch.tv/console, \"Register Your Application\", any name, OAuth Redirect URL "
           "http://localhost, Client Type \"Public\". Enter its Client ID here; it is kept "
           "with the sign-in and not asked for again."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    field_ = new QLineEdit(this);
    field_->setObjectName("client_id");
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Checks the same trimmed text that value() hands out, so OK can only be pressed for an id
    // that passes token_text_ok().
    const auto update = [this] {
        ok_->setEnabled(auth::token_text_ok(value()));
    };
    connect(field_, &QLineEdit::textChanged, this, update);
    // The field has not emitted textChanged yet, so the button's first state is set by hand.
    update();
}

// Blanks picked up when pasting are dropped: "  abc " gives "abc".
std::string ClientIdDialog::value() const {
    return field_->text().trimmed().toStdString();
}

// Only builds the widgets and connects the timers; nothing is asked of the service until begin().
// The flow is held by reference and must outlive the dialog.
SignInDialog::SignInDialog(auth::DeviceFlow& flow, const std::string& kept_where,
                           const std::string& reason,
                           std::function<void(const std::string&)> open_url, Keep keep,
                           QWidget* parent)
    : QDialog(parent), flow_(flow), open_url_(std::move(open_url)), keep_(std::move(keep)) {
    setWindowTitle(tr("Lumacast: sign in to Twitch"));
    auto* layout = new QVBoxLayout(this);

    if (!reason.empty()) {
        auto* why = new QLabel(QString::fromStdString(reason), this);
        why->setObjectName("reason");
        why->setWordWrap(true);
        layout->addWidget(why);
    }
    auto* intro = new QLabel(tr("Open the link, sign in to Twitch if asked, and approve "
                                "Lumacast with this code:"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    code_ = new QLabel(this);
    code_->setObjectName("user_code");
    QFont big = code_->font();
    // Scaled from the label's own font, so it follows the desktop's setting: 10 points become 25.
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    code_->setFont(big);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(code_);

    link_ = new QLabel(this);
    link_->setObjectName("link");
    link_->setAlignment(Qt::AlignCenter);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(link_);

    auto* row = new QHBoxLayout;
    open_ = new QPushButton(tr("Open the link"), this);
    open_->setObjectName("open_link");
    copy_ = new QPushButton(tr("Copy the code"), this);
    copy_->setObjectName("copy_code");
    row->addWidget(open_);
    row->addWidget(copy_);
    layout->addLayout(row);

    countdown_ = new QLabel(this);
    countdown_->setObjectName("countdown");
    layout->addWidget(countdown_);
    status_ = new QLabel(tr("Waiting for the approval..."), this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    layout->addWidget(status_);
    kept_ = new QLabel(QString::fromStdString("The sign-in is to be kept in " + kept_where + "."),
                       this);
    kept_->setObjectName("kept");
    kept_->setWordWrap(true);
    layout->addWidget(kept_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    // Once signed in, the button goes on with the sign-in instead of cancelling it.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (done_)
            accept();
        else
            reject();
    });
    layout->addWidget(buttons);

    // The link is read from the flow at the click, which is why the button stays disabled until
    // begin() has a code.
    connect(open_, &QPushButton::clicked, this, [this] {
        if (open_url_)
            open_url_(flow_.code().verification_uri);
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(flow_.code().user_code));
    });
    // Each poll arms the next one, because the wait is asked of the flow anew every time.
    poll_timer_.setSingleShot(true);
    // A coarse timer may fire a few milliseconds early, and a poll before the interval is
    // over is answered slow_down.
    poll_timer_.setTimerType(Qt::PreciseTimer);
    connect(&poll_timer_, &QTimer::timeout, this, &SignInDialog::poll_when_due);
    countdown_timer_.setInterval(1000);
    connect(&countdown_timer_, &QTimer::timeout, this, &SignInDialog::show_countdown);
    close_timer_.setSingleShot(true);
    connect(&close_timer_, &QTimer::timeout, this, &QDialog::accept);
    // However the dialog is closed, no timer may poll or accept afterwards: the object lives on
    // until its owner destroys it.
    connect(this, &QDialog::finished, this, [this] {
        poll_timer_.stop();
        countdown_timer_.stop();
        close_timer_.stop();
    });
    open_->setEnabled(false);
    copy_->setEnabled(false);
}

// On failure the dialog is left in its failed state, so the caller can still run it to show the
// reason.
bool SignInDialog::begin() {
    try {
        const auth::DeviceCode& code = flow_.start();
        code_->setText(QString::fromStdString(code.user_code));
        link_->setText(QString::fromStdString(code.verification_uri));
    } catch (const std::exception& e) {
        fail(e.what());
        return false;
    }
    open_->setEnabled(true);
    copy_->setEnabled(true);
    // The first tick comes a second after the start; without this call the label would be empty
    // until then.
    show_countdown();
    countdown_timer_.start();
    schedule();
    fit_texts();
    return true;
}

void SignInDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fit_texts();
}

// Grows the window where needed and never shrinks it. The width is settled first, because the
// height of wrapped labels depends on it.
void SignInDialog::fit_texts() {
    QLayout* column = layout();
    // Brings the layout up to date after a text change, so that the sizes read below belong to the
    // new texts.
    column->activate();
    // At least what the texts that do not wrap need, and room for the wrapped ones to stay
    // within a few lines, in the desktop's font.
    const int w =
        std::max({width(), column->minimumSize().width(), fontMetrics().averageCharWidth() * 48});
    const int needed = column->hasHeightForWidth() ? column->totalHeightForWidth(w)
                                                   : column->totalSizeHint().height();
    // The minimum follows the current texts and may drop again, while the window keeps its height:
    // 260 needed in a window 300 high changes nothing, 340 needed makes it 340.
    setMinimumHeight(needed);
    if (height() < needed || width() < w)
        resize(w, std::max(height(), needed));
}

void SignInDialog::schedule() {
    // Starting a timer that is already running replaces its timeout, so at most one poll is
    // pending.
    poll_timer_.start(flow_.wait());
}

void SignInDialog::poll_when_due() {
    if (!failure_.empty() || done_)
        return;
    if (!flow_.due()) {
        schedule();
        return;
    }
    poll_now();
}

void SignInDialog::show_countdown() {
    const std::int64_t left = flow_.seconds_left();
    // The seconds are padded to two digits: 125 left reads 2:05.
    countdown_->setText(
        tr("The code expires in %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0')));
}

// done_ stays false here, so the button, now named Close, still rejects the dialog.
void SignInDialog::fail(const std::string& why) {
    failure_ = why;
    poll_timer_.stop();
    countdown_timer_.stop();
    status_->setText(QString::fromStdString("Sign-in failed: " + why));
    open_->setEnabled(false);
    copy_->setEnabled(false);
    cancel_->setText(tr("Close"));
    fit_texts();
}

void SignInDialog::finish() {
    // Set whether or not the sign-in can be kept: signed_in() reports the approval, and a failed
    // keep only changes the text shown below.
    done_ = true;
    countdown_timer_.stop();
    countdown_->hide();
    const auth::StoredSignIn& who = flow_.result();
    status_->setText(QString::fromStdString(
        "Signed in" + (who.login.empty() ? std::string() : " as " + who.login) + "."));
    const auth::SignInSession::Kept kept = keep_ ? keep_(who) : auth::SignInSession::Kept{};
    kept_->setText(QString::fromStdString(kept.kept
                                              ? "The sign-in is kept in " + kept.where + "."
                                              : "The sign-in could not be kept (" + kept.error +
                                                    "): it holds until Lumacast ends."));
    open_->setEnabled(false);
    copy_->setEnabled(false);
    // Said for a moment, then the window goes on; Close goes on at once.
    cancel_->setText(tr("Close"));
    fit_texts();
    close_timer_.start(kShowKeptMs);
}

void SignInDialog::poll_now() {
    if (!failure_.empty() || done_)
        return;
    // A direct call may come while the timer is running; stopping it keeps a second poll from
    // following right behind this one.
    poll_timer_.stop();
    const auth::DeviceFlow::Step step = flow_.poll();
    switch (step.kind) {
    case auth::DeviceFlow::Step::Kind::Done:
        finish();
        return;
    case auth::DeviceFlow::Step::Kind::Failed:
        fail(step.message);
        return;
    case auth::DeviceFlow::Step::Kind::Waiting:
        // A step without a message puts the usual text back, so an earlier retry notice does not
        // linger.
        status_->setText(step.message.empty() ? tr("Waiting for the approval...")
                                              : QString::fromStdString(step.message));
        show_countdown();
        schedule();
        fit_texts();
        return;
    }
}

// False covers a missing session, a client id that could not be read, a cancelled dialog and a
// flow that failed; only an approved sign-in gives true.
bool WindowSignIn::operator()(const std::string& reason) {
    auth::SignInSession* session = program.session();
    if (!session)
        return false;
    ClientIdChoice id;
    try {
        id = program.client_id();
    } catch (const std::exception& e) {
        if (error)
            error(e.what());
        return false;
    }
    if (id.id.empty()) {
        ClientIdDialog ask(parent.data());
        if (run_dialog(ask) != QDialog::Accepted)
            return false;
        id.id = ask.value();
        // Failing to keep the id does not stop the sign-in: the error is reported and the id just
        // entered is used below.
        if (const lc::Status kept = program.keep_client_id(id.id); !kept && error)
            error("The client id could not be kept (" + kept.error() + "); it holds for this run.");
    }
    // Declared ahead of the dialog that refers to it, so it is destroyed after it.
    auth::DeviceFlow flow(program.id_service(), id.id, program.clock(), program.ticks());
    // A first sign-in needs no reason; a sign-in that ended says why.
    SignInDialog dialog(
        flow, program.store().where(), reason == auth::kNotSignedIn ? std::string() : reason,
        open_url, [session](const auth::StoredSignIn& s) { return session->adopt(s); },
        parent.data());
    if (!dialog.begin()) {
        run_dialog(dialog); // shows the failure until closed
        return false;
    }
    run_dialog(dialog);
    // The dialog's result code is not used: Escape pressed while the kept message is shown rejects
    // the dialog, although the sign-in was already approved and adopted.
    return dialog.signed_in();
}

void open_in_browser(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

} // namespace lc::gui
