#pragma once
// Where the settings screens read and write their Boolean preferences, by
// the preference's name ("isHelperAppEnabled", "isMiniPlatterEnabled" ...).
// The process's instance is over the synced preferences; tests install one
// of their own (InMemorySettingsScreenValues).
#include "WexBase/SharedInstance.hpp"

#include <map>
#include <memory>
#include <string>

namespace WexUI {

class SettingsScreenValues {
public:
    virtual ~SettingsScreenValues() = default;
    // The value of a Boolean preference; false for a name it does not know.
    virtual bool boolValue(const std::string& name) const = 0;
    virtual void setBoolValue(const std::string& name, bool value) = 0;

    // Default: over WexCore::SyncedPreferences::shared(), read at each call.
    static std::shared_ptr<SettingsScreenValues> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<SettingsScreenValues>& sharedInstance();
};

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
