#include "WexFoundation/Settings/SettingsSigner.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/paths/Paths.hpp"

namespace WexFoundation {

namespace {

using KeychainError = KeychainPasswordItem::KeychainError;
using platform::crypto::Ed25519PrivateKey;

// Made at each use, so nothing is left for a defaults watcher thread that
// still verifies a value while the process exits.
std::string signingService() { return BuildIdentity::identifier("Wexlo.Settings"); }

} // namespace

SettingsSigner::SettingsSigner(std::shared_ptr<platform::keychain::Store> keychain, std::filesystem::path lockPath,
                               const platform::log::Logger& log)
    : keychain_(std::move(keychain)), lockPath_(std::move(lockPath)), log_(log) {}

namespace {
thread_local int signingLockDepth = 0;
}

SettingsSigner::Guard::Guard(std::optional<platform::posix::FileLock> lock) : lock_(std::move(lock)) { ++signingLockDepth; }

SettingsSigner::Guard::~Guard() { --signingLockDepth; }

std::unique_ptr<SettingsSigner::Guard> SettingsSigner::lock() const {
    if (signingLockDepth > 0) return std::make_unique<Guard>(std::nullopt);
    // A folder that cannot be made fails the acquire below, with its error.
    (void)platform::paths::ensureDirectory(lockPath_.parent_path());
    return std::make_unique<Guard>(platform::posix::FileLock::acquire(lockPath_, platform::posix::LockMode::exclusive));
}

Data SettingsSigner::signingMessage(const std::string& rawKey, const std::string& valueDescription) {
    const std::string text = rawKey + ":" + valueDescription;
    return Data(text.begin(), text.end());
}

Ed25519PrivateKey SettingsSigner::signingPrivateKey() {
    WexBase::UnfairLockGuard guard(keyLock_);
    if (key_) return *key_;
    const KeychainPasswordItem item(signingService(), "SettingsSigningKey", wexloAppGroupIdentifier(), keychain_);
    try {
        const Data stored = item.readData();
        try {
            key_ = Ed25519PrivateKey::fromRaw(stored);
            return *key_;
        } catch (const platform::crypto::CryptoError& error) {
            log_.error("Error reading existing signing key: " + std::string(error.what()));
            item.deleteItem();
        }
    } catch (const KeychainError& error) {
        // Only an absent item makes a new key; any other failure fails this
        // operation and leaves the stored key alone.
        if (error.errorCase() != KeychainError::Case::noPassword) throw;
    }
    log_.debug("Generating signing private key");
    auto made = Ed25519PrivateKey::generate();
    try {
        const auto& raw = made.rawRepresentation().bytes();
        item.saveData(Data(raw.begin(), raw.end()));
    } catch (const Error& error) {
        log_.error("Error storing signing key: " + error.errorDescription());
        throw;
    }
    key_ = made;
    return made;
}

Data SettingsSigner::sign(const std::string& rawKey, const std::string& valueDescription) {
    const auto key = signingPrivateKey();
    Data message = signingMessage(rawKey, valueDescription);
    log_.debug("Generating signing nonce for " + LodoFoundation::quoted(rawKey));
    const Data nonce = platform::crypto::randomBytes(32);
    const KeychainPasswordItem item(signingService(), rawKey + ".nonce", wexloAppGroupIdentifier(), keychain_);
    try {
        item.saveData(nonce);
    } catch (const Error& error) {
        log_.error("Error storing signing nonce for " + LodoFoundation::quoted(rawKey) + ": " + error.errorDescription());
        throw;
    }
    message.insert(message.end(), nonce.begin(), nonce.end());
    return key.sign(message);
}

bool SettingsSigner::verify(const std::optional<Data>& signature, const std::string& rawKey,
                            const std::string& valueDescription) {
    if (!signature) {
        log_.error("Attempting to read secure key " + LodoFoundation::quoted(rawKey) + " without providing a signature");
        return false;
    }
    try {
        const auto key = signingPrivateKey();
        Data message = signingMessage(rawKey, valueDescription);
        const KeychainPasswordItem item(signingService(), rawKey + ".nonce", wexloAppGroupIdentifier(), keychain_);
        Data nonce;
        try {
            nonce = item.readData();
        } catch (const Error& error) {
            log_.error("Signing nonce couldn't be read for " + LodoFoundation::quoted(rawKey) + ": " + error.errorDescription());
            log_.error("Signing nonce not found for " + LodoFoundation::quoted(rawKey));
            return false;
        }
        message.insert(message.end(), nonce.begin(), nonce.end());
        if (Ed25519PrivateKey::verify(key.publicKeyRaw(), message, *signature)) return true;
        log_.error("Invalid signature for key " + LodoFoundation::quoted(rawKey) +
                   ", ignoring stored value and returning default value instead");
    } catch (const std::exception& error) {
        log_.error("Could not verify the signature of " + LodoFoundation::quoted(rawKey) + ": " + LodoFoundation::describe(error));
    }
    return false;
}

} // namespace WexFoundation
