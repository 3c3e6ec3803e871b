/*
 * Turns the list of battery-alert configurations into one stored settings value and back, and
 * reads, edits and watches that value in the settings store. Reads decode the property-list data
 * element by element, setting aside those that fail; edits go through the store's
 * read-modify-write and see only the readable part, so the set-aside elements travel along
 * untouched. Plain reads ask the store directly, while change notices come from the key-backed
 * property built on the same store and key.
 */
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include "WexBase/ValuePropertyList.hpp"

namespace WexCore {

using WexFoundation::ModernBatteryAlertConfiguration;
using WexFoundation::Value;

Value StoredBatteryAlertConfigurations::elements() const {
    Value::Array elements;
    elements.reserve(configurations.size() + unreadable.size());
    for (const auto& configuration : configurations) elements.push_back(WexFoundation::Coding::toValue(configuration));
    for (const auto& element : unreadable) elements.push_back(element);
    return Value(std::move(elements));
}

StoredBatteryAlertConfigurations StoredBatteryAlertConfigurations::fromElements(const Value& elements) {
    StoredBatteryAlertConfigurations stored;
    // The decoder serves only as a check: unkeyed() must throw for anything but an array before
    // the loop below dereferences arrayValue().
    WexFoundation::Coding::Decoder decoder(elements, nullptr);
    (void)decoder.unkeyed(); // an error for anything but an array
    for (const auto& element : *elements.arrayValue()) {
        // The try sits inside the loop so that a bad element costs only itself. With three
        // elements of which the second fails, configurations holds the first and third, unreadable
        // holds the second, and elements() later gives first, third, second.
        try {
            stored.configurations.push_back(WexFoundation::Coding::fromValue<ModernBatteryAlertConfiguration>(element));
        } catch (const WexFoundation::Error& error) {
            CoreDiskLog::batteryAlertsWexCore().errorLog(
                "Keeping a stored battery alert configuration that cannot be read: " + error.errorDescription());
            stored.unreadable.push_back(element);
        }
    }
    return stored;
}

void StoredBatteryAlertConfigurations::encode(WexFoundation::Coding::Encoder& encoder) const {
    encoder.encodeValue(elements());
}

StoredBatteryAlertConfigurations StoredBatteryAlertConfigurations::decode(WexFoundation::Coding::Decoder& decoder) {
    return fromElements(decoder.value());
}

} // namespace WexCore

std::optional<WexFoundation::Value> WexFoundation::SettingsKeyValue<WexCore::StoredBatteryAlertConfigurations>::representation(
    const WexCore::StoredBatteryAlertConfigurations& stored) {
    try {
        // A failed encoding yields no value rather than partial data, and the exception does not
        // reach the caller.
        return Value(WexBase::ValuePropertyList::write(stored.elements(), WexBase::PropertyListFormat::binary));
    } catch (const Error& error) {
        WexCore::CoreDiskLog::batteryAlertsWexCore().errorLog(
            "Failed to encode the battery alert configurations: " + error.errorDescription());
        return std::nullopt;
    }
}

std::optional<WexCore::StoredBatteryAlertConfigurations>
WexFoundation::SettingsKeyValue<WexCore::StoredBatteryAlertConfigurations>::read(const Value& object) {
    const auto* data = object.dataValue();
    // An object of another kind gives nothing without a log line; data that fails to parse, or
    // parses to something other than an array, throws below and is logged.
    if (!data) return std::nullopt;
    try {
        return WexCore::StoredBatteryAlertConfigurations::fromElements(WexBase::ValuePropertyList::read(*data));
    } catch (const Error& error) {
        WexCore::CoreDiskLog::batteryAlertsWexCore().errorLog(
            "The stored battery alert configurations cannot be read: " + error.errorDescription());
        return std::nullopt;
    }
}

namespace WexCore {

const WexFoundation::SettingsKey& BatteryAlertConfigurationsPreference::key() {
    return WexFoundation::SettingsKey::batteryAlertConfigurations;
}

std::vector<WexFoundation::SettingsScope> BatteryAlertConfigurationsPreference::scopes() {
    return {WexFoundation::SettingsScope::cloud(), WexFoundation::SettingsScope::appGroup()};
}

std::shared_ptr<BatteryAlertConfigurationsPreference> BatteryAlertConfigurationsPreference::make(
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store, std::vector<WexFoundation::SettingsScope> keyScopes) {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<BatteryAlertConfigurationsPreference>(
        new BatteryAlertConfigurationsPreference(std::move(store), std::move(keyScopes)));
}

// Members are initialised in declaration order, so store_ and keyScopes_ must stay declared before
// property_, which is built from them once the parameters have been moved from.
BatteryAlertConfigurationsPreference::BatteryAlertConfigurationsPreference(
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store, std::vector<WexFoundation::SettingsScope> keyScopes)
    : store_(std::move(store)), keyScopes_(std::move(keyScopes)),
      property_(WexFoundation::SettingsKeyBacked<StoredBatteryAlertConfigurations>::make({}, key(), keyScopes_, store_)) {}

std::optional<StoredBatteryAlertConfigurations> BatteryAlertConfigurationsPreference::readStored() const {
    try {
        // An absent key becomes an empty list, while a ValueError becomes no list at all; the two
        // results must stay distinct here.
        return store_->readValue<StoredBatteryAlertConfigurations>(key()).value_or(StoredBatteryAlertConfigurations{});
    } catch (const WexFoundation::CompositeKeyValueStore::ValueError& error) {
        CoreDiskLog::batteryAlertsWexCore().errorLog(error.errorDescription());
        return std::nullopt;
    }
}

// The caller gets an empty list both when nothing is stored and when the stored value is no list;
// only the log tells them apart.
ModernBatteryAlertsStorageDataSource::Configurations BatteryAlertConfigurationsPreference::batteryAlertConfigurations() const {
    auto stored = readStored();
    return stored ? std::move(stored->configurations) : Configurations{};
}

std::optional<WexFoundation::Value> BatteryAlertConfigurationsPreference::storedForm() const {
    // The second member is left empty on purpose: elements that could not be read do not appear in
    // this form.
    return WexFoundation::SettingsKeyValue<StoredBatteryAlertConfigurations>::representation(
        StoredBatteryAlertConfigurations{batteryAlertConfigurations(), {}});
}

void BatteryAlertConfigurationsPreference::setBatteryAlertConfigurations(const Configurations& configurations) {
    // Replacing the list is just another edit, so it keeps the unreadable elements and is refused
    // in the same cases as modifyBatteryAlertConfigurations().
    modifyBatteryAlertConfigurations([&](Configurations& stored) {
        stored = configurations;
        return true;
    });
}

void BatteryAlertConfigurationsPreference::modifyBatteryAlertConfigurations(const Edit& edit) {
    // Without effective scopes the call ends here: the edit is never run and nothing is logged.
    const auto scopes = store_->effectiveScopes(key());
    if (!scopes) return;
    try {
        (void)store_->modifyValue<StoredBatteryAlertConfigurations>(
            key(), *scopes, [&](std::optional<StoredBatteryAlertConfigurations>& stored) {
                // A key with nothing stored starts from an empty list, so the edit has something
                // to change.
                if (!stored) stored.emplace();
                // The edit receives the readable vector alone and cannot drop an unreadable
                // element; its result is handed on to the store.
                return edit(stored->configurations);
            });
    } catch (const WexFoundation::CompositeKeyValueStore::ValueError& error) {
        CoreDiskLog::batteryAlertsWexCore().errorLog(
            error.errorDescription() +
            "; the stored battery alert configurations are left as they are and nothing is written");
    } catch (const WexFoundation::Error& error) {
        CoreDiskLog::batteryAlertsWexCore().errorLog("Could not store the battery alert configurations: " +
                                                                   error.errorDescription());
    }
}

WexBase::Cancellable BatteryAlertConfigurationsPreference::observeBatteryAlertConfigurations(std::function<void()> handler) {
    // The handler is told that something changed but not what; it has to call
    // batteryAlertConfigurations() for the current list.
    return property_->observeChanges(
        [handler = std::move(handler)](const WexFoundation::PreferenceChange<StoredBatteryAlertConfigurations>&) { handler(); });
}

} // namespace WexCore
