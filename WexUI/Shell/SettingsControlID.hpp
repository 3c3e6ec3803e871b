#pragma once

// Names of settings controls that other parts of the settings application
// bring into view, and the in-process subject they are sent on: a pane that
// holds the control scrolls to it when it hears its name.
//
// GUARANTEES
// - subject() is one subject for the whole process; receivers present when
//   an identifier is sent hear it on the sender's thread (no replay).
//
//   auto token = SettingsControlID::subject().sink([](const SettingsControlID& id) { reveal(id); });
//   SettingsControlID::subject().send(SettingsControlID::hostSwapTransportToggle());

#include "WexFoundation/Concurrency/Subject.hpp"

#include <string>

namespace WexUI {

struct SettingsControlID {
    std::string rawValue;

    // The Host Swap transport switch of the devices pane.
    static const SettingsControlID& hostSwapTransportToggle();
    static const WexFoundation::Subject<SettingsControlID>& subject();

    friend bool operator==(const SettingsControlID&, const SettingsControlID&) = default;
};

} // namespace WexUI
