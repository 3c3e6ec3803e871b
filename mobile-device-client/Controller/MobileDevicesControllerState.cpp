/*
 * Keeps per-device bookkeeping in a defaults suite and seals device blueprints with a key held in
 * the keychain. Writes of the per-device maps go through modifyDictionary, while readers work on
 * copies of the stored value and drop what they cannot decode. Storing or opening a blueprint
 * first calls encryptionKey(), which under a lock tries the current keychain item, then the legacy
 * one, and creates a key only when no blueprints are stored. The defaults suite and the keychain
 * are therefore tied: what the suite holds decides whether a new key may be made.
 */
#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/crypto/ChaChaPoly.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include <fmt/format.h>

namespace WexIMDClient {

using WexBase::Data;
using WexBase::Date;
using WexBase::Value;
using WexFoundation::KeychainPasswordItem;
using WexFoundation::shortMobileDeviceUDID;
using platform::crypto::ChaChaPoly;
using platform::crypto::SymmetricKey;
using KeychainError = KeychainPasswordItem::KeychainError;

namespace {

// These names form the stored keys, so changing one leaves the values already saved under the old
// name unread.
constexpr const char* kLastFullRefreshDate = "lastFullRefreshDate";
constexpr const char* kLastBatteryRefreshDateByUDID = "lastBatteryRefreshDateByUDID";
constexpr const char* kErrorHistoryByUDID = "errorHistoryByUDID";
constexpr const char* kEncryptedBlueprintDataByUDID = "encryptedBlueprintDataByUDID";
// The two accounts share one service. The current item also carries the app group, the legacy one
// has no group, and acquireKeyLocked moves a key from the second to the first.
constexpr const char* kCurrentAccount = "MobileDevicesControllerKeyV2";
constexpr const char* kLegacyAccount = "MobileDevicesControllerKey";
// In bytes: 32 bytes are the 256 bits that ChaCha20-Poly1305 takes as its key.
constexpr std::size_t kKeyLength = 32;

std::string storedKeyName(const char* name) { return std::string(MobileDevicesControllerState::kKeyPrefix) + name; }

std::string keychainService() { return WexBase::BuildIdentity::identifier("WexIMD"); }

// An entry of the error history reads when it is an array of dictionaries.
std::optional<std::vector<Value::Dictionary>> errorRecords(const Value& value) {
    // All or nothing: one element that is no dictionary makes the whole entry unreadable, so a
    // later whole write keeps it instead of saving a shortened list. An array of a dictionary and
    // a string gives nullopt, while an empty array gives an empty vector and counts as readable.
    const auto* array = value.arrayValue();
    if (!array) return std::nullopt;
    std::vector<Value::Dictionary> records;
    records.reserve(array->size());
    for (const auto& element : *array) {
        const auto* record = element.dictionaryValue();
        if (!record) return std::nullopt;
        records.push_back(*record);
    }
    return records;
}

// The error as the mobile-device layer's error: a reply's error as it came,
// anything else by its domain, code and description.
WexIMD::IMDError platformError(const std::exception& error) {
    // Tested first because a reply's error already holds its own domain, code and info, which a
    // rebuild from the snapshot below would reduce to a description and a reason.
    if (const auto* client = dynamic_cast<const IMDClientError*>(&error)) return client->imdError();
    const auto snapshot = WexFoundation::CodableError::from(error);
    Value::Dictionary userInfo{{"NSLocalizedDescription", Value(snapshot.errorDescription())}};
    // The reason is set only when there is one, so a record without the key means that none was
    // given.
    if (snapshot.failureReason()) userInfo.set(WexIMD::kIMDFailureReasonKey, Value(*snapshot.failureReason()));
    return WexIMD::IMDError(snapshot.domain(), snapshot.code(), std::move(userInfo));
}

// The stored entries that do not read as a value of the property, then
// `entries`: a whole write that keeps what it cannot read.
template <class Entries, class Readable, class ToValue>
Value::Dictionary keepingUnreadable(const Value::Dictionary& stored, const Entries& entries, Readable readable,
                                    ToValue toValue) {
    Value::Dictionary result;
    // Readable entries are dropped here, so one that is missing from `entries` is deleted. With A
    // a date and B a string stored, writing only C as a date leaves B and C.
    for (const auto& entry : stored) {
        if (!readable(entry.value)) result.set(entry.key, entry.value);
    }
    // Runs after the unreadable entries are copied, so a new value wins when both have the same
    // UDID.
    for (const auto& [udid, value] : entries) result.set(udid, toValue(value));
    return result;
}

// The process's keychain, chosen on first use rather than when the state is
// made, so that making a state touches no keychain.
class DefaultStoreOnFirstUse final : public platform::keychain::Store {
public:
    std::optional<platform::keychain::Bytes> read(const platform::keychain::ItemQuery& query) override {
        return store().read(query);
    }
    void update(const platform::keychain::ItemQuery& query, const platform::keychain::Bytes& secret) override {
        store().update(query, secret);
    }
    void add(const platform::keychain::ItemQuery& item, const platform::keychain::Bytes& secret) override {
        store().add(item, secret);
    }
    void replace(const platform::keychain::ItemQuery& item, const platform::keychain::Bytes& secret) override {
        store().replace(item, secret);
    }
    bool remove(const platform::keychain::ItemQuery& query) override { return store().remove(query); }
    void removeAll() override { store().removeAll(); }
    std::string kind() const override { return platform::keychain::defaultStore()->kind(); }

private:
    // Nothing is cached: each operation asks for the default store again, and constructing the
    // wrapper asks for nothing.
    static platform::keychain::Store& store() { return *platform::keychain::defaultStore(); }
};

// A null store becomes the deferred wrapper, so the keychain items get a usable store either way.
std::shared_ptr<platform::keychain::Store> storeOrDefault(std::shared_ptr<platform::keychain::Store> store) {
    return store ? std::move(store) : std::make_shared<DefaultStoreOnFirstUse>();
}

// A duplicate has no case of its own in KeychainError. It arrives as unhandledError, so the status
// must be compared as well; persistCurrentKey relies on this to tell a lost race from a real
// failure.
bool isDuplicateItem(const KeychainError& error) {
    return error.errorCase() == KeychainError::Case::unhandledError && error.status() == KeychainError::keychainStatus(platform::keychain::KeychainError::Code::duplicateItem);
}

} // namespace

// The lambdas hold no state and act on the item they are handed, so the item's own store decides
// which keychain is touched.
KeychainAccess KeychainAccess::system() {
    return {[](const Item& item) { return item.readData(); },
            [](const Item& item, const Data& data) { item.addData(data); },
            [](const Item& item) { item.deleteItem(); }};
}

// The error's code is the enum's numeric value, 0 for the wrong length and 1 for the missing key,
// so reordering the cases changes the codes. The text has two branches; a further case would need
// its own.
MobileDevicesControllerState::EncryptionKeyError::EncryptionKeyError(Case errorCase)
    : WexBase::DomainError("WexIMDClient.MobileDevicesControllerState.EncryptionKeyError", static_cast<int>(errorCase),
                           errorCase == Case::invalidKeyLength ? "The encryption key has the wrong length."
                                                               : "The encryption key is missing but blueprints exist."),
      case_(errorCase) {}

// Members are initialised in the order the class declares them, and groupIdentifier_ comes before
// the keychain items. They must read the member, since the parameter has been moved from by then.
// Both items get the same store when the options name one.
MobileDevicesControllerState::MobileDevicesControllerState(platform::defaults::Defaults& defaults,
                                                           std::string groupIdentifier, KeychainAccess keychain,
                                                           Options options)
    : logger_(mobileDeviceLog().prefixed("MobileDevicesControllerState")),
      defaults_(defaults),
      groupIdentifier_(std::move(groupIdentifier)),
      encryptionKeychainItem_(keychainService(), kCurrentAccount, groupIdentifier_, storeOrDefault(options.keychainStore)),
      legacyEncryptionKeychainItem_(keychainService(), kLegacyAccount, std::nullopt, storeOrDefault(options.keychainStore)),
      keychain_(std::move(keychain)) {}

// Empty options leave the store null, which sends both items to the process's keychain.
MobileDevicesControllerState::MobileDevicesControllerState(platform::defaults::Defaults& defaults,
                                                           std::string groupIdentifier, KeychainAccess keychain)
    : MobileDevicesControllerState(defaults, std::move(groupIdentifier), std::move(keychain), Options{}) {}

MobileDevicesControllerState::~MobileDevicesControllerState() = default;

// MARK: - Stored values

std::optional<Value> MobileDevicesControllerState::stored(const char* name) const { return defaults_.value(storedKeyName(name)); }

// The value is a local copy, so its dictionary can be moved out. An absent value and one of
// another kind both give an empty dictionary; a caller that must tell them apart has to use
// stored().
Value::Dictionary MobileDevicesControllerState::storedDictionary(const char* name) const {
    auto value = stored(name);
    auto* dictionary = value ? value->dictionaryValue() : nullptr;
    return dictionary ? std::move(*dictionary) : Value::Dictionary{};
}

// Runs `change` on a copy of the stored dictionary inside the suite's read-modify-write, then
// hands the result back to be stored.
void MobileDevicesControllerState::modifyDictionary(const char* name,
                                                    const std::function<void(Value::Dictionary&)>& change) {
    const std::string storedKey = storedKeyName(name);
    // A value of another kind would be lost by the write: keep one copy.
    if (const auto current = defaults_.value(storedKey); current && !current->dictionaryValue()) {
        logger_.errorLog(fmt::format("Stored {} is not a dictionary; keeping a copy under {}.unreadable", name, name));
        // Adding only when absent keeps the first copy: a second value of another kind does not
        // overwrite it.
        defaults_.addValueIfAbsent(*current, storedKey + ".unreadable");
    }
    // The value is taken afresh from the callback's argument, not from the check above, so changes
    // made by other writers in between are kept. `change` sees an empty dictionary when nothing
    // usable is stored.
    defaults_.modifyValue(storedKey, [&](const std::optional<Value>& current) -> std::optional<Value> {
        const auto* dictionary = current ? current->dictionaryValue() : nullptr;
        Value::Dictionary result = dictionary ? *dictionary : Value::Dictionary{};
        change(result);
        return Value(std::move(result));
    });
}

// An absent or mistyped date reads as the distant past, so by date arithmetic a refresh that was
// never recorded looks long overdue and callers need no separate case for it.
Date MobileDevicesControllerState::lastFullRefreshDate() const {
    const auto value = stored(kLastFullRefreshDate);
    const auto date = value ? value->dateValue() : std::nullopt;
    return date.value_or(kDistantPast);
}

void MobileDevicesControllerState::setLastFullRefreshDate(Date date) {
    defaults_.setValue(Value(date), storedKeyName(kLastFullRefreshDate));
}

// A UDID whose value is no date is left out, so a missing UDID can mean either no refresh or an
// unreadable entry.
std::map<std::string, Date> MobileDevicesControllerState::lastBatteryRefreshDateByUDID() const {
    std::map<std::string, Date> dates;
    for (const auto& entry : storedDictionary(kLastBatteryRefreshDateByUDID)) {
        if (const auto date = entry.value.dateValue()) dates.emplace(entry.key, *date);
    }
    return dates;
}

// Devices missing from `dates` lose their stored date. Use registerSuccessfulBatteryRefresh to
// change one device and leave the others alone.
void MobileDevicesControllerState::setLastBatteryRefreshDateByUDID(const std::map<std::string, Date>& dates) {
    modifyDictionary(kLastBatteryRefreshDateByUDID, [&](Value::Dictionary& stored) {
        stored = keepingUnreadable(
            stored, dates, [](const Value& value) { return value.dateValue().has_value(); },
            [](const Date& date) { return Value(date); });
    });
}

void MobileDevicesControllerState::registerSuccessfulBatteryRefresh(const std::string& udid) {
    registerSuccessfulBatteryRefresh(udid, Date::now());
}

// Sets one UDID inside the locked change, so dates recorded for other devices at the same time
// survive. The last call wins, even when its time is earlier than the stored one.
void MobileDevicesControllerState::registerSuccessfulBatteryRefresh(const std::string& udid, Date at) {
    modifyDictionary(kLastBatteryRefreshDateByUDID, [&](Value::Dictionary& stored) { stored.set(udid, Value(at)); });
}

std::map<std::string, std::vector<MobileDevicesControllerState::ErrorRecord>>
MobileDevicesControllerState::errorHistoryByUDID() const {
    std::map<std::string, std::vector<ErrorRecord>> history;
    for (const auto& entry : storedDictionary(kErrorHistoryByUDID)) {
        if (auto records = errorRecords(entry.value)) history.emplace(entry.key, std::move(*records));
    }
    return history;
}

namespace {
// Shared by the setter and the XML export, so both give the records the same array form and order.
Value errorRecordArray(const std::vector<Value::Dictionary>& records) {
    Value::Array array;
    array.reserve(records.size());
    for (const auto& record : records) array.emplace_back(record);
    return Value(std::move(array));
}
} // namespace

void MobileDevicesControllerState::setErrorHistoryByUDID(
    const std::map<std::string, std::vector<ErrorRecord>>& history) {
    // Readability is judged by the same errorRecords test that the reader uses. The two must
    // agree, or a write could delete entries that the reader never showed to the caller.
    modifyDictionary(kErrorHistoryByUDID, [&](Value::Dictionary& stored) {
        stored = keepingUnreadable(
            stored, history, [](const Value& value) { return errorRecords(value).has_value(); },
            [](const std::vector<ErrorRecord>& records) { return errorRecordArray(records); });
    });
}

void MobileDevicesControllerState::recordError(const std::exception& error, const std::string& udid) {
    // Built before the locked change, so that step only has to append a finished value.
    const Value record(WexIMD::IMDCreateErrorResponseDictionary(platformError(error)));
    modifyDictionary(kErrorHistoryByUDID, [&](Value::Dictionary& stored) {
        const Value* current = stored.find(udid);
        // An entry of another kind for this device cannot take the record; it is replaced.
        Value::Array records = current && current->arrayValue() ? *current->arrayValue() : Value::Array{};
        // Records run from oldest to newest, so dropping the front one drops the oldest. With 16
        // stored, the append makes 17 and the first is erased, leaving 16.
        records.push_back(record);
        if (records.size() > kMaximumErrorRecords) records.erase(records.begin());
        stored.set(udid, Value(std::move(records)));
    });
}

std::map<std::string, Data> MobileDevicesControllerState::encodedErrorHistoryByUDID() const {
    std::map<std::string, Data> encoded;
    for (const auto& [udid, records] : errorHistoryByUDID()) {
        // The try sits inside the loop so that one device's encoding failure costs only that
        // device's entry; the others are still returned.
        try {
            encoded.emplace(udid, WexBase::ValuePropertyList::write(errorRecordArray(records), WexBase::PropertyListFormat::xml));
        } catch (const std::exception& error) {
            logger_.errorLog(fmt::format("Error encoding error history for {}: {}", shortMobileDeviceUDID(udid),
                                         logDescription(error)));
        }
    }
    return encoded;
}

// Returns the sealed bytes as they are stored. No key is needed, so this works even when the
// keychain cannot be read.
std::map<std::string, Data> MobileDevicesControllerState::encryptedBlueprintDataByUDID() const {
    std::map<std::string, Data> blueprints;
    for (const auto& entry : storedDictionary(kEncryptedBlueprintDataByUDID)) {
        if (const auto* data = entry.value.dataValue()) blueprints.emplace(entry.key, *data);
    }
    return blueprints;
}

// Stores the bytes as given without trying to open them. They must already be sealed with the
// current key, since blueprints() skips whatever does not open.
void MobileDevicesControllerState::setEncryptedBlueprintDataByUDID(const std::map<std::string, Data>& blueprints) {
    modifyDictionary(kEncryptedBlueprintDataByUDID, [&](Value::Dictionary& stored) {
        stored = keepingUnreadable(
            stored, blueprints, [](const Value& value) { return value.dataValue() != nullptr; },
            [](const Data& data) { return Value(data); });
    });
}

// MARK: - Blueprints

void MobileDevicesControllerState::storeBlueprint(const MobileDevice& device) {
    // Returns before the key is asked for, so a device that is not stored never causes a key to be
    // created.
    if (device.connectionType == MobileDevice::ConnectionType::bluetoothLE && !device.bluetoothPeripheralIdentifier) {
        return;
    }
    Data sealed;
    // Everything that can fail before the write happens here, and the suite is touched only after
    // sealing succeeds. A failure therefore leaves the device's earlier blueprint in place.
    try {
        const SymmetricKey key = encryptionKey();
        const Data encoded = WexFoundation::Coding::toPropertyList(device, WexBase::PropertyListFormat::binary);
        // The combined form joins nonce, ciphertext and tag, so one value is all that opening
        // needs besides the key. An encoding of 100 bytes becomes 12 + 100 + 16 = 128 bytes.
        sealed = ChaChaPoly::seal(encoded, key).combined();
    } catch (const std::exception& error) {
        logger_.errorLog(
            fmt::format("Error registering blueprint for {}: {}", shortMobileDeviceUDID(device.id), logDescription(error)));
        return;
    }
    // A device has one blueprint, stored under its id; storing it again replaces the previous one.
    modifyDictionary(kEncryptedBlueprintDataByUDID,
                     [&](Value::Dictionary& stored) { stored.set(device.id, Value(std::move(sealed))); });
}

// Turns each failure, be it a value that is no data, a seal that does not match the key or a
// property list that does not decode, into a warning and nullopt. The stored entry is not changed,
// and blueprints() can go on to the next device.
std::optional<MobileDevice> MobileDevicesControllerState::open(const std::string& udid, const Value& value,
                                                               const SymmetricKey& key) const {
    try {
        const auto* data = value.dataValue();
        if (!data) throw WexBase::Error("The stored blueprint is not data.");
        const Data encoded = ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(*data), key);
        return WexFoundation::Coding::fromPropertyList<MobileDevice>(encoded);
    } catch (const std::exception& error) {
        logger_.warningLog(
            fmt::format("Error processing blueprint for {}: {}", shortMobileDeviceUDID(udid), logDescription(error)));
        return std::nullopt;
    }
}

std::vector<MobileDevice> MobileDevicesControllerState::blueprints() const {
    const auto stored = storedDictionary(kEncryptedBlueprintDataByUDID);
    // Must come before encryptionKey(), which would otherwise create a key just because someone
    // asked for an empty list.
    if (stored.empty()) return {};
    std::optional<SymmetricKey> key;
    try {
        // Acquired once for the whole list, so the lock and the keychain are not used again for
        // each device. Without a key nothing can open, so the result is empty while the suite
        // stays as it was.
        key.emplace(encryptionKey());
    } catch (const std::exception& error) {
        logger_.errorLog("Cannot load device blueprints because encryption key acquisition failed; stored blueprints "
                         "preserved: " +
                         logDescription(error));
        return {};
    }
    std::vector<MobileDevice> devices;
    devices.reserve(stored.size());
    for (const auto& entry : stored) {
        if (auto device = open(entry.key, entry.value, *key)) devices.push_back(std::move(*device));
    }
    return devices;
}

std::optional<MobileDevice> MobileDevicesControllerState::storedBlueprint(const std::string& udid) const {
    const auto stored = this->stored(kEncryptedBlueprintDataByUDID);
    // Both pointers look into the local `stored`, which has to live until open() returns.
    const auto* dictionary = stored ? stored->dictionaryValue() : nullptr;
    const Value* value = dictionary ? dictionary->find(udid) : nullptr;
    // As in blueprints(), an absent entry returns before the key is touched, so a lookup never
    // creates one.
    if (!value) return std::nullopt;
    try {
        return open(udid, *value, encryptionKey());
    } catch (const std::exception& error) {
        logger_.errorLog("Cannot load device blueprints because encryption key acquisition failed; stored blueprints "
                         "preserved: " +
                         logDescription(error));
        return std::nullopt;
    }
}

// MARK: - The key

SymmetricKey MobileDevicesControllerState::encryptionKey() const {
    // Held for the whole acquisition, so two threads cannot both find no key and each set about
    // creating one. acquireKeyLocked and its helpers count on the lock being held and do not take
    // it again.
    WexBase::UnfairLockGuard guard(encryptionKeyLock_);
    return acquireKeyLocked();
}

// Only noPassword counts as an absent key. Other failures are rethrown, because treating an
// unreadable key as missing could lead acquireKeyLocked to pass over a key that does exist.
std::optional<Data> MobileDevicesControllerState::readKey(const KeychainPasswordItem& item) const {
    try {
        return keychain_.read(item);
    } catch (const std::exception& error) {
        const auto* keychainError = dynamic_cast<const KeychainError*>(&error);
        if (keychainError && keychainError->errorCase() == KeychainError::Case::noPassword) return std::nullopt;
        const char* which = item.account() == encryptionKeychainItem_.account() ? "current" : "legacy";
        logger_.errorLog(
            fmt::format("Reading encryption key {} (SecItemCopyMatching) failed: {}", which, logDescription(error)));
        throw;
    }
}

// Checks keys that were read as well as keys just made, and throws before a SymmetricKey of
// another length can exist. The log gives the length only, and its text spells out 32, so it has
// to follow kKeyLength.
SymmetricKey MobileDevicesControllerState::validated(const Data& bytes) const {
    if (bytes.size() != kKeyLength) {
        logger_.errorLog(fmt::format(
            "Encryption key validation failed: expected 32 bytes, found {}; refusing to replace key", bytes.size()));
        throw EncryptionKeyError(EncryptionKeyError::Case::invalidKeyLength);
    }
    return SymmetricKey(bytes);
}

// Returns the bytes the keychain holds, which need not be the bytes passed in: when another
// process adds its key first, the result is that process's key. Callers must go on with the
// result, or they would seal blueprints with a key that was never saved.
Data MobileDevicesControllerState::persistCurrentKey(const Data& bytes) const {
    try {
        keychain_.add(encryptionKeychainItem_, bytes);
        return bytes;
    } catch (const std::exception& error) {
        const auto* keychainError = dynamic_cast<const KeychainError*>(&error);
        if (!keychainError || !isDuplicateItem(*keychainError)) {
            logger_.errorLog("Adding current encryption key (SecItemAdd) failed: " + logDescription(error));
            throw;
        }
    }
    logger_.log("Encryption key was created concurrently; reading the persisted key");
    // Reached only after a duplicate. A failure here is thrown on, even noPassword, since falling
    // back to the unsaved bytes would give this process a key that no other has.
    try {
        return keychain_.read(encryptionKeychainItem_);
    } catch (const std::exception& error) {
        logger_.errorLog("Reading encryption key after duplicate insertion (SecItemCopyMatching) failed: " +
                         logDescription(error));
        throw;
    }
}

SymmetricKey MobileDevicesControllerState::acquireKeyLocked() const {
    // A current key ends the search. If its length does not fit, validated() throws, so neither
    // the legacy key nor a new one takes its place.
    if (const auto current = readKey(encryptionKeychainItem_)) return validated(*current);

    if (const auto legacy = readKey(legacyEncryptionKeychainItem_)) {
        // Called for its throw alone: a legacy key of another length must not be copied into the
        // current item.
        validated(*legacy);
        const Data stored = persistCurrentKey(*legacy);
        // The legacy item is deleted only when the current item holds the same bytes. If another
        // process stored a different key first, the legacy key remains, as it may be the only
        // copy.
        if (stored == *legacy) {
            try {
                keychain_.deleteItem(legacyEncryptionKeychainItem_);
            } catch (const std::exception& error) {
                // Not fatal, since the current item now has the key and the next call finds it
                // there before looking at the legacy one.
                logger_.warningLog("Deleting legacy encryption key (SecItemDelete) failed after migration: " +
                                   logDescription(error));
            }
        }
        return validated(stored);
    }

    // A new key could not open blueprints sealed with a lost one, so creation stops here. Entries
    // count whatever their kind, and emptying the stored dictionary is what lets a new key be
    // made.
    if (!storedDictionary(kEncryptedBlueprintDataByUDID).empty()) {
        logger_.errorLog("Encryption keys are missing but stored blueprints exist; refusing to create a replacement key");
        throw EncryptionKeyError(EncryptionKeyError::Case::missingKeyForExistingBlueprints);
    }
    const Data created = platform::crypto::randomBytes(kKeyLength);
    // Validates what was persisted rather than `created`, because after a lost race the two
    // differ.
    return validated(persistCurrentKey(created));
}

} // namespace WexIMDClient
