#include "WexCore/Preferences/KeychainBackedPreference.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileLock.hpp"

#include "WexBase/ValuePropertyList.hpp"

namespace WexCore {

void SecretChangeCounter::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeInteger(generation); }

SecretChangeCounter SecretChangeCounter::decode(WexFoundation::Coding::Decoder& decoder) {
    return SecretChangeCounter{decoder.decodeInteger(), std::nullopt};
}

void logSecretError(const std::string& message) { CoreDiskLog::prefs().errorLog(message); }

SecretSlot::SecretSlot(SecretEnvironment environment, std::string account)
    : environment_(std::move(environment)), account_(std::move(account)) {}

std::optional<WexFoundation::Value> SecretSlot::read(bool* failed) const {
    platform::keychain::Bytes bytes;
    const auto status = environment_.keychain->read({environment_.service, account_, std::nullopt}, bytes);
    if (failed) *failed = status != platform::keychain::kSuccess && status != platform::keychain::kItemNotFound;
    if (status == platform::keychain::kItemNotFound) return std::nullopt;
    if (status != platform::keychain::kSuccess) {
        logSecretError("Could not read the keychain item " + account_ + ": status " + std::to_string(status));
        return std::nullopt;
    }
    try {
        return WexBase::ValuePropertyList::read(bytes);
    } catch (const WexFoundation::Error&) {
        logSecretError("The keychain item " + account_ + " is not a property list");
        return std::nullopt;
    }
}

std::optional<std::uint64_t> SecretSlot::changeCount() const { return environment_.keychain->changeCount(); }

void SecretSlot::write(const std::optional<WexFoundation::Value>& object) const {
    const platform::keychain::ItemQuery item{environment_.service, account_, std::nullopt};
    platform::keychain::Status status = platform::keychain::kSuccess;
    if (object) {
        status = environment_.keychain->replace(item, WexBase::ValuePropertyList::write(*object, WexBase::PropertyListFormat::binary));
    } else {
        status = environment_.keychain->remove(item);
        if (status == platform::keychain::kItemNotFound) status = platform::keychain::kSuccess;
    }
    if (status != platform::keychain::kSuccess) {
        throw WexFoundation::Error("the keychain refused the item (status " + std::to_string(status) + ")");
    }
}

struct SecretSlot::Lock::Held {
    platform::posix::FileLock lock;
};

SecretSlot::Lock::Lock(const std::filesystem::path& path) {
    (void)platform::paths::ensureDirectory(path.parent_path());
    held_ = std::make_unique<Held>(Held{platform::posix::FileLock::acquire(path, platform::posix::LockMode::exclusive)});
}

SecretSlot::Lock::~Lock() = default;
SecretSlot::Lock::Lock(Lock&&) noexcept = default;

SecretSlot::Lock SecretSlot::lock() const { return Lock(environment_.lockPath); }

} // namespace WexCore
