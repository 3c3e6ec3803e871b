#include "platform/audio/PropertyTable.hpp"

#include "platform/audio/Selectors.hpp"

#include <algorithm>

namespace platform::audio {

std::vector<ObjectID> PropertyTable::objectIDs() const {
    std::vector<ObjectID> ids;
    for (const auto& [id, properties] : objects_) ids.push_back(id);
    return ids;
}

const PropertyTable::Property* PropertyTable::find(ObjectID object, const PropertyAddress& address) const {
    const auto found = objects_.find(object);
    if (found == objects_.end()) return nullptr;
    if (const auto exact = found->second.find(address); exact != found->second.end()) return &exact->second;
    const auto any = std::find_if(found->second.begin(), found->second.end(),
                                  [&](const auto& entry) { return entry.first.matches(address); });
    return any == found->second.end() ? nullptr : &any->second;
}

PropertyTable::Property* PropertyTable::find(ObjectID object, const PropertyAddress& address) {
    return const_cast<Property*>(std::as_const(*this).find(object, address));
}

void PropertyTable::put(ObjectID object, const PropertyAddress& address, WexBase::Data value, bool settable) {
    objects_[object][address] = Property{std::move(value), settable};
}

void PropertyTable::erase(ObjectID object, const PropertyAddress& address) {
    if (const auto found = objects_.find(object); found != objects_.end()) found->second.erase(address);
}

namespace {

// The property at the address; badObject or unknownProperty when there is none.
template <class Table>
auto& existing(Table& table, ObjectID object, const PropertyAddress& address) {
    if (!table.containsObject(object)) throw AudioObjectError(AudioObjectError::Code::badObject, object, address);
    const auto* property = table.find(object, address);
    if (!property) throw AudioObjectError(AudioObjectError::Code::unknownProperty, object, address);
    return *property;
}

} // namespace

bool PropertyTable::isSettable(ObjectID object, const PropertyAddress& address) const {
    return existing(*this, object, address).settable;
}

WexBase::Data PropertyTable::get(ObjectID object, const PropertyAddress& address, Bytes qualifier) const {
    const Property& property = existing(*this, object, address);
    if (object == kSystemObject && address.selector == selector::kDeviceForUID) {
        ObjectID match = kUnknownObject;
        const WexBase::Data uid(qualifier.begin(), qualifier.end());
        for (const auto& [id, properties] : objects_) {
            const auto found = properties.find(PropertyAddress{selector::kUID});
            if (found != properties.end() && found->second.value == uid) {
                match = id;
                break;
            }
        }
        return bytesOf(match);
    }
    return property.value;
}

} // namespace platform::audio
