#include "platform/audio/InMemoryAudioObjectSystem.hpp"

#include <algorithm>
#include <cstring>

namespace platform::audio {

using WexBase::UnfairLockGuard;

InMemoryAudioObjectSystem::InMemoryAudioObjectSystem() {
    UnfairLockGuard guard(lock_);
    table_.put(kSystemObject, {selector::kClass}, bytesOf(objectclass::kSystem));
    table_.put(kSystemObject, {selector::kDevices}, {});
    table_.put(kSystemObject, {selector::kOwnedObjects}, {});
    table_.put(kSystemObject, {selector::kDeviceForUID}, {});
    for (const auto selector : {selector::kDefaultInput, selector::kDefaultOutput, selector::kDefaultSystemOutput}) {
        table_.put(kSystemObject, {selector}, bytesOf(kUnknownObject), true);
    }
}

ObjectID InMemoryAudioObjectSystem::allocate(ObjectID wanted) {
    const ObjectID id = wanted != kUnknownObject ? wanted : nextID_;
    nextID_ = std::max(nextID_, id + 1);
    return id;
}

void InMemoryAudioObjectSystem::appendToSystemList(FourCharCode selector, ObjectID id) {
    auto& list = table_.find(kSystemObject, {selector})->value;
    const auto bytes = bytesOf(id);
    list.insert(list.end(), bytes.begin(), bytes.end());
}

ObjectID InMemoryAudioObjectSystem::addObject(FourCharCode classID, ObjectID id) {
    UnfairLockGuard guard(lock_);
    id = allocate(id);
    table_.addObject(id);
    table_.put(id, {selector::kClass}, bytesOf(classID));
    return id;
}

ObjectID InMemoryAudioObjectSystem::addDevice(const DeviceSpec& spec, ObjectID id) {
    UnfairLockGuard guard(lock_);
    id = allocate(id);
    table_.put(id, {selector::kClass}, bytesOf(spec.classID));
    table_.put(id, {selector::kOwner}, bytesOf(kSystemObject));
    table_.put(id, {selector::kUID}, bytesOf(spec.uid));
    table_.put(id, {selector::kName}, bytesOf(spec.name));
    table_.put(id, {selector::kTransport}, bytesOf(spec.transport));
    table_.put(id, {selector::kIsAlive}, bytesOf(std::uint32_t{1}));
    if (!spec.modelUID.empty()) table_.put(id, {selector::kModelUID}, bytesOf(spec.modelUID));
    std::vector<ObjectID> owned;
    for (const auto& [scope, channels, direction] :
         {std::tuple{scope::kOutput, spec.outputChannels, 0U}, std::tuple{scope::kInput, spec.inputChannels, 1U}}) {
        std::vector<ObjectID> streams;
        if (channels > 0) {
            const ObjectID stream = allocate(kUnknownObject);
            table_.put(stream, {selector::kClass}, bytesOf(objectclass::kStream));
            table_.put(stream, {selector::kOwner}, bytesOf(id));
            table_.put(stream, {selector::kDirection}, bytesOf(direction));
            WexBase::Data format(objectclass::kFormatSize, 0);
            std::memcpy(format.data() + objectclass::kFormatChannelsOffset, &channels, sizeof channels);
            table_.put(stream, {selector::kPhysicalFormat, scope}, format);
            streams.push_back(stream);
            owned.push_back(stream);
            table_.put(id, {selector::kVirtualMainVolume, scope}, bytesOf(spec.volume), true);
            table_.put(id, {selector::kVolumeScalar, scope}, bytesOf(spec.volume), true);
            table_.put(id, {selector::kMute, scope}, bytesOf(spec.mute), true);
        }
        table_.put(id, {selector::kStreams, scope}, bytesOf(streams));
    }
    table_.put(id, {selector::kOwnedObjects}, bytesOf(owned));
    appendToSystemList(selector::kDevices, id);
    appendToSystemList(selector::kOwnedObjects, id);
    return id;
}

void InMemoryAudioObjectSystem::removeObject(ObjectID object) {
    std::vector<ObjectID> gone{object};
    {
        UnfairLockGuard guard(lock_);
        std::vector<ObjectID> owned;
        if (const auto* property = table_.find(object, {selector::kOwnedObjects}); property && object != kSystemObject) {
            owned.assign(property->value.size() / sizeof(ObjectID), 0);
            if (!owned.empty()) std::memcpy(owned.data(), property->value.data(), owned.size() * sizeof(ObjectID));
        }
        gone.insert(gone.end(), owned.begin(), owned.end());
        for (const ObjectID id : gone) table_.removeObject(id);
        for (const auto selector : {selector::kDevices, selector::kOwnedObjects}) {
            auto& list = table_.find(kSystemObject, {selector})->value;
            std::vector<ObjectID> ids(list.size() / sizeof(ObjectID));
            if (!ids.empty()) std::memcpy(ids.data(), list.data(), ids.size() * sizeof(ObjectID));
            std::erase(ids, object);
            list = bytesOf(ids);
        }
    }
    for (const ObjectID id : gone) dropListeners(id);
}

void InMemoryAudioObjectSystem::setProperty(ObjectID object, const PropertyAddress& address, WexBase::Data value,
                                            bool settable) {
    UnfairLockGuard guard(lock_);
    table_.put(object, address, std::move(value), settable);
}

void InMemoryAudioObjectSystem::removeProperty(ObjectID object, const PropertyAddress& address) {
    UnfairLockGuard guard(lock_);
    table_.erase(object, address);
}

namespace {

void keepFailure(std::map<std::pair<ObjectID, PropertyAddress>, AudioObjectError::Code>& failures, ObjectID object,
                 const PropertyAddress& address, InMemoryAudioObjectSystem::Failure failure) {
    if (failure) {
        failures[{object, address}] = *failure;
    } else {
        failures.erase({object, address});
    }
}

} // namespace

void InMemoryAudioObjectSystem::failReads(ObjectID object, const PropertyAddress& address, Failure failure) {
    UnfairLockGuard guard(lock_);
    keepFailure(readFailures_, object, address, failure);
}

void InMemoryAudioObjectSystem::failWrites(ObjectID object, const PropertyAddress& address, Failure failure) {
    UnfairLockGuard guard(lock_);
    keepFailure(writeFailures_, object, address, failure);
}

void InMemoryAudioObjectSystem::fire(ObjectID object, const std::vector<PropertyAddress>& changed) const {
    prepareDelivery(object, changed)();
}

std::vector<InMemoryAudioObjectSystem::Access> InMemoryAudioObjectSystem::writes() const {
    UnfairLockGuard guard(lock_);
    return writes_;
}

std::size_t InMemoryAudioObjectSystem::readCount(ObjectID object, FourCharCode selector) const {
    UnfairLockGuard guard(lock_);
    const auto found = reads_.find({object, selector});
    return found == reads_.end() ? 0 : found->second;
}

void InMemoryAudioObjectSystem::throwInjected(
    const std::map<std::pair<ObjectID, PropertyAddress>, AudioObjectError::Code>& failures, ObjectID object,
    const PropertyAddress& address) {
    if (const auto found = failures.find({object, address}); found != failures.end()) {
        throw AudioObjectError(found->second, object, address);
    }
}

bool InMemoryAudioObjectSystem::containsObject(ObjectID object) const {
    UnfairLockGuard guard(lock_);
    return table_.containsObject(object);
}

bool InMemoryAudioObjectSystem::hasProperty(ObjectID object, const PropertyAddress& address) const {
    UnfairLockGuard guard(lock_);
    return table_.has(object, address);
}

bool InMemoryAudioObjectSystem::isSettable(ObjectID object, const PropertyAddress& address) const {
    UnfairLockGuard guard(lock_);
    return table_.isSettable(object, address);
}

std::uint32_t InMemoryAudioObjectSystem::getSize(ObjectID object, const PropertyAddress& address,
                                                 Bytes qualifier) const {
    UnfairLockGuard guard(lock_);
    throwInjected(readFailures_, object, address);
    return std::uint32_t(table_.get(object, address, qualifier).size());
}

WexBase::Data InMemoryAudioObjectSystem::get(ObjectID object, const PropertyAddress& address, Bytes qualifier) const {
    UnfairLockGuard guard(lock_);
    ++reads_[{object, address.selector}];
    throwInjected(readFailures_, object, address);
    return table_.get(object, address, qualifier);
}

void InMemoryAudioObjectSystem::set(ObjectID object, const PropertyAddress& address, Bytes value) {
    using Code = AudioObjectError::Code;
    UnfairLockGuard guard(lock_);
    writes_.push_back({object, address, WexBase::Data(value.begin(), value.end())});
    throwInjected(writeFailures_, object, address);
    if (!table_.containsObject(object)) throw AudioObjectError(Code::badObject, object, address);
    auto* property = table_.find(object, address);
    if (!property) throw AudioObjectError(Code::unknownProperty, object, address);
    if (!property->settable) throw AudioObjectError(Code::unsupported, object, address);
    if (property->value.size() != value.size()) throw AudioObjectError(Code::badSize, object, address);
    property->value.assign(value.begin(), value.end());
}

} // namespace platform::audio
