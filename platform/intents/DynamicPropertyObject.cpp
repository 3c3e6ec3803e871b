/*
 * Keeps properties in one ordered map, turns that map into its keyed form, and looks up values by
 * kind for the typed accessors. What setProperty lets in sets the rule for the rest: the map holds
 * no null object, null tree value or null list element, so encodeProperties dereferences without
 * checking. The lookups in detail go through property() and give null both for an absent name and
 * for a value of another kind.
 */
#include "platform/intents/DynamicPropertyObject.hpp"

#include "platform/intents/INObject.hpp"

namespace platform::intents {

// The pointer leads into the map: changes to other properties leave it valid, removing this one
// ends it.
const PropertyValue* DynamicPropertyObject::property(std::string_view name) const {
    const auto found = properties_.find(name);
    return found == properties_.end() ? nullptr : &found->second;
}

void DynamicPropertyObject::setProperty(std::string_view name, PropertyValue value) {
    if (const auto* tree = std::get_if<WexBase::Value>(&value); tree && tree->isNull()) return removeProperty(name);
    if (const auto* object = std::get_if<std::shared_ptr<INObject>>(&value); object && !*object) {
        return removeProperty(name);
    }
    // A list emptied by this is still stored: two null elements give a present, empty list, not an
    // absent property.
    if (auto* list = std::get_if<ObjectList>(&value)) std::erase(*list, nullptr);
    properties_.insert_or_assign(std::string(name), std::move(value));
}

void DynamicPropertyObject::removeProperty(std::string_view name) {
    if (const auto found = properties_.find(name); found != properties_.end()) properties_.erase(found);
}

WexBase::Value DynamicPropertyObject::encodeProperties() const {
    WexBase::Value::Dictionary encoded;
    for (const auto& [name, value] : properties_) {
        if (const auto* tree = std::get_if<WexBase::Value>(&value)) {
            encoded.set(name, *tree);
        } else if (const auto* object = std::get_if<std::shared_ptr<INObject>>(&value)) {
            encoded.set(name, (*object)->encode());
        } else {
            // Relies on PropertyValue having exactly three alternatives; with a fourth, std::get
            // would throw here.
            WexBase::Value::Array list;
            for (const auto& element : std::get<ObjectList>(value))
                list.push_back(element->encode());
            encoded.set(name, std::move(list));
        }
    }
    return encoded;
}

namespace detail {

const WexBase::Value* storedValue(const DynamicPropertyObject& object, std::string_view name) {
    const PropertyValue* value = object.property(name);
    return value ? std::get_if<WexBase::Value>(value) : nullptr;
}

std::shared_ptr<INObject> storedObject(const DynamicPropertyObject& object, std::string_view name) {
    const PropertyValue* value = object.property(name);
    const auto* stored = value ? std::get_if<std::shared_ptr<INObject>>(value) : nullptr;
    return stored ? *stored : nullptr;
}

const ObjectList* storedObjectList(const DynamicPropertyObject& object, std::string_view name) {
    const PropertyValue* value = object.property(name);
    return value ? std::get_if<ObjectList>(value) : nullptr;
}

} // namespace detail

} // namespace platform::intents
