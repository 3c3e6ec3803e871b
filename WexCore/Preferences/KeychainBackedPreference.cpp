/*
 * Keeps one secret as a binary property list in one keychain item, named by service and account. A
 * caller changing it holds lock() across read() and write(), since neither takes the lock itself.
 * Read trouble is logged and returned as nothing, while a refused write is thrown, so the caller
 * stops before raising the change counter.
 */
#include "WexCore/Preferences/KeychainBackedPreference.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileLock.hpp"

#include "WexBase/ValuePropertyList.hpp"

namespace WexCore {

void SecretChangeCounter::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeInteger(generation); }

// encode() drops clearValue, so a counter of 7 comes back as 7 with no clear value.
SecretChangeCounter SecretChangeCounter::decode(WexFoundation::Coding::Decoder& decoder) {
    return SecretChangeCounter{decoder.decodeInteger(), std::nullopt};
}

void logSecretError(const std::string& message) { CoreDiskLog::prefs().errorLog(message); }

SecretSlot::SecretSlot(SecretEnvironment environment, std::string account)
    : environment_(std::move(environment)), account_(std::move(account)) {}

std::optional<WexFoundation::Value> SecretSlot::read(bool* failed) const {
    if (failed) *failed = false;
    std::optional<platform::keychain::Bytes> bytes;
    try {
        bytes = environment_.keychain->read({environment_.service, account_, std::nullopt});
    } catch (const platform::keychain::KeychainError& error) {
        // Set only here: a missing or malformed item leaves it false, so storedValue() may cache
        // the default for those but retries after a refusal.
        if (failed) *failed = true;
        logSecretError("Could not read the keychain item " + account_ + ": " + error.errorDescription());
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    try {
        return WexBase::ValuePropertyList::read(*bytes);
    } catch (const WexFoundation::Error&) {
        logSecretError("The keychain item " + account_ + " is not a property list");
        return std::nullopt;
    }
}

std::optional<std::uint64_t> SecretSlot::changeCount() const { return environment_.keychain->changeCount(); }

void SecretSlot::write(const std::optional<WexFoundation::Value>& object) const {
    const platform::keychain::ItemQuery item{environment_.service, account_, std::nullopt};
    try {
        if (object) {
            environment_.keychain->replace(item, WexBase::ValuePropertyList::write(*object, WexBase::PropertyListFormat::binary));
        } else {
            (void)environment_.keychain->remove(item);
        }
    } catch (const platform::keychain::KeychainError& error) {
        // Rethrown as the type that modify() and moveClearValue() catch.
        throw WexFoundation::Error("the keychain refused the item (" + error.errorDescription() + ")");
    }
}

struct SecretSlot::Lock::Held {
    platform::posix::FileLock lock;
};

SecretSlot::Lock::Lock(const std::filesystem::path& path) {
    (void)platform::paths::ensureDirectory(path.parent_path());
    held_ = std::make_unique<Held>(Held{platform::posix::FileLock::acquire(path, platform::posix::LockMode::exclusive)});
}

// Defaulted here, where Held is complete, as destroying the unique_ptr requires.
SecretSlot::Lock::~Lock() = default;
SecretSlot::Lock::Lock(Lock&&) noexcept = default;

// The path belongs to the environment, not the account, so writers of different keys sharing it
// also wait for each other.
SecretSlot::Lock SecretSlot::lock() const { return Lock(environment_.lockPath); }

} // namespace WexCore
