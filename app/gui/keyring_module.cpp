// The keyring module, lumacast-keyring.so: the system keyring for `lumacast`, which links no
// Qt library and loads this module only when a run needs the kept sign-in.
#include "app/gui/qt_keyring.h"

#include <QCoreApplication>
#include <memory>
#include <type_traits>

namespace {

// The keyring with the Qt core application it needs, made here when the process has none.
class ModuleAccess final : public lc::KeyringAccess {
public:
    explicit ModuleAccess(std::chrono::milliseconds timeout) {
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        keyring_ = lc::gui::qt_keyring(timeout);
    }
    Answer read(const std::string& key, std::string& text) override {
        return keyring_->read(key, text);
    }
    Answer write(const std::string& key, const std::string& text) override {
        return keyring_->write(key, text);
    }
    Answer remove(const std::string& key) override { return keyring_->remove(key); }

private:
    int argc_ = 1;
    char name_[9] = "lumacast";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<lc::KeyringAccess> keyring_; // last: gone before the application
};

} // namespace

// The module's one entry, as the program looks it up (kKeyringModuleEntry).
extern "C" __attribute__((visibility("default"))) lc::KeyringAccess*
lumacast_keyring_open_v1(long long timeout_ms);

lc::KeyringAccess* lumacast_keyring_open_v1(long long timeout_ms) {
    static_assert(std::is_same_v<decltype(&lumacast_keyring_open_v1), lc::KeyringModuleEntry>);
    try {
        return new ModuleAccess(std::chrono::milliseconds(timeout_ms));
    } catch (...) {
        return nullptr;
    }
}
