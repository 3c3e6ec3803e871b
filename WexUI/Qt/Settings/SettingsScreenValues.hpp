#pragma once
// Where the settings screens read and write their Boolean preferences, by
// the preference's name ("isHelperAppEnabled", "isMiniPlatterEnabled" ...).
// The application's is over its synced preferences; tests use
// InMemorySettingsScreenValues.

#include <map>
#include <memory>
#include <string>

namespace WexCore {
class SyncedPreferences;
}

namespace WexUI {

class SettingsScreenValues {
public:
    virtual ~SettingsScreenValues() = default;
    // The value of a Boolean preference; false for a name it does not know.
    virtual bool boolValue(const std::string& name) const = 0;
    virtual void setBoolValue(const std::string& name, bool value) = 0;
};

// The screens' preferences over the synced preferences.
std::shared_ptr<SettingsScreenValues> makeSyncedSettingsScreenValues(std::shared_ptr<WexCore::SyncedPreferences> preferences);

class InMemorySettingsScreenValues : public SettingsScreenValues {
public:
    bool boolValue(const std::string& name) const override {
        const auto found = values.find(name);
        return found != values.end() && found->second;
    }
    void setBoolValue(const std::string& name, bool value) override { values[name] = value; }

    std::map<std::string, bool> values;
};

} // namespace WexUI
