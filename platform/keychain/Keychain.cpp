/*
 * Chooses the process's keychain store and builds the text of keychain errors. The choice is made
 * inside a static initialiser, so concurrent first callers wait for one result. A Secret Service
 * that appears or goes away later does not change it.
 */
#include "platform/keychain/Keychain.hpp"

#include "platform/log/Logger.hpp"
#include "wexlo/BuildSettings.hpp"

namespace platform::keychain {

std::shared_ptr<Store> defaultStore() {
    static const std::shared_ptr<Store> store = [] {
        if (auto secretService = makeSecretServiceStore()) return secretService;
        const auto folder = defaultFileStoreFolder();
        const log::Logger logger(std::string(wexlo::build::vendorPrefix) + ".WexFoundation", "Keychain");
        // The designed fallback of machines without a keyring, said once: a
        // notice, not an error.
        logger.notice("No Secret Service on the session bus: keychain items are kept as private files in " +
                     folder.string());
        return makeFileStore(folder);
    }();
    return store;
}

} // namespace platform::keychain

namespace platform::keychain {

const char* KeychainError::name(Code code) {
    switch (code) {
    case Code::itemNotFound: return "itemNotFound";
    case Code::duplicateItem: return "duplicateItem";
    case Code::notAvailable: return "notAvailable";
    case Code::interactionNotAllowed: return "interactionNotAllowed";
    case Code::ioError: return "ioError";
    }
    return "unknown";
}

// Code ioError with detail "disk full" reads "keychain: ioError: disk full"; without a detail the
// last colon is left out too. The detail is also kept alone, so that a caller can build it into
// another message without repeating the code's name.
KeychainError::KeychainError(Code code, const std::string& detail)
    : WexBase::Error(std::string("keychain: ") + name(code) + (detail.empty() ? "" : ": " + detail)), code_(code),
      detail_(detail) {}

} // namespace platform::keychain
