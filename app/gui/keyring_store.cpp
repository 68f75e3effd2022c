/*
 * Stores the sign-in through asynchronous keychain jobs that are turned into blocking calls, with
 * a file store behind them. Each keyring request goes through run_job, which spins a local event
 * loop, so these calls block and need a QCoreApplication. The outcome of loads and saves is
 * remembered in available_; once that is false, the keyring store answers at once without starting
 * another job. The fallback store asks available() to choose between keyring and file, which may
 * itself trigger the first load. The functions at the end assemble this pair for the program.
 */
#include "app/gui/keyring_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace lc::gui {
namespace {

// When finished is false the request timed out and error still holds NoError, so callers must test
// finished before they trust error or text.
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
    job->setInsecureFallback(false); // our own file, with its checks, is the fallback
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
            result.finished = true;
            result.error = j->error();
            // Only a read job carries text; for write and delete jobs the cast gives null and text
            // stays empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                result.text = read->textData();
            loop.quit();
        });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // A job may end inside start(). The quit() sent then has no effect on a loop not yet running,
    // so entering exec() would wait out the whole time-out.
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The lambda writes to locals of this call, so a job that outlives the time-out must not reach
    // it after the return.
    QObject::disconnect(done);
    return result;
}

const char* const kNoKeyring = "no keyring service answered";

} // namespace

KeyringTokenStore::KeyringTokenStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

auth::StoreRead KeyringTokenStore::load() {
    auth::StoreRead r;
    // available_ has three states: unset compares unequal to false, so a first request goes
    // through and only a known failure stops here.
    if (available_ == false || !QCoreApplication::instance()) {
        available_ = false;
        r.status = auth::StoreRead::Status::Unavailable;
        r.reason = kNoKeyring;
        return r;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromLatin1(kKeyringSignInKey));
    const JobResult done = run_job(job, timeout_);
    // A missing entry still proves that a keyring service answered, so it does not count as
    // unavailable.
    if (!done.finished ||
        (done.error != QKeychain::NoError && done.error != QKeychain::EntryNotFound)) {
        available_ = false;
        r.status = auth::StoreRead::Status::Unavailable;
        r.reason = kNoKeyring;
        return r;
    }
    available_ = true;
    if (done.error == QKeychain::EntryNotFound || done.text.isEmpty()) {
        // Earlier versions kept the client id under a key of its own: it is not asked again.
        auto* old = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeyringService));
        old->setKey(QString::fromLatin1(kKeyringOldClientIdKey));
        const JobResult kept = run_job(old, timeout_);
        const std::string id = kept.text.trimmed().toStdString();
        // Only the client id is filled in here, so Found does not mean that tokens are present. If
        // this second read fails, r goes back as constructed and available_ stays true.
        if (kept.finished && kept.error == QKeychain::NoError && auth::token_text_ok(id)) {
            r.status = auth::StoreRead::Status::Found;
            r.sign_in.client_id = id;
        }
        return r;
    }
    const auto parsed = auth::parse_sign_in(done.text.toStdString());
    if (!parsed) {
        r.status = auth::StoreRead::Status::Refused;
        r.reason = "the sign-in in the system keyring cannot be read: sign in again";
        return r;
    }
    r.status = auth::StoreRead::Status::Found;
    r.sign_in = *parsed;
    return r;
}

Status KeyringTokenStore::save(const auth::StoredSignIn& sign_in) {
    if (available_ == false || !QCoreApplication::instance())
        return Status::failed(kNoKeyring);
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromLatin1(kKeyringSignInKey));
    job->setTextData(QString::fromStdString(auth::format_sign_in(sign_in)));
    const JobResult done = run_job(job, timeout_);
    // A failed write also turns the keyring off for later calls, which lets FallbackTokenStore
    // move on to the file and keep reading from there.
    if (!done.finished || done.error != QKeychain::NoError) {
        available_ = false;
        return Status::failed(kNoKeyring);
    }
    available_ = true;
    return {};
}

// An entry that was never there counts as removed. Unlike load and save, a failure here leaves
// available_ as it was.
Status KeyringTokenStore::clear() {
    if (available_ == false || !QCoreApplication::instance())
        return Status::failed(kNoKeyring);
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromLatin1(kKeyringSignInKey));
    const JobResult done = run_job(job, timeout_);
    if (!done.finished ||
        (done.error != QKeychain::NoError && done.error != QKeychain::EntryNotFound))
        return Status::failed("the system keyring did not remove the sign-in");
    return {};
}

bool KeyringTokenStore::available() {
    // Tests whether the answer is known, not whether it is true. Each path through load() sets it,
    // so at most one probe runs.
    if (!available_)
        (void)load();
    return available_.value_or(false);
}

FallbackTokenStore::FallbackTokenStore(std::unique_ptr<KeyringTokenStore> keyring,
                                       std::unique_ptr<auth::FileTokenStore> file,
                                       std::function<void(const std::string&)> notice)
    : keyring_(std::move(keyring)), file_(std::move(file)), notice_(std::move(notice)) {}

bool FallbackTokenStore::uses_file() {
    return !keyring_->available();
}

void FallbackTokenStore::note_file() {
    if (noted_ || !notice_)
        return;
    noted_ = true;
    notice_("No keyring service is running: the sign-in is kept in " + file_->path() +
            ", readable by you only.");
}

auth::StoreRead FallbackTokenStore::load() {
    const auth::StoreRead kept = keyring_->load();
    // Refused is returned too, so an unreadable keyring entry is reported instead of being hidden
    // by whatever the file holds.
    if (kept.status == auth::StoreRead::Status::Found ||
        kept.status == auth::StoreRead::Status::Refused)
        return kept;
    // No keyring, or nothing in it: a sign-in made where no keyring ran may be in the file.
    return file_->load();
}

Status FallbackTokenStore::save(const auth::StoredSignIn& sign_in) {
    // The order matters: the file copy is cleared only after the keyring has accepted the sign-in.
    // If available() is true but save() fails, control falls through to the file.
    if (keyring_->available() && keyring_->save(sign_in)) {
        (void)file_->clear();
        return {};
    }
    // Said when the file is first made, not at every renewal or start of a cron run.
    if (file_->load().status == auth::StoreRead::Status::Empty)
        note_file();
    return file_->save(sign_in);
}

// Both places are cleared, whichever is in use. A keyring failure replaces the file's result,
// while a keyring that is not available leaves the file's result standing.
Status FallbackTokenStore::clear() {
    Status cleared = file_->clear();
    if (keyring_->available())
        if (Status k = keyring_->clear(); !k)
            cleared = std::move(k);
    return cleared;
}

// Although const, this can start the first keyring request and block until it ends or times out.
std::string FallbackTokenStore::where() const {
    return keyring_->available() ? keyring_->where() : file_->where();
}

std::unique_ptr<FallbackTokenStore>
make_program_store(const std::string& data_dir, std::function<void(const std::string&)> notice) {
    return std::make_unique<FallbackTokenStore>(std::make_unique<KeyringTokenStore>(),
                                                std::make_unique<auth::FileTokenStore>(data_dir),
                                                std::move(notice));
}

std::unique_ptr<ProgramSignIn> program_sign_in(const Options& options,
                                               std::function<void(const std::string&)> notice) {
    ProgramSignIn::Parts parts;
    parts.store = make_program_store(options.data_dir, std::move(notice));
    return std::make_unique<ProgramSignIn>(options, process_env, std::move(parts));
}

} // namespace lc::gui
