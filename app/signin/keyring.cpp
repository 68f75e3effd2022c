#include "app/signin/keyring.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <utility>

namespace lc {
namespace {

const char* const kNoKeyring = "no keyring service answered";

using Answer = KeyringAccess::Answer;

std::string_view trim_space(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto from = s.find_first_not_of(kSpace);
    if (from == std::string_view::npos)
        return {};
    return s.substr(from, s.find_last_not_of(kSpace) - from + 1);
}

// Loads the module at its first request and hands every request to the access it makes.
// The module stays loaded until the process ends: the libraries it brings register handlers
// that run at exit.
class ModuleKeyring final : public KeyringAccess {
public:
    ModuleKeyring(std::string path, std::function<void(const std::string&)> notice,
                  std::chrono::milliseconds timeout)
        : path_(std::move(path)), notice_(std::move(notice)), timeout_(timeout) {}

    Answer read(const std::string& key, std::string& text) override {
        KeyringAccess* k = loaded();
        return k ? k->read(key, text) : Answer::NoService;
    }
    Answer write(const std::string& key, const std::string& text) override {
        KeyringAccess* k = loaded();
        return k ? k->write(key, text) : Answer::NoService;
    }
    Answer remove(const std::string& key) override {
        KeyringAccess* k = loaded();
        return k ? k->remove(key) : Answer::NoService;
    }

private:
    KeyringAccess* loaded() {
        if (tried_)
            return access_.get();
        tried_ = true;
        void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module)
            return missing(dlerror());
        auto* entry = reinterpret_cast<KeyringModuleEntry>(dlsym(module, kKeyringModuleEntry));
        if (!entry)
            return missing("it has no entry " + std::string(kKeyringModuleEntry));
        access_.reset(entry(timeout_.count()));
        if (!access_)
            return missing("it could not start");
        return access_.get();
    }

    KeyringAccess* missing(const std::string& why) {
        if (notice_)
            notice_("The system keyring cannot be used: the keyring module " + path_ +
                    " was not loaded (" + why + ").");
        return nullptr;
    }

    std::string path_;
    std::function<void(const std::string&)> notice_;
    std::chrono::milliseconds timeout_;
    bool tried_ = false;
    std::unique_ptr<KeyringAccess> access_;
};

} // namespace

KeyringTokenStore::KeyringTokenStore(std::unique_ptr<KeyringAccess> keyring)
    : keyring_(std::move(keyring)) {}

auth::StoreRead KeyringTokenStore::load() {
    auth::StoreRead r;
    std::string text;
    const Answer answer = gone() ? Answer::NoService : keyring_->read(kKeyringSignInKey, text);
    if (answer == Answer::NoService) {
        available_ = false;
        r.status = auth::StoreRead::Status::Unavailable;
        r.reason = kNoKeyring;
        return r;
    }
    available_ = true;
    answered_ = true;
    holds_sign_in_ = false;
    if (answer == Answer::NotFound || text.empty()) {
        // Earlier versions kept the client id under a key of its own: it is not asked again.
        std::string kept;
        if (keyring_->read(kKeyringOldClientIdKey, kept) == Answer::Done) {
            const std::string id(trim_space(kept));
            if (auth::token_text_ok(id)) {
                r.status = auth::StoreRead::Status::Found;
                r.sign_in.client_id = id;
            }
        }
        return r;
    }
    const auto parsed = auth::parse_sign_in(text);
    if (!parsed) {
        r.status = auth::StoreRead::Status::Refused;
        r.reason = "the sign-in in the system keyring cannot be read: sign in again";
        return r;
    }
    r.status = auth::StoreRead::Status::Found;
    r.sign_in = *parsed;
    holds_sign_in_ = parsed->signed_in();
    return r;
}

Status KeyringTokenStore::save(const auth::StoredSignIn& sign_in) {
    if (gone() ||
        keyring_->write(kKeyringSignInKey, auth::format_sign_in(sign_in)) != Answer::Done) {
        available_ = false;
        return Status::failed(kNoKeyring);
    }
    available_ = true;
    answered_ = true;
    holds_sign_in_ = sign_in.signed_in();
    return {};
}

Status KeyringTokenStore::clear() {
    if (gone())
        return Status::failed(kNoKeyring);
    if (keyring_->remove(kKeyringSignInKey) == Answer::NoService)
        return Status::failed("the system keyring did not remove the sign-in");
    holds_sign_in_ = false;
    return {};
}

std::string KeyringTokenStore::renewal_lock_path() const {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/lumacast/sign-in.lock";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/lumacast/sign-in.lock";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/lumacast/sign-in.lock";
    return {};
}

bool KeyringTokenStore::available() {
    if (!available_ || (!*available_ && answered_))
        (void)load(); // not known yet, or a moment's failure of a keyring that is there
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
    if (kept.status == auth::StoreRead::Status::Found ||
        kept.status == auth::StoreRead::Status::Refused)
        return kept;
    // No keyring, or nothing in it: a sign-in made where no keyring ran may be in the file.
    return file_->load();
}

Status FallbackTokenStore::save(const auth::StoredSignIn& sign_in) {
    if (keyring_->available() && keyring_->save(sign_in)) {
        (void)file_->clear();
        saved_to_file_ = false;
        return {};
    }
    // A keyring that holds a sign-in is where other copies read it: a newer one in the file
    // instead would leave them the old one, whose renewal token may be spent. Better said as
    // not kept for now.
    if (keyring_->holds_sign_in())
        return Status::failed("the system keyring did not take the sign-in");
    // Said when the file is first made, not at every renewal or start of a cron run.
    if (file_->load().status == auth::StoreRead::Status::Empty)
        note_file();
    Status saved = file_->save(sign_in);
    if (saved)
        saved_to_file_ = true;
    return saved;
}

Status FallbackTokenStore::clear() {
    Status cleared = file_->clear();
    if (keyring_->available())
        if (Status k = keyring_->clear(); !k)
            cleared = std::move(k);
    return cleared;
}

std::string FallbackTokenStore::where() const {
    // Where the last save went; before any, where the next one would go. (A keyring that
    // answers may still refuse the write.)
    if (saved_to_file_)
        return *saved_to_file_ ? file_->where() : keyring_->where();
    return keyring_->available() ? keyring_->where() : file_->where();
}

std::string FallbackTokenStore::renewal_lock_path() const {
    // One lock whichever store answers now: a copy whose keyring failed for a moment must
    // still renew one at a time with the others.
    const std::string keyring_lock = keyring_->renewal_lock_path();
    return keyring_lock.empty() ? file_->renewal_lock_path() : keyring_lock;
}

std::unique_ptr<FallbackTokenStore>
make_program_store(const std::string& data_dir, std::unique_ptr<KeyringAccess> keyring,
                   std::function<void(const std::string&)> notice) {
    return std::make_unique<FallbackTokenStore>(
        std::make_unique<KeyringTokenStore>(std::move(keyring)),
        std::make_unique<auth::FileTokenStore>(data_dir), std::move(notice));
}

std::unique_ptr<ProgramSignIn> program_sign_in(const Options& options,
                                               std::unique_ptr<KeyringAccess> keyring,
                                               std::function<void(const std::string&)> notice) {
    ProgramSignIn::Parts parts;
    parts.store = make_program_store(options.data_dir, std::move(keyring), std::move(notice));
    return std::make_unique<ProgramSignIn>(options, process_env, std::move(parts));
}

std::unique_ptr<KeyringAccess> keyring_from_module(std::string path,
                                                   std::function<void(const std::string&)> notice,
                                                   std::chrono::milliseconds timeout) {
    return std::make_unique<ModuleKeyring>(std::move(path), std::move(notice), timeout);
}

} // namespace lc
