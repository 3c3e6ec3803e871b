#pragma once

// The mobile devices controller's memory across launches, in the app-group
// defaults suite: when the last full refresh ran, each device's last
// successful battery refresh, a bounded error history per device, and a
// sealed blueprint (ChaCha20-Poly1305) of every device ever added; and the
// 256-bit key of the blueprints, kept in the keychain.
//
// STORED FORM: keys "MobileDevicesControllerState." + "lastFullRefreshDate"
// (a date), "lastBatteryRefreshDateByUDID" (UDID to date),
// "errorHistoryByUDID" (UDID to an array of error dictionaries) and
// "encryptedBlueprintDataByUDID" (UDID to nonce + ciphertext + tag of the
// device's binary property list).
//
// GUARANTEES
// - Reads decode entry by entry: a mistyped entry is left out of the result
//   and stays stored; writes keep it. A stored value that is no dictionary
//   reads as empty and is copied once to "<key>.unreadable" before the first
//   write replaces it.
// - Every change is one locked read-modify-write of its key in the suite
//   (Defaults::modifyValue), so concurrent writers in this and other
//   processes lose nothing.
// - The key is created once for the app group: the keychain's add is atomic
//   across processes, and a loser reads the winner's key. A missing key with
//   stored blueprints, or a stored key of the wrong length, is reported and
//   never replaced. The key is never logged.
// - Blueprints that do not open or decode are skipped and kept.
//
// THREAD SAFETY: every operation may be called from any thread.

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::keychain {
class Store;
}
namespace platform::crypto {
class SymmetricKey;
}

namespace WexIMDClient {

// The keychain operations the state uses; each throws the item's KeychainError.
struct KeychainAccess {
    using Item = WexFoundation::KeychainPasswordItem;
    std::function<WexBase::Data(const Item&)> read;
    std::function<void(const Item&, const WexBase::Data&)> add;
    std::function<void(const Item&)> deleteItem;

    // The items' own readData, addData and deleteItem.
    static KeychainAccess system();
};

class MobileDevicesControllerState {
public:
    class EncryptionKeyError : public WexBase::DomainError {
    public:
        enum class Case { invalidKeyLength, missingKeyForExistingBlueprints };
        explicit EncryptionKeyError(Case errorCase);
        Case errorCase() const { return case_; }
        friend bool operator==(const EncryptionKeyError& a, const EncryptionKeyError& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    using ErrorRecord = WexBase::Value::Dictionary;

    struct Options {
        // The store the two keychain items live in; the process's keychain when null.
        std::shared_ptr<platform::keychain::Store> keychainStore = nullptr;
    };

    static constexpr const char* kKeyPrefix = "MobileDevicesControllerState.";
    static constexpr std::size_t kMaximumErrorRecords = 16;
    // What an absent or unreadable date reads as (Foundation's distant past).
    static constexpr WexBase::Date kDistantPast{-63114076800.0};

    // Touches neither the suite nor the keychain. The suite must outlive the state.
    MobileDevicesControllerState(platform::defaults::Defaults& defaults, std::string groupIdentifier,
                                 KeychainAccess keychain);
    MobileDevicesControllerState(platform::defaults::Defaults& defaults, std::string groupIdentifier,
                                 KeychainAccess keychain, Options options);
    ~MobileDevicesControllerState();

    const std::string& groupIdentifier() const { return groupIdentifier_; }
    const WexFoundation::KeychainPasswordItem& encryptionKeychainItem() const { return encryptionKeychainItem_; }
    const WexFoundation::KeychainPasswordItem& legacyEncryptionKeychainItem() const {
        return legacyEncryptionKeychainItem_;
    }

    WexBase::Date lastFullRefreshDate() const;
    void setLastFullRefreshDate(WexBase::Date date);

    std::map<std::string, WexBase::Date> lastBatteryRefreshDateByUDID() const;
    // Replaces the readable entries; mistyped ones stay.
    void setLastBatteryRefreshDateByUDID(const std::map<std::string, WexBase::Date>& dates);
    void registerSuccessfulBatteryRefresh(const std::string& udid);
    // The same, at the given time (the caller's wall clock).
    void registerSuccessfulBatteryRefresh(const std::string& udid, WexBase::Date at);

    std::map<std::string, std::vector<ErrorRecord>> errorHistoryByUDID() const;
    void setErrorHistoryByUDID(const std::map<std::string, std::vector<ErrorRecord>>& history);
    // Appends the error's record ({domain, code, info, date}); keeps the
    // newest 16 per device.
    void recordError(const std::exception& error, const std::string& udid);
    // Each device's records as one XML property list.
    std::map<std::string, WexBase::Data> encodedErrorHistoryByUDID() const;

    std::map<std::string, WexBase::Data> encryptedBlueprintDataByUDID() const;
    void setEncryptedBlueprintDataByUDID(const std::map<std::string, WexBase::Data>& blueprints);
    // Seals and stores the device's blueprint; an LE device without a
    // peripheral identifier is not stored. Failures are logged, never thrown.
    void storeBlueprint(const MobileDevice& device);
    // Every stored blueprint that opens and decodes, in stored order. Never
    // throws; makes no key when none is stored.
    std::vector<MobileDevice> blueprints() const;
    // The one device's blueprint, when stored and readable. Never throws.
    std::optional<MobileDevice> storedBlueprint(const std::string& udid) const;

    // The key, created or migrated when needed. Throws EncryptionKeyError or
    // the keychain's error. Takes encryptionKeyLock itself.
    platform::crypto::SymmetricKey encryptionKey() const;

private:
    std::optional<WexBase::Value> stored(const char* name) const;
    WexBase::Value::Dictionary storedDictionary(const char* name) const;
    // One locked read-modify-write of the dictionary under name.
    void modifyDictionary(const char* name, const std::function<void(WexBase::Value::Dictionary&)>& change);
    std::optional<WexBase::Data> readKey(const WexFoundation::KeychainPasswordItem& item) const;
    platform::crypto::SymmetricKey validated(const WexBase::Data& bytes) const;
    WexBase::Data persistCurrentKey(const WexBase::Data& bytes) const;
    platform::crypto::SymmetricKey acquireKeyLocked() const WEX_REQUIRES(encryptionKeyLock_);
    std::optional<MobileDevice> open(const std::string& udid, const WexBase::Value& value,
                                     const platform::crypto::SymmetricKey& key) const;

    WexFoundation::DiskLog logger_;
    platform::defaults::Defaults& defaults_;
    std::string groupIdentifier_;
    WexFoundation::KeychainPasswordItem encryptionKeychainItem_;
    WexFoundation::KeychainPasswordItem legacyEncryptionKeychainItem_;
    KeychainAccess keychain_;
    // Serialises key acquisition in this process.
    mutable WexBase::UnfairLock encryptionKeyLock_;
};

} // namespace WexIMDClient
