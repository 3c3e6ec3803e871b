#pragma once

// The headset the headset widget shows while the helper has none to give
// and no headset was ever shown: the favourite headset's stored record,
// else the most recently added headset record, else the sample ZorPods Pro.
// Stored records become devices without live state (deviceFromDescription).
//
// redactedStateDevice() clears what a placeholder must not claim: the
// batteries, the connection, the in-ear state and the audio state (and
// whether the headset is the input route). Identity, model, colour and
// listening mode stay, so the placeholder looks like the headset.

#include "WexFoundation/Device/Device.hpp"

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
} // namespace WexFoundation

namespace WexUI {

struct ZorPodsWidgetFallbackDeviceResolver {
    // The registry is the preferences' (SyncedPreferences::deviceDescriptions()).
    static WexFoundation::Device device(const WexFoundation::DeviceDescriptionsStorageManager& registry,
                                        WexFoundation::DeviceKnowledgeManager& knowledge);
    static WexFoundation::Device redactedStateDevice(WexFoundation::Device device);
};

} // namespace WexUI
