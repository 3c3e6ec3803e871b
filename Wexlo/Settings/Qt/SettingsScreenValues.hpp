#pragma once
// Where the settings screens read and write their Boolean preferences, by
// SettingsKey. The application's is over the preference writer: a write
// returns at once and is stored on the writer's queue, reads never wait for
// the store, and each value the store accepted is delivered to the key's
// observers (on the writer's queue), so a switch shows what is stored. Tests
// use InMemorySettingsScreenValues, which accepts every write at once.
//
//   auto values = WexUI::makeSettingsScreenValues(writer);
//   auto token = values->observeBool(SettingsKey::isMiniPlatterEnabled, [](bool on) { post(show, on); });
//   values->setBoolValue(SettingsKey::isMiniPlatterEnabled, true);

#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>

namespace WexCore {
class PreferenceWriter;
}

namespace WexUI {

class SettingsScreenValues {
public:
    virtual ~SettingsScreenValues() = default;
    // The value of a Boolean preference (the one last set, while it is being
    // stored); false for a key it does not know. Never blocks on the store.
    virtual bool boolValue(const WexFoundation::SettingsKey& key) const = 0;
    // Stores the value; returns at once.
    virtual void setBoolValue(const WexFoundation::SettingsKey& key, bool value) = 0;
    // Calls `accepted` with each value stored for key (its write's outcome,
    // or a change made elsewhere), on any thread, until the token ends.
    virtual WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) = 0;
    // Calls `failed` with why each write of key stored nothing (after
    // observeBool() has the stored value), on any thread, until the token ends.
    virtual WexBase::Cancellable observeWriteFailures(const WexFoundation::SettingsKey& key,
                                                      std::function<void(const std::string& why)> failed) = 0;

    // The action-HUD events switched off (disabledActionHUDTriggerEvents), as
    // boolValue() reads: the last set while it is being stored.
    virtual std::set<WexCore::ActionHUDTriggerEvent> disabledActionHUDEvents() const = 0;
    // Switches one event on or off in the stored list, a read-modify-write
    // under the store's lock that keeps what another process changed; returns at once.
    virtual void setActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, bool enabled) = 0;
    // Calls `accepted` with each stored list of switched-off events, as observeBool().
    virtual WexBase::Cancellable observeDisabledActionHUDEvents(
        std::function<void(const std::set<WexCore::ActionHUDTriggerEvent>&)> accepted) = 0;
};

// The screens' preferences over the preference writer (keys it does not handle read false and write nothing).
std::shared_ptr<SettingsScreenValues> makeSettingsScreenValues(std::shared_ptr<WexCore::PreferenceWriter> writer);

class InMemorySettingsScreenValues : public SettingsScreenValues {
public:
    bool boolValue(const WexFoundation::SettingsKey& key) const override {
        const auto found = values.find(key.rawValue);
        return found != values.end() && found->second;
    }
    void setBoolValue(const WexFoundation::SettingsKey& key, bool value) override {
        values[key.rawValue] = value;
        accepted_.send({key.rawValue, value});
    }
    WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) override {
        return accepted_.sink([name = key.rawValue, accepted = std::move(accepted)](const std::pair<std::string, bool>& change) {
            if (change.first == name) accepted(change.second);
        });
    }
    // Every write is accepted.
    WexBase::Cancellable observeWriteFailures(const WexFoundation::SettingsKey&,
                                              std::function<void(const std::string&)>) override {
        return {};
    }

    std::set<WexCore::ActionHUDTriggerEvent> disabledActionHUDEvents() const override { return disabledEvents; }
    void setActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, bool enabled) override {
        if (enabled) disabledEvents.erase(event);
        else disabledEvents.insert(event);
        acceptedEvents_.send(disabledEvents);
    }
    WexBase::Cancellable observeDisabledActionHUDEvents(
        std::function<void(const std::set<WexCore::ActionHUDTriggerEvent>&)> accepted) override {
        return acceptedEvents_.sink(std::move(accepted));
    }

    // The values by the keys' raw names.
    std::map<std::string, bool> values;
    std::set<WexCore::ActionHUDTriggerEvent> disabledEvents;

private:
    WexFoundation::Subject<std::pair<std::string, bool>> accepted_;
    WexFoundation::Subject<std::set<WexCore::ActionHUDTriggerEvent>> acceptedEvents_;
};

} // namespace WexUI
