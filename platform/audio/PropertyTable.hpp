#pragma once

// The objects and property values that a backend serves, held as bytes; the
// answers of has, settable, size and get come from here. Not locked: its
// owner guards it.

#include "platform/audio/AudioObjectSystem.hpp"

#include <map>

namespace platform::audio {

class PropertyTable {
public:
    struct Property {
        WexBase::Data value;
        bool settable = false;
    };

    bool containsObject(ObjectID object) const { return objects_.contains(object); }
    std::vector<ObjectID> objectIDs() const;
    void addObject(ObjectID object) { objects_[object]; }
    void removeObject(ObjectID object) { objects_.erase(object); }

    // The property at `address` (exact, else the first that matches its
    // wildcards), or null.
    const Property* find(ObjectID object, const PropertyAddress& address) const;
    Property* find(ObjectID object, const PropertyAddress& address);
    void put(ObjectID object, const PropertyAddress& address, WexBase::Data value, bool settable = false);
    void erase(ObjectID object, const PropertyAddress& address);

    bool has(ObjectID object, const PropertyAddress& address) const { return find(object, address) != nullptr; }
    // Both throw badObject or unknownProperty.
    bool isSettable(ObjectID object, const PropertyAddress& address) const;
    // 'duid' on the system object answers the ID of the object whose 'uid '
    // is the qualifier, 0 for none.
    WexBase::Data get(ObjectID object, const PropertyAddress& address, Bytes qualifier) const;

private:
    std::map<ObjectID, std::map<PropertyAddress, Property>> objects_;
};

} // namespace platform::audio
