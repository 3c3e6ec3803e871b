/*
 * Turns the backend's property calls, which report failure by throwing AudioObjectError, into
 * optional values for reads and true or false for writes. The typed readProperty() and
 * writeProperty() overloads go through two small wrappers that catch and log the error, while
 * name() catches it itself and stays silent. classID() and owningObject() keep their first result
 * under cacheLock_, but release the lock while the backend is asked.
 */
#include "audio/AudioObject.hpp"

#include "audio/ObjectLayerLog.hpp"
#include "platform/audio/Selectors.hpp"

#include <cmath>

namespace WexAudio {

namespace selector = platform::audio::selector;
using platform::audio::AudioObjectError;
using platform::audio::fourCharCode;

// The switch has no default, so a compiler can warn when a new cause lacks a case; a value outside
// the enum falls through to 'what'. The code is the four characters packed into one number: 'who?'
// is 0x77686F3F, or 2003332927.
std::int32_t osStatus(const AudioObjectError& error) {
    switch (error.code()) {
    case AudioObjectError::Code::badObject: return std::int32_t(fourCharCode("!obj"));
    case AudioObjectError::Code::unknownProperty: return std::int32_t(fourCharCode("who?"));
    case AudioObjectError::Code::badSize: return std::int32_t(fourCharCode("!siz"));
    case AudioObjectError::Code::unsupported: return std::int32_t(fourCharCode("nope"));
    case AudioObjectError::Code::timedOut: return std::int32_t(fourCharCode("tmot"));
    }
    return std::int32_t(fourCharCode("what"));
}

PropertyAddress address(platform::audio::FourCharCode selector, Scope scope, std::uint32_t element) {
    return {selector, scopeValue(scope), element};
}

AudioObject::AudioObject(ObjectID objectID, std::shared_ptr<platform::audio::AudioObjectSystem> system)
    : objectID_(objectID), system_(std::move(system)) {}

AudioObject::~AudioObject() = default;

// The outer optional tells whether the read was made, the inner one what it gave, so a failed read
// is remembered as an empty value and is not repeated.
std::optional<platform::audio::FourCharCode> AudioObject::classID() const {
    {
        WexBase::UnfairLockGuard guard(cacheLock_);
        if (classID_) return *classID_;
    }
    auto value = readProperty(address(selector::kClass), std::uint32_t{0});
    // Two threads can both get here, since the read ran unlocked. The first to store wins and both
    // return its value, so later callers see no change.
    WexBase::UnfairLockGuard guard(cacheLock_);
    if (!classID_) classID_ = value;
    return *classID_;
}

std::shared_ptr<AudioObject> AudioObject::owningObject() const {
    {
        WexBase::UnfairLockGuard guard(cacheLock_);
        if (owningObject_) return *owningObject_;
    }
    // Stays null only when the read fails, which is how AudioObjectPool::stream() decides to turn
    // an ID down. The owner is a plain object outside the pool: it equals the pooled device by ID,
    // but is a different instance without listeners.
    std::shared_ptr<AudioObject> owner;
    if (auto id = readProperty(address(selector::kOwner), std::uint32_t{0})) {
        owner = std::make_shared<AudioObject>(*id, system_);
    }
    WexBase::UnfairLockGuard guard(cacheLock_);
    if (!owningObject_) owningObject_ = owner;
    return *owningObject_;
}

std::optional<std::string> AudioObject::name() const {
    try {
        return platform::audio::getString(*system_, objectID_, address(selector::kName));
    } catch (const AudioObjectError&) {
        return std::nullopt;
    }
}

namespace {

// Which property of which object failed, and why: "'vmvc' (scope 'outp') of object 42: ...".
std::string failedProperty(const PropertyAddress& at, ObjectID object, const std::exception& error) {
    return "'" + platform::audio::fourCharCodeText(at.selector) + "' (scope '" + platform::audio::fourCharCodeText(at.scope) +
           "') of object " + std::to_string(object) + ": " + error.what();
}

// The read's value, or none (logged) when it fails.
template <class Read>
auto reportRead(const PropertyAddress& at, ObjectID object, Read read) -> std::optional<decltype(read())> {
    // Only AudioObjectError becomes an empty result; any other exception reaches the caller.
    try {
        return read();
    } catch (const AudioObjectError& error) {
        objectLayerLog().error("Unable to get property " + failedProperty(at, object, error));
        return std::nullopt;
    }
}

// Whether the write went through; a failure is logged.
template <class Write>
bool reportWrite(const PropertyAddress& at, ObjectID object, Write write) {
    try {
        write();
        return true;
    } catch (const AudioObjectError& error) {
        objectLayerLog().error("Unable to set property " + failedProperty(at, object, error));
        return false;
    }
}

} // namespace

// A read that fails leaves nothing, so `initial` never shows.
std::optional<std::uint32_t> AudioObject::readProperty(const PropertyAddress& at, std::uint32_t) const {
    return reportRead(at, objectID_, [&] { return platform::audio::getValue<std::uint32_t>(*system_, objectID_, at); });
}

// The unnamed argument only picks the overload: 0.0F reads a float, std::uint32_t{0} a 32-bit
// number.
std::optional<float> AudioObject::readProperty(const PropertyAddress& at, float) const {
    const auto value = reportRead(at, objectID_, [&] { return platform::audio::getValue<float>(*system_, objectID_, at); });
    // No NaN volume travels on.
    if (value && !std::isfinite(*value)) {
        // The backend call succeeded here, so reportRead() has logged nothing yet.
        objectLayerLog().error("Unable to get property '" + platform::audio::fourCharCodeText(at.selector) + "' of object " +
                               std::to_string(objectID_) + ": not a finite number");
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> AudioObject::readProperty(const PropertyAddress& at, const std::string&) const {
    return reportRead(at, objectID_, [&] { return platform::audio::getString(*system_, objectID_, at); });
}

bool AudioObject::writeProperty(const PropertyAddress& at, bool flag) const {
    return reportWrite(at, objectID_, [&] { platform::audio::setValue(*system_, objectID_, at, std::uint32_t(flag ? 1 : 0)); });
}

bool AudioObject::writeProperty(const PropertyAddress& at, float value) const {
    return reportWrite(at, objectID_, [&] { platform::audio::setValue(*system_, objectID_, at, value); });
}

bool AudioObject::writeProperty(const PropertyAddress& at, const std::array<std::uint8_t, 8>& record) const {
    return reportWrite(at, objectID_, [&] { platform::audio::setValue(*system_, objectID_, at, record); });
}

} // namespace WexAudio
