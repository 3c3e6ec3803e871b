/*
 * Keeps the table of classes that keyed forms may name and checks forms against it. classOf()
 * resolves a form's class through find(), and decodeProperties() then copies the listed properties
 * into an instance, going through INObject::decode for nested objects. The lock covers only access
 * to the map, not decoding.
 */
#include "platform/intents/ClassRegistry.hpp"

#include "platform/intents/IntentsError.hpp"

namespace platform::intents {

void ClassRegistry::registerClass(ClassDescription description) {
    WexBase::UnfairLockGuard guard(lock_);
    // The key is a copy made before the description is moved from. The name and property table
    // inside the description are only views, so their storage must outlive the registry.
    classes_.insert_or_assign(std::string(description.name), std::move(description));
}

std::optional<ClassDescription> ClassRegistry::find(std::string_view name) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = classes_.find(name);
    if (found == classes_.end()) return std::nullopt;
    // Returns a copy, which stays valid after the lock is released even if the name is registered
    // again.
    return found->second;
}

ClassDescription ClassRegistry::classOf(const WexBase::Value& form, ClassDescription::Base base) const {
    if (!form.dictionaryValue()) throw IntentsError(IntentsError::Code::wrongType, "a keyed form is not a dictionary");
    const std::string* name = form["class"].stringValue();
    if (!name) throw IntentsError(IntentsError::Code::missingValue, "a keyed form names no class");
    auto description = find(*name);
    // A class registered for another base counts as unknown too, so a form naming an intent is
    // refused where an object is expected.
    if (!description || description->base != base) {
        throw IntentsError(IntentsError::Code::unknownClass, "class " + *name + " is not registered");
    }
    return *description;
}

namespace {

[[noreturn]] void throwWrongType(const ClassDescription& owner, const PropertySpec& spec, std::string_view expected) {
    throw IntentsError(IntentsError::Code::wrongType,
                       std::string(owner.name) + "." + std::string(spec.name) + " is not " + std::string(expected));
}

} // namespace

// Properties are set one at a time, so when a later one throws, `target` keeps those already set.
void ClassRegistry::decodeProperties(const WexBase::Value& form, const ClassDescription& description,
                                     DynamicPropertyObject& target) const {
    const WexBase::Value& properties = form["properties"];
    if (properties.isNull()) return;
    if (!properties.dictionaryValue()) {
        throw IntentsError(IntentsError::Code::wrongType,
                           std::string(description.name) + ".properties is not a dictionary");
    }
    // Walks the class's table rather than the form, so entries the table does not list are
    // ignored.
    for (const PropertySpec& spec : description.properties) {
        const WexBase::Value& value = properties[spec.name];
        // A null value leaves whatever the target already holds for that property.
        if (value.isNull()) continue;
        switch (spec.kind) {
        case PropertyKind::string:
            if (!value.stringValue()) throwWrongType(description, spec, "text");
            target.setProperty(spec.name, value);
            break;
        case PropertyKind::flag:
            if (!value.boolValue()) throwWrongType(description, spec, "a flag");
            target.setProperty(spec.name, value);
            break;
        case PropertyKind::integer:
        case PropertyKind::enumeration:
            if (!value.integerValue()) throwWrongType(description, spec, "a signed 64-bit integer");
            target.setProperty(spec.name, value);
            break;
        case PropertyKind::decimal:
            if (!value.numberValue()) throwWrongType(description, spec, "a number");
            // Unlike the other plain kinds, a decimal is stored as a new value built from the
            // number read.
            target.setProperty(spec.name, WexBase::Value(*value.numberValue()));
            break;
        case PropertyKind::object:
            // No lock is held here, so nested decoding can look up classes in this same registry.
            target.setProperty(spec.name, INObject::decode(value, *this, spec.objectClass));
            break;
        case PropertyKind::objectList: {
            const auto* array = value.arrayValue();
            if (!array) throwWrongType(description, spec, "a list");
            ObjectList list;
            list.reserve(array->size());
            for (const auto& element : *array)
                list.push_back(INObject::decode(element, *this, spec.objectClass));
            // Set only after every element has decoded; one bad element leaves the property as it
            // was.
            target.setProperty(spec.name, std::move(list));
            break;
        }
        }
    }
}

} // namespace platform::intents
