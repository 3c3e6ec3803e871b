#pragma once

// Run-time property storage shared by the intents layer's objects, intents and
// responses: each property is stored under its name and is absent until set.
// A value is a value of the tree (texts, flags, numbers, enumeration raw
// values), an object, or a list of objects; objects are held by shared
// pointer, so a nested object is shared, not copied.
//
// A class declares its properties in a table of PropertySpec (name, kind, and
// the class of an object or of a list's elements); the typed accessors of the
// classes above read and write through the PropertyAccess types below, and the
// keyed form is checked against the same table (ClassRegistry.hpp).
//
// Reads never convert: a property stored with another kind reads as absent.
// Not thread-safe: an instance belongs to one thread at a time, as a value does.

#include "WexBase/Value.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::intents {

class INObject;

enum class PropertyKind {
    string,      // text
    flag,        // yes/no number
    integer,     // whole number
    decimal,     // number with a fraction (a whole number is taken too)
    enumeration, // signed 64-bit raw value of an enumeration, unchecked
    object,      // one object of objectClass
    objectList,  // a list of objects of objectClass
};

struct PropertySpec {
    std::string_view name;
    PropertyKind kind;
    std::string_view objectClass{};

    friend bool operator==(const PropertySpec&, const PropertySpec&) = default;
};

using ObjectList = std::vector<std::shared_ptr<INObject>>;
using PropertyValue = std::variant<WexBase::Value, std::shared_ptr<INObject>, ObjectList>;

class DynamicPropertyObject {
public:
    virtual ~DynamicPropertyObject() = default;

    // The name the class is registered under.
    virtual std::string_view className() const = 0;

    // The stored value, or nullptr when the property is absent.
    const PropertyValue* property(std::string_view name) const;
    bool hasProperty(std::string_view name) const { return property(name) != nullptr; }
    // A null object or a null value of the tree removes the property; null
    // elements of a list are left out.
    void setProperty(std::string_view name, PropertyValue value);
    void removeProperty(std::string_view name);
    // Every stored property, by name.
    const std::map<std::string, PropertyValue, std::less<>>& properties() const { return properties_; }

protected:
    DynamicPropertyObject() = default;
    DynamicPropertyObject(const DynamicPropertyObject&) = default;
    DynamicPropertyObject& operator=(const DynamicPropertyObject&) = default;

    // The keyed form of the stored properties: name to value, objects in
    // their own keyed form (INObject::encode).
    WexBase::Value encodeProperties() const;

private:
    std::map<std::string, PropertyValue, std::less<>> properties_;
};

// ---- Typed access, one type per kind ------------------------------------------------
// Each gives the accessor's Type, read(), write() (an absent value removes the
// property) and the PropertySpec of a property of that kind.

namespace detail {
const WexBase::Value* storedValue(const DynamicPropertyObject& object, std::string_view name);
std::shared_ptr<INObject> storedObject(const DynamicPropertyObject& object, std::string_view name);
const ObjectList* storedObjectList(const DynamicPropertyObject& object, std::string_view name);
} // namespace detail

// Texts, flags, whole numbers and decimals: values of the tree.
template <class T, PropertyKind Kind>
struct TreeProperty {
    using Type = std::optional<T>;
    static Type read(const DynamicPropertyObject& object, std::string_view name) {
        const WexBase::Value* value = detail::storedValue(object, name);
        if (!value) return std::nullopt;
        if constexpr (std::is_same_v<T, std::string>) {
            const std::string* text = value->stringValue();
            return text ? Type(*text) : std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
            return value->boolValue();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return value->integerValue();
        } else {
            return value->numberValue();
        }
    }
    static void write(DynamicPropertyObject& object, std::string_view name, Type value) {
        if (!value) return object.removeProperty(name);
        object.setProperty(name, WexBase::Value(std::move(*value)));
    }
    static constexpr PropertySpec spec(std::string_view name) { return {name, Kind}; }
};

using StringProperty = TreeProperty<std::string, PropertyKind::string>;
using FlagProperty = TreeProperty<bool, PropertyKind::flag>;
using IntegerProperty = TreeProperty<std::int64_t, PropertyKind::integer>;
// Reads whole numbers too.
using DecimalProperty = TreeProperty<double, PropertyKind::decimal>;

// An enumeration over std::int64_t: any raw value is stored and read back as
// it is; an absent property reads as raw value 0.
template <class E>
struct EnumProperty {
    using Type = E;
    static Type read(const DynamicPropertyObject& object, std::string_view name) {
        const WexBase::Value* value = detail::storedValue(object, name);
        return static_cast<E>(value ? value->integerValue().value_or(0) : 0);
    }
    static void write(DynamicPropertyObject& object, std::string_view name, Type value) {
        object.setProperty(name, WexBase::Value(static_cast<std::int64_t>(value)));
    }
    static constexpr PropertySpec spec(std::string_view name) { return {name, PropertyKind::enumeration}; }
};

template <class T>
struct ObjectProperty {
    using Type = std::shared_ptr<T>;
    static Type read(const DynamicPropertyObject& object, std::string_view name) {
        return std::dynamic_pointer_cast<T>(detail::storedObject(object, name));
    }
    static void write(DynamicPropertyObject& object, std::string_view name, Type value) {
        if (value) {
            object.setProperty(name, std::shared_ptr<INObject>(std::move(value)));
        } else {
            object.removeProperty(name);
        }
    }
    static constexpr PropertySpec spec(std::string_view name) {
        return {name, PropertyKind::object, T::staticClassName};
    }
};

// A list whose elements are all of class T; a stored list holding another
// class reads as absent.
template <class T>
struct ObjectListProperty {
    using Type = std::optional<std::vector<std::shared_ptr<T>>>;
    static Type read(const DynamicPropertyObject& object, std::string_view name) {
        const ObjectList* list = detail::storedObjectList(object, name);
        if (!list) return std::nullopt;
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(list->size());
        for (const auto& element : *list) {
            auto cast = std::dynamic_pointer_cast<T>(element);
            if (!cast) return std::nullopt;
            typed.push_back(std::move(cast));
        }
        return typed;
    }
    static void write(DynamicPropertyObject& object, std::string_view name, Type value) {
        if (!value) return object.removeProperty(name);
        ObjectList list;
        list.reserve(value->size());
        for (auto& element : *value) {
            if (element) list.push_back(std::move(element));
        }
        object.setProperty(name, std::move(list));
    }
    static constexpr PropertySpec spec(std::string_view name) {
        return {name, PropertyKind::objectList, T::staticClassName};
    }
};

} // namespace platform::intents
