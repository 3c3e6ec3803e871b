#pragma once

// The remembered record of one audio device in one scope (output or input):
// its Core Audio UID and model UID, Bluetooth address, transport, name, the
// vendor and product identifiers derived from the model UID, and when it was
// created and last changed. Its id is the UID with the scope's suffix, so the
// two sides of one device are two descriptors.
//
// Keyed form: "id", "coreAudioUID", "modelUID", "address" (when present),
// "scope" and "transport" (integer raw values), "name", "vendorID" and
// "productID" (when present), "createdAt", "updatedAt". Decoding takes id as
// stored and fails for a scope or transport integer that names no case.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

class AudioDeviceDescriptor {
public:
    enum class Scope { output, input };
    enum class Transport {
        unknown, builtIn, aggregate, autoAggregate, virtual_, PCI, USB, fireWire, bluetooth, bluetoothLE,
        HDMI, displayPort, zorPlay, AVB, thunderbolt, continuityCaptureWired, continuityCaptureWireless,
    };

    // Forms id from the UID and scope, and derives vendorID and productID
    // from the model UID when the transport allows it.
    AudioDeviceDescriptor(std::string coreAudioUID, std::string modelUID, std::optional<WCBluetoothAddress> address,
                          Scope scope, Transport transport, std::string name, Date createdAt, Date updatedAt);

    const std::string& id() const { return id_; }
    const std::string& coreAudioUID() const { return coreAudioUID_; }
    const std::string& modelUID() const { return modelUID_; }
    const std::optional<WCBluetoothAddress>& address() const { return address_; }
    Scope scope() const { return scope_; }
    Transport transport() const { return transport_; }
    const std::string& name() const { return name_; }
    std::optional<std::uint16_t> vendorID() const { return vendorID_; }
    std::optional<std::int64_t> productID() const { return productID_; }
    Date createdAt() const { return createdAt_; }
    Date updatedAt() const { return updatedAt_; }

    // Takes every field of `other` (a descriptor with the same id) but the two
    // times; when that changed anything, sets updatedAt to `now` and returns
    // true. Throws LodoFoundation::TextError "Attempting to update with different UID. Ours: <uid>
    // | Theirs: <uid>" for another id, leaving this descriptor unchanged.
    bool update(const AudioDeviceDescriptor& other, Date now = Date::now());

    void encode(Coding::KeyedEncoder& encoder) const;
    static AudioDeviceDescriptor decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const AudioDeviceDescriptor&, const AudioDeviceDescriptor&) = default;

private:
    friend class AudioDeviceDescriptorReconciler; // carries an older createdAt over
    friend struct Coding::RecordFields<AudioDeviceDescriptor>;
    AudioDeviceDescriptor() = default;

    std::string id_;
    std::string coreAudioUID_;
    std::string modelUID_;
    std::optional<WCBluetoothAddress> address_;
    Scope scope_ = Scope::output;
    Transport transport_ = Transport::unknown;
    std::string name_;
    std::optional<std::uint16_t> vendorID_;
    std::optional<std::int64_t> productID_;
    Date createdAt_;
    Date updatedAt_;
};

template <>
struct EnumTraits<AudioDeviceDescriptor::Scope> {
    using S = AudioDeviceDescriptor::Scope;
    static constexpr std::string_view typeName = "Scope";
    static constexpr EnumCase<S> cases[] = {{S::output, 0, "output"}, {S::input, 1, "input"}};
};

template <>
struct EnumTraits<AudioDeviceDescriptor::Transport> {
    using T = AudioDeviceDescriptor::Transport;
    static constexpr std::string_view typeName = "Transport";
    static constexpr EnumCase<T> cases[] = {
        {T::unknown, 0, "unknown"},
        {T::builtIn, 1, "builtIn"},
        {T::aggregate, 2, "aggregate"},
        {T::autoAggregate, 3, "autoAggregate"},
        {T::virtual_, 4, "virtual"},
        {T::PCI, 5, "PCI"},
        {T::USB, 6, "USB"},
        {T::fireWire, 7, "fireWire"},
        {T::bluetooth, 8, "bluetooth"},
        {T::bluetoothLE, 9, "bluetoothLE"},
        {T::HDMI, 10, "HDMI"},
        {T::displayPort, 11, "displayPort"},
        {T::zorPlay, 12, "zorPlay"},
        {T::AVB, 13, "AVB"},
        {T::thunderbolt, 14, "thunderbolt"},
        {T::continuityCaptureWired, 15, "continuityCaptureWired"},
        {T::continuityCaptureWireless, 16, "continuityCaptureWireless"},
    };
};

// "output" or "input".
inline std::string_view description(AudioDeviceDescriptor::Scope scope) { return caseName(scope); }
// ":output" or ":input".
inline std::string idSuffix(AudioDeviceDescriptor::Scope scope) { return ":" + std::string(caseName(scope)); }
// The case name ("HDMI" for HDMI).
inline std::string_view description(AudioDeviceDescriptor::Transport transport) { return caseName(transport); }
// bluetooth and bluetoothLE.
bool isBluetooth(AudioDeviceDescriptor::Transport transport);
// USB, bluetooth and bluetoothLE.
bool supportsVendorAndProductDerivation(AudioDeviceDescriptor::Transport transport);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::AudioDeviceDescriptor> {
    std::size_t operator()(const WexFoundation::AudioDeviceDescriptor& descriptor) const noexcept;
};
