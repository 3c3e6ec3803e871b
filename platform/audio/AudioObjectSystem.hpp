#pragma once

// The audio object property interface: the system's audio devices and streams
// as objects with properties, read and written as bytes, with listeners for
// their changes. The WexAudio object layer stands on it; it never talks to
// the sound server itself.
//
// GUARANTEES
// - A call that fails throws AudioObjectError: badObject for an ID the
//   system does not know, unknownProperty for a property the object lacks,
//   badSize for a value of the wrong size, unsupported for a write the
//   property refuses, timedOut for a write the server did not confirm in time.
// - Function listeners run on the backend's one notification thread (the
//   in-memory backend: the thread its script fires on), one call per change
//   callback with every changed address of it; block listeners run on the
//   queue their caller names. A listener runs when one changed address
//   matches its own (wildcards agree with anything).
// - When an object leaves the system, its listeners are dropped: none fires
//   again, also when its ID comes back.
// - A token ends its listener when cancelled or destroyed; no delivery starts
//   after that. Tokens may outlive the backend.
//
// A program's runtime builds the libpulse backend (PulseAudioObjectSystem)
// and passes it to what reads the devices; tests pass the in-memory one.
//
//   std::shared_ptr<AudioObjectSystem> system =
//       PulseAudioObjectSystem::make({.bluetoothModel = bluezPairedDeviceModels(notifyCenter)});
//   std::optional<ObjectID> output = readValue<ObjectID>(*system, kSystemObject, {fourCharCode("dOut")});
//   WexBase::Cancellable token = system->addListener(kSystemObject, {kWildcard, kWildcard, kWildcardElement},
//       [](ObjectID object, const std::vector<PropertyAddress>& changed) { ... });

#include "platform/audio/AudioObjectError.hpp"
#include "platform/audio/PropertyAddress.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::audio {

using Bytes = std::span<const std::uint8_t>;

class AudioObjectSystem {
public:
    using Listener = std::function<void(ObjectID object, const std::vector<PropertyAddress>& changed)>;

    AudioObjectSystem();
    virtual ~AudioObjectSystem();
    AudioObjectSystem(const AudioObjectSystem&) = delete;
    AudioObjectSystem& operator=(const AudioObjectSystem&) = delete;

    virtual bool hasProperty(ObjectID object, const PropertyAddress& address) const = 0;
    virtual bool isSettable(ObjectID object, const PropertyAddress& address) const = 0;
    // `qualifier` narrows the question where a property takes one ('duid': the UID's UTF-8 bytes).
    virtual std::uint32_t getSize(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const = 0;
    virtual WexBase::Data get(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const = 0;
    virtual void set(ObjectID object, const PropertyAddress& address, Bytes value) = 0;

    // A function listener, on the notification thread; the token ends it.
    // Throws badObject for an unknown object.
    WexBase::Cancellable addListener(ObjectID object, const PropertyAddress& address, Listener listener);
    // A block listener, delivered on `queue`.
    WexBase::Cancellable addListener(ObjectID object, const PropertyAddress& address, dispatch::DispatchQueue queue,
                                     Listener listener);

protected:
    virtual bool containsObject(ObjectID object) const = 0;
    // One change callback for the listeners that match now: the returned
    // function calls the function listeners on its calling thread and hands
    // the block listeners to their queues. A listener added later is not told;
    // one removed meanwhile is skipped.
    std::function<void()> prepareDelivery(ObjectID object, const std::vector<PropertyAddress>& changed) const;
    // Forgets every listener of a departed object.
    void dropListeners(ObjectID object);

private:
    struct Registry;
    WexBase::Cancellable install(ObjectID object, const PropertyAddress& address,
                                 std::optional<dispatch::DispatchQueue> queue, Listener listener);
    std::shared_ptr<Registry> registry_;
};

// Typed helpers. A fixed-size value must be exactly sizeof(T) bytes
// (badSize otherwise); text is UTF-8 bytes.
template <class T>
    requires std::is_trivially_copyable_v<T>
T getValue(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) {
    const WexBase::Data bytes = system.get(object, address, qualifier);
    if (bytes.size() != sizeof(T)) throw AudioObjectError(AudioObjectError::Code::badSize, object, address);
    T value{};
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// getValue(), with none for any failure.
template <class T>
    requires std::is_trivially_copyable_v<T>
std::optional<T> readValue(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address,
                           Bytes qualifier = {}) {
    try {
        return getValue<T>(system, object, address, qualifier);
    } catch (const AudioObjectError&) {
        return std::nullopt;
    }
}

std::string getString(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address);
// The whole 32-bit values of a list property (a trailing partial value is ignored).
std::vector<ObjectID> getIDs(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address);

template <class T>
    requires std::is_trivially_copyable_v<T>
void setValue(AudioObjectSystem& system, ObjectID object, const PropertyAddress& address, const T& value) {
    system.set(object, address, Bytes(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
}

// Value bytes of a fixed-size value or of a text.
template <class T>
    requires std::is_trivially_copyable_v<T>
WexBase::Data bytesOf(const T& value) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
    return WexBase::Data(first, first + sizeof(T));
}
WexBase::Data bytesOf(const std::string& text);
WexBase::Data bytesOf(const std::vector<ObjectID>& ids);

} // namespace platform::audio
