// The system keyring through Qt's keyring library (QtKeychain): Secret Service or KWallet.
#pragma once

#include "app/signin/keyring_access.h"

#include <chrono>
#include <memory>

namespace lc::gui {

// Each request runs on a thread of the keyring's own, to its end or until `timeout`, and may
// come from any thread. Needs a QCoreApplication: without one, every request answers
// NoService.
std::unique_ptr<KeyringAccess> qt_keyring(std::chrono::milliseconds timeout = kKeyringTimeout);

} // namespace lc::gui
