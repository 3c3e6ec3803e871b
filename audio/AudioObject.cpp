#include "audio/AudioObject.hpp"

#include "audio/ObjectLayerLog.hpp"
#include "platform/audio/Selectors.hpp"

#include <cmath>

namespace WexAudio {

namespace selector = platform::audio::selector;
using platform::audio::kStatusOK;

PropertyAddress address(platform::audio::FourCharCode selector, Scope scope, std::uint32_t element) {
    return {selector, scopeValue(scope), element};
}

AudioObject::AudioObject(ObjectID objectID, std::shared_ptr<platform::audio::AudioObjectSystem> system)
    : objectID_(objectID), system_(std::move(system)) {}

AudioObject::~AudioObject() = default;

std::optional<platform::audio::FourCharCode> AudioObject::classID() const {
    {
        WexBase::UnfairLockGuard guard(cacheLock_);
        if (classID_) return *classID_;
    }
    auto value = readProperty(address(selector::kClass), std::uint32_t{0});
    WexBase::UnfairLockGuard guard(cacheLock_);
    if (!classID_) classID_ = value;
    return *classID_;
}

std::shared_ptr<AudioObject> AudioObject::owningObject() const {
    {
        WexBase::UnfairLockGuard guard(cacheLock_);
        if (owningObject_) return *owningObject_;
    }
    std::shared_ptr<AudioObject> owner;
    if (auto id = readProperty(address(selector::kOwner), std::uint32_t{0})) {
        owner = std::make_shared<AudioObject>(*id, system_);
    }
    WexBase::UnfairLockGuard guard(cacheLock_);
    if (!owningObject_) owningObject_ = owner;
    return *owningObject_;
}

std::optional<std::string> AudioObject::name() const {
    std::string text;
    if (platform::audio::getString(*system_, objectID_, address(selector::kName), text) != kStatusOK) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> AudioObject::readProperty(const PropertyAddress& at, std::uint32_t initial) const {
    std::uint32_t value = initial;
    if (platform::audio::getValue(*system_, objectID_, at, value) != kStatusOK) {
        objectLayerLog().error("Unable to get property");
        return std::nullopt;
    }
    return value;
}

std::optional<float> AudioObject::readProperty(const PropertyAddress& at, float initial) const {
    float value = initial;
    if (platform::audio::getValue(*system_, objectID_, at, value) != kStatusOK || !std::isfinite(value)) {
        objectLayerLog().error("Unable to get property");
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> AudioObject::readProperty(const PropertyAddress& at, const std::string& initial) const {
    std::string value = initial;
    if (platform::audio::getString(*system_, objectID_, at, value) != kStatusOK) {
        objectLayerLog().error("Unable to get property");
        return std::nullopt;
    }
    return value;
}

namespace {
bool reportWrite(platform::audio::Status status) {
    if (status == kStatusOK) return true;
    objectLayerLog().error("Unable to set property");
    return false;
}
} // namespace

bool AudioObject::writeProperty(const PropertyAddress& at, bool flag) const {
    return reportWrite(platform::audio::setValue(*system_, objectID_, at, std::uint32_t(flag ? 1 : 0)));
}

bool AudioObject::writeProperty(const PropertyAddress& at, float value) const {
    return reportWrite(platform::audio::setValue(*system_, objectID_, at, value));
}

bool AudioObject::writeProperty(const PropertyAddress& at, const std::array<std::uint8_t, 8>& record) const {
    return reportWrite(platform::audio::setValue(*system_, objectID_, at, record));
}

} // namespace WexAudio
