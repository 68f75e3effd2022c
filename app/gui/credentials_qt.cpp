/*
 * Reads and writes the API credentials in the system keyring and asks the user for them in a
 * dialog. A keyring request is an asynchronous job that run_job turns into a blocking call with a
 * time-out. KeychainStore keeps in available_ whether the keyring answered; once that is false,
 * load and save return at once without another request. The dialog can be accepted with OK only
 * while both fields hold more than blanks, and make_window_credentials hands store and prompt to a
 * Credentials object.
 */
#include "app/gui/credentials_qt.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qt6keychain/keychain.h>

namespace lc::gui {
namespace {

// After a time-out `finished` is still false while `error` still reads NoError, so callers must
// test `finished` before they believe `error`.
struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Starts `job` and waits for its end or the time-out. The job deletes itself when it ends;
// one that timed out is left running, since the keyring library's callbacks still point at
// it, and is only disconnected from here.
JobResult run_job(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    JobResult result;
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file
    QEventLoop loop;
    // The lambda writes to `result` and `loop`, both locals of this call, so the connection must
    // be cut before returning: a job that ends after the time-out would otherwise write into a
    // dead stack frame.
    const QMetaObject::Connection done =
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
            result.finished = true;
            result.error = j->error();
            // For a write job the cast gives null and the text stays empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                result.text = read->textData();
            loop.quit();
        });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // A job may end inside start(). Its quit() then came before the loop ran and has no effect on
    // a later exec(), which would sit idle until the timer fires.
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(done);
    return result;
}

} // namespace

KeychainStore::KeychainStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

KeychainStore::Read KeychainStore::read(const char* key, std::string& value) {
    // The job is not deleted here: run_job switches on its auto-delete, so the pointer must not be
    // used once run_job has returned.
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromLatin1(key));
    const JobResult r = run_job(job, timeout_);
    if (!r.finished)
        return Read::NoKeyring;
    switch (r.error) {
    case QKeychain::NoError:
        value = r.text.toStdString();
        // An entry that exists but is empty counts as not found, though the keyring itself did
        // answer.
        return value.empty() ? Read::NotFound : Read::Found;
    case QKeychain::EntryNotFound:
        return Read::NotFound;
    default: // NoBackendAvailable, AccessDenied, AccessDeniedByUser, OtherError, ...
        return Read::NoKeyring;
    }
}

bool KeychainStore::write(const char* key, const std::string& value) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromLatin1(key));
    job->setTextData(QString::fromStdString(value));
    const JobResult r = run_job(job, timeout_);
    return r.finished && r.error == QKeychain::NoError;
}

std::optional<HttpCredentials> KeychainStore::load() {
    // An unset available_ does not equal false, so the first call goes on to ask the keyring.
    // Without an application object no event loop can run, and that too is remembered as no
    // keyring.
    if (available_ == false || !QCoreApplication::instance()) {
        available_ = false;
        return std::nullopt;
    }
    HttpCredentials c;
    // The || skips the second read when the first finds no keyring, so a silent service costs one
    // time-out (10 seconds by default) instead of two. NotFound does not stop here; it leaves that
    // value empty.
    if (read(kKeyringClientIdKey, c.client_id) == Read::NoKeyring ||
        read(kKeyringAccessTokenKey, c.access_token) == Read::NoKeyring) {
        available_ = false;
        return std::nullopt;
    }
    available_ = true;
    // Only two empty values count as nothing stored. With an id but no token, the caller gets
    // credentials whose token is empty.
    if (c.client_id.empty() && c.access_token.empty())
        return std::nullopt;
    return c;
}

bool KeychainStore::save(const HttpCredentials& credentials) {
    if (available_ == false || !QCoreApplication::instance())
        return false;
    // The token is written only after the id went through. A failure of either marks the keyring
    // as gone, so later calls do not try again.
    if (!write(kKeyringClientIdKey, credentials.client_id) ||
        !write(kKeyringAccessTokenKey, credentials.access_token)) {
        available_ = false;
        return false;
    }
    available_ = true;
    return true;
}

bool KeychainStore::available() {
    // load() is called for its side effect: every path through it sets available_, so the keyring
    // is asked here at most once and the values read are dropped.
    if (!available_)
        load();
    return available_.value_or(false);
}

CredentialsDialog::CredentialsDialog(bool keyring_available, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Lumacast: API credentials"));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        tr("Lumacast needs a client id and an access token for the Twitch API and chat. "
           "The client id comes from an application registered in the Twitch developer "
           "console (dev.twitch.tv/console); the access token is a user token of your account "
           "for that application (without \"oauth:\" in front). They are kept in the system "
           "keyring."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    client_id_ = new QLineEdit(this);
    client_id_->setObjectName("client_id");
    access_token_ = new QLineEdit(this);
    access_token_->setObjectName("access_token");
    access_token_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Client id:"), client_id_);
    form->addRow(tr("Access token:"), access_token_);
    layout->addLayout(form);

    note_ = new QLabel(tr("No keyring service is available: these values hold for this run "
                          "only and will be asked for again at the next start."),
                       this);
    note_->setObjectName("keyring_note");
    note_->setWordWrap(true);
    note_->setVisible(!keyring_available);
    layout->addWidget(note_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(client_id_, &QLineEdit::textChanged, this, &CredentialsDialog::update_ok);
    connect(access_token_, &QLineEdit::textChanged, this, &CredentialsDialog::update_ok);
    // Both fields start empty and no textChanged has fired yet, so this first call is what
    // disables OK.
    update_ok();
}

HttpCredentials CredentialsDialog::values() const {
    // Trimmed just as update_ok tests them, so values accepted through OK are not empty.
    return {client_id_->text().trimmed().toStdString(),
            access_token_->text().trimmed().toStdString()};
}

void CredentialsDialog::update_ok() {
    ok_->setEnabled(!client_id_->text().trimmed().isEmpty() &&
                    !access_token_->text().trimmed().isEmpty());
}

std::optional<HttpCredentials> DialogPrompt::ask(bool keyring_available) {
    // If the parent widget has been destroyed meanwhile, the QPointer gives null and the dialog
    // opens without a parent.
    CredentialsDialog dialog(keyring_available, parent_.data());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

std::unique_ptr<Credentials> make_window_credentials(EnvLookup env, QWidget* parent) {
    return std::make_unique<Credentials>(std::move(env), std::make_unique<KeychainStore>(),
                                         std::make_unique<DialogPrompt>(parent));
}

} // namespace lc::gui
