#pragma once

// Routes as the registry's remembered audio devices: the conversions to
// AudioDeviceDescriptor, and the snapshot of a route list that the registry's
// addOrUpdateAudioDevices merges, with whether the list can be trusted to
// name every device.

#include "audio/Routes/AudioRoute.hpp"

#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"

#include <vector>

namespace WexAudio {

enum class TransportType;

// A descriptor of the route, stamped now. Throws LodoFoundation::TextError
// "AudioRoute device has no UID." when the route has no UID. The transport is
// read from the device now (unknown when unreadable).
WexFoundation::AudioDeviceDescriptor makeAudioDeviceDescriptor(const AudioRoute& route);
// Updates the descriptor from the route; true when anything changed.
// Throws as makeAudioDeviceDescriptor and as AudioDeviceDescriptor::update (another id).
bool update(WexFoundation::AudioDeviceDescriptor& descriptor, const AudioRoute& route);

WexFoundation::AudioDeviceDescriptor::Scope descriptorScope(AudioRoute::Scope scope);
WexFoundation::AudioDeviceDescriptor::Transport descriptorTransport(TransportType type);

struct AudioDeviceDescriptorSnapshot {
    // Descriptors in route order; routes without UID are left out. Complete
    // unless a route had no UID, a transport was unknown, or a USB device had
    // no model UID.
    explicit AudioDeviceDescriptorSnapshot(const std::vector<AudioRoute>& routes);

    std::vector<WexFoundation::AudioDeviceDescriptor> descriptors;
    bool isCompleteForIdentityReconciliation = true;
};

} // namespace WexAudio
