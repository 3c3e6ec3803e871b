#pragma once
// The model of a tab whose switches are Boolean preferences (the Audio and
// Now Playing tabs), without Qt: which preference each switch stands for and
// what flipping switches writes.
//
// GUARANTEES
// - switchesDidChange() writes each switch whose value changed, once, in the
//   switches' order, under its preference's key; an unchanged one writes
//   nothing. Switches beyond the keys are ignored.
// - Each call runs on the caller's thread; setValue decides where the value
//   is stored.
//
//   BooleanPaneModel model({.keys = {SettingsKey::audioDeviceInputLockEnabled}, .setValue = ...});
//   model.switchesDidChange({false}, {true});   // writes audioDeviceInputLockEnabled: true
#include "WexFoundation/Settings/SettingsKey.hpp"

#include <functional>
#include <vector>

namespace Wexlo {

class BooleanPaneModel {
public:
    struct Options {
        // The tab's preferences, in the order of its switches.
        std::vector<WexFoundation::SettingsKey> keys;
        std::function<void(const WexFoundation::SettingsKey& key, bool value)> setValue;
    };

    explicit BooleanPaneModel(Options options) : options_(std::move(options)) {}

    const std::vector<WexFoundation::SettingsKey>& keys() const { return options_.keys; }
    // `before` and `after`: the switches' values, in order.
    void switchesDidChange(const std::vector<bool>& before, const std::vector<bool>& after) const;

private:
    const Options options_;
};

} // namespace Wexlo
