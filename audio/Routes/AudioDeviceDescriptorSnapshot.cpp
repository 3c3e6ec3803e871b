/*
 * Converts audio routes to registry descriptors, singly or as a list. The list constructor runs
 * the single conversion for each route with a UID and inspects the result to decide whether the
 * list is complete. The conversion mixes fields stored in the route with the model UID and
 * transport read from the device at that moment.
 */
#include "audio/Routes/AudioDeviceDescriptorSnapshot.hpp"

#include "audio/AudioDevice.hpp"
#include "audio/TransportType.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace WexAudio {

using Descriptor = WexFoundation::AudioDeviceDescriptor;

Descriptor::Scope descriptorScope(AudioRoute::Scope scope) {
    return scope == AudioRoute::Scope::input ? Descriptor::Scope::input : Descriptor::Scope::output;
}

// Casts by position, so a case added or moved in one enumeration needs the same change in the
// other. The assertions compare two cases only.
Descriptor::Transport descriptorTransport(TransportType type) {
    // Both enumerations list the same seventeen cases in the same order.
    static_assert(static_cast<int>(TransportType::continuityCaptureWireless) ==
                  static_cast<int>(Descriptor::Transport::continuityCaptureWireless));
    static_assert(static_cast<int>(TransportType::bluetooth) == static_cast<int>(Descriptor::Transport::bluetooth));
    return static_cast<Descriptor::Transport>(static_cast<int>(type));
}

Descriptor makeAudioDeviceDescriptor(const AudioRoute& route) {
    if (!route.uid) throw LodoFoundation::TextError("AudioRoute device has no UID.");
    const auto transport = route.underlyingDevice->transportType();
    // A missing model UID becomes an empty string, which the snapshot constructor tests for on USB
    // devices.
    return Descriptor(*route.uid, route.underlyingDevice->modelUID().value_or(""), route.bluetoothAddress(),
                      descriptorScope(route.scope),
                      transport ? descriptorTransport(*transport) : Descriptor::Transport::unknown, route.name,
                      WexBase::Date::now(), WexBase::Date::now());
}

bool update(Descriptor& descriptor, const AudioRoute& route) {
    return descriptor.update(makeAudioDeviceDescriptor(route));
}

AudioDeviceDescriptorSnapshot::AudioDeviceDescriptorSnapshot(const std::vector<AudioRoute>& routes) {
    for (const auto& route : routes) {
        // Checked first because makeAudioDeviceDescriptor throws without a UID. Of three routes
        // with one lacking a UID, two descriptors remain and the flag is false.
        if (!route.uid) {
            isCompleteForIdentityReconciliation = false;
            continue;
        }
        descriptors.push_back(makeAudioDeviceDescriptor(route));
        const auto& added = descriptors.back();
        if (added.transport() == Descriptor::Transport::unknown ||
            (added.transport() == Descriptor::Transport::USB && added.modelUID().empty())) {
            isCompleteForIdentityReconciliation = false;
        }
    }
}

} // namespace WexAudio
