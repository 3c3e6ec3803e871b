#pragma once

// A scripted audio object system for tests: the test adds and removes
// devices, changes any property, makes any property settable or not, injects
// a status for reads or writes of any property, and fires change callbacks
// with any address list on the thread it calls fire() from. Writes and reads
// are recorded. Nothing fires on its own: a script that changes a property
// fires the callback it wants.
//
//   InMemoryAudioObjectSystem system;
//   ObjectID speakers = system.addDevice({.uid = "speakers", .name = "Speakers", .outputChannels = 2});
//   system.setValue(kSystemObject, {selector::kDefaultOutput}, speakers);
//   system.fire(kSystemObject, {{selector::kDefaultOutput}});

#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/audio/PropertyTable.hpp"
#include "platform/audio/Selectors.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>

namespace platform::audio {

class InMemoryAudioObjectSystem final : public AudioObjectSystem {
public:
    struct DeviceSpec {
        std::string uid{};
        std::string name{};
        FourCharCode classID = objectclass::kDevice;
        FourCharCode transport = fourCharCode("bltn");
        std::string modelUID{};
        // One stream per direction with channels; a direction with 0 has no stream.
        std::uint32_t outputChannels = 0;
        std::uint32_t inputChannels = 0;
        // 'vmvc' and 'volm' (element 0) and 'mute' in the scopes of the
        // directions with channels, settable.
        float volume = 0.5F;
        std::uint32_t mute = 0;
    };

    struct Access {
        ObjectID object;
        PropertyAddress address;
        WexBase::Data value;
        friend bool operator==(const Access&, const Access&) = default;
    };

    // The system object with an empty device list and no defaults.
    InMemoryAudioObjectSystem();

    // Adds a device (and its streams) and appends it to the system's 'dev#'
    // and 'ownd'; `id` 0 takes the next free ID. Returns the device's ID.
    ObjectID addDevice(const DeviceSpec& spec, ObjectID id = kUnknownObject);
    // Adds a bare object of a class.
    ObjectID addObject(FourCharCode classID, ObjectID id = kUnknownObject);
    // Removes the object, its streams and its place in the system's lists, and drops its listeners.
    void removeObject(ObjectID object);

    void setProperty(ObjectID object, const PropertyAddress& address, WexBase::Data value, bool settable = false);
    template <class T>
    void setValue(ObjectID object, const PropertyAddress& address, const T& value, bool settable = false) {
        setProperty(object, address, bytesOf(value), settable);
    }
    void removeProperty(ObjectID object, const PropertyAddress& address);
    // Makes later reads (get, getSize) or writes of a property fail with the
    // code; none clears it.
    using Failure = std::optional<AudioObjectError::Code>;
    void failReads(ObjectID object, const PropertyAddress& address, Failure failure);
    void failWrites(ObjectID object, const PropertyAddress& address, Failure failure);

    // One change callback on the calling thread (function listeners) and on
    // the listeners' queues (block listeners).
    void fire(ObjectID object, const std::vector<PropertyAddress>& changed) const;

    // Every write attempted, in order, whether or not it failed.
    std::vector<Access> writes() const;
    // How many get() calls asked for this selector of this object.
    std::size_t readCount(ObjectID object, FourCharCode selector) const;

    bool hasProperty(ObjectID object, const PropertyAddress& address) const override;
    bool isSettable(ObjectID object, const PropertyAddress& address) const override;
    std::uint32_t getSize(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const override;
    WexBase::Data get(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const override;
    void set(ObjectID object, const PropertyAddress& address, Bytes value) override;

protected:
    bool containsObject(ObjectID object) const override;

private:
    ObjectID allocate(ObjectID wanted) WEX_REQUIRES(lock_);
    void appendToSystemList(FourCharCode selector, ObjectID id) WEX_REQUIRES(lock_);
    // Throws the failure injected for the property, if any.
    static void throwInjected(const std::map<std::pair<ObjectID, PropertyAddress>, AudioObjectError::Code>& failures,
                              ObjectID object, const PropertyAddress& address);

    mutable WexBase::UnfairLock lock_;
    PropertyTable table_ WEX_GUARDED_BY(lock_);
    ObjectID nextID_ WEX_GUARDED_BY(lock_) = 2;
    std::map<std::pair<ObjectID, PropertyAddress>, AudioObjectError::Code> readFailures_ WEX_GUARDED_BY(lock_);
    std::map<std::pair<ObjectID, PropertyAddress>, AudioObjectError::Code> writeFailures_ WEX_GUARDED_BY(lock_);
    std::vector<Access> writes_ WEX_GUARDED_BY(lock_);
    mutable std::map<std::pair<ObjectID, FourCharCode>, std::size_t> reads_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::audio
