#pragma once

// The root of the audio object model: one audio object by its ID, with typed
// reads and writes of its properties. Equal when the IDs are; hashed by ID.
//
// Reads answer nullopt on any failure and log "Unable to get property"; a
// float that is not finite counts as a failed read, so no NaN volume
// travels on. Writes answer false on failure and log "Unable to set property".

#include "audio/Scope.hpp"
#include "platform/audio/AudioObjectSystem.hpp"

#include "WexBase/UnfairLock.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace WexAudio {

using platform::audio::ObjectID;
using platform::audio::PropertyAddress;

class AudioObject : public std::enable_shared_from_this<AudioObject> {
public:
    AudioObject(ObjectID objectID, std::shared_ptr<platform::audio::AudioObjectSystem> system);
    virtual ~AudioObject();
    AudioObject(const AudioObject&) = delete;
    AudioObject& operator=(const AudioObject&) = delete;

    ObjectID objectID() const { return objectID_; }
    platform::audio::AudioObjectSystem& system() const { return *system_; }
    const std::shared_ptr<platform::audio::AudioObjectSystem>& systemPointer() const { return system_; }

    // ('clas', global, main), read on first use and kept (a failure too).
    std::optional<platform::audio::FourCharCode> classID() const;
    // ('stdv', global, main) as a plain object, read on first use and kept.
    std::shared_ptr<AudioObject> owningObject() const;
    // ('lnam', global, main) on each call; nothing is logged.
    std::optional<std::string> name() const;

    // Reads a 32-bit value, a float or a text; `initial` is what a read
    // that delivers nothing leaves.
    std::optional<std::uint32_t> readProperty(const PropertyAddress& address, std::uint32_t initial) const;
    std::optional<float> readProperty(const PropertyAddress& address, float initial) const;
    std::optional<std::string> readProperty(const PropertyAddress& address, const std::string& initial) const;

    // Writes a flag (as the 32-bit 1 or 0), a float or an 8-byte record.
    bool writeProperty(const PropertyAddress& address, bool flag) const;
    bool writeProperty(const PropertyAddress& address, float value) const;
    bool writeProperty(const PropertyAddress& address, const std::array<std::uint8_t, 8>& record) const;

    friend bool operator==(const AudioObject& a, const AudioObject& b) { return a.objectID_ == b.objectID_; }

protected:
    bool hasProperty(const PropertyAddress& address) const { return system_->hasProperty(objectID_, address); }

private:
    const ObjectID objectID_;
    const std::shared_ptr<platform::audio::AudioObjectSystem> system_;
    mutable WexBase::UnfairLock cacheLock_;
    mutable std::optional<std::optional<platform::audio::FourCharCode>> classID_ WEX_GUARDED_BY(cacheLock_);
    mutable std::optional<std::shared_ptr<AudioObject>> owningObject_ WEX_GUARDED_BY(cacheLock_);
};

// The status number that texts and log lines give for a failed property call:
// the four-character code of its cause ('!obj', 'who?', '!siz', 'nope', 'tmot').
std::int32_t osStatus(const platform::audio::AudioObjectError& error);

// (selector, scope, element) from a Scope.
PropertyAddress address(platform::audio::FourCharCode selector, Scope scope = Scope::global,
                        std::uint32_t element = platform::audio::kMainElement);

} // namespace WexAudio

template <>
struct std::hash<WexAudio::AudioObject> {
    std::size_t operator()(const WexAudio::AudioObject& object) const noexcept {
        return std::hash<WexAudio::ObjectID>{}(object.objectID());
    }
};
