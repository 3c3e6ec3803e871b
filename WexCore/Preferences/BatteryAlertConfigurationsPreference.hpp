#pragma once

// The synced preference "batteryAlertConfigurations": the list of every
// device's battery-alert configuration under the settings key "ba", written
// to the iCloud store (its stand-in here) and the app-group suite, default
// an empty list. It is the battery-alert storage's data source.
//
// STORED FORM: one data object holding a binary property list, an array of
// configurations in their keyed form. An element this version cannot read
// (a newer form, a number that is not finite) is logged, left out of the
// list and written back unchanged, after the readable ones, by every write.
// A STORED VALUE THAT IS NO LIST at all (another kind, data that is not a
// property-list array) reads as an empty list and is never overwritten: a
// write is refused with an error line, so a newer form is not destroyed.
// WRITES are the settings store's locked read-modify-write of the key
// (CompositeKeyValueStore::modifyValue): the edit sees the list as stored
// now, under the suites' and the iCloud store's locks, so two processes
// storing different devices keep both.
// CHANGES of any process reach the observers through the key-backed
// property's change tracker, on the thread that learns of them.

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorageDataSource.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <memory>
#include <vector>

namespace WexCore {

// The stored list: the readable configurations and the stored values of the
// elements that could not be read.
struct StoredBatteryAlertConfigurations {
    std::vector<WexFoundation::ModernBatteryAlertConfiguration> configurations;
    std::vector<WexFoundation::Value> unreadable;

    // The array of elements (readable ones first); decoding keeps what does
    // not read in unreadable. Throws DecodingError when it is no array.
    WexFoundation::Value elements() const;
    static StoredBatteryAlertConfigurations fromElements(const WexFoundation::Value& elements);
    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static StoredBatteryAlertConfigurations decode(WexFoundation::Coding::Decoder& decoder);

    friend bool operator==(const StoredBatteryAlertConfigurations&, const StoredBatteryAlertConfigurations&) = default;
};

} // namespace WexCore

template <>
struct WexFoundation::SettingsKeyValue<WexCore::StoredBatteryAlertConfigurations> {
    static std::optional<Value> representation(const WexCore::StoredBatteryAlertConfigurations& stored);
    // Nothing for an object that is not data holding a property-list array.
    static std::optional<WexCore::StoredBatteryAlertConfigurations> read(const Value& object);
};

namespace WexCore {

class BatteryAlertConfigurationsPreference : public ModernBatteryAlertsStorageDataSource {
public:
    static const WexFoundation::SettingsKey& key();
    static std::vector<WexFoundation::SettingsScope> scopes();

    // The preference on the store; scopes: the key's scopes (tests name
    // suites of their own).
    static std::shared_ptr<BatteryAlertConfigurationsPreference> make(
        std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
        std::vector<WexFoundation::SettingsScope> keyScopes = scopes());

    const std::vector<WexFoundation::SettingsScope>& keyScopes() const { return keyScopes_; }
    // The change tracker of the stored list.
    std::shared_ptr<WexFoundation::TracksChanges<StoredBatteryAlertConfigurations>> projectedValue() const {
        return property_->projectedValue();
    }

    Configurations batteryAlertConfigurations() const override;
    // The stored form of the readable list, for the preferences' rows.
    std::optional<WexFoundation::Value> storedForm() const;
    void setBatteryAlertConfigurations(const Configurations& configurations) override;
    void modifyBatteryAlertConfigurations(const Edit& edit) override;
    WexBase::Cancellable observeBatteryAlertConfigurations(std::function<void()> handler) override;

private:
    BatteryAlertConfigurationsPreference(std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
                                         std::vector<WexFoundation::SettingsScope> keyScopes);
    // The list as stored now (not the property's copy, which hears of other
    // processes' writes a moment later); nothing (logged) when the stored
    // value is not a list at all.
    std::optional<StoredBatteryAlertConfigurations> readStored() const;

    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store_;
    std::vector<WexFoundation::SettingsScope> keyScopes_;
    std::shared_ptr<WexFoundation::SettingsKeyBacked<StoredBatteryAlertConfigurations>> property_;
};

} // namespace WexCore
